#include "tests/Kelvane/packages/ImportFixture.h"
#include "tests/support/RefusingFolder.h"

#include "platform/paths/Paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace kelvane::ProjectArchive {
namespace {

// As root the program runs in a mount namespace of its own from the start, so a test's
// small file system is seen by all its threads and by nothing outside.
const bool privateMounts = [] {
    if (::geteuid() != 0) return false;
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

namespace fs = std::filesystem;
using namespace kelvane::ProjectArchive::testing;
using kelvane::testing::readFile;
using kelvane::testing::setImmutable;
using kelvane::testing::storeA;
using kelvane::testing::writeFile;

struct ImportDocuments : ImportFixture {
    std::vector<std::string> entriesOf(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// What is in the folder stays as it is; the same file counts as already there, and another
// file of the package's name keeps its place while the package's comes in beside it, with its
// metadata, under a free name.
TEST_F(ImportDocuments, PlacingLeavesEverythingInTheTargetAsItWas) {
    packageDocument("report.txt", "The package's report.");
    packageDocument("scan.png", "scan");
    packageDocument(".DS_Store", "hidden");
    packageDocument("sub/inner.txt", "inside");
    packageDocument("sub/deeper/leaf.txt", "leaf");
    manifest["documentMeta"] = {{{"file", "report.txt"}, {"note", "From the package"}}};
    const fs::path folder = nextFolder();
    writeFile(folder / "report.txt", "My own report.");
    writeFile(folder / "scan.png", "scan");

    const ImportResult result = runImport(ImportMode::newStore(""));
    EXPECT_EQ(result.documentCount, 3);
    EXPECT_EQ(result.renamed, std::vector<std::string>{"report (1).txt"});
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"report (1).txt", "report.txt", "scan.png", "sub"}));
    EXPECT_EQ(readFile(folder / "report.txt"), "My own report.");
    EXPECT_EQ(readFile(folder / "report (1).txt"), "The package's report.");
    EXPECT_EQ(readFile(folder / "scan.png"), "scan");
    EXPECT_EQ(readFile(folder / "sub" / "deeper" / "leaf.txt"), "leaf");
    for (const auto& line : errorLines()) EXPECT_FALSE(line.starts_with("Import:")) << line;
    ASSERT_GE(secondsToCallback(), 3);
    EXPECT_EQ(finished.back(), (std::array<int, 3>{2, 0, 1}));
    std::map<std::string, std::string> notes;
    const auto byDocument = store.notesByDocument(result.projectId);
    for (const auto& d : store.listDocuments(result.projectId, KBSourceType::document))
        if (byDocument.count(d.id)) notes[d.filename] = byDocument.at(d.id);
    EXPECT_EQ(notes, (std::map<std::string, std::string>{{"report (1).txt", "From the package"}}));
    // The new store is bound to the chosen folder.
    EXPECT_EQ(watcher->folderURL(result.projectId), folder);
}

// Names longer than a file system takes are cut, and two whose cut is one stay two files: each
// of the package's documents is placed, none is counted that is not.
TEST_F(ImportDocuments, NamesTooLongAreCutAndTwoWhoseCutIsOneStayTwo) {
    std::string letters;
    for (int i = 0; i < 120; ++i) letters += "\xE6\x96\x87";
    const std::vector<std::string> names = {std::string(300, 'L') + "1.txt", std::string(300, 'L') + "2.txt",
                                            letters + "1.txt", letters + "2.txt", std::string(260, 'M') + ".txt"};
    manifest["documentMeta"] = nlohmann::json::array();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string file = "d" + std::to_string(i) + ".txt";
        packageDocument(file, "Document number " + std::to_string(i) + ".");
        manifest["documentMeta"].push_back({{"file", file}, {"name", names[i]}});
    }
    const fs::path folder = nextFolder();

    const ImportResult result = runImport(ImportMode::newStore(""));
    EXPECT_EQ(result.documentCount, 5);
    const auto placed = entriesOf(folder);
    EXPECT_EQ(placed.size(), 5u);
    std::set<std::string> contents;
    for (const auto& name : placed) {
        EXPECT_LE(name.size(), 255u) << name;
        contents.insert(readFile(folder / name));
    }
    EXPECT_EQ(contents.size(), 5u) << "no file took another's place";
    for (const auto& line : errorLines()) EXPECT_FALSE(line.starts_with("Import:")) << line;
}

// A document whose name and every numbered form of it are taken in the folder is not placed:
// it is counted as failed with its reason, never as placed or as already there. A name the
// folder holds in its other canonical form is taken as well.
TEST_F(ImportDocuments, ADocumentWithEveryFormOfItsNameTakenIsNotPlaced) {
    packageDocument("report.txt", "The package's report.");
    packageDocument("caf\xC3\xA9.txt", "The package's cafe.");
    packageDocument("fine.txt", "fine");
    const fs::path folder = nextFolder();
    writeFile(folder / "report.txt", "Mine.");
    // Links to nowhere take their names as files do, and no pass reads them.
    for (int n = 1; n <= 999; ++n)
        fs::create_symlink(folder / "nowhere", folder / ("report (" + std::to_string(n) + ").txt"));
    writeFile(folder / "cafe\xCC\x81.txt", "My cafe.");

    const ImportResult result = runImport(ImportMode::newStore(""));
    EXPECT_EQ(result.documentCount, 2) << "the one not placed is not said to be indexed";
    std::vector<std::string> lines;
    for (const auto& line : errorLines())
        if (line.starts_with("Import:")) lines.push_back(line);
    EXPECT_EQ(lines,
              std::vector<std::string>{"Import: \"report.txt\" could not be placed in the folder: every name for "
                                       "\"report.txt\" is taken in \"" +
                                       folder.filename().string() + "\"."});
    EXPECT_EQ(readFile(folder / "report.txt"), "Mine.");
    EXPECT_TRUE(fs::is_symlink(folder / "report (999).txt"));
    EXPECT_FALSE(fs::exists(folder / "report (1000).txt"));
    EXPECT_EQ(readFile(folder / "cafe\xCC\x81.txt"), "My cafe.");
    EXPECT_EQ(readFile(folder / "caf\xC3\xA9 (1).txt"), "The package's cafe.");
    secondsToCallback();
    EXPECT_EQ(finished.back(), (std::array<int, 3>{2, 0, 0}));
}

TEST_F(ImportDocuments, EntriesAreTakenInCodePointOrderAndAFailedCopyIsOneLine) {
    auto package = open();
    fs::create_directories(package->contentDir / "documents");
    // Pipes are never opened, so each stands for an entry that cannot be copied.
    for (const std::string name : {"a.pdf", "B.pdf", "9", "10"})
        ASSERT_EQ(::mkfifo((package->contentDir / "documents" / name).c_str(), 0600), 0);
    writeFile(package->contentDir / "documents" / "fine.txt", "fine");
    const fs::path folder = nextFolder();

    const ImportResult result = runImport(ImportMode::newStore(""), package);
    EXPECT_EQ(result.documentCount, 1) << "the four not placed are not said to be indexed";
    std::vector<std::string> lines;
    for (const auto& line : errorLines())
        if (line.starts_with("Import:")) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);
    std::vector<std::string> order;
    for (const auto& line : lines) order.push_back(line.substr(9, line.find('"', 9) - 9));
    EXPECT_EQ(order, (std::vector<std::string>{"10", "9", "B.pdf", "a.pdf"}));
    EXPECT_EQ(lines[0], "Import: \"10\" could not be placed in the folder: Operation not supported");
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"fine.txt"});
    secondsToCallback();
    EXPECT_EQ(finished.back(), (std::array<int, 3>{1, 0, 0}));
}

TEST_F(ImportDocuments, MergeIntoAStoreWithoutFolderFailsBeforeItWritesAnything) {
    manifest["qa"] = {{{"question", "New?"}, {"answer", "Yes."}}};
    manifest["commands"] = {{{"name", "sum"}, {"prompt", "Add up"}}};
    manifest["fieldDefs"] = {{{"name", "Amount"}, {"type", "currency"}, {"position", 5}}};
    manifest["documentsIncluded"] = false;
    const std::size_t commandsBefore = store.listCustomCommands(storeA).size();
    auto package = open();
    EXPECT_EQ(runFailure(ImportMode::merge(storeA), package), std::string(noFolderText));
    EXPECT_TRUE(store.listDocuments(storeA, KBSourceType::qa).empty());
    EXPECT_EQ(store.listCustomCommands(storeA).size(), commandsBefore);
    EXPECT_TRUE(store.listFieldDefs(storeA).empty());
    EXPECT_FALSE(fs::exists(package->workDir));
    EXPECT_TRUE(finished.empty());
}

TEST_F(ImportDocuments, MergePlacesIntoTheBoundFolderAndReadsItIn) {
    const fs::path folder = home.path() / "alpha";
    writeFile(folder / "report.pdf", "mine");
    both([&] {
        watcher->setFolder(folder, storeA);
        return 0;
    });
    const int before = passesOf(storeA);
    packageDocument("report.pdf", "theirs");
    packageDocument("notes.txt", "Notes of the package.");
    const ImportResult result = runImport(ImportMode::merge(storeA));
    EXPECT_EQ(result.documentCount, 2);
    EXPECT_EQ(readFile(folder / "report.pdf"), "mine");
    EXPECT_EQ(readFile(folder / "report (1).pdf"), "theirs");
    EXPECT_GT(passesOf(storeA), before);
    secondsToCallback();
    EXPECT_EQ(finished.back(), (std::array<int, 3>{2, 0, 0}));
}

// Merging a store's own package: every file is there already, so none is said to be indexed.
TEST_F(ImportDocuments, AMergeOfFilesTheFolderHoldsSaysNoneIsBeingIndexed) {
    const fs::path folder = home.path() / "alpha";
    writeFile(folder / "report.pdf", "mine");
    both([&] {
        watcher->setFolder(folder, storeA);
        return 0;
    });
    packageDocument("report.pdf", "mine");
    const ImportResult result = runImport(ImportMode::merge(storeA));
    EXPECT_EQ(result.documentCount, 0);
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{"report.pdf"});
    secondsToCallback();
    ASSERT_FALSE(finished.empty());
    EXPECT_EQ(finished.back()[0], result.documentCount) << "the log and the closing message agree";
}

// A file whose bytes another document of the store holds is listed as its duplicate and not
// read in a second time, so it is never counted as being indexed: not in a new store, where
// two files of the package are one content, nor in a merge, where the folder holds it already.
TEST_F(ImportDocuments, AFileListedAsADuplicateIsNotSaidToBeIndexed) {
    struct Row {
        const char* name;
        bool merge;
        //! The folder's pass is put off (the watcher is busy) until the run has counted.
        bool busy;
        int expected;
    };
    for (const Row& row : {Row{"new store", false, false, 2}, Row{"merge", true, false, 1},
                           Row{"new store, pass put off", false, true, 2}, Row{"merge, pass put off", true, true, 1}}) {
        SCOPED_TRACE(row.name);
        const std::string invoice = std::string("Invoice 4711 for the garden work, ") + row.name + ".";
        fs::remove_all(packageDir / "documents");
        packageDocument("letter.txt", std::string("A letter of its own for the ") + row.name + ".");
        packageDocument("invoice.txt", invoice);
        packageDocument("invoice copy.txt", invoice);
        ImportResult result;
        fs::path folder;
        if (row.merge) {
            folder = home.path() / "merged" / (row.busy ? "later" : "at once");
            writeFile(folder / "invoice.txt", invoice);
            both([&] {
                watcher->setFolder(folder, storeA);
                return 0;
            });
            crawling = row.busy;
            result = runImport(ImportMode::merge(storeA));
        } else {
            folder = nextFolder();
            crawling = row.busy;
            result = runImport(ImportMode::newStore(""));
        }
        EXPECT_EQ(result.documentCount, row.expected);
        if (row.busy) {
            crawling = false;
            both([&] {
                watcher->reconcile(result.projectId);
                return 0;
            });
        }
        int duplicates = 0, read = 0;
        for (const auto& d : store.listDocuments(result.projectId, KBSourceType::document))
            if (d.sourcePath && fs::path(*d.sourcePath).parent_path() == folder) ++(d.duplicateOf ? duplicates : read);
        EXPECT_EQ(duplicates, 1) << read << " documents read in";
        // The closing message agrees: the duplicate is skipped as already there.
        const std::size_t before = finished.size();
        secondsToCallback();
        ASSERT_EQ(finished.size(), before + 1);
        EXPECT_EQ(finished.back(), (std::array<int, 3>{row.expected, 0, 3 - row.expected}));
    }
}

// Names the manifest gives its documents and folders never begin with a dot, which would
// hide them from the folder's walk: each document is placed where the walk lists it.
TEST_F(ImportDocuments, NamesOfTheManifestArePlacedWhereTheFoldersWalkListsThem) {
    packageDocument("d1", "The settings of the build.");
    packageDocument("d2.txt", "A profile.");
    manifest["folders"] = {{{"path", {".config"}}}};
    manifest["documentMeta"] = {{{"file", "d1"}, {"name", ".env"}},
                                {{"file", "d2.txt"}, {"name", "..profile.txt"}, {"folder", {".config"}}}};
    const fs::path folder = nextFolder();

    const ImportResult result = runImport(ImportMode::newStore(""));
    EXPECT_EQ(result.documentCount, 2);
    EXPECT_EQ(entriesOf(folder), (std::vector<std::string>{"config", "env"}));
    EXPECT_EQ(readFile(folder / "env"), "The settings of the build.");
    EXPECT_EQ(readFile(folder / "config" / "profile.txt"), "A profile.");
    std::set<std::string> listed;
    for (const auto& d : store.listDocuments(result.projectId, KBSourceType::document)) listed.insert(d.filename);
    EXPECT_EQ(listed, (std::set<std::string>{"env", "profile.txt"}));
}

// A merge into a bound folder under faults of the disk: the folder keeps what it held, each
// file the folder refused is named with the cause, and nothing counts as taken in.
TEST_F(ImportDocuments, AMergeIntoAFolderThatSaysNoPlacesNothingAndSaysWhy) {
    struct Row {
        std::string name;
        std::string documentName;
        std::function<std::string(const fs::path&)> fault;  // the reason it cannot be brought about here, else ""
        std::function<void(const fs::path&)> release;
        std::string cause;
    };

    const std::vector<Row> rows = {
        {"a folder that refuses writes", "theirs.txt",
         [&](const fs::path& folder) {
             return setImmutable(folder, true) ? "" : "an immutable folder needs root and a file system with chattr";
         },
         [&](const fs::path& folder) { setImmutable(folder, false); }, "Operation not permitted"},
        {"a full disk", "large.txt",
         [&](const fs::path& folder) -> std::string {
             if (!privateMounts) return "a small file system needs root and a mount namespace of its own";
             if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return "tmpfs cannot be mounted";
             // Filled to the last byte.
             const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
             const std::string block(4096, 'x');
             while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
             }
             while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
             }
             if (fd >= 0) ::close(fd);
             return "";
         },
         [](const fs::path& folder) { ::umount2(folder.c_str(), MNT_DETACH); }, "No space left on device"},
    };
    const fs::path folder = home.path() / "alpha";
    writeFile(folder / "mine.txt", "mine");
    both([&] {
        watcher->setFolder(folder, storeA);
        return 0;
    });
    std::string skipped;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto documentsBefore = store.listDocuments(storeA, KBSourceType::document).size();
        if (const std::string reason = row.fault(folder); !reason.empty()) {
            skipped += row.name + ": " + reason + "; ";
            continue;
        }
        const auto before = entriesOf(folder);
        packageDocument(row.documentName, std::string(row.documentName == "large.txt" ? 200000 : 20, 'p'));
        const std::size_t callbacksBefore = finished.size();
        runImport(ImportMode::merge(storeA));
        secondsToCallback();
        fs::remove(packageDir / "documents" / row.documentName);
        EXPECT_EQ(entriesOf(folder), before);
        row.release(folder);
        EXPECT_EQ(readFile(folder / "mine.txt"), "mine");
        EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), documentsBefore);
        bool named = false;
        for (const auto& line : errorLines())
            named = named ||
                    (line.find(row.documentName) != std::string::npos && line.find(row.cause) != std::string::npos);
        EXPECT_TRUE(named) << ::testing::PrintToString(errorLines());
        ASSERT_GT(finished.size(), callbacksBefore);
        EXPECT_EQ(finished.back()[0], 0) << "nothing counts as added";
    }
    if (!skipped.empty()) GTEST_SKIP() << "rows left out here: " << skipped;
}

// A package without documents brings the store's knowledge; its documents are those the
// folder holds, and they are what the import counts.
TEST_F(ImportDocuments, AKnowledgeOnlyImportCountsWhatItsFolderBrought) {
    manifest["documentsIncluded"] = false;
    manifest["documentMeta"] = {{{"file", "a.txt"}, {"note", "Known"}}, {{"file", "b.txt"}}};
    const fs::path folder = nextFolder();
    writeFile(folder / "a.txt", "Alpha text of the folder.");
    writeFile(folder / "b.txt", "Beta text of the folder.");
    const ImportResult result = runImport(ImportMode::newStore(""));
    EXPECT_EQ(result.documentCount, 2);
    ASSERT_GE(secondsToCallback(), 3);
    EXPECT_EQ(finished.back(), (std::array<int, 3>{2, 0, 0}));
}

TEST_F(ImportDocuments, CancelledFolderQuestionTakesTheNewStoreBackWhole) {
    manifest["commands"] = {{{"name", "sum"}, {"prompt", "Add up"}}};
    manifest["qa"] = {{{"question", "Why?"}, {"answer", "Because."}}};
    manifest["chats"] = {{{"title", "Chat"}, {"messages", nlohmann::json::array()}}};
    packageDocument("a.txt");
    const auto projectsBefore = store.listProjects().size();
    const auto commandsBefore = store.listCustomCommands(std::nullopt).size();
    auto package = open();

    EXPECT_EQ(runFailure(ImportMode::newStore(""), package), "cancelled");
    EXPECT_EQ(store.listProjects().size(), projectsBefore);
    EXPECT_EQ(store.listCustomCommands(std::nullopt).size(), commandsBefore);
    EXPECT_FALSE(fs::exists(package->workDir));
    EXPECT_TRUE(dialogs.informs.empty());
    EXPECT_TRUE(errorLines().empty());
    EXPECT_EQ(timers.size(), 0u);
}

// A new store's import that fails after its folder question leaves nothing of its own in the
// chosen folder: the store deleted while the question was open takes nothing in and says so,
// and a binding refused after the placing takes back what the import put there, while what the
// folder held before stays as it was.
TEST_F(ImportDocuments, AFailedNewStoreImportLeavesOnlyWhatTheFolderHeldBefore) {
    manifest["folders"] = {{{"path", {"Tax"}}}, {{"path", {"Old"}}}};
    manifest["documentMeta"] = {{{"file", "return.txt"}, {"folder", {"Tax"}}}};
    packageDocument("return.txt", "The tax return of the package.");
    for (int i = 0; i < 5; ++i) packageDocument("letter " + std::to_string(i) + ".txt", "Letter " + std::to_string(i));
    struct Row {
        const char* name;
        bool deleteWhilePicking;
        std::string failure;  //!< what the run ends with says this
    };
    const Row rows[] = {
        {"the new store deleted while its folder question was open", true, "Nothing was saved: "},
        {"the binding refused after the documents were placed", false, "could not be used for the knowledge store"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto projectsBefore = store.listProjects().size();
        const fs::path folder = nextFolder();
        writeFile(folder / "mine.txt", "The user's own file.");
        fs::create_directories(folder / "Old");
        writeFile(folder / "Old" / "kept.txt", "Kept in the user's folder.");
        if (row.deleteWhilePicking) {
            dialogs.whilePicking = [&] {
                for (const auto& p : store.listProjects())
                    if (p.name == "Receipts") {
                        EXPECT_EQ(manager->deleteProjectNow(p.id), std::nullopt);
                    }
            };
        } else {
            execSQL(
                "CREATE TRIGGER no_binding BEFORE UPDATE OF folder_bookmark ON projects "
                "WHEN NEW.folder_bookmark IS NOT NULL BEGIN SELECT RAISE(ABORT, 'the disk refuses'); END");
        }
        std::string failure;
        try {
            runImport(ImportMode::newStore(""));
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!row.deleteWhilePicking) execSQL("DROP TRIGGER no_binding");
        EXPECT_NE(failure.find(row.failure), std::string::npos) << failure;
        EXPECT_EQ(store.listProjects().size(), projectsBefore) << "a store of the failed import stays";
        std::set<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            left.insert(entry.path().lexically_relative(folder).generic_string());
        EXPECT_EQ(left, (std::set<std::string>{"mine.txt", "Old", "Old/kept.txt"}));
        EXPECT_EQ(readFile(folder / "mine.txt"), "The user's own file.");
    }
}

TEST_F(ImportDocuments, AFolderOfAnotherStoreIsRefusedBeforeAnythingIsPlacedAndAnotherIsAskedFor) {
    // The package comes from Alpha, whose folder the question may well offer.
    const fs::path alpha = home.path() / "alpha";
    writeFile(alpha / "report.pdf", "Alpha's report");
    both([&] {
        watcher->setFolder(alpha, storeA);
        return 0;
    });
    packageDocument("report.pdf", "Alpha's report");
    packageDocument("notes.txt", "Notes of the package.");
    const auto projectsBefore = store.listProjects().size();

    // Refused, then the question is cancelled: no store stays behind, nothing was placed.
    dialogs.folders.push_back(alpha);
    EXPECT_EQ(runFailure(ImportMode::newStore("Copy")), "cancelled");
    EXPECT_EQ(store.listProjects().size(), projectsBefore) << "no empty store stays behind";
    EXPECT_FALSE(fs::exists(alpha / "notes.txt")) << "nothing is placed into a refused folder";
    ASSERT_EQ(dialogs.informs.size(), 1u);
    EXPECT_EQ(dialogs.informs[0].first, "This folder cannot be used");
    EXPECT_NE(dialogs.informs[0].second.find("already belongs to the knowledge store"), std::string::npos)
        << dialogs.informs[0].second;
    EXPECT_EQ(dialogs.folderRequests.size(), 2u) << "another folder is asked for";
    EXPECT_TRUE(finished.empty()) << "no import summary for an import that did nothing";

    // Refused, then another folder: the import goes there.
    dialogs.informs.clear();
    dialogs.folders.push_back(alpha);
    const fs::path other = nextFolder();
    const ImportResult result = runImport(ImportMode::newStore("Copy"));
    EXPECT_EQ(watcher->folderURL(result.projectId), other);
    EXPECT_TRUE(fs::exists(other / "notes.txt"));
    EXPECT_EQ(dialogs.informs.size(), 1u);
    ASSERT_GE(secondsToCallback(), 0);
    EXPECT_EQ(finished.back(), (std::array<int, 3>{2, 0, 0}));
}

// A package imported onto the program's own data folder (or a folder inside or around it)
// places nothing there: the live database, the vault and the log never become documents.
TEST_F(ImportDocuments, TheProgramsOwnFoldersAreRefusedBeforeAnythingIsPlaced) {
    const fs::path data = platform::Paths::applicationSupport("Kelvane");
    writeFile(data / "Kelvane" / "app.log", "log lines");
    packageDocument("notes.txt", "Notes of the package.");
    const auto projectsBefore = store.listProjects().size();
    struct Case {
        fs::path folder;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {data, "\u201Ckelvane\u201D is the folder where Kelvane keeps its own data"},
        {data / "Kelvane", "\u201CKelvane\u201D lies inside the folder where Kelvane keeps its own data"},
        {data.parent_path(), "\u201Cdata\u201D contains the folder where Kelvane keeps its own data"},
        {platform::Paths::settingsFolder(), "the folder where Kelvane keeps its own settings"},
    };
    for (const auto& c : cases) {
        dialogs.informs.clear();
        dialogs.folders.push_back(c.folder);
        EXPECT_EQ(runFailure(ImportMode::newStore("Copy")), "cancelled") << c.folder;
        EXPECT_EQ(store.listProjects().size(), projectsBefore) << c.folder;
        EXPECT_FALSE(fs::exists(c.folder / "notes.txt")) << c.folder;
        EXPECT_FALSE(fs::exists(data / "notes.txt")) << c.folder;
        ASSERT_EQ(dialogs.informs.size(), 1u) << c.folder;
        EXPECT_EQ(dialogs.informs[0].first, "This folder cannot be used");
        EXPECT_NE(dialogs.informs[0].second.find(c.reason), std::string::npos) << dialogs.informs[0].second;
    }
    EXPECT_TRUE(finished.empty());
}

TEST_F(ImportDocuments, FolderQuestionStartsInThePackagesFolderWhenItExists) {
    const fs::path old = home.path() / "old place";
    fs::create_directories(old);
    for (const auto& [path, expected] : std::vector<std::pair<std::string, std::optional<fs::path>>>{
             {old.string(), old}, {(home.path() / "gone").string(), std::nullopt}}) {
        manifest["folderPath"] = path;
        dialogs.folderRequests.clear();
        nextFolder();
        runImport(ImportMode::newStore(""));
        ASSERT_EQ(dialogs.folderRequests.size(), 1u);
        EXPECT_EQ(dialogs.folderRequests[0].startingFolder, expected);
    }
}

}  // namespace
}  // namespace kelvane::ProjectArchive
