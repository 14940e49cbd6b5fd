// Binding, resuming, watching and the passes of the folder watcher, on real folders, real
// inotify and the real store, with the watcher's clock moved by hand.
#include "tests/Kelvane/folders/FolderFixture.h"

#include <gtest/gtest.h>

#include "platform/paths/Paths.h"

#include <sys/inotify.h>

#include <cerrno>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace kelvane::testing {
namespace {

using WatcherTest = FolderFixture;

// The log line for a new binding. It quotes the whole path, while a refusal quotes only the
// folder's last name.
const std::string watchedLine(const fs::path& folder) {
    return "Folder: \u201C" + folder.string() + "\u201D is now watched \u2013 reading its contents \u2026";
}

// storeA holds Docs while storeB tries six folders in turn. As in the tests below, a request is
// followed by serve() before its result is checked.
TEST_F(WatcherTest, OverlappingFoldersAreRefused) {
    start();
    const fs::path docs = u / "Docs";
    fs::create_directories(docs / "Invoices");
    fs::create_directories(u / "Docs2");
    fs::create_directories(u / "DocsArchive");
    watcher->setFolder(docs, storeA);
    serve();
    ASSERT_EQ(passesOf(storeA), 1);

    struct Case {
        fs::path folder;
        bool refused;
    };
    // The two accepted folders come first, so storeB is bound to DocsArchive when the refusals
    // begin and has something to lose. Docs2 and DocsArchive merely start like Docs; u contains
    // it, and the last path comes down to Docs/Invoices.
    const std::vector<Case> cases = {
        {u / "Docs2", false}, {u / "DocsArchive", false}, {u, true},
        {docs, true},         {docs / "Invoices", true},  {u / "Docs" / "." / "Invoices", true},
    };
    for (const auto& c : cases) {
        // This is empty before the first case, Docs2 before the second and DocsArchive from then
        // on. A refusal must leave the earlier binding in place.
        const auto heldBefore = watcher->folderURL(storeB);
        watcher->setFolder(c.folder, storeB);
        serve();
        EXPECT_EQ(watcher->folderURL(storeA), docs) << c.folder;
        // The name as the message quotes it. Normalising turns "Docs/./Invoices" into
        // "Docs/Invoices", which gives "Invoices". A path ending in a slash has an empty filename,
        // and then the parent's name is used: "Docs/" gives "Docs".
        const std::string name = c.folder.lexically_normal().filename().string().empty()
                                     ? c.folder.lexically_normal().parent_path().filename().string()
                                     : c.folder.lexically_normal().filename().string();
        const std::string refusal = "\u201C" + name +
                                    "\u201D already belongs to the knowledge store \u201C"
                                    "Alpha\u201D. A folder can only belong to one knowledge store \u2013 otherwise "
                                    "the same files would be read in twice. Choose a folder next to it.";
        if (c.refused) {
            EXPECT_EQ(lastError(storeB), refusal) << c.folder;
            // A refusal by the rule is not an access error; that flag is set when the binding
            // cannot be saved, as in BindingAStoreThatIsGoneFailsWithTheStoreError.
            EXPECT_FALSE(watcher->status(storeB)->lastErrorIsAccess);
            EXPECT_TRUE(logged(refusal));
            EXPECT_EQ(watcher->folderURL(storeB), heldBefore) << c.folder;
            // The debug log carries the owner's name and the normalised path, so "Docs/./Invoices"
            // appears there without the dot.
            EXPECT_NE(debugText().find("abgelehnt (belegt von Alpha): " + c.folder.lexically_normal().string()),
                      std::string::npos);
        } else {
            EXPECT_EQ(watcher->folderURL(storeB), c.folder) << c.folder;
            EXPECT_EQ(lastError(storeB), std::nullopt);
        }
    }
    // The store's own folder again: bound anew with a full pass.
    watcher->setFolder(docs, storeA);
    serve();
    // One pass from the first binding and one from this. A store's own hold on a folder does not
    // count against it.
    EXPECT_EQ(passesOf(storeA), 2);
    EXPECT_EQ(lastError(storeA), std::nullopt);
}

// Follows one binding from setFolder() through its first pass to removeFolder(), checking the
// saved path, the status and the watch at both ends.
TEST_F(WatcherTest, BindingStoresThePathAndRunsTheFirstPass) {
    start();
    const fs::path folder = u / "Docs";
    writeFile(folder / "a.txt", "a");
    watcher->setFolder(folder, storeA);
    serve();
    EXPECT_TRUE(logged(watchedLine(folder)));
    EXPECT_EQ(savedFolder(storeA), folder.string());
    EXPECT_NE(debugText().find("gesetzt fuer " + storeA + ": " + folder.string()), std::string::npos);
    ASSERT_EQ(passes.size(), 1u);
    // The fixture's record keeps the value from while the pass ran; the status read further down
    // shows the flag cleared again afterwards.
    EXPECT_TRUE(passes[0].scanning);  // isScanning during the pass
    // a.txt was there before the binding, so no change event announces it. The first pass has to
    // find it by reading the folder.
    EXPECT_EQ(passes[0].files, std::vector<std::string>{(folder / "a.txt").string()});
    const auto status = *watcher->status(storeA);
    EXPECT_FALSE(status.isScanning);
    EXPECT_TRUE(status.lastScan);
    EXPECT_EQ(status.path, folder.string());
    EXPECT_TRUE(watcher->isWatched(storeA));

    // Detaching has to undo all that the binding set up: the status, the saved path, the hold on
    // the folder and the watch.
    watcher->removeFolder(storeA);
    serve();
    EXPECT_EQ(watcher->status(storeA), std::nullopt);
    EXPECT_EQ(savedFolder(storeA), std::nullopt);
    EXPECT_EQ(watcher->folderURL(storeA), std::nullopt);
    EXPECT_FALSE(watcher->isWatched(storeA));
    // A change after detaching starts no pass.
    writeFile(folder / "b.txt", "b");
    deliver();
    // Two seconds is the wait between a change and its pass, so a pass still pending for the old
    // folder would have run by now.
    advance(2s);
    EXPECT_EQ(passes.size(), 1u);
}

TEST_F(WatcherTest, BindingAStoreThatIsGoneFailsWithTheStoreError) {
    start();
    const fs::path folder = u / "Docs";
    fs::create_directories(folder);
    // No store has this id. The folder itself exists, so what fails is saving the binding.
    const std::string ghost = "D4000000-0000-4000-8000-000000000004";
    watcher->setFolder(folder, ghost);
    serve();
    const auto status = watcher->status(ghost);
    ASSERT_TRUE(status);
    // Marks the error as one of access, unlike a refusal by the folder rule.
    EXPECT_TRUE(status->lastErrorIsAccess);
    ASSERT_TRUE(status->lastError);
    // Without a saved binding the folder is not held either, and no pass runs for it.
    EXPECT_EQ(watcher->folderURL(ghost), std::nullopt);
    // The log names the folder by its last component and appends the same error text that the
    // status carries.
    EXPECT_TRUE(
        logged("Folder: access to \u201C"
               "Docs\u201D could not be saved: " +
               *status->lastError));
    EXPECT_NE(debugText().find("setFolder fehlgeschlagen: " + folder.string()), std::string::npos);
    EXPECT_NE(debugText().find("Zugriff: true"), std::string::npos);
    EXPECT_TRUE(passes.empty());
}

TEST_F(WatcherTest, LaunchResumesOldestFirstThenStartsTheTimer) {
    writeFile(u / "A" / "a.txt", "a");
    writeFile(u / "B" / "b.txt", "b");
    // storeB's folder is saved first, yet storeA is expected to run first: the order follows the
    // creation of the stores and not that of their bindings.
    store.setProjectFolderBookmark(storeB, StoreFolderWatcher::bookmark(u / "B"));
    store.setProjectFolderBookmark(storeA, StoreFolderWatcher::bookmark(u / "A"));
    start();
    std::vector<bool> timerDuringPasses;
    // Notes at each pass whether the rescan timer is already set. Two false entries show that it
    // starts only after both resumed stores have had their pass.
    duringPass = [&](const std::string&) { timerDuringPasses.push_back(watcher->rescansScheduled()); };
    watcher->startAll();
    serve();
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].projectId, storeA);  // created first
    EXPECT_EQ(passes[1].projectId, storeB);
    EXPECT_EQ(timerDuringPasses, (std::vector<bool>{false, false}));
    EXPECT_TRUE(watcher->rescansScheduled());
    EXPECT_EQ(watcher->folderURL(storeA), u / "A");

    // Every 120 s each watched store gets a pass.
    advance(119s);
    EXPECT_EQ(passes.size(), 2u);
    // 119 s + 1 s reaches the first tick, which gives both stores a pass: 2 + 2 = 4. Another 120 s
    // makes 6, so the timer repeats.
    advance(1s);
    EXPECT_EQ(passes.size(), 4u);
    advance(120s);
    EXPECT_EQ(passes.size(), 6u);
}

TEST_F(WatcherTest, SavedFolderThatIsGoneAtLaunch) {
    // The folder is not created until later in this test; a bookmark can be made from a path that
    // does not exist.
    store.setProjectFolderBookmark(storeA, StoreFolderWatcher::bookmark(u / "Gone"));
    start();
    watcher->startAll();
    serve();
    EXPECT_EQ(lastError(storeA), StoreFolderWatcher::unreachableText);
    EXPECT_TRUE(
        logged("Folder: the saved folder of \u201C"
               "Alpha\u201D is no longer reachable."));
    // The saved path survives although the folder is not held now, so an absent folder does not
    // cost the store its binding.
    EXPECT_EQ(savedFolder(storeA), (u / "Gone").string());
    EXPECT_EQ(watcher->folderURL(storeA), std::nullopt);
    EXPECT_TRUE(passes.empty());
    // The timer starts even though no store could be resumed.
    EXPECT_TRUE(watcher->rescansScheduled());
    // Not held, so another store may take that folder.
    fs::create_directories(u / "Gone");
    // What blocks a folder is a store holding it now. storeA still has this path saved, but that
    // alone does not keep storeB out.
    watcher->setFolder(u / "Gone", storeB);
    serve();
    EXPECT_EQ(watcher->folderURL(storeB), u / "Gone");
}

TEST_F(WatcherTest, BurstOfChangesGivesOnePassTwoSecondsAfterTheLast) {
    start();
    const fs::path folder = u / "Docs";
    fs::create_directories(folder);
    watcher->setFolder(folder, storeA);
    serve();
    ASSERT_EQ(passes.size(), 1u);
    // Ten changes 100 ms apart: the last one comes at 0.9 s and the loop ends at 1.0 s. A wait
    // counted from the first change would be over at 2.0 s; counted from the last it ends at 2.9
    // s.
    for (int i = 0; i < 10; ++i) {
        writeFile(folder / ("f" + std::to_string(i) + ".txt"), "x");
        deliver();
        advance(100ms);
    }
    EXPECT_EQ(passes.size(), 1u);
    advance(1800ms);  // 1.9 s after the last change
    EXPECT_EQ(passes.size(), 1u);
    advance(100ms);
    ASSERT_EQ(passes.size(), 2u);
    // The one pass covers the whole burst, because it reads the folder as it is then.
    EXPECT_EQ(passes[1].files.size(), 10u);
    // No request is left over from the nine earlier changes.
    advance(10s);
    EXPECT_EQ(passes.size(), 2u);
}

TEST_F(WatcherTest, RequestsDuringAPassGiveExactlyOneMore) {
    start();
    const fs::path folder = u / "Docs";
    fs::create_directories(folder);
    // Lets only the first pass make requests. Without it the follow-up pass would ask again, and
    // the passes would not come to an end.
    bool inside = true;
    duringPass = [&](const std::string& projectId) {
        if (!inside) return;
        inside = false;
        watcher->reconcile(projectId);  // as a timer tick would
        watcher->reconcile(projectId);  // and a change after it
    };
    watcher->setFolder(folder, storeA);
    serve();
    // The first pass and one more: both requests made while it ran are merged into a single
    // follow-up.
    EXPECT_EQ(passes.size(), 2u);
    EXPECT_FALSE(watcher->status(storeA)->isScanning);
}

TEST_F(WatcherTest, BusyManagerOrCrawlerPutsPassesOff) {
    struct Case {
        std::string name;
        std::function<void(bool)> setBusy;
    };
    // Three independent reasons to wait: the manager's indexing flag, a set of document ids that
    // is not empty, and the crawler.
    const std::vector<Case> cases = {
        {"indexing", [&](bool on) { manager->isIndexing.set(on); }},
        {"documents being indexed",
         [&](bool on) { manager->indexingDocIds.set(on ? std::set<std::string>{"X"} : std::set<std::string>{}); }},
        {"crawling", [&](bool on) { crawling = on; }},
    };
    const fs::path folder = u / "Docs";
    fs::create_directories(folder);
    for (const auto& c : cases) {
        // The counts below are absolute, so the record of the case before has to go.
        passes.clear();
        start();
        watcher->setFolder(folder, storeA);
        serve();
        ASSERT_EQ(passes.size(), 1u) << c.name;
        c.setBusy(true);
        // Asks for a pass directly, so no file has to change and no event has to arrive.
        watcher->folderChanged(storeA);
        // Three waits of 2 s, and at the end of each the request is put off again and not dropped.
        for (int round = 0; round < 3; ++round) advance(2s);
        EXPECT_EQ(passes.size(), 1u) << c.name;
        c.setBusy(false);
        advance(2s);
        // Once the work is over, the request that was put off gives one pass and not one for each
        // round of waiting.
        EXPECT_EQ(passes.size(), 2u) << c.name;
        advance(10s);
        EXPECT_EQ(passes.size(), 2u) << c.name;
        // The old watcher goes before the next round calls start() on the same store and folder.
        watcher.reset();
    }
}

TEST_F(WatcherTest, DirectoryMadeAfterBindingIsWatched) {
    start();
    const fs::path folder = u / "Docs";
    fs::create_directories(folder);
    watcher->setFolder(folder, storeA);
    serve();
    // Both levels are made at once, so Deeper may exist before New has a watch, and then no event
    // reports it. The watcher has to look inside a new directory and not rely on events alone.
    fs::create_directories(folder / "New" / "Deeper");
    deliver();
    advance(2s);
    // New directories are enough to ask for a pass, even with no file in them.
    ASSERT_EQ(passes.size(), 2u);
    // inotify does not watch subdirectories by itself, so this write is noticed only if Deeper has
    // a watch of its own.
    writeFile(folder / "New" / "Deeper" / "x.txt", "x");
    deliver();
    advance(2s);
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_EQ(passes[2].files, std::vector<std::string>{(folder / "New" / "Deeper" / "x.txt").string()});
}

TEST_F(WatcherTest, LimitOfWatchesGivesOneWarningAndTheTimerStillRescans) {
    // Stands in for the system call and keeps its contract of -1 with errno set. Only Sub fails,
    // with the error inotify gives at the limit of watches; other directories get a real watch.
    events.addWatch = [](int fd, const fs::path& directory, std::uint32_t mask) {
        if (directory.filename() == "Sub") {
            errno = ENOSPC;
            return -1;
        }
        return ::inotify_add_watch(fd, directory.c_str(), mask);
    };
    const fs::path folder = u / "Docs";
    fs::create_directories(folder / "Sub");
    start();
    // No store has a saved folder yet; the call is here to start the rescan timer, on which the
    // end of the test depends.
    watcher->startAll();
    watcher->setFolder(folder, storeA);
    serve();
    const std::string warning = "Folder: \u201C" + folder.string() +
                                "\u201D is watched only in part \u2013 the system's limit of watched folders is "
                                "reached; changes are picked up every two minutes.";
    const auto messages = logMessages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), 1);
    // The root has its watch, so the store counts as watched although Sub is left out. That keeps
    // it in the rescans.
    EXPECT_TRUE(watcher->isWatched(storeA));
    writeFile(folder / "Sub" / "x.txt", "x");
    deliver();
    advance(2s);
    EXPECT_EQ(passes.size(), 1u);  // the unwatched folder gave no event
    // 2 s + 118 s makes the 120 s of the timer. The rescan reads the whole tree, so it finds the
    // file in Sub without an event.
    advance(118s);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[1].files, std::vector<std::string>{(folder / "Sub" / "x.txt").string()});
}

TEST_F(WatcherTest, FolderThatCannotBeWatchedIsHeldWithoutEvents) {
    // Here the root itself gets no watch either, unlike in the test before, where only a subfolder
    // was missed.
    events.addWatch = [](int, const fs::path&, std::uint32_t) {
        errno = ENOSPC;
        return -1;
    };
    const fs::path folder = u / "Docs";
    fs::create_directories(folder);
    start();
    watcher->startAll();
    watcher->setFolder(folder, storeA);
    serve();
    EXPECT_EQ(passes.size(), 1u);
    // The failure is reported, but the folder stays bound and held and its first pass still runs.
    EXPECT_EQ(lastError(storeA), StoreFolderWatcher::notWatchedText);
    EXPECT_EQ(watcher->folderURL(storeA), folder);
    // This is what decides about the rescans: with no watch on its root, the store is passed over
    // at the tick below.
    EXPECT_FALSE(watcher->isWatched(storeA));
    advance(120s);
    EXPECT_EQ(passes.size(), 1u);  // left out of the rescans
}

// An unplugged disk or a moved folder must not cost the store its documents and folders.
TEST_F(WatcherTest, UnreachableRootTouchesNothing) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> breakRoot;
    };
    // Three ways for a root to go. A renamed directory takes its inotify watch along to the new
    // place, a deleted one loses it, and in the third case the path still exists. In all three the
    // contents wait in Away to be put back.
    const std::vector<Case> cases = {
        {"moved away", [&](const fs::path& root) { fs::rename(root, u / "Away"); }},
        {"removed",
         [&](const fs::path& root) {
             // Copying and then deleting really removes the original, so the folder that comes
             // back later is a different directory with the same contents.
             fs::copy(root, u / "Away", fs::copy_options::recursive);
             fs::remove_all(root);
         }},
        {"empty mount point",
         [&](const fs::path& root) {
             fs::rename(root, u / "Away");
             fs::create_directories(root);
             // The path exists again and is empty, so looking only for existence would find
             // nothing amiss. The entry in devices is what sets this folder apart from the one
             // that was bound.
             devices[root.string()] = 4242;
         }},
    };
    for (const auto& c : cases) {
        const fs::path root = u / "Docs";
        writeFile(root / "Invoices" / "a.pdf", "a");
        start();
        watcher->setFolder(root, storeA);
        serve();
        const std::string doc = document(storeA, "a.pdf");
        store.setDocumentSource(doc, (root / "Invoices" / "a.pdf").string(), 1);
        // Gives the store a folder entry for Invoices and files the document under it. Both are
        // what an unreachable root must not touch.
        watcher->syncFolders(storeA, root, scanFolder(root).files);
        const auto folders = store.listFolders(storeA);
        ASSERT_EQ(folders.size(), 1u) << c.name;
        // The passes are not cleared between the cases, so the checks count from here.
        const int before = static_cast<int>(passes.size());

        c.breakRoot(root);
        deliver();
        advance(2s);  // the passes the change itself asks for
        // Two direct requests on top of the change itself give the watcher several chances to run
        // a pass or to repeat its warning.
        watcher->reconcile(storeA);
        serve();
        watcher->reconcile(storeA);
        serve();
        EXPECT_EQ(static_cast<int>(passes.size()), before) << c.name;  // the pass body never ran
        EXPECT_EQ(lastError(storeA), StoreFolderWatcher::unreachableText) << c.name;
        const std::string warning =
            "Folder: the saved folder of \u201C"
            "Alpha\u201D is no longer reachable.";
        const auto messages = logMessages();
        // One warning for the whole outage, however many requests fail during it.
        EXPECT_EQ(std::count(messages.begin(), messages.end(), warning), 1) << c.name;
        EXPECT_EQ(store.listFolders(storeA), folders) << c.name;
        const auto docs = store.listDocuments(storeA, KBSourceType::document);
        ASSERT_EQ(docs.size(), 1u);
        // Taking the missing root for an empty folder would mark the document as missing and drop
        // its folder. Neither may happen.
        EXPECT_EQ(docs[0].missingSince, std::nullopt);
        EXPECT_EQ(docs[0].folderId, folders[0].id);
        // The time of the pass before the outage is kept.
        EXPECT_TRUE(watcher->status(storeA)->lastScan);

        // Back again: the next pass clears the message.
        devices.clear();
        fs::remove_all(root);
        fs::rename(u / "Away", root);
        watcher->reconcile(storeA);
        serve();
        EXPECT_EQ(lastError(storeA), std::nullopt) << c.name;
        EXPECT_EQ(static_cast<int>(passes.size()), before + 1) << c.name;
        // Changes in the folder that came back are seen again.
        writeFile(root / "new.pdf", "n");
        // After "removed" the root is a new directory that the old watches do not cover, so this
        // event arrives only if the watches were set anew.
        deliver();
        advance(2s);
        EXPECT_EQ(static_cast<int>(passes.size()), before + 2) << c.name;

        // The watcher goes first, so that it does not react to the clearing up of the store and
        // the folder.
        watcher.reset();
        store.deleteDocument(doc);
        for (const auto& f : store.listFolders(storeA)) store.deleteFolder(f.id);
        fs::remove_all(root);
        // The next case again expects exactly one warning in the log.
        log.clear();
    }
}

TEST_F(WatcherTest, ChoosingAFolder) {
    for (const char* name : {"Desktop", "Documents", "Downloads", "Store"}) fs::create_directories(fakeHome / name);
    const fs::path documents = fakeHome / "Documents";
    const fs::path plain = fakeHome / "Store";
    using Answer = FolderChooser::WholeFolderAnswer;
    // folders holds what the dialog returns in turn, with nullopt for a cancel, and answers the
    // replies to the whole-folder warning. warnings is how often that warning should come up.
    struct Case {
        std::string name;
        std::vector<std::optional<fs::path>> folders;
        std::vector<Answer> answers;
        std::optional<fs::path> expected;
        int warnings;
    };
    // Third case: the dialog gives Documents, the warning is answered with chooseAnother, the
    // dialog comes again and gives Store, which is bound after one warning. Cancelling that second
    // dialog binds nothing, not even Documents.
    const std::vector<Case> cases = {
        {"cancelled", {std::nullopt}, {}, std::nullopt, 0},
        {"a plain folder", {plain}, {}, plain, 0},
        {"standard folder, another chosen", {documents, plain}, {Answer::chooseAnother}, plain, 1},
        {"standard folder, then cancelled", {documents, std::nullopt}, {Answer::chooseAnother}, std::nullopt, 1},
        {"standard folder used anyway", {documents}, {Answer::useAnyway}, documents, 1},
    };
    for (const auto& c : cases) {
        start();
        chooser.folders.assign(c.folders.begin(), c.folders.end());
        chooser.answers.assign(c.answers.begin(), c.answers.end());
        chooser.asked.clear();
        EXPECT_EQ(watcher->chooseFolder(storeA, "Alpha"), c.expected) << c.name;
        serve();
        EXPECT_EQ(watcher->folderURL(storeA), c.expected) << c.name;
        ASSERT_FALSE(chooser.asked.empty());
        // The first question is the folder dialog in all cases; the record joins its message and
        // its button with a bar.
        EXPECT_EQ(chooser.asked[0],
                  "Choose the folder for \u201C"
                  "Alpha\u201D. Everything inside it \u2013 including subfolders "
                  "\u2013 becomes the basis for search and chat. | Use as Folder");
        // rfind() from position 0 tests whether the text starts this way, so the rest of the
        // warning's wording is left open.
        const auto warned = std::count_if(chooser.asked.begin(), chooser.asked.end(), [](const std::string& a) {
            return a.rfind(
                       "Use the whole \u201C"
                       "Documents\u201D folder? | Everything in it",
                       0) == 0;
        });
        EXPECT_EQ(warned, c.warnings) << c.name;
        watcher.reset();
        // The saved folder would otherwise carry over into the next case, which has to begin with
        // an unbound store.
        store.setProjectFolderBookmark(storeA, std::nullopt);
    }
}

TEST_F(WatcherTest, ChoosingAnotherFolderOpensWhereTheStoreIsBound) {
    const fs::path first = fakeHome / "Store";
    const fs::path second = fakeHome / "Elsewhere";
    fs::create_directories(first);
    fs::create_directories(second);
    start();
    chooser.folders.assign({first});
    // Emptied before each choice, so the lists compared below hold only the start folder of that
    // one question.
    chooser.startedIn.clear();
    ASSERT_EQ(watcher->chooseFolder(storeA, "Alpha"), first);
    serve();
    EXPECT_EQ(chooser.startedIn, (std::vector<std::optional<fs::path>>{std::nullopt})) << "a store without a folder";
    chooser.folders.assign({second});
    chooser.startedIn.clear();
    ASSERT_EQ(watcher->chooseFolder(storeA, "Alpha"), second);
    serve();
    // The second dialog is started in the folder bound by the first choice, which is why serve()
    // has to come in between.
    EXPECT_EQ(chooser.startedIn, (std::vector<std::optional<fs::path>>{first})) << "the store's folder";
    EXPECT_EQ(watcher->folderURL(storeA), second);
    watcher.reset();
    store.setProjectFolderBookmark(storeA, std::nullopt);
}

TEST_F(WatcherTest, StandardFolderNames) {
    // Schreibtisch exists from the beginning but counts only once the user's configuration names
    // it, further down.
    for (const char* name : {"Desktop", "Documents", "Downloads", "Schreibtisch", "Documents/Invoices"})
        fs::create_directories(fakeHome / name);
    fs::create_directory_symlink(fakeHome / "Desktop", u / "desk-link");
    struct Case {
        fs::path folder;
        std::optional<std::string> expected;
    };
    // The home folder itself counts and goes by its own last name. The link is followed and
    // reported as Desktop, not as desk-link. Invoices lies inside a standard folder but is not
    // one.
    const std::vector<Case> cases = {
        {fakeHome, "someone"},
        {fakeHome / "Desktop", "Desktop"},
        {fakeHome / "Documents", "Documents"},
        {fakeHome / "Downloads", "Downloads"},
        {fakeHome / "Documents" / ".." / "Downloads", "Downloads"},
        {u / "desk-link", "Desktop"},
        {fakeHome / "Documents" / "Invoices", std::nullopt},
        {fakeHome / "Schreibtisch", std::nullopt},
        {u, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreFolderWatcher::standardOrdnerName(c.folder, fakeHome), c.expected) << c.folder;
    // Without a known home there is nothing to compare with, so even the home folder gets no name.
    EXPECT_EQ(StoreFolderWatcher::standardOrdnerName(fakeHome, std::nullopt), std::nullopt);

    // The configured desktop replaces the default one: Schreibtisch now counts and Desktop no
    // longer does. The new answers come without a restart, so an earlier reading of the
    // configuration must not be kept.
    writeFile(platform::Paths::configHome() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(StoreFolderWatcher::standardOrdnerName(fakeHome / "Schreibtisch", fakeHome), "Schreibtisch");
    EXPECT_EQ(StoreFolderWatcher::standardOrdnerName(fakeHome / "Desktop", fakeHome), std::nullopt);
}

TEST_F(WatcherTest, StoresWithoutAFolder) {
    start();
    // Asks the watcher afresh at each call, so a change in the store shows at once.
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& p : watcher->projectsWithoutFolder()) out.push_back(p.id);
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{storeA, storeB}));
    // Only the saved bookmark is set; nothing is bound through the watcher. That is enough for a
    // store to count as having a folder, and the one for storeB below points to a path that this
    // test does not create.
    store.setProjectFolderBookmark(storeA, StoreFolderWatcher::bookmark(u));
    EXPECT_EQ(names(), std::vector<std::string>{storeB});
    store.setProjectFolderBookmark(storeB, StoreFolderWatcher::bookmark(u / "B"));
    EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace kelvane::testing
