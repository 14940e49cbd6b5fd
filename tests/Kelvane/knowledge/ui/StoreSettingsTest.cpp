// The settings and expert tabs of a store window offscreen, on a real store and manager: the
// folder section against set folder states and against the real folder watcher with scripted
// dialogs, the needs-folder state, the folder clean-up sheet and its run, the delayed saves on
// a clock the test moves, the pickers, the parent stores, the request-log switch and the
// stale index.
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/ui/settings/AufraeumBlatt.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsModel.h"
#include "Kelvane/knowledge/ui/settings/StoreSettingsSections.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/Kelvane/folders/FolderFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "Kelvane/ui/SavesAtQuit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Mode = KnowledgeBaseViewModel::Mode;
using Status = StoreFolderWatcher::Status;
using namespace std::chrono_literals;

// Runs a real settings model in real windows whose surroundings the tests hold in their hands.
// SetUp joins the folder watcher, a scripted chooser, an inline pool and a clock that stands still
// into one environment, and installs it before any window exists. A test then changes the store,
// reloads the manager's list, opens a window with show() and looks its widgets up by object name.
// Work passes between the worker and two main executors, so serve() has to run before a result can
// be expected. Delayed saves come due through advance() alone.
struct StoreSettingsTest : KnowledgeBaseFixture {
    // Not the executor that MainExecutor::shared() returns: the watcher and the settings model
    // post here, and serve() drains both. Timed tasks on this one follow the member now instead of
    // the wall clock.
    MainExecutor main;
    // Starts at the clock's epoch and moves in advance() alone, so a slow machine cannot bring a
    // pending save due halfway through a test.
    MainExecutor::Clock::time_point now{};
    InlinePool pool;
    ScriptedChooser chooser;
    fs::path fakeHome;
    std::unique_ptr<StoreFolderWatcher> watcher;
    //! Set states shown instead of the watcher's, when `useFake` is on.
    std::map<std::string, Status> fake;
    // Read at each status query, not once in SetUp, so a test can turn it on at any time before it
    // opens a window.
    bool useFake = false;
    // Empty stands for English. The environment asks for it at each call, so a test can change the
    // language while a window is open.
    std::optional<AppLanguage> language;
    std::vector<fs::path> revealed;
    // Owns the windows. The vector holds pointers, so a reference from show() stays valid when
    // more windows are added, and ends when its entry is erased or the vector is cleared, which is
    // how the tests close a window.
    std::vector<std::unique_ptr<KnowledgeBaseView>> views;
    // Kept as a member so that a test can change one field and install the whole environment again
    // before it opens its window.
    StoreSettingsModel::Environment settingsEnv;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        main.useClock([this] { return now; });
        main.drain();
        // Lies under the fixture's own home directory, so the question about using the whole
        // Documents folder can be provoked without touching the Documents folder of whoever runs
        // the tests.
        fakeHome = home.path() / "home" / "someone";
        fs::create_directories(fakeHome / "Documents");
        StoreFolderWatcher::Environment env{
            .store = store, .log = log, .debugLog = debugLog, .main = main, .pool = pool, .manager = manager.get()};
        env.chooser = &chooser;
        env.home = [this] { return std::optional(fakeHome); };
        // The body of a folder pass does nothing here: a folder chosen in a test brings in no
        // documents through it, and the lists hold what the test itself put into the store.
        env.passBody = [](const std::string&, const fs::path&, const FolderScan&) {};
        // The environment refers to the executor, the pool and the chooser without owning them.
        // They are declared before the watcher and so are destroyed after it, and TearDown resets
        // the watcher earlier still.
        watcher = std::make_unique<StoreFolderWatcher>(env);
        settingsEnv.folders = watcher.get();
        settingsEnv.main = &main;
        settingsEnv.worker = &worker;
        // With useFake on, a store without an entry in the map has no status at all, which is a
        // different case from a default Status: the former is what a store that has not been given
        // a folder looks like.
        settingsEnv.status = [this](const std::string& id) -> std::optional<Status> {
            if (!useFake) return watcher->status(id);
            auto it = fake.find(id);
            if (it == fake.end()) return std::nullopt;
            return it->second;
        };
        settingsEnv.language = [this] { return language.value_or(AppLanguage(AppLanguage::en)); };
        settingsEnv.reveal = [this](const fs::path& folder) { revealed.push_back(folder); };
        // Has to come before the first show(): the models of the windows take their folders,
        // executors and status source from this standard environment.
        StoreSettingsModel::setStandardEnvironment(settingsEnv);
        StoreSettingsSections::registerParts();
    }
    // The order matters. The first serve() finishes started work while its windows still exist,
    // the second finishes what closing them set off. Only then do the parts, the environment and
    // the watcher go, because the environment points at the watcher, the executor and the worker
    // without owning them.
    void TearDown() override {
        serve();
        views.clear();
        serve();
        // The registry is shared by the whole process, so the sections registered in SetUp are
        // taken out by name. A name left out of this list would stay registered for the tests that
        // run afterwards.
        for (const char* name : {"projectFolderSection", "needs-folder", "instructionsSection", "searchHintSection",
                                 "analysisScopeSection", "expertRetrievalSection", "uebergeordneteSection",
                                 "apiLogSection", "staleSection", "aufraeum"})
            KnowledgeBaseParts::shared().remove(name);
        // Cleared before the watcher is reset, since the installed copy holds a raw pointer to it.
        StoreSettingsModel::setStandardEnvironment(std::nullopt);
        watcher.reset();
        // Runs what is still queued while the members those tasks may refer to are alive.
        main.drain();
        KnowledgeBaseFixture::TearDown();
    }

    //! Serves both main executors and the Qt loop until the window's worker is idle.
    void serve() {
        // One round is not enough: a result from the worker is handled on the main executor, which
        // may post new work to the worker. Four rounds follow such a chain through several hops.
        for (int round = 0; round < 4; ++round) {
            auto reached = std::make_shared<std::atomic<bool>>(false);
            // A marker behind the work already posted: once it has run, the worker has come past
            // everything queued before it.
            worker.post([reached] { *reached = true; });
            // Drains while it waits instead of blocking, so a worker task that in turn needs
            // something from a main executor can finish and the marker is reached.
            while (!*reached) {
                MainExecutor::shared().drain();
                main.drain();
                std::this_thread::yield();
            }
            settle();
            main.drain();
            QCoreApplication::processEvents();
        }
    }
    // The clock moves first, then the tasks due by the new time are posted, then they are served.
    // Time adds up over calls: after typing, advance(750ms) followed by advance(50ms) reaches a
    // save that is due after 800 ms.
    void advance(std::chrono::milliseconds by) {
        now += by;
        main.postDueTasks();
        serve();
    }
    // Opens a window and returns once its first load has been served, so the caller can look at
    // widgets at once. The tab counts in projectTabs mode alone; an empty optional leaves the
    // window on the tab it opens with. Earlier windows stay open, which lets a test watch two of
    // them react to one change.
    KnowledgeBaseView& show(const std::string& projectId, Mode mode, std::optional<SubTab> tab = SubTab::settings) {
        views.push_back(std::make_unique<KnowledgeBaseView>(services(&view),
                                                            KnowledgeBaseViewModel::Arguments{projectId, mode, {}}));
        views.back()->resize(900, 700);
        views.back()->show();
        if (tab && mode == Mode::projectTabs) views.back()->model().selectTab(*tab);
        serve();
        return *views.back();
    }
    StoreSettingsModel& model(KnowledgeBaseView& v) { return StoreSettingsModel::of(v.model()); }
    //! Announces changed set states.
    void publishFake(KnowledgeBaseView& v) {
        // Changing the map tells nobody. The signal is sent by hand to stand in for the watcher's
        // announcement, and the sections then ask for the status again.
        Q_EMIT model(v).folderChanged();
        serve();
    }
    // Returns null when nothing matches, which the tests use to show that a widget is absent. The
    // type takes part in the search: a panel and the button inside it can bear the same name, and
    // asking for QPushButton finds the button.
    template <typename T = QWidget>
    static T* find(KnowledgeBaseView& v, const char* name) {
        return v.findChild<T*>(QString::fromLatin1(name));
    }
    static QString labelText(KnowledgeBaseView& v, const char* name) {
        auto* label = find<QLabel>(v, name);
        return label ? label->text() : QString("<none>");
    }
    // Writes straight into the store: first an ordinary document, then the mark that its file has
    // been gone for a day. The manager does not learn of it, so a test that needs it in the
    // manager's list calls refresh() afterwards.
    std::string missingDocument(const std::string& projectId, const std::string& name) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, projectId, kelvane::testing::storedName(name), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.setDocumentMissing(id, std::chrono::system_clock::now() - 24h);
        return id;
    }
    // Null when the slot is not registered, when no dialog is open in it and when the dialog is of
    // another class, so a test can use it to check that nothing has opened.
    AufraeumBlatt* sheet(KnowledgeBaseView& v) {
        auto* slot = v.sheetSlot("aufraeum");
        return slot ? qobject_cast<AufraeumBlatt*>(slot->dialog()) : nullptr;
    }
    // Makes up n entries that exist in no store, id0 with file0.pdf and so on. The entry with
    // index 3 alone has a second line with a tag, so the filter tests have one word that a single
    // entry matches; this needs n to be at least 4.
    KBBrowser::AufraeumZiel ziel(KBBrowser::CleanupKind art, int n) {
        KBBrowser::AufraeumZiel z{art, {}};
        for (int i = 0; i < n; ++i)
            z.eintraege.push_back(
                {"id" + std::to_string(i), "file" + std::to_string(i) + ".pdf", i == 3 ? "Tags: Steuer" : "1 KB"});
        return z;
    }
    // Puts the target directly into the window's dialog state and so passes over the look-up in
    // the store. It suits tests of the sheet itself; those that run a clean-up go through
    // oeffneAufraeumen instead.
    void openSheet(KnowledgeBaseView& v, KBBrowser::AufraeumZiel z) {
        v.model().state().updateDialogs([&](auto& d) { d.aufraeumZiel = std::any(std::move(z)); });
        serve();
    }
    // Empty both for a store without instructions and for an id the store does not know.
    std::optional<std::string> prompt(const std::string& id) {
        auto p = store.project(id);
        return p ? p->customPrompt : std::nullopt;
    }
    // Moves to the end first, so calls add up: "typed" and then "." give "typed.". The text goes
    // in as a change of the document, without key events, and sets off the same delayed save.
    void type(QPlainTextEdit* editor, const QString& text) {
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        editor->insertPlainText(text);
    }
};

// ---- Folder section ----

TEST_F(StoreSettingsTest, TheFolderSectionShowsWhatTheWatcherHolds) {
    // The last argument decides whether the record carries a folder bookmark; with false the
    // documents mode asks for a folder.
    project(storeA, "Alpha", true);
    useFake = true;
    auto& v = show(storeA, Mode::projectTabs);
    struct Case {
        const char* name;
        std::optional<Status> status;
        QStringList present;
        QStringList absent;
        QString figure;
    };
    // The states are built by copying, so each differs from its source in one field. The scanning
    // state keeps the missing count of 1 on purpose: its row then shows that a running scan hides
    // the missing line, not that there was nothing to show.
    Status idle;
    idle.path = "/data/Alpha";
    idle.indexed = 12;
    Status missing = idle;
    missing.missing = 1;
    Status scanning = missing;
    scanning.isScanning = true;
    Status downloading = idle;
    downloading.downloading = 2;
    // Begins from an empty Status, so there is an error and no path. That is the shape of a folder
    // that can no longer be reached, and the section offers choosing again instead of revealing or
    // detaching.
    Status errorOnly;
    errorOnly.lastError = StoreFolderWatcher::unreachableText;
    // What shows whenever the status has a path, whatever else it says. The rows add to this list
    // what belongs to their own state.
    const QStringList bound = {"kb-folder-path", "kb-folder-reveal", "kb-folder-change", "kb-folder-detach",
                               "kb-folder-footer-3"};
    const Case cases[] = {
        {"idle",
         idle,
         bound + QStringList{"kb-folder-indexed"},
         {"kb-folder-missing", "kb-folder-remove", "kb-folder-scanning", "kb-folder-choose", "kb-folder-error",
          "kb-folder-downloading"},
         // Counted from the store's list, which holds nothing here, not from the watcher's figure.
         "0 documents indexed"},
        {"one missing",
         missing,
         bound + QStringList{"kb-folder-missing", "kb-folder-remove"},
         {"kb-folder-scanning"},
         {}},
        {"scanning",
         scanning,
         bound + QStringList{"kb-folder-scanning", "kb-folder-spinner"},
         {"kb-folder-indexed", "kb-folder-missing", "kb-folder-remove"},
         {}},
        {"downloading", downloading, bound + QStringList{"kb-folder-downloading"}, {"kb-folder-missing"}, {}},
        {"an error without path",
         errorOnly,
         {"kb-folder-none", "kb-folder-choose", "kb-folder-error"},
         {"kb-folder-path", "kb-folder-detach", "kb-folder-indexed", "kb-folder-footer-3"},
         {}},
        {"no status",
         std::nullopt,
         {"kb-folder-none", "kb-folder-choose"},
         {"kb-folder-error", "kb-folder-path", "kb-folder-footer-3"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so the row without a status finds no entry left over from the one
        // before.
        fake.clear();
        if (c.status) fake[storeA] = *c.status;
        publishFake(v);
        for (const auto& name : c.present) EXPECT_NE(v.findChild<QWidget*>(name), nullptr) << name.toStdString();
        for (const auto& name : c.absent) EXPECT_EQ(v.findChild<QWidget*>(name), nullptr) << name.toStdString();
        // An empty figure means the row makes no claim about the number. The idle row does: its
        // status says 12 while the store holds no document, and the label has to read 0.
        if (!c.figure.isEmpty()) {
            EXPECT_EQ(labelText(v, "kb-folder-indexed"), c.figure);
        }
    }
    fake[storeA] = missing;
    publishFake(v);
    EXPECT_EQ(labelText(v, "kb-folder-missing-text"), "1 missing");
    EXPECT_EQ(find<QPushButton>(v, "kb-folder-remove")->toolTip(),
              "Removes the entries of files that are no longer in the folder – now instead of after seven days.");
    fake[storeA] = downloading;
    publishFake(v);
    EXPECT_EQ(labelText(v, "kb-folder-downloading-text"), "2 being downloaded from the cloud");
    fake[storeA] = errorOnly;
    publishFake(v);
    EXPECT_EQ(labelText(v, "kb-folder-none"), "No folder chosen yet.");
    EXPECT_EQ(labelText(v, "kb-folder-error-text"), "The folder is no longer reachable. Choose it again.");
    // The first 30 characters end with "– in", before the rest of the sentence; the comparison
    // covers the opening and leaves the remainder free to change.
    EXPECT_EQ(labelText(v, "kb-folder-footer-1").left(30), "Everything in this folder – in");
    EXPECT_NE(find(v, "kb-folder-footer-2"), nullptr);
    fake[storeA] = idle;
    publishFake(v);
    EXPECT_EQ(labelText(v, "kb-folder-footer-3"),
              "Cloud placeholders (iCloud Drive, Dropbox \u201Conline only\u201D) are downloaded and indexed.");
}

// A fresh store bound to a folder holds documents before its folder's first pass: the figure
// counts the store's list, without the entries whose file is gone, and follows it.
TEST_F(StoreSettingsTest, TheIndexedFigureCountsTheStoresListBeforeAnyFolderPass) {
    project(storeA, "Alpha", true);
    project(storeB, "Beta", false);
    for (const char* name : {"lease.pdf", "notes.txt", "offer.docx"}) document(storeA, name);
    // Two documents that must not count: one of Alpha's whose file is gone and one that belongs to
    // Beta. Five are stored in all and three are expected.
    missingDocument(storeA, "gone.txt");
    document(storeB, "other.txt");
    useFake = true;
    Status fresh;
    fresh.path = "/data/Alpha";
    fake[storeA] = fresh;  // no pass yet: the watcher's own figure is 0
    // The documents went into the store behind the manager's back; without this reload its list,
    // and the figure counted from it, would not contain them.
    manager->refresh();
    settle();
    auto& v = show(storeA, Mode::projectTabs);
    EXPECT_EQ(labelText(v, "kb-folder-indexed"), "3 documents indexed");
    // One more in the list makes 3 + 1 = 4. The faked status is not touched, so the change can
    // come from the list alone.
    document(storeA, "receipt.pdf");
    manager->refresh();
    settle();
    serve();
    EXPECT_EQ(labelText(v, "kb-folder-indexed"), "4 documents indexed") << "the figure did not follow the list";
}

// Only documents with sections are "indexed": a document still without text and one whose
// file could not be read are counted apart, and the figures follow the list.
TEST_F(StoreSettingsTest, TheIndexedFigureLeavesOutWhatIsNotIndexedAndNamesAFailedRead) {
    project(storeA, "Alpha", true);
    for (const char* name : {"lease.pdf", "notes.txt"}) document(storeA, name);
    // Adds a bare record with no sections, in contrast to document(), whose entries count as
    // indexed below.
    const auto unread = [&](const char* name) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeA, kelvane::testing::storedName(name), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        return id;
    };
    unread("scan.pdf");
    const std::string broken = unread("broken.docx");
    // Turns one of the two records without sections into a failed read, so that each of the two
    // figures has exactly one document of its own.
    store.setReadFailure(broken, std::string("The file is damaged."));
    useFake = true;
    Status fresh;
    fresh.path = "/data/Alpha";
    fake[storeA] = fresh;
    manager->refresh();
    settle();
    auto& v = show(storeA, Mode::projectTabs);
    // Four documents fall into three groups: two indexed, scan.pdf not indexed, broken.docx
    // failed. The failed one is not counted a second time under "not indexed", which would read 2.
    EXPECT_EQ(labelText(v, "kb-folder-indexed"), "2 documents indexed");
    EXPECT_EQ(labelText(v, "kb-folder-not-indexed"), "1 not indexed");
    EXPECT_EQ(labelText(v, "kb-folder-failed-text"), "1 could not be read");
}

// Two windows look at the same state in different ways. The document area goes by the stored
// record, which still has its bookmark, and keeps its file layout; the settings tab goes by the
// live status, which has no path, and offers to choose a folder.
TEST_F(StoreSettingsTest, AnUnreachableFolderShowsInTheTabWhileTheDocumentAreaKeepsItsLayout) {
    project(storeA, "Alpha", true);  // the record keeps its bookmark
    useFake = true;
    Status unreachable;
    unreachable.lastError = StoreFolderWatcher::unreachableText;
    fake[storeA] = unreachable;
    auto& documents = show(storeA, Mode::documents);
    EXPECT_EQ(documents.content()->objectName(), "kb-project-files");
    auto& tabs = show(storeA, Mode::projectTabs);
    EXPECT_NE(find(tabs, "kb-folder-choose"), nullptr);
    EXPECT_EQ(labelText(tabs, "kb-folder-error-text"), StoreFolderWatcher::unreachableText);
}

TEST_F(StoreSettingsTest, ALongPathStaysOnOneLineShortenedInTheMiddle) {
    project(storeA, "Alpha", true);
    useFake = true;
    Status bound;
    // 6 + 300 + 16 = 322 characters, far more than a window 900 pixels wide can show on one line,
    // so the label has to shorten.
    bound.path = "/data/" + std::string(300, 'x') + "/end-of-the-path";
    fake[storeA] = bound;
    auto& v = show(storeA, Mode::projectTabs);
    auto* path = find<MiddleTruncatedLabel>(v, "kb-folder-path");
    ASSERT_NE(path, nullptr);
    EXPECT_FALSE(path->wordWrap());
    // The label keeps the whole path apart from the text it displays. Only the displayed text has
    // the ellipsis in place of its middle, while both ends stay readable.
    EXPECT_EQ(path->fullText().toStdString(), *bound.path);
    EXPECT_TRUE(path->text().contains(QChar(0x2026))) << path->text().toStdString();
    EXPECT_TRUE(path->text().startsWith("/data/"));
    EXPECT_TRUE(path->text().endsWith("end-of-the-path"));
    EXPECT_TRUE(path->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A height equal to that of the font means one line; a wrapped path would ask for a multiple
    // of it and push the section apart.
    EXPECT_EQ(path->sizeHint().height(), path->fontMetrics().height());
    EXPECT_FALSE(path->text().contains('\n'));
}

TEST_F(StoreSettingsTest, RemoveOpensTheSheetWithEveryMissingEntryCheckedAndCancellingRemovesNothing) {
    project(storeA, "Alpha", true);
    const auto a = missingDocument(storeA, "a.pdf");
    const auto b = missingDocument(storeA, "b.pdf");
    useFake = true;
    // The faked count just brings the button up. Which entries the sheet lists comes from the
    // look-up in the store, as the two ids compared below show.
    Status s;
    s.path = "/data/Alpha";
    s.missing = 2;
    fake[storeA] = s;
    auto& v = show(storeA, Mode::projectTabs);
    find<QPushButton>(v, "kb-folder-remove")->click();
    // The click starts the look-up and returns; the sheet can open only after serve() has carried
    // the result back.
    EXPECT_EQ(sheet(v), nullptr) << "nothing opens before the look-up";
    serve();
    auto* blatt = sheet(v);
    ASSERT_NE(blatt, nullptr);
    EXPECT_EQ(v.sheetSlot("aufraeum")->shownIdentity(), std::optional<std::string>("fehlende"));
    EXPECT_EQ(blatt->gewaehlt(), (std::set<std::string>{a, b}));
    EXPECT_EQ(blatt->titel(), "2 missing entries");
    EXPECT_TRUE(QString::fromStdString(blatt->sichtbar().at(0).untertitel).startsWith("missing since "));
    // Cancelling has to empty the dialog state as well as close the window, for that state is what
    // opens the sheet.
    blatt->findChild<QPushButton*>("aufraeumen-abbrechen")->click();
    serve();
    EXPECT_FALSE(v.model().state().dialogs().aufraeumZiel.has_value());
    EXPECT_TRUE(store.documentInfo(a).has_value());
    EXPECT_TRUE(store.documentInfo(b).has_value());
}

// Here the real watcher is used from end to end: the scripted dialog hands it a folder, its status
// gets a path, and both windows follow, the settings tab by showing the path and the documents
// window by changing its layout.
TEST_F(StoreSettingsTest, RevealDetachAndTheDocumentsModeAfterDetaching) {
    project(storeA, "Alpha", false);
    const fs::path folder = home.path() / "Alpha";
    fs::create_directories(folder);
    // Each entry answers one folder dialog, in turn. When the list is used up a dialog counts as
    // cancelled.
    chooser.folders.push_back(folder);
    auto& tabs = show(storeA, Mode::projectTabs);
    auto& documents = show(storeA, Mode::documents);
    ASSERT_EQ(documents.content()->objectName(), "kb-needs-folder");
    find<QPushButton>(tabs, "kb-folder-choose")->click();
    serve();
    ASSERT_NE(find(tabs, "kb-folder-path"), nullptr);
    EXPECT_EQ(documents.content()->objectName(), "kb-project-files");
    find<QPushButton>(tabs, "kb-folder-reveal")->click();
    ASSERT_EQ(revealed.size(), 1u);
    // Both sides are made canonical, so a symbolic link somewhere in the temporary path does not
    // make equal folders look different.
    EXPECT_EQ(fs::canonical(revealed[0]), fs::canonical(folder));

    find<QPushButton>(tabs, "kb-folder-detach")->click();
    serve();
    EXPECT_NE(find(tabs, "kb-folder-none"), nullptr);
    EXPECT_EQ(find(tabs, "kb-folder-reveal"), nullptr);
    EXPECT_EQ(documents.content()->objectName(), "kb-needs-folder");
    // The panel and the button within it have the same object name, so the search starts at the
    // panel and asks for a button.
    EXPECT_NE(documents.content()->findChild<QPushButton*>("kb-needs-folder"), nullptr);
    // Detaching breaks the tie between store and folder and leaves the folder on the disk.
    EXPECT_TRUE(fs::exists(folder));
    // Without a folder the reveal does nothing.
    model(tabs).revealFolder();
    EXPECT_EQ(revealed.size(), 1u);
}

// ---- Needs folder ----

TEST_F(StoreSettingsTest, TheNeedsFolderStateShowsTheLastFailureAndTheHintOnlyForAccess) {
    project(storeA, "Alpha", false);
    useFake = true;
    auto& v = show(storeA, Mode::documents);
    ASSERT_EQ(v.content()->objectName(), "kb-needs-folder");
    EXPECT_EQ(labelText(v, "kb-needs-folder-title"), "This knowledge store has no folder yet");
    EXPECT_LE(find<QLabel>(v, "kb-needs-folder-text")->maximumWidth(), 420);
    auto* choose = v.content()->findChild<QPushButton*>("kb-needs-folder");
    ASSERT_NE(choose, nullptr);
    EXPECT_EQ(choose->text(), "Choose Folder…");
    EXPECT_LE(choose->maximumWidth(), 220);
    // With no entry in the map there is no status and therefore no error, so the block is absent
    // altogether rather than empty.
    EXPECT_EQ(find(v, "kb-needs-folder-error-block"), nullptr);

    // The flag is separate from the text: the same sentence gets the hint about network and cloud
    // drives when the flag is set, and goes without it when the flag is off.
    Status access;
    access.lastError = "Permission denied";
    access.lastErrorIsAccess = true;
    fake[storeA] = access;
    publishFake(v);
    EXPECT_EQ(labelText(v, "kb-needs-folder-error-title-text"), "The folder could not be set:");
    EXPECT_EQ(labelText(v, "kb-needs-folder-error"), "Permission denied");
    EXPECT_TRUE(find<QLabel>(v, "kb-needs-folder-error")->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(
        labelText(v, "kb-needs-folder-hint"),
        "Folders on network or cloud-synced drives sometimes refuse this. A folder on this computer always works.");
    // A copy in which the flag alone differs, so the vanished hint can have no other cause.
    Status refused = access;
    refused.lastErrorIsAccess = false;
    fake[storeA] = refused;
    publishFake(v);
    EXPECT_NE(find(v, "kb-needs-folder-error"), nullptr);
    EXPECT_EQ(find(v, "kb-needs-folder-hint"), nullptr);
}

TEST_F(StoreSettingsTest, TheNeedsFolderStateOfAStoreFilledWithoutAFolderNamesItsDocuments) {
    project(storeA, "Alpha", false);
    useFake = true;
    struct Case {
        int documents;
        const char* line;  // none: no line
    };
    const Case cases[] = {
        {0, nullptr},
        {1,
         "It already holds one document: it stays, answers questions and is listed under All Knowledge Stores. "
         "Choosing the folder adds the folder's files to it."},
        {2,
         "It already holds 2 documents: they stay, answer questions and are listed under All Knowledge Stores. "
         "Choosing the folder adds the folder's files to them."}};
    // Counts over all rows, since the documents of one row stay for the next. The rows expect 0, 1
    // and 2, so each step after the first adds one letter, and the rows have to stay in rising
    // order.
    int made = 0;
    for (const auto& c : cases) {
        while (made < c.documents) document(storeA, "letter " + std::to_string(++made) + ".txt");
        manager->refresh();
        serve();
        // A new window for each row, while the earlier ones remain open until the end of the test.
        auto& v = show(storeA, Mode::documents);
        ASSERT_EQ(v.content()->objectName(), "kb-needs-folder") << c.documents;
        EXPECT_EQ(labelText(v, "kb-needs-folder-title"), "This knowledge store has no folder yet");
        if (c.line)
            EXPECT_EQ(labelText(v, "kb-needs-folder-documents"), c.line);
        else
            EXPECT_EQ(find(v, "kb-needs-folder-documents"), nullptr);
    }
}

TEST_F(StoreSettingsTest, ChoosingThroughTheWatcherRefusesAnotherStoresFolderAndACancelKeepsTheError) {
    project(storeA, "Alpha", false);
    project(storeB, "Beta", false);
    const fs::path beta = home.path() / "Beta";
    fs::create_directories(beta / "inner");
    // Binds Beta through the watcher itself, so the refusal below comes from the watcher's own
    // knowledge of which store has which folder.
    watcher->setFolder(beta, storeB);
    serve();
    auto& v = show(storeA, Mode::documents);
    // A folder within Beta's folder, not the folder itself: containment is enough for the refusal,
    // because its files would otherwise belong to two stores.
    chooser.folders.push_back(beta / "inner");
    v.content()->findChild<QPushButton*>("kb-needs-folder")->click();
    serve();
    ASSERT_EQ(v.content()->objectName(), "kb-needs-folder");
    const QString refusal = labelText(v, "kb-needs-folder-error");
    EXPECT_TRUE(refusal.startsWith("“inner” already belongs to the knowledge store “Beta”.")) << refusal.toStdString();
    // A folder that belongs to another store is refused for that reason and not for want of
    // access, so the advice about network drives does not appear.
    EXPECT_EQ(find(v, "kb-needs-folder-hint"), nullptr);
    EXPECT_NE(chooser.asked.back().find("“Alpha”"), std::string::npos);
    // A cancelled dialog changes nothing, the error block included.
    v.content()->findChild<QPushButton*>("kb-needs-folder")->click();
    // The scripted list was used up by the first click, so this dialog yields no folder; the
    // status, with its error, has to stay as it was.
    serve();
    EXPECT_EQ(labelText(v, "kb-needs-folder-error"), refusal);
}

TEST_F(StoreSettingsTest, TheWholeDocumentsFolderAsksFirstAndAnUnknownStoreIsNamedEmpty) {
    project(storeA, "Alpha", false);
    auto& v = show(storeA, Mode::documents);
    chooser.folders.push_back(fakeHome / "Documents");
    // Answers the question about the whole folder by asking for another one, which brings the
    // folder dialog up a second time.
    chooser.answers.push_back(FolderChooser::WholeFolderAnswer::chooseAnother);
    v.content()->findChild<QPushButton*>("kb-needs-folder")->click();
    serve();
    // The three are the folder dialog, the question about the whole folder and the folder dialog
    // again. The last finds no scripted folder and ends without a choice.
    ASSERT_EQ(chooser.asked.size(), 3u);
    // rfind with position 0 looks at the start of the text alone, so a result of 0 means that the
    // text begins with these words.
    EXPECT_EQ(chooser.asked[1].rfind("Use the whole “Documents” folder?", 0), 0u) << chooser.asked[1];
    EXPECT_EQ(v.content()->objectName(), "kb-needs-folder") << "the second dialog was cancelled";

    chooser.asked.clear();
    // An id that no record has. The dialog still opens, with nothing between the quotation marks
    // where the name would stand.
    auto& unknown = show("00000000-0000-4000-8000-00000000dead", Mode::projectTabs);
    find<QPushButton>(unknown, "kb-folder-choose")->click();
    serve();
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].rfind("Choose the folder for “”.", 0), 0u) << chooser.asked[0];
}

TEST_F(StoreSettingsTest, TheAllStoresWindowShowsNeitherState) {
    // This id stands for all stores together, so there is no single folder to ask for and the
    // ordinary file layout shows.
    auto& v = show(KnowledgeBaseViewModel::allProjectsID, Mode::documents);
    EXPECT_EQ(v.content()->objectName(), "kb-project-files");
    EXPECT_EQ(v.content()->findChild<QPushButton*>("kb-needs-folder"), nullptr);
}

// ---- Clean-up sheet ----

TEST_F(StoreSettingsTest, TheFilterAndItsHelpAppearFromElevenEntries) {
    project(storeA, "Alpha", true);
    auto& v = show(storeA, Mode::projectTabs);
    // Ten is the largest count without a filter and eleven the smallest with one; the two sheets
    // here sit on either side of that border.
    openSheet(v, ziel(KBBrowser::CleanupKind::duplikate, 10));
    auto* ten = sheet(v);
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->findChild<QLineEdit*>("aufraeumen-filter"), nullptr);
    EXPECT_TRUE(ten->findChild<QPushButton*>("aufraeumen-auswahl")->toolTip().isEmpty());
    EXPECT_EQ(ten->width(), 600);
    // The list takes its height from what it has to show: 520 for these ten entries, 180 for the
    // two at the end of the test.
    EXPECT_EQ(ten->findChild<QScrollArea*>("aufraeumen-liste")->height(), 520);
    // Closed and served before the next target is set, so that the sheet found afterwards is the
    // new one.
    ten->reject();
    serve();

    openSheet(v, ziel(KBBrowser::CleanupKind::duplikate, 11));
    auto* eleven = sheet(v);
    ASSERT_NE(eleven, nullptr);
    ASSERT_NE(eleven->findChild<QLineEdit*>("aufraeumen-filter"), nullptr);
    EXPECT_EQ(eleven->findChild<QLineEdit*>("aufraeumen-filter")->placeholderText(), "Filter …");
    EXPECT_LE(eleven->findChild<QLineEdit*>("aufraeumen-filter")->maximumWidth(), 240);
    EXPECT_EQ(eleven->findChild<QPushButton*>("aufraeumen-auswahl")->toolTip(),
              "Applies to the entries shown – narrow them with the filter first.");
    // The caption with the number shown stays hidden as long as the filter field is empty; it
    // would just repeat the count in the title.
    EXPECT_TRUE(eleven->findChild<QLabel*>("aufraeumen-gezeigt")->isHidden());
    EXPECT_EQ(eleven->findChild<QLabel*>("aufraeumen-titel")->text(), "11 duplicate files");
    eleven->reject();
    serve();

    openSheet(v, ziel(KBBrowser::CleanupKind::fehlende, 2));
    EXPECT_EQ(sheet(v)->findChild<QScrollArea*>("aufraeumen-liste")->height(), 180);
}

// The sheet's title and its action count in whole words: one reads as one.
TEST_F(StoreSettingsTest, TheSheetCountsOneAsOne) {
    project(storeA, "Alpha", true);
    auto& v = show(storeA, Mode::projectTabs);
    // The two kinds act on different things, which the button has to say: duplicates are files
    // that move to the Trash, missing entries have no file left and are removed from the store.
    struct Case {
        KBBrowser::CleanupKind kind;
        int count;
        const char* title;
        const char* action;
    };
    const Case cases[] = {
        {KBBrowser::CleanupKind::duplikate, 1, "1 duplicate file", "Move 1 file to the Trash"},
        {KBBrowser::CleanupKind::duplikate, 2, "2 duplicate files", "Move 2 files to the Trash"},
        {KBBrowser::CleanupKind::duplikate, 5, "5 duplicate files", "Move 5 files to the Trash"},
        {KBBrowser::CleanupKind::fehlende, 1, "1 missing entry", "Remove 1 entry"},
        {KBBrowser::CleanupKind::fehlende, 2, "2 missing entries", "Remove 2 entries"},
        {KBBrowser::CleanupKind::fehlende, 5, "5 missing entries", "Remove 5 entries"},
    };
    for (const Case& c : cases) {
        openSheet(v, ziel(c.kind, c.count));
        auto* blatt = sheet(v);
        ASSERT_NE(blatt, nullptr) << c.title;
        EXPECT_EQ(blatt->findChild<QLabel*>("aufraeumen-titel")->text(), c.title);
        EXPECT_EQ(blatt->findChild<QPushButton*>("aufraeumen-ausfuehren")->text(), c.action);
        blatt->reject();
        serve();
    }
}

TEST_F(StoreSettingsTest, SelectionButtonFilterAndCaptions) {
    project(storeA, "Alpha", true);
    auto& v = show(storeA, Mode::projectTabs);
    openSheet(v, ziel(KBBrowser::CleanupKind::duplikate, 11));
    auto* blatt = sheet(v);
    ASSERT_NE(blatt, nullptr);
    auto* auswahl = blatt->findChild<QPushButton*>("aufraeumen-auswahl");
    auto* run = blatt->findChild<QPushButton*>("aufraeumen-ausfuehren");
    auto* filter = blatt->findChild<QLineEdit*>("aufraeumen-filter");
    auto* shown = blatt->findChild<QLabel*>("aufraeumen-gezeigt");
    auto* selected = blatt->findChild<QLabel*>("aufraeumen-gewaehlt");
    EXPECT_EQ(auswahl->text(), "Deselect All");
    EXPECT_EQ(run->text(), "Move 11 files to the Trash");
    EXPECT_FALSE(run->isDefault());
    // Everything is checked at first, so the button offers to deselect. With nothing checked the
    // run is disabled, which keeps an empty run from starting.
    auswahl->click();
    EXPECT_TRUE(blatt->gewaehlt().empty());
    EXPECT_EQ(run->text(), "Move 0 files to the Trash");
    EXPECT_FALSE(run->isEnabled());
    EXPECT_EQ(selected->text(), "0 of 11 selected");
    auswahl->click();

    // Blanks match all entries, so 11 remain, yet the field is no longer empty and the caption
    // appears.
    filter->setText("   ");
    EXPECT_FALSE(shown->isHidden());
    EXPECT_EQ(shown->text(), "11 shown");
    filter->setText("nothing matches");
    EXPECT_EQ(shown->text(), "0 shown");
    EXPECT_EQ(auswahl->text(), "Select All");
    // The button acts on the entries shown. None are shown here, so the click changes nothing and
    // all 11 stay checked.
    auswahl->click();
    EXPECT_EQ(blatt->gewaehlt().size(), 11u);

    // The filter looks at the name and at the second line, without regard to case: "steuer" finds
    // "Tags: Steuer". The id is left out of the search, as the next text shows.
    filter->setText("steuer");  // only in the second line of id3
    ASSERT_EQ(blatt->sichtbar().size(), 1u);
    EXPECT_EQ(blatt->sichtbar()[0].id, "id3");
    filter->setText("id3");  // only in the id
    EXPECT_TRUE(blatt->sichtbar().empty());
    // Matches file1 and file10, both checked, so the button unchecks these two: 11 - 2 = 9. The
    // nine hidden ones keep their marks.
    filter->setText("file1");
    auswahl->click();
    EXPECT_EQ(selected->text(), "9 of 11 selected");
    // An entry that is filtered out has no tick box at all, whereas one that is shown and
    // unchecked still has its box.
    EXPECT_NE(blatt->findChild<QCheckBox*>("aufraeumen-eintrag-id10"), nullptr);
    EXPECT_EQ(blatt->findChild<QCheckBox*>("aufraeumen-eintrag-id2"), nullptr);
    blatt->findChild<QCheckBox*>("aufraeumen-eintrag-id10")->click();
    EXPECT_TRUE(blatt->gewaehlt().count("id10"));
}

TEST_F(StoreSettingsTest, TheRunDeletesCheckedHiddenEntriesTooAndGoesOnAfterTheSheetIsClosed) {
    project(storeA, "Alpha", true);
    std::vector<std::string> ids;
    for (int i = 0; i < 12; ++i) ids.push_back(missingDocument(storeA, "file" + std::to_string(i) + ".pdf"));
    auto& v = show(storeA, Mode::projectTabs);
    // Goes through the look-up, because this test needs ids that exist in the store and can really
    // be removed.
    model(v).oeffneAufraeumen(KBBrowser::CleanupKind::fehlende);
    serve();
    auto* blatt = sheet(v);
    ASSERT_NE(blatt, nullptr);
    // Unchecks file1, file10 and file11; the other nine stay checked though hidden.
    blatt->findChild<QLineEdit*>("aufraeumen-filter")->setText("file1");
    blatt->findChild<QPushButton*>("aufraeumen-auswahl")->click();
    auto* run = blatt->findChild<QPushButton*>("aufraeumen-ausfuehren");
    EXPECT_EQ(run->text(), "Remove 9 entries");
    run->click();
    // Checked without serve() in between: the sheet has to count as running from the click on, so
    // a second click cannot start the run again.
    EXPECT_TRUE(blatt->laeuft());
    EXPECT_FALSE(run->isEnabled());
    // Compares the end of the text alone, since the number in front is the progress and depends on
    // how far the run has come.
    EXPECT_TRUE(run->text().endsWith(" of 9 …")) << run->text().toStdString();
    blatt->reject();  // closing neither stops nor waits for the run
    serve();
    int left = 0;
    // Adds 1 for each document still in the store. Three are left, and the loop below makes sure
    // that they are the three unchecked ones.
    for (const auto& id : ids) left += store.documentInfo(id).has_value();
    EXPECT_EQ(left, 3);
    for (int i : {1, 10, 11}) EXPECT_TRUE(store.documentInfo(ids[i]).has_value()) << i;
    EXPECT_FALSE(v.model().state().dialogs().aufraeumZiel.has_value());
}

TEST_F(StoreSettingsTest, AFinishedRunClosesTheSheetAfterAFailureToo) {
    project(storeA, "Alpha", true);
    const auto a = missingDocument(storeA, "a.pdf");
    // A trigger in the database makes each DELETE on the documents fail, so the error arises in
    // the store itself and takes the ordinary way up to the manager.
    execSQL("CREATE TRIGGER refuse BEFORE DELETE ON kb_documents BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto& v = show(storeA, Mode::projectTabs);
    model(v).oeffneAufraeumen(KBBrowser::CleanupKind::fehlende);
    serve();
    // The sheet may be deleted as soon as it closes. QPointer turns null then, so the check below
    // can tell a deleted sheet from a hidden one without reading freed memory.
    QPointer<AufraeumBlatt> blatt = sheet(v);
    ASSERT_NE(blatt, nullptr);
    blatt->findChild<QPushButton*>("aufraeumen-ausfuehren")->click();
    serve();
    EXPECT_TRUE(blatt.isNull() || !blatt->isVisible());
    EXPECT_FALSE(v.model().state().dialogs().aufraeumZiel.has_value());
    // The sheet is gone, so the failure has to be found elsewhere: the manager keeps it as its
    // last error.
    EXPECT_TRUE(manager->lastError().has_value());
    EXPECT_TRUE(store.documentInfo(a).has_value());
}

// A run that kept some says so before the sheet goes: how many and why, and "Done" closes it.
TEST_F(StoreSettingsTest, ARunThatKeptSomeSaysHowManyAndWhy) {
    project(storeA, "Alpha", true);
    const std::string original = document(storeA, "a.pdf");
    const std::string copy = document(storeA, "a 2.pdf");  // no file of its own to compare
    // The mark makes the second document a candidate for the clean-up. There is no file behind it,
    // so the run has nothing to compare and keeps the entry instead of removing it.
    store.setDocumentDuplicate(copy, original);
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    serve();
    model(v).oeffneAufraeumen(KBBrowser::CleanupKind::duplikate);
    serve();
    QPointer<AufraeumBlatt> blatt = sheet(v);
    ASSERT_NE(blatt, nullptr);
    blatt->findChild<QPushButton*>("aufraeumen-ausfuehren")->click();
    serve();
    // Unlike a run that ends in an error, one that skipped entries leaves the sheet open, because
    // its result is told in the sheet.
    ASSERT_FALSE(blatt.isNull());
    EXPECT_TRUE(blatt->isVisible());
    auto* said = blatt->findChild<QLabel*>("aufraeumen-behalten");
    ASSERT_NE(said, nullptr);
    EXPECT_FALSE(said->isHidden());
    EXPECT_EQ(said->text().toStdString(), "1 entry skipped and kept \u2013 1 has no file in the folder.");
    EXPECT_TRUE(blatt->findChild<QPushButton*>("aufraeumen-ausfuehren")->isHidden());
    // The list of what was to go gives way to the line, which has the room it needs.
    EXPECT_TRUE(blatt->findChild<QWidget*>("aufraeumen-liste")->isHidden());
    EXPECT_TRUE(blatt->findChild<QWidget*>("aufraeumen-gewaehlt")->isHidden());
    QCoreApplication::processEvents();
    // A wrapped label needs a height that depends on its width. Less than heightForWidth() would
    // cut the sentence off, which its text alone would not reveal.
    EXPECT_GE(said->height(), said->heightForWidth(said->width()));
    // The cancel button stays in place after the run and changes its caption; it keeps its object
    // name, so it is looked up as before.
    auto* done = blatt->findChild<QPushButton*>("aufraeumen-abbrechen");
    EXPECT_EQ(done->text(), "Done");
    EXPECT_TRUE(store.documentInfo(copy).has_value());
    done->click();
    serve();
    EXPECT_FALSE(v.model().state().dialogs().aufraeumZiel.has_value());
}

TEST_F(StoreSettingsTest, TheDuplicatesSheetListsWhatEachDuplicates) {
    project(storeA, "Alpha", true);
    const std::string original = document(storeA, "a.pdf");
    const std::string copy = document(storeA, "a 2.pdf");
    // The mark sits on the copy and points to the original. The sheet therefore lists one entry,
    // the copy, and names the original in its second line.
    store.setDocumentDuplicate(copy, original);
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    model(v).oeffneAufraeumen(KBBrowser::CleanupKind::duplikate);
    serve();
    auto* blatt = sheet(v);
    ASSERT_NE(blatt, nullptr);
    EXPECT_EQ(v.sheetSlot("aufraeum")->shownIdentity(), std::optional<std::string>("duplikate"));
    ASSERT_EQ(blatt->sichtbar().size(), 1u);
    EXPECT_EQ(blatt->sichtbar()[0].id, copy);
    EXPECT_EQ(QString::fromStdString(blatt->sichtbar()[0].untertitel).left(20), "duplicate of “a.pdf”");
}

// ---- The pickers ----

// The shared pool's workers may finish tasks in any order; this worker runs the ones it
// holds last first, the order that keeps an earlier choice instead of the latest.
struct LastFirst final : Executor {
    std::vector<Task> held;
    // Runs nothing by itself: the task is held until the test calls run(), so several choices can
    // pile up first.
    void post(Task task) override { held.push_back(std::move(task)); }
    // The task is taken out of the list before it runs, since it may post another one and make the
    // vector move its contents. Tasks posted on the way run as well, and the loop ends when none
    // are held.
    void run() {
        while (!held.empty()) {
            Task task = std::move(held.back());
            held.pop_back();
            task();
        }
    }
};

TEST_F(StoreSettingsTest, PickerChoicesReachTheStoreInTheOrderTheyWereMade) {
    LastFirst lastFirst;
    settingsEnv.worker = &lastFirst;
    // Installed again before the window is shown, so that its model gets this worker. serve() does
    // not run it, as its marker goes to the fixture's own worker; hence the calls of run()
    // throughout this test.
    StoreSettingsModel::setStandardEnvironment(settingsEnv);
    project(storeA, "Alpha", true);
    auto& v = show(storeA, Mode::projectTabs);
    lastFirst.run();
    serve();
    auto& settings = model(v);
    // Two choices for each picker with no work done in between. If each choice were a task of its
    // own, this worker would write 12 first and 4 after it, and 4 would remain. The later choice
    // has to win whatever order the tasks run in.
    settings.setTopK(4);
    settings.setTopK(12);
    settings.setAnalysisBudget(5);
    settings.setAnalysisBudget(50);
    lastFirst.run();
    serve();
    const auto stored = store.project(storeA);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->topK, std::optional<std::int64_t>(12));
    EXPECT_EQ(stored->analysisBudget, std::optional<std::int64_t>(50));
    // The worker is a local object that the window's model points to, so the window closes and the
    // last tasks run before it goes out of scope.
    views.clear();
    lastFirst.run();
    serve();
}

// ---- Instructions and search hint ----

TEST_F(StoreSettingsTest, TypingSavesOnceAfterThePauseAndAClosedWindowStillSaves) {
    project(storeA, "Alpha", true);
    auto& v = show(storeA, Mode::projectTabs);
    auto* editor = find<QPlainTextEdit>(v, "kb-instructions");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->minimumHeight(), 64);
    EXPECT_FALSE(find(v, "kb-instructions-placeholder")->isHidden());
    // The gaps of 150 ms are shorter than the pause, so each letter starts it afresh. When "e" has
    // been typed and served, 750 ms have passed since "a". After 600 ms more it is 1350 ms since
    // "a" but 750 ms since "e", and still nothing is stored.
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        type(editor, key);
        advance(150ms);
    }
    EXPECT_TRUE(find(v, "kb-instructions-placeholder")->isHidden());
    EXPECT_EQ(prompt(storeA), std::nullopt);
    advance(600ms);  // 750 ms after the last key
    EXPECT_EQ(prompt(storeA), std::nullopt);
    // Brings the time since the last letter to 150 + 600 + 50 = 800 ms, the length of the pause.
    advance(50ms);
    EXPECT_EQ(prompt(storeA), std::optional<std::string>("abcde"));

    type(editor, "f");
    advance(300ms);
    // The draft must not hang on the window: 300 ms pass before it closes and 500 ms after, which
    // makes up the 800 ms, and the text is stored with no window left.
    views.clear();  // the window closes
    serve();
    advance(500ms);
    EXPECT_EQ(prompt(storeA), std::optional<std::string>("abcdef"));
}

// The held quit ends the process without the pause after typing: what was typed in it, in an
// open window or one closed meanwhile, is stored at the quit as the pause's end would store it.
TEST_F(StoreSettingsTest, TextsTypedJustBeforeTheQuitAreStored) {
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    // The search hint is offered with an embedding model that takes one.
    settings.set(SettingsKeys::kbEmbeddingModel, "custom");
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "someone/model");
    settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "instruct");
    auto& a = show(storeA, Mode::projectTabs);
    type(find<QPlainTextEdit>(a, "kb-instructions"), "brief");
    auto& b = show(storeB, Mode::projectTabs);
    auto* hint = find<QPlainTextEdit>(b, "kb-search-hint");
    ASSERT_NE(hint, nullptr);
    type(hint, "invoices");
    advance(300ms);
    // Alpha's window was added first and so is the front entry; its reference is not used again.
    // The one to Beta's window stays valid, because the vector moves pointers and not windows.
    views.erase(views.begin());  // Alpha's window closes before its pause ends
    serve();
    // Starts the saves whose pause has not ended. The writes themselves go through the executors,
    // so serve() has to run before nothing is busy any more.
    SavesAtQuit::saveAll();
    serve();
    EXPECT_FALSE(SavesAtQuit::anyBusy());
    EXPECT_EQ(prompt(storeA), std::optional<std::string>("brief"));
    EXPECT_EQ(store.project(storeB)->searchHint, std::optional<std::string>("invoices"));
    // The pause's end finds the texts stored and writes nothing again.
    advance(800ms);
    EXPECT_EQ(prompt(storeA), std::optional<std::string>("brief"));
}

TEST_F(StoreSettingsTest, BlanksAreStoredAsNoInstructionsAndThePlaceholderStaysHidden) {
    project(storeA, "Alpha", true);
    store.setProjectCustomPrompt(storeA, "old");
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    auto* editor = find<QPlainTextEdit>(v, "kb-instructions");
    // Inserting with a selection replaces it, so the old text is gone and blanks and line breaks
    // alone remain.
    editor->selectAll();
    editor->insertPlainText("  \n \n");
    advance(800ms);
    EXPECT_EQ(prompt(storeA), std::nullopt);
    // The placeholder goes by whether the field is empty, the store by whether anything is left
    // after trimming. With blanks the two differ: nothing is stored, and the hint is still hidden.
    EXPECT_TRUE(find(v, "kb-instructions-placeholder")->isHidden());
}

TEST_F(StoreSettingsTest, TheStartTasksFillIsAChangeAndSavesTheTrimmedText) {
    project(storeA, "Alpha", true);
    store.setProjectCustomPrompt(storeA, "keep");
    manager->refresh();
    settle();
    // Written around the store's trimming, as another program might have left it.
    execSQL("UPDATE projects SET custom_prompt = '  spaced  ' WHERE id = '" + storeA + "';");
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    EXPECT_EQ(find<QPlainTextEdit>(v, "kb-instructions")->toPlainText(), "  spaced  ");
    // Nothing is typed in this test. Filling the field when the page opens counts as a change and
    // starts the pause, and the save at its end writes the text without the blanks around it.
    advance(800ms);
    EXPECT_EQ(prompt(storeA), std::optional<std::string>("spaced"));
}

TEST_F(StoreSettingsTest, TemplatesReplaceAppendAndFollowTheContentLanguage) {
    project(storeA, "Alpha", true);
    auto& v = show(storeA, Mode::projectTabs);
    auto* editor = find<QPlainTextEdit>(v, "kb-instructions");
    auto* menu = find<QToolButton>(v, "kb-instructions-template")->menu();
    auto action = [&](const char* name) { return menu->findChild<QAction*>(QString::fromLatin1(name)); };
    const auto en = LocalizedContent::table(AppLanguage(AppLanguage::en));
    ASSERT_EQ(menu->actions().size(), 5);
    EXPECT_EQ(menu->actions()[4]->text(), "Ask back when ambiguous");
    type(editor, "typed");
    // Triggered twice on purpose: this entry appends on a new line each time and does not look
    // whether its sentence is there already.
    action("kb-template-clarify")->trigger();
    action("kb-template-clarify")->trigger();
    EXPECT_EQ(editor->toPlainText().toStdString(),
              "typed\n" + en.chatClarifyInstruction + "\n" + en.chatClarifyInstruction);
    // The other templates replace the whole field, so the typed word and both appended sentences
    // are gone.
    action("kb-template-brief-sources")->trigger();
    EXPECT_EQ(editor->toPlainText().toStdString(), en.chatTemplateBriefWithSources);
    // Changed while the menu is already built. The next choice inserts the German text, so the
    // content is looked up when an entry is chosen and not when the menu is made.
    language = AppLanguage(AppLanguage::de);
    action("kb-template-detailed-no-sources")->trigger();
    EXPECT_EQ(editor->toPlainText().toStdString(),
              LocalizedContent::table(AppLanguage(AppLanguage::de)).chatTemplateDetailedNoSources);
    advance(800ms);
    EXPECT_EQ(prompt(storeA), LocalizedContent::table(AppLanguage(AppLanguage::de)).chatTemplateDetailedNoSources);
}

TEST_F(StoreSettingsTest, TheSearchHintSavesAfterThePauseAndStaysStoredWithoutAnInstructModel) {
    project(storeA, "Alpha", true);
    store.setProjectSearchHint(storeA, "About law");
    manager->refresh();
    auto& plain = show(storeA, Mode::projectTabs);
    EXPECT_EQ(find(plain, "kb-search-hint"), nullptr);
    // Well past the pause. Without a suitable embedding model the page has no field for the hint,
    // and its absence must not be saved as an empty hint.
    advance(2000ms);
    EXPECT_EQ(store.project(storeA)->searchHint, std::optional<std::string>("About law"));
    views.clear();
    serve();

    // The three settings together describe a custom embedding model that takes an instruction; the
    // field for the hint is offered for such a model.
    settings.set(SettingsKeys::kbEmbeddingModel, "custom");
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "someone/model");
    settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "instruct");
    auto& v = show(storeA, Mode::projectTabs);
    auto* field = find<QPlainTextEdit>(v, "kb-search-hint");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "Optional – one sentence about this store");
    EXPECT_NE(find(v, "kb-search-hint-help"), nullptr);
    type(field, " and courts");
    advance(500ms);
    type(field, ".");
    // The full stop started the pause anew. It is 1299 ms since the words before it but 799 ms
    // since the stop, so the old hint is still stored; one more millisecond completes the pause.
    advance(799ms);
    EXPECT_EQ(store.project(storeA)->searchHint, std::optional<std::string>("About law"));
    advance(1ms);
    EXPECT_EQ(store.project(storeA)->searchHint, std::optional<std::string>("About law and courts."));
}

// ---- Pickers ----

TEST_F(StoreSettingsTest, PickersStoreTheirChoicesAndShowTheStoredValue) {
    project(storeA, "Alpha", true);
    auto& v = show(storeA, Mode::projectTabs);
    // Changing the index from code does not make a QComboBox emit activated, which is for choices
    // by the user, so the signal is sent by hand. The box is looked up at each call, because a
    // section may be built anew after a choice.
    auto choose = [&](KnowledgeBaseView& w, const char* name, const QString& text) {
        auto* combo = find<QComboBox>(w, name);
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
        serve();
    };
    for (const char* name : {"kb-project-analysis-budget"})
        EXPECT_EQ(find<QComboBox>(v, name)->currentText(), "App default (Settings → Search)");
    // Three kinds of values share one column: 0 for automatic, -1 for no capping, a positive
    // number for a limit. The app default is stored as no value at all, so the last row shows that
    // a choice can be taken back.
    const struct {
        QString text;
        std::optional<std::int64_t> stored;
    } budgets[] = {
        {"Automatic – matched to the AI model", 0},
        {"Entire document – no capping", -1},
        {"12,000 characters (≈ 4–5 pages)", 12000},
        {"App default (Settings → Search)", std::nullopt},
    };
    for (const auto& c : budgets) {
        choose(v, "kb-project-analysis-budget", c.text);
        EXPECT_EQ(store.project(storeA)->analysisBudget, c.stored) << c.text.toStdString();
        EXPECT_EQ(find<QComboBox>(v, "kb-project-analysis-budget")->currentText(), c.text);
    }

    v.model().selectTab(SubTab::expert);
    serve();
    // The order of the rows matters: a default row follows rows that stored a value and shows that
    // the value is cleared. "300 characters" and "App default (300 characters)" name the same
    // number and still differ, as the first stores 300 and the second nothing.
    const struct {
        const char* picker;
        QString text;
        std::function<bool(const KBProject&)> stored;
    } expert[] = {
        {"kb-project-neighbor-chars", "Off – only the matching section",
         [](const KBProject& p) { return p.neighborContextChars == std::optional<std::int64_t>(0); }},
        {"kb-project-neighbor-chars", "300 characters",
         [](const KBProject& p) { return p.neighborContextChars == std::optional<std::int64_t>(300); }},
        {"kb-project-neighbor-chars", "App default (300 characters)",
         [](const KBProject& p) { return !p.neighborContextChars; }},
        {"kb-project-topk", "16 excerpts",
         [](const KBProject& p) { return p.topK == std::optional<std::int64_t>(16); }},
        {"kb-project-min-similarity", "Off – every hit counts",
         [](const KBProject& p) { return p.minSimilarity == std::optional<double>(0.0); }},
        {"kb-project-min-similarity", "30 %",
         [](const KBProject& p) { return p.minSimilarity && std::abs(*p.minSimilarity - 0.3) < 1e-9; }},
        {"kb-project-min-similarity", "App default (Settings → Search)",
         [](const KBProject& p) { return !p.minSimilarity; }},
    };
    for (const auto& c : expert) {
        SCOPED_TRACE(c.text.toStdString());
        choose(v, c.picker, c.text);
        EXPECT_TRUE(c.stored(*store.project(storeA)));
        EXPECT_EQ(find<QComboBox>(v, c.picker)->currentText(), c.text);
    }
    // Values written elsewhere that no option stands for select nothing.
    for (double value : {0.25, 0.333}) {
        store.setProjectMinSimilarity(storeA, value);
        manager->refresh();
        serve();
        EXPECT_EQ(find<QComboBox>(v, "kb-project-min-similarity")->currentIndex(), -1) << value;
    }
    // Coming back to 0.3 selects "30 %" again, so the empty selection was not lasting. For the
    // excerpts 7 is a number without an option.
    store.setProjectMinSimilarity(storeA, 0.3);
    store.setProjectTopK(storeA, 7);
    manager->refresh();
    serve();
    EXPECT_EQ(find<QComboBox>(v, "kb-project-min-similarity")->currentText(), "30 %");
    EXPECT_EQ(find<QComboBox>(v, "kb-project-topk")->currentIndex(), -1);
    QStringList footers;
    for (auto* f : find(v, "kb-expert-excerpts")->findChildren<QLabel*>("kb-section-footer")) footers << f->text();
    ASSERT_EQ(footers.size(), 1);
    EXPECT_TRUE(footers[0].startsWith("A higher minimum similarity keeps")) << footers[0].toStdString();
}

TEST_F(StoreSettingsTest, AStoreNotInTheListShowsAppDefaultsAndAChoiceStillWrites) {
    auto& v = show("00000000-0000-4000-8000-00000000dead", Mode::projectTabs, SubTab::expert);
    for (const char* name : {"kb-project-neighbor-chars", "kb-project-topk", "kb-project-min-similarity"})
        EXPECT_EQ(find<QComboBox>(v, name)->currentIndex(), 0) << name;
    auto* topk = find<QComboBox>(v, "kb-project-topk");
    // The index moves to 2 as a user's choice would move it. The write finds no record with this
    // id, and after the reload the box has to go back to the default at index 0.
    topk->setCurrentIndex(2);
    Q_EMIT topk->activated(2);
    serve();
    EXPECT_EQ(topk->currentIndex(), 0) << "nothing was stored, so the default shows again";
    v.model().selectTab(SubTab::settings);
    serve();
    EXPECT_EQ(find<QComboBox>(v, "kb-project-analysis-budget")->currentIndex(), 0);
}

// ---- Parent stores ----

TEST_F(StoreSettingsTest, ParentStoresListCandidatesInCreationOrderAndSaveInTickOrder) {
    const std::string storeC = "C4000000-0000-4000-8000-000000000004";
    const std::string storeD = "D5000000-0000-4000-8000-000000000005";
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    project(storeC, "Gamma", true);
    project(storeD, "Delta", true);
    // Alpha is not among the three, and it is the store whose window is shown; its own box is
    // checked for absence below.
    for (const auto& id : {storeB, storeC, storeD}) store.setProjectCanBeParent(id, true);
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    QStringList listed;
    // The section also contains the box with which this store offers itself, and its name does not
    // begin with "kb-parent-". The prefix keeps it out of the list.
    for (auto* box : find(v, "uebergeordneteSection")->findChildren<QCheckBox*>())
        if (box->objectName().startsWith("kb-parent-")) listed << box->text();
    EXPECT_EQ(listed, (QStringList{"Beta", "Gamma", "Delta"}));
    EXPECT_EQ(v.findChild<QCheckBox*>(QString::fromStdString("kb-parent-" + storeA)), nullptr);

    // Three clicks before any reload is published all arrive, in tick order.
    auto box = [&](const std::string& id) {
        return v.findChild<QCheckBox*>(QString::fromStdString("kb-parent-" + id));
    };
    // Clicked as D, B, C although the list shows B, C, D. There is no serve() in between, so each
    // click has to build on the one before it and not on the links last loaded.
    box(storeD)->click();
    box(storeB)->click();
    box(storeC)->click();
    serve();
    EXPECT_EQ(store.parentProjectIds(storeA), (std::vector<std::string>{storeD, storeB, storeC}));
    EXPECT_TRUE(box(storeB)->isChecked());
    // An outdated second tick adds no duplicate; an untick removes it.
    model(v).tickParent(storeB, true);
    serve();
    EXPECT_EQ(store.parentProjectIds(storeA), (std::vector<std::string>{storeD, storeB, storeC}));
    box(storeB)->click();
    serve();
    EXPECT_EQ(store.parentProjectIds(storeA), (std::vector<std::string>{storeD, storeC}));

    // A store that stops offering itself drops out of the list but keeps its link until the next save.
    store.setProjectCanBeParent(storeC, false);
    manager->refresh();
    serve();
    EXPECT_EQ(box(storeC), nullptr);
    EXPECT_EQ(store.parentProjectIds(storeA), (std::vector<std::string>{storeD, storeC}));
    // The save writes what is ticked among the stores on offer. Gamma no longer offers itself, so
    // its link goes with this save: D, C becomes D, B.
    box(storeB)->click();
    serve();
    EXPECT_EQ(store.parentProjectIds(storeA), (std::vector<std::string>{storeD, storeB}));

    // Offering itself drops its own links and shows only the explanation.
    find<QCheckBox>(v, "kb-can-be-parent")->click();
    serve();
    EXPECT_TRUE(store.parentProjectIds(storeA).empty());
    EXPECT_NE(find(v, "kb-parents-offer"), nullptr);
    EXPECT_EQ(box(storeD), nullptr);
    EXPECT_EQ(find(v, "kb-parents-title"), nullptr);
}

// A vault among the candidates is not read by a plain store, whose chats are kept unencrypted:
// the list says so; a vault's own list does not.
TEST_F(StoreSettingsTest, AVaultAmongTheCandidatesIsSaidNotToBeReadByAPlainStore) {
    const std::string storeC = "C4000000-0000-4000-8000-000000000004";
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    project(storeC, "Gamma", true);
    store.setProjectCanBeParent(storeB, true);
    store.setProjectCanBeParent(storeC, true);
    manager->refresh();
    auto& plain = show(storeA, Mode::projectTabs);
    EXPECT_EQ(find(plain, "kb-parents-vaults-not-read"), nullptr) << "no vault is offered yet";

    // An empty bundle is enough here: that a store has one makes it count as a vault, while its
    // contents play no part in this check.
    store.setVaultBundle(VaultKeyBundle{}, storeC);
    manager->refresh();
    serve();
    EXPECT_NE(find(plain, "kb-parents-vaults-not-read"), nullptr);

    // Now the reading store is a vault as well, and the remark has to go although the candidate
    // has not changed.
    store.setVaultBundle(VaultKeyBundle{}, storeA);
    manager->refresh();
    serve();
    EXPECT_EQ(find(plain, "kb-parents-vaults-not-read"), nullptr) << "a vault reads its vault parents";
}

// A write of the parent stores that fails says so in one sentence under the tick boxes, which
// show again what is stored; nothing of the earlier links is lost, and the next write that
// succeeds takes the sentence away.
TEST_F(StoreSettingsTest, AFailedWriteOfTheParentStoresSaysSoAndKeepsTheStoredLinks) {
    const std::string storeC = "C4000000-0000-4000-8000-000000000004";
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    project(storeC, "Gamma", true);
    for (const auto& id : {storeB, storeC}) store.setProjectCanBeParent(id, true);
    // The parents come first and the reading store second.
    store.setParentProjectIds({storeB}, storeA);
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    auto box = [&](const std::string& id) {
        return v.findChild<QCheckBox*>(QString::fromStdString("kb-parent-" + id));
    };
    ASSERT_TRUE(box(storeC));
    EXPECT_EQ(find(v, "kb-parents-error"), nullptr);

    // Refuses the insertion of links and nothing else. A save that takes the old links out before
    // it writes the new ones has to bring them back when this fails; the stored link to Beta shows
    // whether it does.
    execSQL("CREATE TRIGGER refuse BEFORE INSERT ON kb_project_parents BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // Twice: the second failure, with the same sentence, also shows what is stored.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        box(storeC)->click();
        serve();
        // Widgets released with deleteLater() go when this event is delivered, and processEvents()
        // called without a running event loop does not deliver it. Without this line a search by
        // name could still find the old label or tick box.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(store.parentProjectIds(storeA), std::vector<std::string>{storeB}) << "the earlier link is kept";
        const QString shown = labelText(v, "kb-parents-error-text");
        EXPECT_TRUE(shown.startsWith(QStringLiteral("The stores read along could not be saved: ")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("refused"))) << shown.toStdString();
        ASSERT_TRUE(box(storeC));
        // The click itself had checked the box. After the refusal it has to show the stored state
        // again, and so must Beta's, which was not clicked.
        EXPECT_FALSE(box(storeC)->isChecked()) << "the tick box claims a link that is not stored";
        EXPECT_TRUE(box(storeB)->isChecked());
    }

    execSQL("DROP TRIGGER refuse;");
    // The same click, now without the trigger: the link is added behind the earlier one and the
    // sentence disappears.
    box(storeC)->click();
    serve();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(store.parentProjectIds(storeA), (std::vector<std::string>{storeB, storeC}));
    EXPECT_EQ(find(v, "kb-parents-error"), nullptr);
    EXPECT_TRUE(box(storeC)->isChecked());
}

// Every other write of the editor that the store refuses says so under its control, which
// then shows what is stored; the next write that succeeds takes the sentence away.
TEST_F(StoreSettingsTest, AFailedWriteOfASettingSaysSoAndTheControlShowsWhatIsStored) {
    project(storeA, "Alpha", true);
    // Set to off first, so that the tick in the last row turns the recording on and the row can
    // expect "off" before and "on" after.
    store.setProjectAPILogEnabled(storeA, false);
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    // These helpers return functions that do their look-up when they are called, so the table can
    // be written before the expert tab has been opened and no row holds on to a box that is
    // replaced later.
    auto picker = [&](const char* name, const QString& text) {
        return std::function<void()>([&v, name, text] {
            auto* combo = find<QComboBox>(v, name);
            ASSERT_TRUE(combo) << name;
            const int index = combo->findText(text);
            ASSERT_GE(index, 0) << text.toStdString();
            combo->setCurrentIndex(index);
            Q_EMIT combo->activated(index);
        });
    };
    auto pickerShows = [&](const char* name) {
        return std::function<QString()>([&v, name] {
            auto* combo = find<QComboBox>(v, name);
            return combo ? combo->currentText() : QString("<none>");
        });
    };
    auto tick = [&](const char* name) {
        return std::function<void()>([&v, name] {
            auto* box = find<QCheckBox>(v, name);
            ASSERT_TRUE(box) << name;
            box->click();
        });
    };
    auto tickShows = [&](const char* name) {
        return std::function<QString()>([&v, name] {
            auto* box = find<QCheckBox>(v, name);
            return !box ? QString("<none>") : box->isChecked() ? QString("on") : QString("off");
        });
    };
    auto onOff = [](bool on) { return on ? QString("on") : QString("off"); };
    const QString appDefault = "App default (Settings → Search)";
    // Each row pairs a control with the value behind it, so both can be compared before and after.
    // An unset number reads as -100, because -1 is a real choice for the analysis scope; for the
    // similarity -1 lies outside the values offered.
    const struct {
        SubTab tab;
        const char* error;
        QString sentence;
        std::function<void()> change;
        std::function<QString()> shown;
        std::function<QString()> stored;
        QString before;
        QString after;
    } cases[] = {
        {SubTab::settings, "kb-project-analysis-budget-error-text", "The document analysis scope could not be saved: ",
         picker("kb-project-analysis-budget", "Entire document – no capping"),
         pickerShows("kb-project-analysis-budget"),
         [&] { return QString::number(store.project(storeA)->analysisBudget.value_or(-100)); }, appDefault,
         "Entire document – no capping"},
        {SubTab::expert, "kb-project-neighbor-chars-error-text",
         "The context from neighboring sections could not be saved: ",
         picker("kb-project-neighbor-chars", "600 characters"), pickerShows("kb-project-neighbor-chars"),
         [&] { return QString::number(store.project(storeA)->neighborContextChars.value_or(-100)); },
         "App default (300 characters)", "600 characters"},
        {SubTab::expert, "kb-project-topk-error-text", "The number of excerpts per question could not be saved: ",
         picker("kb-project-topk", "16 excerpts"), pickerShows("kb-project-topk"),
         [&] { return QString::number(store.project(storeA)->topK.value_or(-100)); }, appDefault, "16 excerpts"},
        {SubTab::expert, "kb-project-min-similarity-error-text", "The minimum similarity could not be saved: ",
         picker("kb-project-min-similarity", "30 %"), pickerShows("kb-project-min-similarity"),
         [&] { return QString::number(store.project(storeA)->minSimilarity.value_or(-1.0)); }, appDefault, "30 %"},
        {SubTab::settings, "kb-can-be-parent-error-text",
         "Whether other knowledge stores may read this one could not be saved: ", tick("kb-can-be-parent"),
         tickShows("kb-can-be-parent"), [&] { return onOff(store.project(storeA)->canBeParent); }, "off", "on"},
        {SubTab::settings, "kb-api-log-error-text",
         "The recording of API requests could not be switched: ", tick("kb-api-log"), tickShows("kb-api-log"),
         [&] { return onOff(store.project(storeA)->apiLogEnabled); }, "off", "on"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        v.model().selectTab(c.tab);
        serve();
        // The value in the store and the one on the control are taken down before the refusal, as
        // both have to be the same after it.
        const QString storedBefore = c.stored();
        ASSERT_EQ(c.shown(), c.before);
        // All the settings in the table are columns of the projects table, so one trigger refuses
        // each of them. It is created for each row and dropped again, for a second one of the same
        // name could not be created.
        execSQL("CREATE TRIGGER refuse BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        // Twice: the second failure, with the same sentence, also shows what is stored.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            c.change();
            serve();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(c.stored(), storedBefore);
            EXPECT_EQ(c.shown(), c.before) << "the control shows a value that is not stored";
            const QString sentence = labelText(v, c.error);
            EXPECT_TRUE(sentence.startsWith(c.sentence)) << sentence.toStdString();
            EXPECT_TRUE(sentence.contains("refused")) << sentence.toStdString();
        }
        execSQL("DROP TRIGGER refuse;");
        // Makes the same choice a third time, now with the trigger gone. The value has to arrive,
        // which shows that two failures do not leave the control stuck.
        c.change();
        serve();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_NE(c.stored(), storedBefore);
        EXPECT_EQ(c.shown(), c.after);
        EXPECT_EQ(labelText(v, c.error), "<none>");
    }
}

// A text the store refuses stays in its field with the sentence under it; the next edit saves it.
TEST_F(StoreSettingsTest, AFailedSaveOfATextSaysSoAndKeepsTheDraft) {
    project(storeA, "Alpha", true);
    // Without these settings the page has no field for the search hint, and the second row would
    // find no editor.
    settings.set(SettingsKeys::kbEmbeddingModel, "custom");
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "someone/model");
    settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "instruct");
    auto& v = show(storeA, Mode::projectTabs);
    const struct {
        const char* field;
        const char* error;
        QString sentence;
        std::function<std::optional<std::string>()> stored;
    } cases[] = {
        {"kb-instructions", "kb-instructions-error-text",
         "The instructions could not be saved: ", [&] { return store.project(storeA)->customPrompt; }},
        {"kb-search-hint", "kb-search-hint-error-text",
         "The search hint could not be saved: ", [&] { return store.project(storeA)->searchHint; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        auto* editor = find<QPlainTextEdit>(v, c.field);
        ASSERT_NE(editor, nullptr);
        execSQL("CREATE TRIGGER refuse BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'refused'); END;");
        type(editor, "About law");
        // Goes 50 ms past the model's own delay, so the save has certainly come due and has been
        // refused when the store is looked at.
        advance(StoreSettingsModel::saveDelay + 50ms);
        EXPECT_EQ(c.stored(), std::nullopt);
        const QString sentence = labelText(v, c.error);
        EXPECT_TRUE(sentence.startsWith(c.sentence)) << sentence.toStdString();
        EXPECT_TRUE(sentence.contains("refused")) << sentence.toStdString();
        EXPECT_EQ(find<QPlainTextEdit>(v, c.field)->toPlainText(), "About law") << "the typed text is lost";

        execSQL("DROP TRIGGER refuse;");
        // One character at the end starts a new pause. The store then gets the whole draft, "About
        // law.", and not just what was added after the failure.
        type(find<QPlainTextEdit>(v, c.field), ".");
        advance(StoreSettingsModel::saveDelay + 50ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(c.stored(), std::optional<std::string>("About law."));
        EXPECT_EQ(labelText(v, c.error), "<none>");
    }
}

// A refused text outlives leaving the page and coming back (the window loads the store's texts
// again, or the page is built anew), and is written again after the pause until the store takes it.
TEST_F(StoreSettingsTest, ARefusedTextStaysTheDraftAfterLeavingThePageAndIsStoredOnceThereIsRoom) {
    project(storeA, "Alpha", true);
    settings.set(SettingsKeys::kbEmbeddingModel, "custom");
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "someone/model");
    settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "instruct");
    // The reference is not kept, because the loop closes this window and opens another;
    // views.back() names the current one, which in the second row is the window the first row left
    // open.
    show(storeA, Mode::projectTabs);
    const struct {
        const char* field;
        const char* error;
        std::function<std::optional<std::string>()> stored;
    } cases[] = {
        {"kb-instructions", "kb-instructions-error-text", [&] { return store.project(storeA)->customPrompt; }},
        {"kb-search-hint", "kb-search-hint-error-text", [&] { return store.project(storeA)->searchHint; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        execSQL(
            "CREATE TRIGGER refuse BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, "
            "'database or disk is full'); END;");
        type(find<QPlainTextEdit>(*views.back(), c.field), "Answer in French");
        advance(StoreSettingsModel::saveDelay + 50ms);
        EXPECT_EQ(c.stored(), std::nullopt);
        // Showing the window again makes it load the texts from the store, where this one never
        // arrived. The draft has to win over the empty text that is loaded.
        views.back()->hide();
        serve();
        views.back()->show();
        serve();
        EXPECT_EQ(find<QPlainTextEdit>(*views.back(), c.field)->toPlainText(), "Answer in French")
            << "the refused text is lost";
        EXPECT_NE(labelText(*views.back(), c.error), "<none>");
        // The repeated write comes due while the trigger still refuses it, so one failed
        // repetition must not end the attempts.
        advance(StoreSettingsModel::unsavedRetryDelay);
        EXPECT_EQ(c.stored(), std::nullopt);
        // The page built anew, as another mode and back build it.
        views.clear();
        serve();
        auto& v = show(storeA, Mode::projectTabs);
        EXPECT_EQ(find<QPlainTextEdit>(v, c.field)->toPlainText(), "Answer in French") << "lost with its page";
        EXPECT_NE(labelText(v, c.error), "<none>");

        execSQL("DROP TRIGGER refuse;");
        // Nothing is typed after the refusal was lifted. The next repetition alone stores the text
        // and takes the sentence away.
        advance(StoreSettingsModel::unsavedRetryDelay);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(c.stored(), std::optional<std::string>("Answer in French"));
        EXPECT_EQ(labelText(v, c.error), "<none>");
        EXPECT_EQ(find<QPlainTextEdit>(v, c.field)->toPlainText(), "Answer in French");
    }
}

// Another store's figures arrive many times while one is read in: the tick boxes a user is
// aiming at stay as they are, and are built anew only when what they show changes.
TEST_F(StoreSettingsTest, TheTickBoxesStayWhileOtherStoresChange) {
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    store.setProjectCanBeParent(storeB, true);
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    const QString name = QString::fromStdString("kb-parent-" + storeB);
    // QPointer turns null when its box is deleted, so a new box that happens to get the same
    // address cannot pass for the old one.
    QPointer<QCheckBox> beta = v.findChild<QCheckBox*>(name);
    QPointer<QCheckBox> log = find<QCheckBox>(v, "kb-api-log");
    ASSERT_TRUE(beta);
    ASSERT_TRUE(log);
    // A change to Beta that Alpha's page does not show: the box for Beta displays its name and its
    // link, not whether Beta records requests.
    store.setProjectAPILogEnabled(storeB, false);
    manager->refresh();
    serve();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(beta, v.findChild<QCheckBox*>(name)) << "the tick box was built anew for another store's change";
    EXPECT_EQ(log, find<QCheckBox>(v, "kb-api-log")) << "the request log switch was built anew";

    // What it shows changes: a new name is shown.
    manager->renameProject(storeB, "Beta Rules");
    serve();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* renamed = v.findChild<QCheckBox*>(name);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->text(), QStringLiteral("Beta Rules"));
}

// A section built anew with the same content (the folder's figures announced again, as they are
// many times while a folder is read) moves nothing on the page at any moment: for a moment
// holding both its old and its new build, it would push what is below it down, or squeeze every
// section of the page into the height it had, and the tick box a user aims at would move away.
TEST_F(StoreSettingsTest, ASectionBuiltAnewMovesNothingOnThePage) {
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    store.setProjectCanBeParent(storeB, true);
    manager->refresh();
    useFake = true;
    Status idle;
    idle.path = "/data/Alpha";
    fake[storeA] = idle;
    auto& v = show(storeA, Mode::projectTabs);
    ASSERT_TRUE(find(v, "kb-folder-path"));
    QList<QWidget*> sections;
    for (auto* section : v.findChildren<QWidget*>())
        if (section->objectName().startsWith(QLatin1String("kb-section-"))) sections << section;
    // Makes sure there is something to watch; with an empty list the checks below would hold
    // without proving anything.
    ASSERT_GE(sections.size(), 4);
    std::map<QWidget*, QRect> before;
    for (auto* section : sections) before[section] = section->geometry();
    // Every geometry each section passes through, not only where it ends.
    struct Watch final : QObject {
        QStringList* moved;
        bool eventFilter(QObject* object, QEvent* event) override {
            if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
                object->objectName().startsWith(QLatin1String("kb-section-")))
                *moved << object->objectName();
            return false;
        }
    };
    QStringList moved;
    Watch watch;
    watch.moved = &moved;
    for (auto* section : sections) section->installEventFilter(&watch);
    // The same status is announced three times. The folder section may rebuild its contents each
    // time, and the frames around the sections have to keep their place meanwhile.
    for (int round = 0; round < 3; ++round) publishFake(v);
    moved.removeDuplicates();
    EXPECT_TRUE(moved.isEmpty()) << "sections that moved or changed their size: "
                                 << moved.join(QStringLiteral(", ")).toStdString();
    // The end positions are compared as well. The frames are the same objects as at the start, so
    // a rebuild has to replace what is inside them and not the frames.
    for (auto* section : sections)
        EXPECT_EQ(section->geometry(), before[section]) << section->objectName().toStdString();
}

// A tick box held down while what the section shows changes (a store renamed meanwhile)
// keeps the click being made with it; the section is built anew after the release.
TEST_F(StoreSettingsTest, ATickBoxHeldDownOutlastsAChangeAndItsClickLands) {
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    store.setProjectCanBeParent(storeB, true);
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    const QString name = QString::fromStdString("kb-parent-" + storeB);
    QPointer<QCheckBox> beta = v.findChild<QCheckBox*>(name);
    ASSERT_TRUE(beta);
    // Presses without releasing, near the left edge at half height, where the tick mark of the box
    // lies.
    QTest::mousePress(beta, Qt::LeftButton, Qt::NoModifier, QPoint(6, beta->height() / 2));
    ASSERT_TRUE(beta->isDown());
    manager->renameProject(storeB, "Beta Rules");
    serve();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The rename calls for a new build, which would delete the box under the mouse; the release
    // would then meet nothing and the click would be lost.
    ASSERT_TRUE(beta) << "the change took the tick box being pressed";
    // The same point as the press: a button counts as clicked only if the release happens over it.
    QTest::mouseRelease(beta, Qt::LeftButton, Qt::NoModifier, QPoint(6, beta->height() / 2));
    serve();
    EXPECT_EQ(store.parentProjectIds(storeA), (std::vector<std::string>{storeB})) << "the click was lost";
    // The postponed rebuild comes in real time and not on the clock of the test, hence the wait
    // through the Qt loop. It takes at most 200 × 10 ms of waiting, and ends as soon as the old
    // box is gone.
    for (int round = 0; round < 200 && beta; ++round) {
        QTest::qWait(10);
        serve();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    auto* renamed = v.findChild<QCheckBox*>(name);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->text(), QStringLiteral("Beta Rules"));
    // The new box shows both changes together: the name given while the mouse was down and the
    // tick made with the release.
    EXPECT_TRUE(renamed->isChecked());
}

TEST_F(StoreSettingsTest, WithoutOfferingStoresTheSectionSaysSo) {
    // Alpha is the sole store and offers nothing, so instead of tick boxes the section explains
    // itself; the box to offer this store is there all the same.
    project(storeA, "Alpha", true);
    auto& v = show(storeA, Mode::projectTabs);
    EXPECT_EQ(labelText(v, "kb-parents-header"), "Cross-store material");
    EXPECT_TRUE(labelText(v, "kb-parents-none").startsWith("No knowledge store offers itself yet."));
    EXPECT_FALSE(find<QCheckBox>(v, "kb-can-be-parent")->isChecked());
    EXPECT_TRUE(labelText(v, "kb-parents-footer").startsWith("A question to this knowledge store also searches"));
}

// ---- Request log and stale index ----

TEST_F(StoreSettingsTest, TheRequestLogSwitchShowsAndWritesTheStoresFlag) {
    project(storeA, "Alpha", true);
    project(storeB, "Beta", true);
    store.setProjectAPILogEnabled(storeA, false);
    manager->refresh();
    auto& v = show(storeA, Mode::projectTabs);
    auto* toggle = find<QCheckBox>(v, "kb-api-log");
    EXPECT_EQ(toggle->text(), "Record API requests (Requests tab)");
    EXPECT_FALSE(toggle->isChecked());
    // Beta's flag goes off while Alpha's page is open, so the click that follows can show that it
    // writes to Alpha alone.
    store.setProjectAPILogEnabled(storeB, false);
    manager->refresh();
    serve();
    // Looked up again rather than taken from toggle, since the reload in between may have replaced
    // the box.
    find<QCheckBox>(v, "kb-api-log")->click();
    serve();
    EXPECT_TRUE(store.project(storeA)->apiLogEnabled);
    EXPECT_FALSE(store.project(storeB)->apiLogEnabled);
    EXPECT_TRUE(find<QCheckBox>(v, "kb-api-log")->isChecked());

    // A store that is not in the list has no flag to show, so the box appears checked, as
    // recording is what holds by default.
    auto& unknown = show("00000000-0000-4000-8000-00000000dead", Mode::projectTabs);
    EXPECT_TRUE(find<QCheckBox>(unknown, "kb-api-log")->isChecked());
}

TEST_F(StoreSettingsTest, TheStaleSectionExistsOnlyWhileStaleAndReindexWaitsForTheRun) {
    project(storeA, "Alpha", true);
    auto& v = show(storeA, Mode::projectTabs);
    EXPECT_EQ(find(v, "staleSection"), nullptr);
    EXPECT_EQ(find(v, "kb-reindex"), nullptr);
    // The state is set on the manager directly, without an index that is really out of date; the
    // section has to follow the value alone, appearing and vanishing with it.
    manager->indexIsStale.set(true);
    serve();
    ASSERT_NE(find<QPushButton>(v, "kb-reindex"), nullptr);
    EXPECT_EQ(labelText(v, "kb-stale-text"), "The search index is out of date. Re-index to get the best answers.");
    EXPECT_TRUE(find<QPushButton>(v, "kb-reindex")->isEnabled());
    // While a run is going on the button stays visible and is disabled, so that a second run
    // cannot be started from here.
    manager->isIndexing.set(true);
    serve();
    EXPECT_FALSE(find<QPushButton>(v, "kb-reindex")->isEnabled());
    manager->isIndexing.set(false);
    manager->indexIsStale.set(false);
    serve();
    EXPECT_EQ(find(v, "kb-reindex"), nullptr);
}

}  // namespace
}  // namespace kelvane::testing
