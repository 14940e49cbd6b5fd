// What the folder migration sheet shows and does, without a display: the proposals, a
// store's move through its row with the real watcher, store and file area, refusals,
// cancelled dialogs, the index-only box and its removal, the footer button.
#include "Kelvane/folders/FolderMigrationModel.h"
#include "tests/support/StoredNames.h"
#include "platform/paths/Paths.h"
#include "tests/Kelvane/folders/ReconcileFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace fs = std::filesystem;

namespace kelvane::testing {
namespace {

//! Keeps what is posted until the test runs it.
struct QueuePool final : Executor {
    std::deque<Task> tasks;
    // Posting only queues the task, so a test can look at the sheet while a move is still pending
    // and decide when it goes on.
    void post(Task task) override { tasks.push_back(std::move(task)); }
};

struct MigrationSheet : ReconcileTest {
    QueuePool queue;
    fs::path target = u / "Moved";
    int closed = 0;

    void SetUp() override {
        ReconcileTest::SetUp();
        fs::create_directories(target);
    }
    std::unique_ptr<FolderMigrationModel> sheet(const std::vector<std::string>& ids) {
        return sheet(ids, u / "Documents");
    }
    // The ids must belong to existing stores, since the result of the lookup is dereferenced
    // unchecked. Without a parent the model has to find the documents folder by itself. The model
    // holds callbacks into this fixture and must not outlive it.
    std::unique_ptr<FolderMigrationModel> sheet(const std::vector<std::string>& ids, std::optional<fs::path> parent) {
        std::vector<KBProject> projects;
        for (const auto& id : ids) projects.push_back(*store.project(id));
        FolderMigrationModel::Environment env{.main = main, .pool = queue, .chooser = &chooser};
        env.migrate = [this](const std::string& projectId, const fs::path& folder) {
            return watcher->migrate(projectId, folder);
        };
        env.deleteDocument = [this](const std::string& id) { manager->loescheDokumentNow(id, true); };
        env.manager = manager.get();
        env.suggestedParent = parent;
        return std::make_unique<FolderMigrationModel>(std::move(projects), env, [this] { ++closed; });
    }
    //! Runs what the sheet posted, off the main executors, then what came back to them.
    void runPool() {
        // The task is taken out of the queue before it runs, so it may post further tasks; the
        // loop goes on until those are done too.
        while (!queue.tasks.empty()) {
            auto task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
            offMain(std::move(task));
        }
        serve();
    }
    //! Files imported into a store without a folder: stored copies in the file area.
    void stored(const std::string& projectId, const std::vector<std::string>& names) {
        // Each file is dropped by itself from a directory outside any store's folder, with its own
        // name in its text so that no two contents are equal.
        for (const auto& name : names) {
            const fs::path file = home.path() / "incoming" / name;
            put(file, "Text of " + name);
            offMain([&] { watcher->ingest({file}, projectId); });
        }
    }
    std::optional<std::string> managerError() {
        return manager->lastError.get();  // this thread serves the manager's main executor
    }
};

TEST_F(MigrationSheet, ProposalFollowsTheUsersDocumentsFolder) {
    store.createProject(storeV, kelvane::testing::storeName("Invoices"));
    const auto home = platform::Paths::userHome();
    ASSERT_TRUE(home);
    const fs::path dirs = platform::Paths::configHome() / "user-dirs.dirs";
    fs::create_directories(dirs.parent_path());
    // Written in the form of the XDG user directories file, where $HOME stands for the home
    // directory and has to be expanded in the proposal.
    writeFile(dirs, "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    auto model = sheet({storeV}, std::nullopt);
    const auto invoices = model->projects().front();
    EXPECT_EQ(model->proposal(invoices), (*home / "Dokumente" / "Kelvane" / "Invoices").string());
    // The same model answers differently once the file is gone, so the proposal is worked out at
    // each call and falls back to Documents.
    fs::remove(dirs);
    EXPECT_EQ(model->proposal(invoices), (*home / "Documents" / "Kelvane" / "Invoices").string());
    EXPECT_EQ(model->detail(invoices), model->proposal(invoices));
}

TEST_F(MigrationSheet, AStoreMovesThroughItsRow) {
    stored(storeB, {"one.txt", "two.txt"});
    auto model = sheet({storeA, storeB});
    EXPECT_EQ(model->closeTitle(), "Later");
    // The chooser hands out the folders queued here as the user's answers, so each one has to be
    // queued before the matching choose.
    chooser.folders.push_back(target);
    model->choose(storeB);
    EXPECT_EQ(chooser.asked.back(),
              "Choose the folder for \u201CBeta\u201D. Its documents are moved there \u2013 "
              "suggestion: " +
                  (u / "Documents" / "Kelvane" / "Beta").string() + " | Move Here");
    // The dialog starts in the suggested parent, while the suggestion in its text names a folder
    // two levels below it.
    EXPECT_EQ(chooser.startedIn.back(), u / "Documents");
    // choose has returned, but the move still waits in the queue; the row stays running until
    // runPool.
    EXPECT_EQ(model->row(storeB), FolderMigrationModel::Row::running);
    // While one move runs no other store can be started.
    EXPECT_FALSE(model->canChoose(storeA));
    EXPECT_FALSE(model->canChoose(storeB));

    runPool();
    EXPECT_EQ(model->row(storeB), FolderMigrationModel::Row::done);
    EXPECT_FALSE(model->busy());
    // projects() keeps the order the sheet was given, so index 1 is storeB and index 0 is storeA.
    EXPECT_EQ(model->detail(model->projects()[1]), "2 files moved");
    EXPECT_EQ(watcher->folderURL(storeB), target);
    EXPECT_TRUE(fs::is_regular_file(target / "one.txt"));
    EXPECT_EQ(times("Folder: 2 files moved to " + q(target.string()) + "."), 1);
    EXPECT_EQ(containing("moved out of the app"), 0);
    EXPECT_TRUE(model->canChoose(storeA));
    // One of the two stores is still open, so closing the sheet only puts that one off. The title
    // turns to Done once both have moved.
    EXPECT_EQ(model->closeTitle(), "Later");
    EXPECT_EQ(model->open().size(), 1u);

    // A store without stored copies: 0 moved, bound all the same.
    chooser.folders.push_back(u / "Alpha");
    fs::create_directories(u / "Alpha");
    model->choose(storeA);
    runPool();
    EXPECT_EQ(model->detail(model->projects()[0]), "0 files moved");
    EXPECT_EQ(times("Folder: 0 files moved to " + q((u / "Alpha").string()) + "."), 1);
    EXPECT_EQ(model->closeTitle(), "Done");
    EXPECT_FALSE(model->canChoose(storeA));
    model->close();
    EXPECT_EQ(closed, 1);
}

TEST_F(MigrationSheet, ACancelledDialogChangesNothing) {
    stored(storeB, {"one.txt"});
    auto model = sheet({storeB});
    // No folder was queued, so the chooser returns as if the dialog had been cancelled. Nothing
    // may reach the pool then, and the row can be chosen again.
    model->choose(storeB);
    EXPECT_TRUE(queue.tasks.empty());
    EXPECT_EQ(model->row(storeB), FolderMigrationModel::Row::offered);
    EXPECT_TRUE(model->canChoose(storeB));
    EXPECT_FALSE(watcher->folderURL(storeB));
}

TEST_F(MigrationSheet, AFolderOfAnotherStoreIsRefusedBeforeAnythingMoves) {
    // storeA is bound to docs and the folder chosen for storeB lies below it, so the refusal has
    // to cover subfolders as well as the bound folder itself.
    bind(storeA);
    fs::create_directories(docs / "Sub");
    stored(storeB, {"one.txt"});
    auto model = sheet({storeB});
    chooser.folders.push_back(docs / "Sub");
    model->choose(storeB);
    runPool();
    EXPECT_EQ(model->row(storeB), FolderMigrationModel::Row::offered);
    EXPECT_FALSE(fs::exists(docs / "Sub" / "one.txt"));
    EXPECT_FALSE(watcher->folderURL(storeB));
    // The refusal is recorded for the store and shown by the manager in the same words.
    const auto refusal = lastError(storeB);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("already belongs to the knowledge store \u201CAlpha\u201D"), std::string::npos);
    EXPECT_EQ(managerError(), refusal);
}

TEST_F(MigrationSheet, IndexOnlyDocumentsAreListedAndRemovedAtOnce) {
    // These documents are rows without a stored file, so the move has nothing to carry for them
    // and lists them as index-only.
    for (int i = 1; i <= 9; ++i) document(storeB, "d" + std::to_string(i) + ".txt");
    auto model = sheet({storeB});
    chooser.folders.push_back(target);
    model->choose(storeB);
    runPool();
    ASSERT_EQ(model->indexOnlyToShow().size(), 9u);
    EXPECT_EQ(model->indexOnlyCount(), "9 documents have no stored file and cannot move.");
    // The box names the first eight documents, joined by middle dots, and leaves out the ninth,
    // while the count still gives all nine.
    std::string names;
    for (int i = 0; i < 8; ++i) names += (i ? " \u00B7 " : "") + model->indexOnlyToShow()[i].filename;
    EXPECT_EQ(model->indexOnlyNames(), names);
    EXPECT_EQ(names.find(model->indexOnlyToShow()[8].filename), std::string::npos);

    // The box empties at once, but the deletions are only posted: all nine documents stay in the
    // store until the pool runs.
    model->removeIndexOnly();
    EXPECT_TRUE(model->indexOnlyToShow().empty());
    EXPECT_EQ(documents(storeB).size(), 9u);  // deleted after the box went
    runPool();
    EXPECT_TRUE(documents(storeB).empty());
}

TEST_F(MigrationSheet, FailedFilesAreReportedWithTheFullCountAndThreeNames) {
    stored(storeB, {"a.txt", "b.txt", "c.txt", "d.txt"});
    // Imported under four different names and only then given the same one, so four separate
    // documents compete for Scan.txt.
    for (const auto& d : documents(storeB)) store.renameDocument(d.id, kelvane::testing::storedName("Scan.txt"));
    put(target / "Scan.txt", "taken");
    // With Scan.txt and "Scan 2.txt" to "Scan 999.txt", 999 names are taken in the target.
    // Numbering finds no free name in that range, and each of the four moves fails.
    for (int n = 2; n <= 999; ++n) put(target / ("Scan " + std::to_string(n) + ".txt"), "taken");
    auto model = sheet({storeB});
    chooser.folders.push_back(target);
    model->choose(storeB);
    runPool();
    // Files that fail don't undo the move: the row is done all the same, and the result keeps all
    // four failures although the message names just three.
    EXPECT_EQ(model->row(storeB), FolderMigrationModel::Row::done);
    EXPECT_EQ(model->done().at(storeB).failed.size(), 4u);
    EXPECT_EQ(managerError(), "4 files could not be moved: Scan.txt, Scan.txt, Scan.txt");
}

// The store's folders stay its folders: each one lies below the chosen folder (an empty one
// too) with its documents' files in it, under the same rows; one that cannot lie on disk as
// it is named stops the move before anything moves.
TEST_F(MigrationSheet, FoldersMoveWithTheirFilesOrNothingMoves) {
    // One store layout and what its move should give. A folder must be listed after its parent,
    // because the parent's id is looked up when the child is created. Files are keyed by name, so
    // a name can occur once in a case. A filled refusal means that the move must not happen.
    struct Case {
        std::string name;
        std::vector<std::string> folderNames;      // "Parent/Child" nests
        std::map<std::string, std::string> files;  // file → its folder ("" at the top)
        std::vector<std::string> onDisk;           // relative paths afterwards
        std::string detail;                        // "" when refused
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {"nested and empty folders",
         {"Empty", "Letters", "Letters/2024", "Letters/Old"},
         {{"top.txt", ""}, {"in-letters.txt", "Letters"}, {"deep.txt", "Letters/2024"}},
         {"top.txt", "Empty", "Letters/in-letters.txt", "Letters/2024/deep.txt", "Letters/Old"},
         "3 files and 4 folders moved",
         ""},
        {"a folder no folder on disk can be named",
         {"Letters", ".hidden"},
         {{"top.txt", ""}, {"in-letters.txt", "Letters"}},
         {},
         "",
         "The folder \u201C.hidden\u201D cannot lie on disk under that name; rename it, then move the store."},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before round is raised below: the first case runs on storeB, the second on storeA.
        // Each needs a store without documents of another case, since the lookups by filename
        // throw for a name that the case doesn't list.
        const std::string projectId = round == 0 ? storeB : storeA;
        const fs::path chosen = u / ("Chosen" + std::to_string(++round));
        fs::create_directories(chosen);
        std::map<std::string, std::string> ids;
        for (const auto& path : c.folderNames) {
            // Splits at the last slash: "Letters/2024" becomes the name "2024" under the id kept
            // for "Letters", and a path without a slash becomes a folder at the top.
            const auto slash = path.rfind('/');
            const std::optional<std::string> parent =
                slash == std::string::npos ? std::nullopt : std::optional(ids.at(path.substr(0, slash)));
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            ids[path] =
                store
                    .createFolder(projectId, parent, kelvane::testing::folderName(name), KnowledgeBaseStore::makeUUID(),
                                  std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt)
                    .id;
        }
        std::vector<std::string> names;
        for (const auto& [file, folder] : c.files) names.push_back(file);
        stored(projectId, names);
        // The import puts the documents at the top; here they are sorted into their folders before
        // the sheet is opened.
        for (const auto& d : documents(projectId))
            if (const auto& folder = c.files.at(d.filename); !folder.empty())
                store.setDocumentFolder(d.id, ids.at(folder));
        // Taken before the move, to show later that the folder rows were kept and not replaced by
        // new ones with the same names.
        const auto foldersBefore = store.listFolders(projectId);

        auto model = sheet({projectId});
        chooser.folders.push_back(chosen);
        model->choose(projectId);
        runPool();
        if (!c.refusal.empty()) {
            EXPECT_EQ(model->row(projectId), FolderMigrationModel::Row::offered);
            EXPECT_EQ(managerError(), c.refusal);
            EXPECT_FALSE(watcher->folderURL(projectId));
            EXPECT_TRUE(fs::is_empty(chosen));
            // A document gets a source path once its file lies in the bound folder, so an unset
            // one shows that the file is still a stored copy. Even top.txt and the files in the
            // valid folder Letters have to stay.
            for (const auto& d : documents(projectId)) EXPECT_FALSE(d.sourcePath) << d.filename;
            continue;
        }
        EXPECT_EQ(model->detail(model->projects()[0]), c.detail);
        for (const auto& path : c.onDisk) EXPECT_TRUE(fs::exists(chosen / path)) << path;
        // The first pass over the bound folder keeps every row and every document in its folder.
        pass(projectId);
        const auto foldersAfter = store.listFolders(projectId);
        ASSERT_EQ(foldersAfter.size(), foldersBefore.size());
        // Compares row by row, so the pass must also leave the order of the list as it was. Equal
        // ids matter because the documents refer to their folders by them.
        for (std::size_t i = 0; i < foldersAfter.size(); ++i) {
            EXPECT_EQ(foldersAfter[i].id, foldersBefore[i].id);
            EXPECT_EQ(foldersAfter[i].parentId, foldersBefore[i].parentId);
        }
        for (const auto& d : documents(projectId)) {
            const auto& folder = c.files.at(d.filename);
            EXPECT_EQ(d.folderId, folder.empty() ? std::nullopt : std::optional(ids.at(folder))) << d.filename;
            ASSERT_TRUE(d.sourcePath) << d.filename;
            // The folder's path in the store is also its path on disk: deep.txt in "Letters/2024"
            // lies at Letters/2024/deep.txt below the chosen folder. For a file at the top the
            // empty part adds no level.
            EXPECT_EQ(fs::path(*d.sourcePath), chosen / (folder.empty() ? "" : folder) / d.filename);
        }
    }
}

}  // namespace
}  // namespace kelvane::testing
