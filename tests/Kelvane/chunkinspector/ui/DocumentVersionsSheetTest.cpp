// The versions sheet on a real store with a fake manager and a clock the test moves: rows,
// badge, note and tooltips, the busy row, the delayed comment saves, the preview message,
// failures and the confirmation before a deletion.
#include "Kelvane/chunkinspector/ui/DocumentVersionsSheet.h"
#include "tests/Kelvane/chunkinspector/ui/InspectorFixture.h"

#include "Kelvane/ui/SavesAtQuit.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace kelvane::testing {
namespace {

// Drives the versions sheet through its real widgets and checks what reaches the store, the model
// and the logs kept here. Queued work moves when a test pumps it: finish() alternates the
// background worker and the main executor, while advance() first moves the fake clock so that
// delayed comment saves fall due. A typical test adds versions, opens the sheet, clicks or types
// in widgets found by object name, pumps, and compares. Checking before the pump shows the state
// in between, such as a busy row. The service callbacks capture the fixture, so it has to outlive
// each sheet.
struct DocumentVersionsSheetTest : ::testing::Test, InspectorFixture {
    // The main executor's clock reads this field through the captured this, so adding to it moves
    // time for every delayed task at once.
    MainExecutor::Clock::time_point now{};
    KBDocument document;
    std::vector<std::string> calls;
    std::vector<std::pair<std::string, std::string>> changed;
    std::vector<std::filesystem::path> previewed;
    // Left empty, it plays a version whose file cannot be found: the preview callback hands the
    // empty value on and the sheet shows its message.
    std::optional<std::filesystem::path> previewCopy;
    // When set, the fake activation throws this text as a store error and leaves the store as it
    // was.
    std::optional<std::string> activationError;

    DocumentVersionsSheetTest() {
        // Installed before a sheet can schedule anything. With the real clock the tests would have
        // to wait out the pause after typing.
        main.useClock([this] { return now; });
        addDocument("doc", "Lease.pdf");
        document = published.back();
    }

    void addVersion(const std::string& id, int minutes, bool active, std::optional<std::string> comment = {}) {
        KBDocumentVersion v;
        v.id = id;
        v.docId = "doc";
        // The base is fixed at 481,800 hours after the epoch, so the minutes alone decide which
        // version is newer: one added with 10 is newer than one with 0, whatever the order of the
        // calls.
        v.createdAt =
            std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 55) + std::chrono::minutes(minutes);
        v.byteSize = 1200;
        v.comment = std::move(comment);
        v.isActive = active;
        store.addVersion(v);
    }

    DocumentVersionsViewModel::Services versionServices() { return versionServices(worker); }
    // Takes the background executor as an argument so that a test can change the order in which
    // store work runs. Results still arrive through the fixture's main executor.
    DocumentVersionsViewModel::Services versionServices(Executor& on) {
        // The values go by position, so their order has to follow the members of Services. The
        // eight empty callbacks are each assigned by name below.
        DocumentVersionsViewModel::Services s{store, {}, {}, {}, {}, {}, {}, {}, {}, on, main};
        s.documents = [this] { return published; };
        s.activateVersion = [this](const KBDocumentVersion& v, const KBDocument& d) {
            // Logged before the possible throw, so a failed attempt is recorded too.
            calls.push_back("activate " + v.id + " of " + d.id);
            if (activationError) throw KBStoreError::sqlError(*activationError);
            // Changes the real store, so a reload after the activation finds the new active
            // version there and not in a canned answer.
            store.setActiveVersion(v.id, d.id, std::nullopt);
        };
        s.deleteVersion = [this](const KBDocumentVersion& v, const KBDocument& d) {
            calls.push_back("delete " + v.id + " of " + d.id);
            store.deleteVersion(v.id);
        };
        s.previewFile = [this](const KBDocumentVersion& v, const KBDocument&) {
            calls.push_back("preview " + v.id);
            return previewCopy;
        };
        s.removeVersionPreviews = [this] { calls.push_back("remove previews"); };
        s.versionChanged = [this](const std::string& id, const std::string& projectId) {
            changed.emplace_back(id, projectId);
        };
        s.showPreview = [this](const std::filesystem::path& file) { previewed.push_back(file); };
        s.closePreview = [this] { calls.push_back("close preview"); };
        return s;
    }

    std::unique_ptr<DocumentVersionsSheet> open() {
        auto sheet = std::make_unique<DocumentVersionsSheet>(versionServices(), document);
        sheet->show();
        // Runs whatever showing the sheet has queued, so the rows can be looked up as soon as
        // open() returns.
        finish();
        return sheet;
    }
    // The clock moves before the queues run, so a task that falls due exactly at the new time runs
    // within this call.
    void advance(std::chrono::milliseconds by) {
        now += by;
        finish();
    }
    // Rows are found by version id, not by position, so a lookup still works after a reload. A
    // null result means that no such row exists, which the deletion test relies on.
    static QWidget* row(QWidget* sheet, const std::string& id) {
        return sheet->findChild<QWidget*>(QString::fromStdString("kb-version-row-" + id));
    }
    // Passes a null root on as a null result, so a lookup inside a missing row does not crash
    // here. Null means that the widget was not built; for one that is built but hidden, use
    // shown(). Callers that dereference the result need the widget to exist.
    template <typename T = QWidget>
    static T* in(QWidget* root, const char* name) {
        return root ? root->findChild<T*>(QString::fromUtf8(name)) : nullptr;
    }
    // Asks whether the widget would be visible if root were, so the answer depends only on what is
    // hidden below root. A missing widget counts as not shown.
    static bool shown(QWidget* root, QWidget* widget) { return widget && widget->isVisibleTo(root); }
    // Reads the store and not the text field, so it tells a saved comment from one that is only
    // typed. The version must exist, since the result is dereferenced.
    std::optional<std::string> storedComment(const std::string& id) { return store.version(id)->comment; }
};

TEST_F(DocumentVersionsSheetTest, FrameTitleAndOneVersion) {
    addVersion("v1", 0, true);
    auto sheet = open();
    EXPECT_EQ(sheet->size(), QSize(640, 460));
    EXPECT_EQ(in<QLabel>(sheet.get(), "kb-version-title")->text(), "Versions of \u201CLease.pdf\u201D");
    auto* r = row(sheet.get(), "v1");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(shown(sheet.get(), in(sheet.get(), "kb-version-note")));
    auto* remove = in<QToolButton>(r, "kb-version-delete");
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->toolTip(), "The last remaining version can only be deleted together with the document.");
    // The active version has no activate button at all; it carries the badge in its place. Hence a
    // null check and not a visibility check.
    EXPECT_EQ(in(r, "kb-version-activate"), nullptr);
    EXPECT_NE(in(r, "kb-version-active"), nullptr);
    // The 1200 bytes set by addVersion are shown as whole kilobytes.
    EXPECT_EQ(in<QLabel>(r, "kb-version-size")->text(), "1 KB");
    EXPECT_TRUE(in<QToolButton>(r, "kb-version-preview")->isEnabled());
    EXPECT_EQ(in<QToolButton>(r, "kb-version-preview")->toolTip(), "Preview");
    EXPECT_FALSE(shown(sheet.get(), in(sheet.get(), "kb-version-error")));
}

TEST_F(DocumentVersionsSheetTest, NoVersionsNoRowsNoteOrMessage) {
    auto sheet = open();
    EXPECT_TRUE(sheet->findChildren<QLineEdit*>("kb-version-comment").isEmpty());
    // The note belongs to a single remaining version: it is hidden here with none and in the next
    // test with two.
    EXPECT_FALSE(shown(sheet.get(), in(sheet.get(), "kb-version-note")));
    EXPECT_FALSE(shown(sheet.get(), in(sheet.get(), "kb-version-error")));
}

TEST_F(DocumentVersionsSheetTest, TwoVersionsWithBadgeTooltipsAndDialogMessages) {
    addVersion("old", 0, false);
    addVersion("new", 10, true);
    auto sheet = open();
    ASSERT_EQ(sheet->model().versions().size(), 2u);
    // "new" was added last but is listed first, because its creation time is ten minutes later:
    // the newest version leads.
    EXPECT_EQ(sheet->model().versions()[0].id, "new");
    EXPECT_FALSE(shown(sheet.get(), in(sheet.get(), "kb-version-note")));
    EXPECT_NE(in(row(sheet.get(), "new"), "kb-version-active"), nullptr);
    EXPECT_EQ(in(row(sheet.get(), "old"), "kb-version-active"), nullptr);
    EXPECT_NE(in(row(sheet.get(), "old"), "kb-version-activate"), nullptr);
    for (const char* id : {"new", "old"}) {
        auto* remove = in<QToolButton>(row(sheet.get(), id), "kb-version-delete");
        EXPECT_TRUE(remove->isEnabled()) << id;
        EXPECT_EQ(remove->toolTip(), "Delete Version") << id;
    }
    const struct {
        const char* id;
        const char* message;
    } cases[] = {
        {"new", "This is the active version. The previous version becomes active and the document is re-indexed."},
        {"old", "The file of this version is removed permanently."},
    };
    for (const auto& c : cases) {
        // The click returns with the question open, without waiting for an answer, which is why
        // the test can read its text and press its buttons itself.
        QTest::mouseClick(in<QToolButton>(row(sheet.get(), c.id), "kb-version-delete"), Qt::LeftButton);
        ASSERT_NE(sheet->confirmation(), nullptr) << c.id;
        EXPECT_EQ(sheet->confirmation()->text(), "Delete this version?");
        EXPECT_EQ(sheet->confirmation()->informativeText(), c.message);
        in<QPushButton>(sheet->confirmation(), "kb-version-confirm-cancel")->click();
        finish();
        EXPECT_FALSE(sheet->model().pendingDelete()) << c.id;
    }
    // Cancelling must not reach the manager: a single "delete" entry here would mean that the
    // question came too late.
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sheet->model().versions().size(), 2u);
    EXPECT_FALSE(sheet->model().errorText());
}

TEST_F(DocumentVersionsSheetTest, DeletingAfterConfirmationReloads) {
    addVersion("old", 0, false);
    addVersion("new", 10, true);
    auto sheet = open();
    QTest::mouseClick(in<QToolButton>(row(sheet.get(), "old"), "kb-version-delete"), Qt::LeftButton);
    in<QPushButton>(sheet->confirmation(), "kb-version-confirm-delete")->click();
    // Checked before finish(): the row is marked busy at the confirmation itself, while the
    // deletion still waits in the worker.
    EXPECT_EQ(sheet->model().busyVersionId(), std::optional<std::string>("old"));
    finish();
    EXPECT_EQ(calls, std::vector<std::string>{"delete old of doc"});
    ASSERT_EQ(sheet->model().versions().size(), 1u);
    EXPECT_EQ(row(sheet.get(), "old"), nullptr);
    EXPECT_FALSE(sheet->model().isBusy());
}

TEST_F(DocumentVersionsSheetTest, DuringAnActivationOnlyThatRowSpins) {
    addVersion("a", 0, false);
    addVersion("b", 5, false);
    addVersion("c", 10, true);
    auto sheet = open();
    QTest::mouseClick(in<QPushButton>(row(sheet.get(), "a"), "kb-version-activate"), Qt::LeftButton);
    // Drains only the main queue. The activation stays in the worker, so the sheet is held in its
    // busy state; finish() here would complete it and leave no busy row to look at.
    main.drain();
    EXPECT_TRUE(shown(sheet.get(), in(row(sheet.get(), "a"), "kb-version-busy")));
    EXPECT_FALSE(shown(sheet.get(), in(row(sheet.get(), "b"), "kb-version-busy")));
    EXPECT_FALSE(in<QPushButton>(row(sheet.get(), "b"), "kb-version-activate")->isEnabled());
    // One running action blocks deletion in every row, but previews and comment fields stay
    // usable.
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_FALSE(in<QToolButton>(row(sheet.get(), id), "kb-version-delete")->isEnabled()) << id;
        EXPECT_TRUE(in<QToolButton>(row(sheet.get(), id), "kb-version-preview")->isEnabled()) << id;
        EXPECT_TRUE(in<QLineEdit>(row(sheet.get(), id), "kb-version-comment")->isEnabled()) << id;
    }
    // A click on the disabled button of another row must be lost and not queued, so the log below
    // holds the activation of "a" alone.
    QTest::mouseClick(in<QPushButton>(row(sheet.get(), "b"), "kb-version-activate"), Qt::LeftButton);
    finish();
    EXPECT_EQ(calls, std::vector<std::string>{"activate a of doc"});
    EXPECT_NE(in(row(sheet.get(), "a"), "kb-version-active"), nullptr);
    EXPECT_EQ(in(row(sheet.get(), "c"), "kb-version-active"), nullptr);
    EXPECT_FALSE(shown(sheet.get(), in(row(sheet.get(), "a"), "kb-version-busy")));
}

TEST_F(DocumentVersionsSheetTest, AFailingActivationShowsTheStoreErrorAndReloads) {
    addVersion("a", 0, false);
    addVersion("b", 5, true);
    activationError = "The file of this version is not available on this computer.";
    auto sheet = open();
    QTest::mouseClick(in<QPushButton>(row(sheet.get(), "a"), "kb-version-activate"), Qt::LeftButton);
    finish();
    // The fake supplies only the sentence; the words in front of it belong to the text of the
    // store error.
    EXPECT_EQ(sheet->model().errorText(),
              std::optional<std::string>(
                  "Document store error: The file of this version is not available on this computer."));
    EXPECT_TRUE(shown(sheet.get(), in(sheet.get(), "kb-version-error")));
    EXPECT_FALSE(sheet->model().isBusy());
    // The fake throws before it touches the store, so the reload finds both versions again.
    EXPECT_EQ(sheet->model().versions().size(), 2u);
}

TEST_F(DocumentVersionsSheetTest, TypingSavesOnceAfterThePause) {
    addVersion("a", 0, false);
    addVersion("b", 5, true);
    auto sheet = open();
    auto* field = in<QLineEdit>(row(sheet.get(), "a"), "kb-version-comment");
    // The keys fall at 0, 100 and 200 ms, and the clock stands at 300 ms after the loop.
    for (char key : std::string("abc")) {
        QTest::keyClicks(field, QString(QChar(key)));
        advance(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(storedComment("a"));
    // Now at 900 ms, which is 700 ms after the last key. A pause counted from the first key would
    // have ended at 800 ms, so the missing comment proves that each key restarts it.
    advance(std::chrono::milliseconds(600));
    EXPECT_FALSE(storedComment("a"));
    // At 1000 ms the full 800 ms since the last key have passed, and the save runs.
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(storedComment("a"), std::optional<std::string>("abc"));
    // One entry for three keys, carrying the version's id and the project of its document.
    EXPECT_EQ(changed, (std::vector<std::pair<std::string, std::string>>{{"a", inspectedStore}}));
    EXPECT_EQ(field->text(), "abc");

    // Both rows are edited within one pause. Each needs a pending save of its own; with a shared
    // one, typing in "b" would drop the change to "a".
    QTest::keyClicks(in<QLineEdit>(row(sheet.get(), "a"), "kb-version-comment"), "!");
    QTest::keyClicks(in<QLineEdit>(row(sheet.get(), "b"), "kb-version-comment"), "second");
    advance(std::chrono::milliseconds(800));
    EXPECT_EQ(storedComment("a"), std::optional<std::string>("abc!"));
    EXPECT_EQ(storedComment("b"), std::optional<std::string>("second"));
    // One save from the first part and one for each of the two rows.
    EXPECT_EQ(changed.size(), 3u);
}

// The shared pool's workers may finish tasks in any order; this worker runs the ones it
// holds last first, the order that would store an older comment over a newer one.
struct LastFirst final : Executor {
    std::vector<Task> held;
    void post(Task task) override { held.push_back(std::move(task)); }
    void run() {
        while (!held.empty()) {
            // The task leaves the list before it runs, because it may post another one, and
            // growing the vector would move the elements. Such a new task is picked up next, since
            // the loop looks at the list again.
            Task task = std::move(held.back());
            held.pop_back();
            task();
        }
    }
};

TEST_F(DocumentVersionsSheetTest, CommentsReachTheStoreInTheOrderTheyWereTyped) {
    addVersion("a", 0, true);
    LastFirst lastFirst;
    auto sheet = std::make_unique<DocumentVersionsSheet>(versionServices(lastFirst), document);
    sheet->show();
    // finish() pumps the fixture's worker and not this one, so the load has to be run by hand
    // before its result can reach the main queue.
    lastFirst.run();
    finish();
    auto* field = in<QLineEdit>(row(sheet.get(), "a"), "kb-version-comment");
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, "abc");
    // The save falls due, but lastFirst is not run, so background work for "abc" is still waiting
    // when "d" is typed.
    advance(std::chrono::milliseconds(800));
    QTest::keyClicks(field, "d");
    advance(std::chrono::milliseconds(800));
    // Two independent writes would now run as "abcd" and then "abc", leaving the older text in the
    // store. The sheet has to keep their order itself and not rely on the executor.
    lastFirst.run();
    finish();
    EXPECT_EQ(storedComment("a"), std::optional<std::string>("abcd"));
    // Destroyed here and not at the end of the scope, so that anything the closing queues can
    // still be run below.
    sheet.reset();
    lastFirst.run();
    finish();
}

TEST_F(DocumentVersionsSheetTest, ClosingWithinThePauseStillSaves) {
    addVersion("a", 0, true);
    auto sheet = open();
    QTest::keyClicks(in<QLineEdit>(row(sheet.get(), "a"), "kb-version-comment"), "late");
    in<QPushButton>(sheet.get(), "kb-version-done")->click();
    // Both entries are there straight after the click, without a pump, and in this order: the
    // preview is closed before its files are removed.
    EXPECT_EQ(calls, (std::vector<std::string>{"close preview", "remove previews"}));
    // The sheet is gone before the pause ends, so the comment has to be saved without the widget
    // it was typed in.
    sheet.reset();
    advance(std::chrono::milliseconds(800));
    EXPECT_EQ(storedComment("a"), std::optional<std::string>("late"));
    // Destroying the sheet after Done does not repeat the cleanup.
    EXPECT_EQ(calls.size(), 2u);
}

// The held quit ends the process without the pause: a comment typed in it is stored first.
TEST_F(DocumentVersionsSheetTest, QuittingWithinThePauseStillSaves) {
    addVersion("a", 0, true);
    auto sheet = open();
    QTest::keyClicks(in<QLineEdit>(row(sheet.get(), "a"), "kb-version-comment"), "at quit");
    advance(std::chrono::milliseconds(100));
    // The clock stands at 100 ms of the 800 and is not moved again, so only this call can have
    // brought the save forward.
    SavesAtQuit::saveAll();
    finish();
    // The quit waits for as long as something is busy, so the save has to report its end as well
    // as its start.
    EXPECT_FALSE(SavesAtQuit::anyBusy());
    EXPECT_EQ(storedComment("a"), std::optional<std::string>("at quit"));
}

TEST_F(DocumentVersionsSheetTest, BlanksAndClearedFields) {
    addVersion("a", 0, false, std::string("stored"));
    addVersion("b", 5, true);
    auto sheet = open();
    auto* cleared = in<QLineEdit>(row(sheet.get(), "a"), "kb-version-comment");
    EXPECT_EQ(cleared->text(), "stored");
    cleared->selectAll();
    QTest::keyClick(cleared, Qt::Key_Backspace);
    auto* blanks = in<QLineEdit>(row(sheet.get(), "b"), "kb-version-comment");
    QTest::keyClicks(blanks, "   ");
    // Both fields are saved as no comment at all and not as an empty or blank string, which is why
    // the checks below expect an empty optional.
    advance(std::chrono::milliseconds(800));
    EXPECT_FALSE(storedComment("a"));
    EXPECT_FALSE(storedComment("b"));
    // The field keeps what was typed even though blanks are stored as nothing; otherwise the text
    // would jump under the cursor.
    EXPECT_EQ(blanks->text(), "   ");
    EXPECT_EQ(cleared->text(), "");
    // Asks with a copy read fresh from the store, where the comment is empty by now, so the old
    // "stored" must not come back.
    EXPECT_EQ(sheet->model().comment(*store.version("a")), "");
}

TEST_F(DocumentVersionsSheetTest, AMissingPreviewFileShowsTheMessageUntilTheNextPreview) {
    addVersion("a", 0, false);
    addVersion("b", 5, true);
    auto sheet = open();
    QTest::mouseClick(in<QToolButton>(row(sheet.get(), "a"), "kb-version-preview"), Qt::LeftButton);
    finish();
    EXPECT_EQ(sheet->model().errorText(),
              std::optional<std::string>("The file of this version is not available on this computer."));
    EXPECT_TRUE(previewed.empty());
    // Only the path matters. No such file is written, as showPreview merely records what it is
    // given.
    previewCopy = home.path() / "copy.pdf";
    QTest::mouseClick(in<QToolButton>(row(sheet.get(), "b"), "kb-version-preview"), Qt::LeftButton);
    // Checked before finish(): the old message goes when the next preview starts, not when it
    // succeeds.
    EXPECT_FALSE(sheet->model().errorText());
    finish();
    EXPECT_EQ(previewed, std::vector<std::filesystem::path>{home.path() / "copy.pdf"});
    EXPECT_FALSE(sheet->model().isBusy());
}

}  // namespace
}  // namespace kelvane::testing
