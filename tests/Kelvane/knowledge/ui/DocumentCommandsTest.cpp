// The window's rename commands on a real store: inline renaming, renaming by the model with its
// progress and stop, renaming from read field values, and the document behind a search hit.
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/list/DocumentClipboard.h"
#include "Kelvane/knowledge/ui/list/DocumentNameLabel.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/list/DocumentActions.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

namespace kelvane::testing {
namespace {

using Progress = std::optional<std::pair<int, int>>;
using Role = DocumentListModel::ShareRole;

// Runs the rename, copy and paste commands against a real store, with a window, its document list
// and its commands built together by make(). The three sit in parallel vectors, and window() and
// listed() look at the newest window, so a second make() changes what they see. Tests put
// documents in the store, refresh the manager, settle, call a command, and settle again before
// they read the store, the window's state or the log. Where the outcome in the store is not the
// point, they replace a function in the commands' environment with one that records its calls.
struct DocumentCommandsTest : KnowledgeBaseFixture {
    BelegdatenIndex index{settings};
    // The lists are declared before the commands built on them, so destruction in reverse order
    // also takes the commands first.
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentCommands>> commands;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "S", false);
        project(storeB, "T", false);
        // The clipboard record and the system clipboard are shared by the whole process, so a copy
        // left by one test could otherwise be pasted in the next.
        DocumentClipboard::shared().content.reset();
        QGuiApplication::clipboard()->clear();
        manager->selectProject(storeA);
        settleAll();
    }
    void TearDown() override {
        // Tasks still running belong to the commands, so they finish before the commands go. The
        // lists follow, and the base clears up last because the lists refer to its windows.
        settleCommands();
        commands.clear();
        lists.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // Builds window, list and commands in that order, as each takes a reference to the one before.
    // The vectors hold pointers, so a reference returned earlier stays valid when a later call
    // makes them grow.
    DocumentCommands& make(const std::string& projectId = storeA, std::optional<Role> role = std::nullopt) {
        auto s = services(&view);
        s.belegIndex = &index;
        windows.push_back(std::make_unique<KnowledgeBaseViewModel>(
            s, KnowledgeBaseViewModel::Arguments{projectId, {}, std::nullopt}));
        settleAll();
        lists.push_back(std::make_unique<DocumentListModel>(*windows.back(), &worker));
        // The role is captured by value because the hook is called long after make() has returned.
        // With no role given, the hook answers that there is none.
        lists.back()->hooks().shareRole = [role] { return role; };
        commands.push_back(std::make_unique<DocumentCommands>(*lists.back(), &worker));
        // The commands write to the fixture's log, which is where logged() reads.
        commands.back()->environment().log = &log;
        return *commands.back();
    }
    KnowledgeBaseViewModel& window() { return *windows.back(); }
    // Drains the main executor again and again until no commands object reports a running task,
    // then lets the rest settle. Draining inside the loop matters because a task may wait for work
    // it posted to this thread. There is no time limit, so a test that blocks a task must release
    // it before calling this.
    void settleCommands() {
        const auto busy = [&] {
            for (const auto& c : commands)
                if (c->runningTasks() > 0) return true;
            return false;
        };
        do {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        } while (busy());
        settleAll();
    }
    // Reads the newest window's scope rather than the store, so a document must have been
    // refreshed and settled first. A missing id fails the test but returns an empty document, and
    // the test runs on.
    KBDocument listed(const std::string& id) {
        for (const auto& d : window().scope().documents())
            if (d.id == id) return d;
        ADD_FAILURE() << "not listed: " << id;
        return {};
    }
    // Asks the store directly, so it shows what really landed there and not what a window still
    // displays. A missing document gives an empty name.
    std::string filename(const std::string& id) {
        for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
            if (d.id == id) return d.filename;
        return {};
    }
    // Without a folder this gives the documents at the top level, since two empty optionals
    // compare equal.
    std::vector<KBDocument> inFolder(const std::string& projectId, const std::optional<std::string>& folder) {
        std::vector<KBDocument> out;
        for (const auto& d : store.listDocuments(projectId, KBSourceType::document))
            if (d.folderId == folder) out.push_back(d);
        return out;
    }
    // Writes straight to the store, so a window lists the folder only after a refresh.
    std::string makeFolder(const std::string& projectId, const std::string& name,
                           const std::optional<std::string>& parent = std::nullopt) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(projectId, parent, kelvane::testing::folderName(name), id, std::chrono::system_clock::now(),
                           std::nullopt, std::nullopt, {}, std::nullopt);
        return id;
    }
    std::vector<LogEntry> logged(LogLevel level) {
        std::vector<LogEntry> out;
        for (const auto& e : log.entries())
            if (e.level == level) out.push_back(e);
        return out;
    }
};

// Return and the focus loss it causes both commit, so the second commit must find no rename open.
TEST_F(DocumentCommandsTest, ReturnThenFocusLossRenamesOnceAndEscapeRenamesNothing) {
    const auto id = document(storeA, "old.pdf");
    manager->refresh();
    settleAll();
    auto& c = make();
    auto& state = window().state();
    int renames = 0;
    // The real rename is copied out before it is replaced, so the counting version can still carry
    // it out. Calling it through the environment would call the counter itself without end.
    const auto rename = c.environment().rename;
    c.environment().rename = [&, rename](const KBDocument& d, const std::string& name) {
        ++renames;
        return rename(d, name);
    };

    c.startInlineRename(listed(id));
    EXPECT_EQ(state.rename().inlineRenameDocId, id);
    EXPECT_EQ(state.rename().inlineRenameText, "old.pdf");
    state.updateRename([](auto& r) { r.inlineRenameText = "  new name "; });
    c.commitInlineRename();  // Return
    c.commitInlineRename();  // the focus loss that follows
    settleCommands();
    EXPECT_EQ(renames, 1);
    EXPECT_FALSE(state.rename().inlineRenameDocId);
    EXPECT_TRUE(state.selection().filesAreaFocused);
    // The manager trims and keeps the extension.
    EXPECT_EQ(filename(id), "new name.pdf");

    // The flag is put back to false so that the check below proves that the cancel set it, not the
    // commit before.
    state.updateSelection([](auto& s) { s.filesAreaFocused = false; });
    c.startInlineRename(listed(id));
    state.updateRename([](auto& r) { r.inlineRenameText = "other.pdf"; });
    c.cancelInlineRename();
    // Closing the field also costs it the focus, so a commit follows the cancel here too and must
    // change nothing.
    c.commitInlineRename();
    settleCommands();
    EXPECT_EQ(renames, 1);
    EXPECT_TRUE(state.selection().filesAreaFocused);
    EXPECT_EQ(filename(id), "new name.pdf");
}

TEST_F(DocumentCommandsTest, TwoRenamesInARowKeepTheSecondName) {
    // Renamed, and at once renamed again before the first has landed, on the program's own
    // pool: the name kept is the one typed last.
    const auto id = document(storeA, "old.pdf");
    manager->refresh();
    settleAll();
    make();
    // Given no executor, these commands do not use the fixture's worker, so the order in which the
    // renames land is up to the commands themselves. The reference is taken after the swap, as the
    // object from make() is gone.
    commands.back() = std::make_unique<DocumentCommands>(*lists.back(), nullptr);
    auto& c = *commands.back();
    auto& state = window().state();
    // Does not settle, so the second call starts while the first rename may still be under way.
    const auto renameTo = [&](const std::string& typed) {
        c.startInlineRename(listed(id));
        state.updateRename([&](auto& r) { r.inlineRenameText = typed; });
        c.commitInlineRename();
    };
    for (int round = 0; round < 100; ++round) {
        // Round 0 types "two" then "one" and must end as one.pdf; round 1 types "one" then "two"
        // and must end as two.pdf. The many rounds are there because a wrong order would depend on
        // thread timing.
        const bool odd = round % 2 == 1;
        renameTo(odd ? "one" : "two");
        renameTo(odd ? "two" : "one");
        settleCommands();
        ASSERT_EQ(filename(id), odd ? "two.pdf" : "one.pdf") << "round " << round << ": the first rename landed last";
    }
}

// Renamed in place and at once moved into a folder that already holds the new name: the rename
// lands first, as made, and the move is the one refused, however busy the window's worker is.
TEST_F(DocumentCommandsTest, ARenameLandsBeforeAMoveMadeAfterIt) {
    const auto id = document(storeA, "old.pdf");
    const auto f = makeFolder(storeA, "F");
    const auto holder = document(storeA, "new.pdf");
    // The name is now taken inside the folder but free at the top level, so the rename can succeed
    // where the document lies and the move after it cannot.
    store.moveDocumentToFolder(holder, f, storeA);
    manager->refresh();
    settleAll();
    auto& c = make();
    std::promise<void> release;
    // Blocks the worker until the promise is kept, so whatever is posted to it later has to wait.
    // A shared future is used because it can be copied along with the task, while a plain one can
    // only be moved.
    worker.post([held = release.get_future().share()] { held.wait(); });
    c.startInlineRename(listed(id));
    window().state().updateRename([](auto& r) { r.inlineRenameText = "new"; });
    c.commitInlineRename();
    manager->moveDocument(id, f);
    // The manager's own edits end while the window's worker is still held.
    settle();
    // The worker must be free before settleCommands(), which would otherwise wait for a task stuck
    // behind the block.
    release.set_value();
    settleCommands();
    EXPECT_EQ(filename(id), "new.pdf");
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
        if (d.id == id) {
            // No folder means the document stayed at the top level: the move met new.pdf in the
            // folder and was refused. Had the move gone first, as old.pdf, it would have
            // succeeded.
            EXPECT_FALSE(d.folderId) << "moved before its rename";
        }
}

TEST_F(DocumentCommandsTest, TheNameLabelEditsInPlaceAndRenamesOnceOnReturnAndFocusLoss) {
    const auto id = document(storeA, "old.pdf");
    manager->refresh();
    settleAll();
    auto& c = make();
    int renames = 0;
    std::string asked;
    // Stands in for the real rename and leaves the store alone, so the document is still called
    // old.pdf when the second half of the test starts. An empty answer means that nothing was
    // refused.
    c.environment().rename = [&](const KBDocument&, const std::string& name) -> std::optional<std::string> {
        ++renames;
        asked = name;
        return std::nullopt;
    };
    QWidget host;
    // The host owns the label and the second field and deletes them when it leaves scope, which is
    // before TearDown destroys the commands the label uses.
    auto* label = new DocumentNameLabel(c, listed(id), QFont(), 2, true, &host);
    // Exists to take the focus away from the rename field.
    auto* other = new QLineEdit(&host);
    other->move(0, 60);
    host.show();
    // A widget reports focus only while its window is the active one, so without this the focus
    // checks would fail.
    QApplication::setActiveWindow(&host);
    EXPECT_FALSE(label->isEditing());
    EXPECT_EQ(label->label()->text(), QString("old.pdf"));

    // The label follows the window's rename state, and the field must be open and focused by the
    // time the call returns, with no settling between.
    c.startInlineRename(listed(id));
    ASSERT_TRUE(label->isEditing());
    auto* field = host.findChild<QLineEdit*>("kb-inline-rename");
    ASSERT_EQ(field, label->field());
    EXPECT_GE(field->minimumWidth(), DocumentNameLabel::minimumFieldWidth);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(window().state().rename().inlineRenameFocused);
    // Selecting the whole text makes the typing replace "old.pdf" instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, "new");
    QTest::keyClick(field, Qt::Key_Return);
    other->setFocus();  // the focus loss that follows
    settleCommands();
    EXPECT_EQ(renames, 1);
    // The text is handed on as typed. The extension is added further down, by the manager that
    // this test replaces.
    EXPECT_EQ(asked, "new");
    EXPECT_FALSE(label->isEditing());

    // Escape: no rename, the field closes and the files area is to take the focus.
    window().state().updateSelection([](auto& s) { s.filesAreaFocused = false; });
    c.startInlineRename(listed(id));
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClicks(field, "x");
    QTest::keyClick(field, Qt::Key_Escape);
    // The focus loss after Escape must not turn into a commit.
    other->setFocus();
    settleCommands();
    EXPECT_EQ(renames, 1);
    EXPECT_FALSE(label->isEditing());
    EXPECT_TRUE(window().state().selection().filesAreaFocused);
}

// In the column view a rename fills the target of the rename dialog and leaves the inline state
// empty.
TEST_F(DocumentCommandsTest, TheColumnViewOpensTheRenameSheet) {
    const auto id = document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    // The mode belongs to the view state that make() hands to the window, so it is set before the
    // window is built.
    view.setKbViewMode("columns");
    auto& c = make();
    c.startInlineRename(listed(id));
    EXPECT_FALSE(window().state().rename().inlineRenameDocId);
    ASSERT_TRUE(window().state().dialogs().renameDocTarget);
    EXPECT_EQ(window().state().dialogs().renameDocTarget->id, id);
}

TEST_F(DocumentCommandsTest, ACommitForAVanishedDocumentOnlyReturnsTheFocus) {
    const auto id = document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    auto& c = make();
    int renames = 0;
    c.environment().rename = [&](const KBDocument&, const std::string&) -> std::optional<std::string> {
        ++renames;
        return std::nullopt;
    };
    // The state is written directly, as startInlineRename() needs a document and none has this id.
    // This is how it looks when a document disappears while its name is being edited.
    window().state().updateRename([&](auto& r) {
        r.inlineRenameDocId = "gone";
        r.inlineRenameText = "x";
    });
    c.commitInlineRename();
    settleCommands();
    // The id is looked up before the rename is asked for, so an unknown one never reaches the
    // environment.
    EXPECT_EQ(renames, 0);
    EXPECT_TRUE(window().state().selection().filesAreaFocused);
    EXPECT_EQ(filename(id), "a.pdf");
}

TEST_F(DocumentCommandsTest, RenamingByTheModelShowsProgressAndStopsBeforeTheNext) {
    std::vector<KBDocument> docs;
    auto& c = make();
    // These documents exist in memory alone. That is enough, because naming is replaced below and
    // works on the ids it is given.
    for (const auto* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        KBDocument d;
        d.id = name;
        d.filename = name;
        docs.push_back(d);
    }
    std::vector<Progress> seen;
    // The signal also comes for other changes to the panel, so a value is noted only when it
    // differs from the last one.
    QObject::connect(&window().state(), &KnowledgeBaseState::panelChanged, &window().state(), [&] {
        const auto now = window().state().panel().kiUmbenennen;
        if (seen.empty() || seen.back() != now) seen.push_back(now);
    });
    std::vector<std::string> named;
    c.environment().autoName = [&](const KBDocument& d) { named.push_back(d.id); };
    // The panel's button reaches the run through the window's hook.
    window().dialogs().hooks().kiUmbenennenStarten(docs);
    settleCommands();
    EXPECT_EQ(named, (std::vector<std::string>{"a.pdf", "b.pdf", "c.pdf"}));
    // The first number counts the files already dealt with: 0 of 3 while the first is named, 2 of
    // 3 while the third is. After that the progress is cleared, so 3 of 3 does not appear.
    EXPECT_EQ(seen, (std::vector<Progress>{std::pair(0, 3), std::pair(1, 3), std::pair(2, 3), std::nullopt}));
    EXPECT_FALSE(window().state().panel().kiUmbenennenAufgabe);

    // A stop during the second document finishes it and names no third.
    named.clear();
    // One promise reports that the run is inside the second document, the other keeps it there
    // until the stop has been given.
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    c.environment().autoName = [&](const KBDocument& d) {
        named.push_back(d.id);
        if (d.id == "b.pdf") {
            entered.set_value();
            released.wait();
        }
    };
    c.kiUmbenennenStarten(docs);
    entered.get_future().wait();
    // The run is known to be inside b.pdf at this point, so the stop falls between the start of
    // the second document and the choice of a third.
    window().state().panel().kiUmbenennenAufgabe->cancel();
    release.set_value();
    settleCommands();
    EXPECT_EQ(named, (std::vector<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_FALSE(window().state().panel().kiUmbenennen);
}

// Stop ends the model's request the renaming waits on, as a model that never answers would
// otherwise hold the stopped run for its whole time-out; the stopped file is no failure.
TEST_F(DocumentCommandsTest, StopEndsTheNamingRequestInHand) {
    auto& c = make();
    std::vector<KBDocument> docs(2);
    docs[0].id = "1";
    docs[0].filename = "first.pdf";
    docs[0].projectId = storeA;
    docs[1].id = "2";
    docs[1].filename = "second.pdf";
    docs[1].projectId = storeA;
    // Cleared so that an error found at the end can only come from this run.
    manager->lastError.set(std::nullopt);
    std::promise<void> entered;
    // Atomic because the naming writes it away from the test's thread.
    std::atomic<bool> ended{false};
    std::vector<std::string> named;
    c.environment().autoName = [&](const KBDocument& d) {
        named.push_back(d.id);
        const RequestContext* bound = RequestContext::bound();
        // Reported before the check for a missing context, as the test waits for it and would
        // otherwise hang instead of failing.
        entered.set_value();
        if (!bound) throw std::runtime_error("No stop reaches the request.");
        // A model that never answers: only the stop ends the wait (the test's limit aside).
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!bound->stop.stop_requested() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Read again after the loop to tell the two ways out apart: true if the stop arrived,
        // false if the time limit ended the wait.
        ended = bound->stop.stop_requested();
        // Ends like a request that was cut off. The run must see that it was stopped and neither
        // log this as a failed naming nor go on to the second file.
        throw std::runtime_error("The request was stopped.");
    };
    c.kiUmbenennenStarten(docs);
    entered.get_future().wait();
    window().state().panel().kiUmbenennenAufgabe->cancel();
    settleCommands();
    MainExecutor::shared().drain();
    EXPECT_TRUE(ended) << "the request in hand saw the stop";
    EXPECT_EQ(named, std::vector<std::string>{"1"});
    EXPECT_TRUE(logged(LogLevel::warning).empty());
    EXPECT_FALSE(manager->lastError.get());
    EXPECT_FALSE(window().state().panel().kiUmbenennen);
}

TEST_F(DocumentCommandsTest, AFailedNamingLogsOneWarningAndTheRunGoesOn) {
    auto& c = make();
    std::vector<KBDocument> docs(2);
    docs[0].id = "1";
    docs[0].filename = "first.pdf";
    docs[1].id = "2";
    docs[1].filename = "second.pdf";
    std::vector<std::string> named;
    c.environment().autoName = [&](const KBDocument& d) {
        named.push_back(d.id);
        // The failure is the first file's, so the second being tried shows that the run goes on.
        if (d.id == "1") throw std::runtime_error("No readable text.");
    };
    c.kiUmbenennenStarten(docs);
    settleCommands();
    EXPECT_EQ(named.size(), 2u);
    const auto warnings = logged(LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    // The line is made of the file name and the text of the exception.
    EXPECT_EQ(warnings[0].message, "Rename failed for first.pdf: No readable text.");
}

// Without a model every file fails; the panel shows only progress, so the window's status
// row says so, and a run where every file was named says nothing.
TEST_F(DocumentCommandsTest, FailedNamingsAreSaidInTheStatusRowOfTheStore) {
    auto& c = make();
    std::vector<KBDocument> docs(2);
    docs[0].id = "1";
    docs[0].filename = "first.pdf";
    docs[0].projectId = storeA;
    docs[1].id = "2";
    docs[1].filename = "second.pdf";
    docs[1].projectId = storeA;
    // One pass of the run: whether naming fails, and what the status row must then say, with
    // nothing for a clean run.
    struct Case {
        bool fails;
        std::optional<std::string> said;
    };
    for (const Case& run : {Case{false, std::nullopt},
                            Case{true, "2 of 2 files could not be renamed: The language model is not set up."}}) {
        // The second pass must not find what the first left behind, nor the first what came before
        // the test.
        manager->lastError.set(std::nullopt);
        c.environment().autoName = [&](const KBDocument&) {
            if (run.fails) throw std::runtime_error("The language model is not set up.");
        };
        c.kiUmbenennenStarten(docs);
        settleCommands();
        MainExecutor::shared().drain();
        // Both files fail for the same reason, and the message gives the count and the reason
        // once: "2 of 2", then the text.
        EXPECT_EQ(manager->lastError.get(), run.said);
        if (run.said) {
            EXPECT_EQ(manager->lastErrorProjectId, storeA);
        }
    }
}

// Four documents cover the cases: no record, a name that already fits, empty details, and no
// details but an issuer. The new name is put together as date, type and details, with the old
// extension.
TEST_F(DocumentCommandsTest, RenamingFromFieldsUsesTheRecordsAndCountsRequests) {
    const auto none = document(storeA, "none.pdf");
    const auto same = document(storeA, "2024-03-01 - Invoice - ACME.pdf");
    const auto emptyDetails = document(storeA, "e.pdf");
    const auto issuer = document(storeA, "i.pdf");
    manager->refresh();
    settleAll();
    const auto record = [&](const std::string& id, std::optional<std::string> details, std::string fields) {
        Belegdatensatz r;
        r.docId = id;
        r.projectId = storeA;
        r.datum = "2024-03-01";
        r.dokumenttyp = "Invoice";
        r.details = std::move(details);
        r.felderJSON = std::move(fields);
        index.aktualisiere(r);
    };
    // Date, type and details give "2024-03-01 - Invoice - ACME.pdf", the name the file already
    // has, so no rename is asked for.
    record(same, "ACME", "{}");
    // Empty details are still details: the issuer is used only where the record has none at all,
    // as in the next one.
    record(emptyDetails, "", R"({"issuer":{"name":"Ignored"}})");
    record(issuer, std::nullopt, R"({"issuer":{"name":"Stadtwerke"}})");
    auto& c = make();
    std::vector<std::pair<std::string, std::string>> asked;
    c.environment().rename = [&](const KBDocument& d, const std::string& name) -> std::optional<std::string> {
        asked.emplace_back(d.id, name);
        return std::nullopt;
    };
    c.belegUmbenennenLautFeldern({listed(none), listed(same), listed(emptyDetails), listed(issuer)});
    settleCommands();
    // The requests come in the order of the documents passed in, without the one lacking a record
    // and the one already named correctly.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, emptyDetails);
    // Only the limits of this name are checked: the issuer does not slip in, and the extension
    // stays at the end.
    EXPECT_EQ(asked[0].second.find("Ignored"), std::string::npos);
    EXPECT_EQ(asked[0].second.rfind(".pdf"), asked[0].second.size() - 4);
    EXPECT_EQ(asked[1], std::pair(issuer, std::string("2024-03-01 - Invoice - Stadtwerke.pdf")));
    auto done = logged(LogLevel::success);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].message, "2 files renamed from the document table.");

    c.belegUmbenennenLautFeldern({listed(none)});
    settleCommands();
    done = logged(LogLevel::success);
    ASSERT_EQ(done.size(), 2u);
    // A run with nothing to rename still reports its result, with a count of 0.
    EXPECT_EQ(done[1].message, "0 files renamed from the document table.");
}

// The real manager refuses a name another document has: that file is not counted as renamed,
// and the line says why.
TEST_F(DocumentCommandsTest, RenamingFromFieldsCountsWhatWasRenamedAndSaysWhatWasRefused) {
    // Already holds the name that the record gives the first document, which forces the refusal.
    const auto taken = document(storeA, "2024-03-01 - Invoice - ACME.pdf");
    const auto first = document(storeA, "first.pdf");
    const auto second = document(storeA, "second.pdf");
    manager->refresh();
    settleAll();
    const auto record = [&](const std::string& id, const std::string& details) {
        Belegdatensatz r;
        r.docId = id;
        r.projectId = storeA;
        r.datum = "2024-03-01";
        r.dokumenttyp = "Invoice";
        r.details = details;
        r.felderJSON = "{}";
        index.aktualisiere(r);
    };
    record(first, "ACME");
    record(second, "Stadtwerke");
    // The environment's rename is left as it is here, so the refusal comes from the manager
    // itself.
    auto& c = make();
    c.belegUmbenennenLautFeldern({listed(first), listed(second)});
    settleCommands();
    // One refusal is enough to turn the closing line from a success into a warning, even though
    // another file was renamed.
    EXPECT_TRUE(logged(LogLevel::success).empty());
    const auto warnings = logged(LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].message.starts_with("1 file renamed from the document table, 1 refused: "))
        << warnings[0].message;
    EXPECT_NE(warnings[0].message.find("2024-03-01 - Invoice - ACME.pdf"), std::string::npos) << warnings[0].message;
    // The refused file comes first in the list, so this shows that the refusal did not end the
    // run.
    EXPECT_EQ(store.document(second)->filename, "2024-03-01 - Invoice - Stadtwerke.pdf");
    EXPECT_EQ(store.document(first)->filename, "first.pdf");
    EXPECT_EQ(store.document(taken)->filename, "2024-03-01 - Invoice - ACME.pdf");
}

// The list view's context menu: "Rename … from document fields" shows for a document with a
// field record, counting the selected ones that have one, and renames through the commands.
TEST_F(DocumentCommandsTest, TheListViewOffersRenamingFromFieldsForDocumentsWithARecord) {
    const auto plain = document(storeA, "plain.pdf");
    const auto read = document(storeA, "scan.pdf");
    manager->refresh();
    settleAll();
    Belegdatensatz r;
    r.docId = read;
    r.projectId = storeA;
    r.datum = "2024-03-01";
    r.dokumenttyp = "Invoice";
    r.details = "ACME";
    r.felderJSON = "{}";
    index.aktualisiere(r);
    auto& c = make();
    std::vector<std::pair<std::string, std::string>> asked;
    c.environment().rename = [&](const KBDocument& d, const std::string& name) -> std::optional<std::string> {
        asked.emplace_back(d.id, name);
        return std::nullopt;
    };
    // Hides the fixture's member of the same name: from here on, view is the list view and not the
    // main view state.
    DocumentListView view(*lists.back());
    // Builds the menu afresh at each call, so it shows the effect of setting or removing the
    // commands.
    const auto entryOf = [&](const KBDocument& d) -> std::optional<DocumentActions::Entry> {
        for (const auto& e : view.actions().docContextMenuItems(d))
            if (e.kind == DocumentActions::Entry::Kind::renameFromFields) return e;
        return std::nullopt;
    };
    EXPECT_FALSE(entryOf(listed(read))) << "without the window's commands";
    view.setRenameCommands(&c);
    EXPECT_FALSE(entryOf(listed(plain)));
    const auto entry = entryOf(listed(read));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, "Rename 1 file from document fields");
    view.actions().choose(listed(read), *entry);
    settleCommands();
    // The chosen entry went through the commands to the replaced rename, with the name built from
    // the record.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{read, "2024-03-01 - Invoice - ACME.pdf"}}));
    // Taking the commands away must withdraw the entry again, even for a document that has a
    // record.
    view.setRenameCommands(nullptr);
    EXPECT_FALSE(entryOf(listed(read)));
}

// A hit leads to a document only if it comes from one and the window lists that document.
TEST_F(DocumentCommandsTest, DocumentForSkipsQuestionAndAnswerExcerpts) {
    const auto id = document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    auto& c = make();
    KBRetrievedChunk chunk;
    chunk.docId = id;
    ASSERT_TRUE(c.documentFor(chunk));
    EXPECT_EQ(c.documentFor(chunk)->id, id);
    // The id still matches a listed document, so the source type alone decides here.
    chunk.sourceType = KBSourceType::qa;
    EXPECT_FALSE(c.documentFor(chunk));
    chunk.sourceType = KBSourceType::document;
    chunk.docId = "elsewhere";
    EXPECT_FALSE(c.documentFor(chunk));
}

TEST_F(DocumentCommandsTest, CopiesPasteWithinTheStoreAndStayForASecondPaste) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    const auto f = makeFolder(storeA, "F");
    manager->refresh();
    settleAll();
    // In the icon view the paste goes to the folder in iconViewFolderId, or to the top level if
    // that is empty, which is how these tests pick the target.
    view.setKbViewMode("icons");
    auto& c = make();
    // The arguments are the documents, a folder if one is copied, and whether it is a cut.
    c.copySelection({listed(a), listed(b)}, std::nullopt, false);
    settleCommands();
    ASSERT_TRUE(DocumentClipboard::shared().content);
    EXPECT_EQ(DocumentClipboard::shared().content->docIds, (std::vector<std::string>{a, b}));
    // No file-manager places in this version: only the private entry is on the clipboard.
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasUrls());

    window().state().updateSelection([&](auto& s) { s.iconViewFolderId = f; });
    // The answer says whether there was something to paste. The copies themselves land later,
    // hence the settling before the folder is read.
    EXPECT_TRUE(c.pasteIntoCurrentFolder());
    settleCommands();
    EXPECT_TRUE(window().state().selection().expandedFolders.contains(f));
    auto copies = inFolder(storeA, f);
    ASSERT_EQ(copies.size(), 2u);
    std::set<std::string> names;
    for (const auto& d : copies) names.insert(d.filename);
    EXPECT_EQ(names, (std::set<std::string>{"a.pdf", "b.pdf"}));
    EXPECT_TRUE(DocumentClipboard::shared().content);
    EXPECT_TRUE(c.pasteIntoCurrentFolder());
    settleCommands();
    // The second paste meets files with the same names and adds two more instead of replacing
    // them: 2 + 2.
    EXPECT_EQ(inFolder(storeA, f).size(), 4u);

    // Into its own folder: the copy's name says so.
    window().state().updateSelection([&](auto& s) { s.iconViewFolderId.reset(); });
    c.copySelection({listed(a)}, std::nullopt, false);
    settleCommands();
    EXPECT_TRUE(c.pasteIntoCurrentFolder());
    settleCommands();
    const auto top = inFolder(storeA, std::nullopt);
    // The two originals and one copy of a.pdf. The copies pasted earlier lie in the folder and do
    // not count.
    EXPECT_EQ(top.size(), 3u);
    EXPECT_TRUE(std::any_of(top.begin(), top.end(), [](const KBDocument& d) {
        return d.filename != "a.pdf" && d.filename.starts_with("a ") && d.filename.ends_with(".pdf");
    }));
}

TEST_F(DocumentCommandsTest, ACutPastesOnceAndAFolderIntoItsOwnSubfolderStays) {
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    const auto f = makeFolder(storeA, "F");
    const auto sub = makeFolder(storeA, "Sub", f);
    manager->refresh();
    settleAll();
    view.setKbViewMode("icons");
    auto& c = make();
    c.copySelection({listed(a), listed(b)}, std::nullopt, true);
    settleCommands();
    window().state().updateSelection([&](auto& s) { s.iconViewFolderId = f; });
    EXPECT_TRUE(c.pasteIntoCurrentFolder());
    // Checked before settling: a cut is used up as soon as the paste is accepted, not when the
    // files have moved.
    EXPECT_FALSE(DocumentClipboard::shared().content);
    settleCommands();
    EXPECT_EQ(inFolder(storeA, f).size(), 2u);
    EXPECT_TRUE(inFolder(storeA, std::nullopt).empty());
    // Nothing left to paste: the cut wrote no files.
    EXPECT_FALSE(c.pasteIntoCurrentFolder());

    KBFolder folder;
    for (const auto& x : window().scope().folders())
        if (x.id == f) folder = x;
    c.copySelection({}, folder, true);
    settleCommands();
    window().state().updateSelection([&](auto& s) { s.iconViewFolderId = sub; });
    // The paste is accepted and uses up the cut, but the move would put the folder inside itself,
    // so it is not carried out.
    EXPECT_TRUE(c.pasteIntoCurrentFolder());
    settleCommands();
    EXPECT_FALSE(DocumentClipboard::shared().content);
    for (const auto& x : store.listFolders(storeA))
        if (x.id == f) {
            // No parent means the folder is still at the top level.
            EXPECT_FALSE(x.parentId);
        }
}

TEST_F(DocumentCommandsTest, PasteImportsWhenTheRecordIsStaleOrAnotherStores) {
    const auto a = document(storeA, "a.pdf");
    const auto f = makeFolder(storeA, "F");
    manager->refresh();
    settleAll();
    auto& c = make();
    KBFolder folder;
    for (const auto& x : window().scope().folders())
        if (x.id == f) folder = x;
    // Read now, because listed() looks in the newest window and that will soon be the other
    // store's.
    const auto docA = listed(a);
    c.copySelection({}, folder, false);
    settleCommands();
    auto& other = make(storeB);
    // A folder copied in another store wrote no files: nothing to paste.
    EXPECT_FALSE(other.pasteIntoCurrentFolder());

    // Text only: nothing either.
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    EXPECT_FALSE(other.pasteIntoCurrentFolder());

    // Another program copies a file after ours: the record is stale and the file is imported.
    c.copySelection({docA}, std::nullopt, false);
    settleCommands();
    const auto file = home.path() / "elsewhere.txt";
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before its address goes on the clipboard.
    std::ofstream(file) << "A file copied in the file manager.";
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // The clipboard takes ownership of the data, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(data);
    // The clipboard no longer carries our own entry, which is how the paste can tell that the
    // record is stale.
    EXPECT_FALSE(DocumentClipboard::shared().changeCount());
    const auto before = store.listDocuments(storeA, KBSourceType::document).size();
    EXPECT_TRUE(c.pasteIntoCurrentFolder());
    // Unlike a pasted cut, importing foreign files leaves the record in place.
    EXPECT_TRUE(DocumentClipboard::shared().content);
    settleCommands();
    // The import may run on after the commands have settled, so the count is polled with pauses of
    // 10 ms, 200 times at most, and the loop ends once it changes.
    for (int i = 0; i < 200 && store.listDocuments(storeA, KBSourceType::document).size() == before; ++i) {
        settleAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), before + 1);
}

// The copy stays on the clipboard throughout, so each refusal comes from the window and not from
// having nothing to paste. The last line confirms it: the same copy is accepted for a role that
// may add.
TEST_F(DocumentCommandsTest, PasteIsRefusedOverAllStoresAndForAReader) {
    const auto a = document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    auto& c = make();
    c.copySelection({listed(a)}, std::nullopt, false);
    settleCommands();
    EXPECT_FALSE(make(KnowledgeBaseViewModel::allProjectsID).pasteIntoCurrentFolder());
    EXPECT_FALSE(make(storeA, Role::read).pasteIntoCurrentFolder());
    EXPECT_TRUE(make(storeA, Role::add).pasteIntoCurrentFolder());
}

}  // namespace
}  // namespace kelvane::testing
