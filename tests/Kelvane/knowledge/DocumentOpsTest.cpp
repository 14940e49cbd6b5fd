// Document operations on a real database: renaming, free names, deleting a document
// everywhere, missing originals and similar documents.
#include "Kelvane/knowledge/DeadlineService.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/GivenName.h"
#include "platform/paths/Paths.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"
#include "platform/fs/FileTags.h"

#include <gmock/gmock.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <set>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Kind = CloudSyncService::PendingChange::Kind;
using Date = std::chrono::system_clock::time_point;

// Takes the place of the calendar service and keeps what it was told: the order and content of the
// saves and removals are what the deadline checks read. It touches no real calendar, and the
// identifiers it gives out can be foretold, so a test can name "event-1" outright.
struct FakeCalendar final : DeadlineService {
    struct Save {
        KBDeadline deadline;
        std::string title;
        std::optional<std::string> projectName;
    };
    std::vector<Save> saved;
    std::vector<KBDeadline> removed;
    // While this is set, save() throws before it records anything, so saved keeps its size and a
    // refused save leaves no trace. remove() does not look at it.
    bool refuses = false;
    std::string save(const KBDeadline& deadline, const std::string& title,
                     const std::optional<std::string>& projectName) override {
        if (refuses) throw DeadlineError(DeadlineError::Case::accessDenied);
        saved.push_back({deadline, title, projectName});
        // An identifier that comes in goes back unchanged, as for an entry that is updated. A new
        // one is made of the kind and the number of saves so far, counted after the push: the
        // first save of an event gives "event-1". The count runs over both kinds, so a new
        // reminder as third save would get "reminder-3".
        return deadline.ekIdentifier.value_or(std::string(rawValue(deadline.kind)) + "-" +
                                              std::to_string(saved.size()));
    }
    void remove(const KBDeadline& deadline) override { removed.push_back(deadline); }
};

// Joins the manager under test with a recording calendar, a table of bound folders and hooks in
// place of the desktop. Tests fill the store and the disk first, call start(), act through the
// manager, and call settle() before they look at the results, because the manager does its work in
// the background. What was trashed, revealed or opened is kept as paths to compare.
struct DocumentOps : ManagerFixture {
    FakeCalendar calendar;
    BoundFolders watcher;
    std::vector<fs::path> trashed;
    // Guards revealed and opened: the manager may call the two hooks from worker threads, several
    // at a time, and a vector must not grow from two threads at once.
    std::mutex desktopLock;
    std::vector<fs::path> revealed;
    std::vector<fs::path> opened;

    // Starts the manager, hands it the services and selects storeA, in this order, then waits
    // until all of that is done. Rows written to the store before this call are loaded with the
    // selection; a test that writes rows behind the manager's back later has to refresh it.
    void start() {
        startManager();
        KnowledgeBaseManager::DocumentServices services;
        services.deadlines = &calendar;
        services.folders = &watcher;
        // Really removes the file besides noting it, so a test can check the disk as well as the
        // list. The empty result means that there is no error to tell.
        services.trash = [this](const fs::path& file) -> std::optional<std::string> {
            trashed.push_back(file);
            fs::remove(file);
            return std::nullopt;
        };
        services.reveal = [this](const fs::path& file) {
            std::lock_guard lock(desktopLock);
            revealed.push_back(file);
        };
        services.open = [this](const fs::path& file) {
            std::lock_guard lock(desktopLock);
            opened.push_back(file);
        };
        manager->useDocumentServices(services);
        manager->selectProject(storeA);
        settle();
    }
    // Reads the row afresh from the store, across all stores, and not from the manager's own list.
    // An unknown id marks the test as failed but lets it run on with an empty document, so the
    // lines after it must bear one.
    KBDocument row(const std::string& id) {
        for (auto& document : store.listDocuments(std::nullopt, std::nullopt))
            if (document.id == id) return document;
        ADD_FAILURE() << "no document " << id;
        return {};
    }
    // Adds a document with a chosen date of adding, for tests in which the order of equal names
    // depends on age. The id is made here, so two documents may share one filename.
    std::string documentAt(const std::string& filename, Date added) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeA, kelvane::testing::storedName(filename), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt, added);
        return id;
    }
};

TEST(DocumentNames, FolderRowsNameTheFolderOfTheFilesDirectory) {
    // The keys are directories relative to the bound folder. The lookup works on the path's text,
    // as none of these files exists: "Invoices/./2025/../c.pdf" comes down to "Invoices/c.pdf" and
    // so belongs to F1, while "/data/Store/../Store2" leaves the folder although the path begins
    // with its name.
    ProjectFolderWatcher::Ordnerzeilen rows{"/data/Store", {{"Invoices", "F1"}, {"Invoices/2025", "F2"}}};
    const std::vector<std::pair<fs::path, std::optional<std::string>>> cases = {
        {"/data/Store/Invoices/a.pdf", "F1"},
        {"/data/Store/Invoices/2025/b.pdf", "F2"},
        {"/data/Store/Invoices/./2025/../c.pdf", "F1"},
        {"/data/Store/top.pdf", std::nullopt},         // directly in the bound folder
        {"/data/Store/Unknown/d.pdf", std::nullopt},   // a directory without a folder row
        {"/data/Other/Invoices/e.pdf", std::nullopt},  // outside
        {"/data/Store/../Store2/Invoices/f.pdf", std::nullopt},
        {"relative/Invoices/g.pdf", std::nullopt},
    };
    for (const auto& [file, expected] : cases) EXPECT_EQ(rows.folderId(file), expected) << file;
}

//! A file's name as the rule keeps it.
std::optional<givenname::Name> checked(const std::string& name) {
    // The result may be empty. safeNameComponent takes it as it is and then answers with the
    // fallback, whereas the freeName tests dereference it, so the names used there must be ones
    // the rule accepts.
    return givenname::found(name, givenname::NameKind::document);
}

TEST(DocumentNames, SafeNameComponentKeepsOneComponent) {
    // Each separator turns into a dash, so "../../x" becomes "..-..-x", one component that can't
    // climb. The name with a NUL is built with its length of 3, as a plain literal would end at
    // the "a". Only "." and ".." stand for directories, so "..." is a name like others and stays;
    // names with nothing visible in them give the fallback.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"Invoice.pdf", "Invoice.pdf"},
        {"../../x", "..-..-x"},
        {"a/b", "a-b"},
        {"/", "-"},
        {std::string("a\0b", 3), "a-b"},
        {"", "fallback"},
        {".", "fallback"},
        {"..", "fallback"},
        {"...", "..."},
        {"\xE2\x80\x8B", "fallback"},
        {"  ", "fallback"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KnowledgeBaseManager::safeNameComponent(checked(c.name), "fallback"), c.expected) << c.name;
}

TEST(DocumentNames, FreeNameNumbersBeforeTheExtension) {
    const fs::path folder = makeTempFolder("kelvane-freename");
    // Asked while the folder is still empty: a name nobody holds comes back without a number.
    EXPECT_EQ(KnowledgeBaseManager::freeName(folder, *checked("Invoice.pdf")), folder / "Invoice.pdf")
        << "empty folder";
    // "a 2.pdf" is there from the start, so "a.pdf" has to pass over a number that is taken and
    // comes out as "a 3.pdf". In "archive.tar.gz" the number goes before the last extension only.
    for (const char* name : {"Invoice.pdf", "README", "archive.tar.gz", "a.pdf", "a 2.pdf"})
        writeFile(folder / name, "");
    const struct {
        std::string wanted;
        std::string expected;
    } cases[] = {
        {"Invoice.pdf", "Invoice 2.pdf"},
        {"README", "README 2"},
        {"archive.tar.gz", "archive.tar 2.gz"},
        {"a.pdf", "a 3.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KnowledgeBaseManager::freeName(folder, *checked(c.wanted)), folder / c.expected);

    // A dangling link takes its name as well.
    fs::create_symlink(folder / "nowhere", folder / "link.pdf");
    // The link points to nothing, and a check that follows links would call the name free. A file
    // written under it would then go through the link to another place, so the link itself has to
    // count.
    EXPECT_EQ(KnowledgeBaseManager::freeName(folder, *checked("link.pdf")), folder / "link 2.pdf");

    // A name as long as the file system allows keeps room for its number; a longer one is cut.
    const std::string longest = std::string(251, 'l') + ".pdf";
    writeFile(folder / longest, "");
    // The limit is 255 bytes: 251 letters and ".pdf" fill it exactly. The number " 2" needs two
    // more, so two letters give way and 249 + 2 + 4 is 255 again.
    EXPECT_EQ(KnowledgeBaseManager::freeName(folder, *checked(longest)), folder / (std::string(249, 'l') + " 2.pdf"));
    // Here nothing is taken, yet 300 letters are too many. The stem is cut to 251 and the
    // extension kept whole, which makes 255.
    EXPECT_EQ(KnowledgeBaseManager::freeName(folder, *checked(std::string(300, 'm') + ".pdf")),
              folder / (std::string(251, 'm') + ".pdf"));

    // The last form is the last free one; once it is taken there is no free name, never a taken one.
    for (int n = 3; n <= 998; ++n) writeFile(folder / ("a " + std::to_string(n) + ".pdf"), "");
    // "a.pdf" and the numbers 2 to 998 are on disk by now, so 999 is the one form left.
    EXPECT_EQ(KnowledgeBaseManager::freeName(folder, *checked("a.pdf")), folder / "a 999.pdf");
    writeFile(folder / "a 999.pdf", "");
    EXPECT_EQ(KnowledgeBaseManager::freeName(folder, *checked("a.pdf")), std::nullopt);
    // A name the folder holds in its other canonical form is taken.
    writeFile(folder / "cafe\xCC\x81.pdf", "");
    // The file on disk is written as "e" followed by a combining accent, the wanted name with the
    // single accented letter. To the file system these are two different names, so both could lie
    // side by side and look alike; the comparison has to bring them to one form first.
    EXPECT_EQ(KnowledgeBaseManager::freeName(folder, *checked("caf\xC3\xA9.pdf")), folder / "caf\xC3\xA9 2.pdf");
    fs::remove_all(folder);
}

TEST_F(DocumentOps, RenameKeepsTheExtensionAndRefusesPaths) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    // Without sync no change would be reported, and the counts of pending changes below would
    // prove nothing.
    store.setProjectSyncEnabled(storeA, true);
    start();
    // The document keeps its own extension: "Notes.txt" typed for "a.pdf" gives "Notes.txt.pdf".
    // One that is typed along in another case counts as the same and stays as typed, so
    // "Report.PDF" does not become "Report.PDF.pdf". White space and points at the end go before
    // the extension is added, hence "Draft..." gives "Draft.pdf". A separator or ".." refuses the
    // name outright and is not repaired. The last literal is split in two because a "b" right
    // after the hex escape would be read as part of it.
    const struct {
        std::string old;
        std::string typed;
        std::optional<std::string> expected;  // none: refused
    } cases[] = {
        {"Scan.pdf", " Letter \n", "Letter.pdf"},
        {"Scan.pdf", "Scan", "Scan.pdf"},
        {"a.pdf", "Notes.txt", "Notes.txt.pdf"},
        {"a.pdf", "Report.PDF", "Report.PDF"},
        {"a.pdf", "Draft...", "Draft.pdf"},
        {"notes", "Summary", "Summary"},
        {"a.pdf", "a/b", std::nullopt},
        {"a.pdf", "../x", std::nullopt},
        {"notes", "..", std::nullopt},
        // A found name's invisible end is no part of its extension; trailing points and an
        // invisible start go as in an upload.
        {"q.txt\xC2\xA0", "q2.txt", "q2.txt"},
        {"a.pdf", "report.pdf.", "report.pdf"},
        {"a.pdf", "\xEF\xBB\xBFLead", "Lead.pdf"},
        {"a.pdf",
         "a\xE2\x80\xA8"
         "b",
         std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string id = document(storeA, c.old);
        const std::size_t before = pendingOf(Kind::document).size();
        // The line of a refused case before this one would otherwise still stand and be taken for
        // this case's result.
        manager->lastError.set(std::nullopt);
        manager->renameDocument(row(id), c.typed);
        settle();
        if (c.expected) {
            EXPECT_EQ(row(id).filename, *c.expected) << c.typed;
            EXPECT_FALSE(manager->lastError().has_value()) << c.typed;
            // A name that comes out as the one the document has is no change to report.
            EXPECT_EQ(pendingOf(Kind::document).size(), before + (*c.expected == c.old ? 0 : 1))
                << "reported: " << c.typed;
        } else {
            EXPECT_EQ(row(id).filename, c.old) << c.typed;
            ASSERT_TRUE(manager->lastError().has_value()) << c.typed;
            // The expected text comes from the same rule that judges the name, so the test holds
            // the manager to the rule's sentence without spelling it out for each kind of refusal.
            EXPECT_EQ(manager->lastError(),
                      givenname::judge(c.typed, "filename", givenname::NameKind::document).shownRefusal);
            EXPECT_EQ(pendingOf(Kind::document).size(), before) << c.typed;
        }
    }

    // A Q&A entry's question is no file's name: its trailing point stays.
    const std::string entry = KnowledgeBaseStore::makeUUID();
    // The same rename on a document row would lose the point at the end, as "report.pdf." does in
    // the table; the source type qa is what makes the difference.
    store.addDocument(entry, storeA, kelvane::testing::storedName("Who?"), KBSourceType::qa, 10, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    manager->renameDocument(row(entry), "Why it is so.");
    settle();
    EXPECT_EQ(row(entry).filename, "Why it is so.");

    // Blank and unchanged names do nothing at all.
    const std::string id = document(storeA, "same.pdf");
    const std::size_t before = pendingOf(Kind::document).size();
    // White space alone trims to nothing, and "same.pdf" is the name the row already has. Both
    // calls are made in one go, and after settling the count of pending changes must be what it
    // was before them.
    for (const char* typed : {" \n ", "same.pdf"}) manager->renameDocument(row(id), typed);
    settle();
    EXPECT_EQ(pendingOf(Kind::document).size(), before);
}

// A desktop without a program to open a file or show it in a file manager (no xdg-open, no
// dbus-send on the way): the store's window gets a sentence for each, nothing ends.
TEST_F(DocumentOps, WithoutADesktopProgramOpeningAndShowingSaySo) {
    store.createProject(storeA, kelvane::testing::storeName("A"));
    const std::string own = document(storeA, "own.pdf");
    writeFile(home.path() / "own.pdf", "own");
    store.setDocumentSource(own, (home.path() / "own.pdf").string(), std::nullopt);
    // Only its stored copy is on disk, under the document's id: the sentence names the document.
    const std::string memo = document(storeA, "Memo 3.wav");
    writeFile(files.storedFileURL(memo, "Memo 3.wav"), "RIFF");
    // The sentence below must name "Memo 3.wav". If the stored copy carried that name on disk too,
    // the check could not tell the document's name from the file's.
    ASSERT_NE(files.storedFileURL(memo, "Memo 3.wav").filename(), "Memo 3.wav");
    start();
    // Leaves reveal and open unset, so that the manager falls back to the desktop's own programs
    // and not to the fixture's hooks. Calendar and folders stay the test's own.
    KnowledgeBaseManager::DocumentServices bare;
    bare.deadlines = &calendar;
    bare.folders = &watcher;
    manager->useDocumentServices(bare);
    // Copied into a string before the variable is changed, because the pointer from getenv may no
    // longer hold afterwards. The question for null comes first, as a string can't be made from a
    // null pointer. PATH belongs to the whole process and is put back at the end; the loop uses
    // EXPECT, not ASSERT, so a failing case still gets there.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH leads to this empty directory alone, so that a search for any program by its name finds
    // nothing, whatever is installed on the machine that runs the test.
    const fs::path empty = home.path() / "no-programs";
    fs::create_directories(empty);
    ::setenv("PATH", empty.c_str(), 1);
    // Opening gives no answer to the caller, so settle() has to wait for its outcome. Showing
    // returns an awaited result, which is why that call goes through blocking(). Both end in a
    // line in lastError, and the path of the stored copy must not appear in it.
    const struct {
        const char* name;
        std::function<void()> act;
        const char* said;
    } cases[] = {
        {"open", [&] { manager->openDocument(row(own)); }, "No program could open \u201Cown.pdf\u201D."},
        {"show", [&] { blocking([&] { return manager->revealInFinder(row(own)); }); },
         "No file manager could show \u201Cown.pdf\u201D."},
        {"open the stored copy", [&] { manager->openDocument(row(memo)); },
         "No program could open \u201CMemo 3.wav\u201D."},
        {"show the stored copy", [&] { blocking([&] { return manager->revealInFinder(row(memo)); }); },
         "No file manager could show \u201CMemo 3.wav\u201D."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, since two cases in a row could otherwise pass on the sentence
        // of the one before.
        manager->lastError.set(std::nullopt);
        c.act();
        settle();
        EXPECT_EQ(manager->lastError(), std::optional<std::string>(c.said));
        // The line also belongs to a store, which is how a window knows that it is meant to show
        // it.
        EXPECT_EQ(manager->lastErrorProjectId, storeA);
    }
    ::setenv("PATH", path.c_str(), 1);
}

// The desktop's opener returns only once the program for the type has the file: opening a
// document of a bound folder returns while it still runs. This one waits for the test's word
// (or gives up after ten seconds) and writes what it was given.
TEST_F(DocumentOps, OpeningADocumentNeverWaitsForTheOpener) {
    store.createProject(storeA, kelvane::testing::storeName("A"));
    const std::string own = document(storeA, "own.pdf");
    writeFile(home.path() / "own.pdf", "own");
    store.setDocumentSource(own, (home.path() / "own.pdf").string(), std::nullopt);
    // Only its stored copy is on disk, under the document's id: the sentence names the document.
    const std::string memo = document(storeA, "Memo 3.wav");
    writeFile(files.storedFileURL(memo, "Memo 3.wav"), "RIFF");
    ASSERT_NE(files.storedFileURL(memo, "Memo 3.wav").filename(), "Memo 3.wav");
    start();
    KnowledgeBaseManager::DocumentServices bare;
    bare.deadlines = &calendar;
    bare.folders = &watcher;
    manager->useDocumentServices(bare);
    const fs::path programs = home.path() / "programs";
    const fs::path release = home.path() / "release", opened = home.path() / "opened";
    // The script looks for the release file up to 200 times with 0.05 seconds between, about ten
    // seconds. If it finds the file it writes the path it was given, else "gave up". sleep is
    // called by its full path because PATH holds only the test's directory while the script runs;
    // the other commands are part of the shell.
    writeFile(programs / "xdg-open", "#!/bin/sh\ni=0\nwhile [ ! -e '" + release.string() +
                                         "' ] && [ $i -lt 200 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                                         "if [ -e '" +
                                         release.string() + "' ]; then echo \"$1\"; else echo gave up; fi > '" +
                                         opened.string() + "'\n");
    // A file is written without the right to execute; without this the opener would not start at
    // all.
    fs::permissions(programs / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", programs.c_str(), 1);
    manager->openDocument(row(own));
    // This line is reached only when openDocument has returned. If the call waited for the
    // program, the release file would not exist until the script had given up, and "gave up" would
    // stand in the result.
    writeFile(release, "");
    // The script writes its answer only after it has seen the release file, so the wait has to
    // come before the read. PATH is put back after it as well, so that the opener is sure to have
    // been looked up in the test's directory.
    settle();
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(readFile(opened), (home.path() / "own.pdf").string() + "\n");
}

TEST_F(DocumentOps, RenamingALinkedFileMovesItOnDiskFirst) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path folder = home.path() / "Bound";
    writeFile(folder / "a.pdf", "a");
    writeFile(folder / "X.pdf", "x");
    const std::string id = document(storeA, "a.pdf");
    store.setDocumentSource(id, (folder / "a.pdf").string(), std::nullopt);
    start();

    // "X" gets the extension and meets "X.pdf" on disk. A plain rename on a POSIX system would
    // replace that file without a word, so the name must be checked first. Afterwards both files
    // still have their own content and the row its old name.
    manager->renameDocument(row(id), "X");
    settle();
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_EQ(*manager->lastError(), "There is already a file named “X.pdf” in this folder.");
    EXPECT_EQ(row(id).filename, "a.pdf");
    EXPECT_EQ(readFile(folder / "a.pdf"), "a");
    EXPECT_EQ(readFile(folder / "X.pdf"), "x");

    // The refusal is filed under the document's store.
    EXPECT_EQ(manager->lastErrorProjectId, storeA);

    manager->renameDocument(row(id), "Letter");
    settle();
    EXPECT_EQ(row(id).filename, "Letter.pdf");
    EXPECT_FALSE(manager->lastError().has_value()) << "the failed rename's line goes with a rename that works";
    EXPECT_FALSE(fs::exists(folder / "a.pdf"));
    EXPECT_EQ(readFile(folder / "Letter.pdf"), "a");
    // The row has to follow the file: with the old path in it, the document would look as if its
    // original were missing. The inode is recorded as well.
    EXPECT_EQ(row(id).sourcePath, (folder / "Letter.pdf").string());
    EXPECT_TRUE(row(id).inode.has_value());

    // Another failure's line is not the rename's to take back.
    manager->lastError.set(std::string("The note could not be saved."));
    // The rename works, and still the line about the note stays. The manager may clear only a line
    // that a failed rename put there, or it would hide a failure the user has not dealt with.
    manager->renameDocument(row(id), "Letter 2");
    settle();
    EXPECT_EQ(manager->lastError(), std::string("The note could not be saved."));
    manager->lastError.set(std::nullopt);

    // A linked file that vanished is renamed in the store only.
    fs::remove(folder / "Letter 2.pdf");
    // There is no file to move, and that is not a failure: the row gets its new name and no file
    // is created under it.
    manager->renameDocument(row(id), "Gone");
    settle();
    EXPECT_EQ(row(id).filename, "Gone.pdf");
    EXPECT_FALSE(fs::exists(folder / "Gone.pdf"));
}

TEST_F(DocumentOps, DeletingADocumentMarksReportsAndRemovesEverything) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.setProjectSyncEnabled(storeA, true);
    const std::string id = document(storeA, "a.pdf");
    const Date now = std::chrono::system_clock::now();
    // Two versions, so that the marks and reports can be counted per version and their order
    // checked. Only V1 gets a file on disk below.
    store.addVersion({"V1", id, now - std::chrono::hours(2), 1, std::nullopt, "x", "pdf", std::nullopt, false});
    store.addVersion({"V2", id, now - std::chrono::hours(1), 1, std::nullopt, "", "pdf", std::nullopt, true});
    KBDeadline deadline;
    deadline.docId = id;
    deadline.date = now;
    // The deadline is written straight to the store with an identifier, as if the calendar had
    // accepted it earlier. This is the identifier the calendar must be asked to remove.
    deadline.ekIdentifier = "event-1";
    store.setDeadline(deadline);
    const fs::path original = files.storedFileURL(id, "a.pdf");
    writeFile(original, "x");
    // Versions lie in the same shard directory as the document's stored file, under a name made of
    // the document's id, the version's id and the extension.
    const fs::path kept = files.shardDirectory(id) / StoredFiles::versionFileName(id, "V1", "pdf");
    writeFile(kept, "v");
    start();
    // Taken before the deletion, as the rows are gone afterwards. The reports are expected in the
    // order in which the store lists the versions, whatever that is.
    const std::vector<std::string> versionOrder = [&] {
        std::vector<std::string> ids;
        for (const auto& v : store.versions(id)) ids.push_back(v.id);
        return ids;
    }();

    // A refused row deletion keeps the files, but the marks are already written.
    execSQL("CREATE TRIGGER refuse BEFORE DELETE ON kb_documents BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    manager->loescheDokument(id, true);
    settle();
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_NE(manager->lastError()->find("refused"), std::string::npos) << *manager->lastError();
    EXPECT_TRUE(fs::exists(original));
    EXPECT_TRUE(fs::exists(kept));
    // One mark for the document and one for each of the two versions, keyed by store and id, the
    // versions' with "v_" before it. They are written before the row goes, while the reports in
    // pending() are made only once it is gone.
    EXPECT_EQ(sync.recentLocalDeletions.size(), 3u);
    EXPECT_TRUE(sync.recentLocalDeletions.count(storeA + "|" + id));
    EXPECT_TRUE(sync.recentLocalDeletions.count(storeA + "|v_V1"));
    EXPECT_TRUE(sync.recentLocalDeletions.count(storeA + "|v_V2"));
    EXPECT_TRUE(sync.pending().empty());
    EXPECT_TRUE(calendar.removed.empty()) << "a document kept keeps its deadline's calendar entry";

    // The same call again, now with nothing in its way: the marks left by the first attempt must
    // not keep the second from finishing.
    execSQL("DROP TRIGGER refuse;");
    calendar.removed.clear();
    manager->loescheDokument(id, true);
    settle();
    EXPECT_TRUE(store.listDocuments(std::nullopt, std::nullopt).empty());
    EXPECT_TRUE(manager->documents().empty());
    EXPECT_FALSE(fs::exists(original));
    EXPECT_FALSE(fs::exists(kept));
    // Exactly one removal, with the identifier stored above.
    ASSERT_EQ(calendar.removed.size(), 1u);
    EXPECT_EQ(calendar.removed[0].ekIdentifier, "event-1");
    // The document is reported first, then its versions; the last member says that the thing was
    // deleted.
    std::vector<CloudSyncService::PendingChange> expected = {{Kind::document, storeA, id, true}};
    for (const auto& v : versionOrder) expected.push_back({Kind::version, storeA, "v_" + v, true});
    EXPECT_EQ(sync.pending(), expected);
}

TEST_F(DocumentOps, DeletingAnUnknownIdTellsNoOne) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.setProjectSyncEnabled(storeA, true);
    start();
    // A mark for an id that no row has would tell the sync of a deletion that never took place, so
    // neither marks nor reports may appear, and no error either.
    manager->loescheDokument("unknown", true);
    settle();
    EXPECT_FALSE(manager->lastError().has_value());
    EXPECT_TRUE(sync.recentLocalDeletions.empty());
    EXPECT_TRUE(sync.pending().empty());
}

TEST_F(DocumentOps, OnlyOriginalsInsideTheBoundFolderGoToTheTrash) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path folder = home.path() / "Box";
    watcher.bound[storeA] = folder;
    writeFile(folder / "in.pdf", "in");
    writeFile(home.path() / "Box2" / "sibling.pdf", "s");
    writeFile(home.path() / "outside.pdf", "o");
    fs::create_symlink(home.path() / "outside.pdf", folder / "link.pdf");
    // Four ways to be inside or not. "Box2" shares its first letters with "Box" and is still
    // another folder. The link lies in the folder, but what it points to does not. "gone.pdf"
    // would be inside and is no longer on disk.
    const struct {
        fs::path source;
        bool trashed;
    } cases[] = {
        {folder / "in.pdf", true},
        {home.path() / "Box2" / "sibling.pdf", false},
        {folder / "link.pdf", false},
        {folder / "gone.pdf", false},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        ids.push_back(document(storeA, c.source.filename().string()));
        store.setDocumentSource(ids.back(), c.source.string(), std::nullopt);
    }
    start();
    for (const auto& id : ids) manager->loescheDokument(id, true);
    settle();
    // One path alone reached the trash hook, while all four rows are gone: where the original lies
    // decides about the file, not about the record.
    EXPECT_EQ(trashed, (std::vector<fs::path>{folder / "in.pdf"}));
    EXPECT_TRUE(fs::exists(home.path() / "Box2" / "sibling.pdf"));
    EXPECT_TRUE(fs::exists(home.path() / "outside.pdf"));
    EXPECT_TRUE(store.listDocuments(std::nullopt, std::nullopt).empty());
}

// A rename in a bound store whose database write is refused (a full disk) after the file moved:
// the file gets its old name back, so folder and record agree, and the line names the document.
TEST_F(DocumentOps, ARenameTheStoreRefusesPutsTheFileBack) {
    struct Case {
        const char* file;
        // Put into the trigger's WHEN clause, it picks the UPDATE that fails.
        const char* refused;  // the trigger's condition on kb_documents' UPDATE
    };
    // One case refuses the write of the path, the other the write of the name, so the file has to
    // find its way back at either point. IS NOT compares NULL like a value, whereas <> would give
    // NULL and the trigger would not fire.
    const Case cases[] = {{"back.pdf", "NEW.source_path IS NOT OLD.source_path"},
                          {"side.pdf", "NEW.filename IS NOT OLD.filename"}};
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path folder = home.path() / "Box";
    watcher.bound[storeA] = folder;
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        writeFile(folder / c.file, "b");
        ids.push_back(document(storeA, c.file));
        store.setDocumentSource(ids.back(), (folder / c.file).string(), std::nullopt);
    }
    start();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.refused);
        const std::string& id = ids[i];
        const std::string renamed = std::string("new ") + c.file;
        // The trigger is set up after the file and the row exist and before the rename, so the
        // move on disk succeeds and the database write after it fails.
        execSQL(std::string("CREATE TRIGGER full BEFORE UPDATE ON kb_documents WHEN ") + c.refused +
                " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        const auto failure = blocking([&] { return manager->renameDocumentNow(*store.document(id), renamed); });
        settle();
        EXPECT_TRUE(failure.has_value());
        // The text after the colon comes from the database, so only the start is compared. It
        // names the document by its old name, which is the one it still has.
        EXPECT_THAT(manager->lastError().value_or(""),
                    ::testing::StartsWith(std::string("“") + c.file + "” was not renamed: "));
        EXPECT_TRUE(fs::exists(folder / c.file));
        EXPECT_FALSE(fs::exists(folder / renamed));
        EXPECT_EQ(store.document(id)->filename, c.file);
        EXPECT_EQ(store.document(id)->sourcePath, (folder / c.file).string());
        execSQL("DROP TRIGGER full");
        // With the trigger gone the same rename works, which shows that the failed attempt left
        // neither a file nor a half-changed row in the way.
        EXPECT_EQ(blocking([&] { return manager->renameDocumentNow(*store.document(id), renamed); }), std::nullopt);
        EXPECT_TRUE(fs::exists(folder / renamed));
    }
}

TEST_F(DocumentOps, KeepingTheSourceFileRemovesTheRecordOnly) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path folder = home.path() / "Box";
    watcher.bound[storeA] = folder;
    writeFile(folder / "back.pdf", "b");
    const std::string id = document(storeA, "back.pdf");
    store.setDocumentSource(id, (folder / "back.pdf").string(), std::nullopt);
    start();
    // The third argument is what keeps the file. The folder is bound and the file lies in it, so
    // without that argument this original would have gone to the trash.
    manager->loescheDokument(id, true, true);
    settle();
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(fs::exists(folder / "back.pdf"));
    EXPECT_FALSE(store.documentInfo(id).has_value());
    EXPECT_TRUE(manager->documents().empty());
}

TEST_F(DocumentOps, MissingDocumentsSortNumericallyAndStably) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    // The names are added with fixed distances in age, as equal names are ordered by it: "f 10" is
    // the oldest, the two "f 2" follow, an hour apart.
    const Date t = std::chrono::system_clock::now();
    const std::string ten = documentAt("f 10.pdf", t - std::chrono::hours(4));
    const std::string olderTwo = documentAt("f 2.pdf", t - std::chrono::hours(3));
    const std::string newerTwo = documentAt("f 2.pdf", t - std::chrono::hours(2));
    const std::string present = documentAt("f 1.pdf", t - std::chrono::hours(1));
    // "f 1.pdf" is left out, so it must not turn up in the result although it would sort first.
    for (const auto& id : {ten, olderTwo, newerTwo}) store.setDocumentMissing(id, t);
    start();
    std::vector<std::string> order;
    for (const auto& d : blocking([&] { return manager->missingDocuments(storeA); })) order.push_back(d.id);
    // Compared as text, "f 10" would come before "f 2"; compared as numbers, 2 comes before 10. Of
    // the two documents with one name the newer is listed first.
    EXPECT_EQ(order, (std::vector<std::string>{newerTwo, olderTwo, ten}));
    EXPECT_TRUE(blocking([&] { return manager->missingDocuments(storeB); }).empty());
}

TEST_F(DocumentOps, SimilarDocumentsKeepOnlyPublishedOnes) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    const std::string a = document(storeA, "a.pdf");
    const std::string near = document(storeA, "near.pdf");
    const std::string other = document(storeB, "other.pdf");
    start();
    // The document that is asked about is not a hit of its own, so one result is left in its
    // store.
    const KBDocument source = row(a);
    auto own = blocking([&] { return manager->similarDocuments(source, 5, false); });
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].document.id, near);
    // start() selected storeA, so the other store's document is not in the manager's list.
    // Searching across stores may find it in the database, but a hit that the window has no
    // document for is dropped.
    auto across = blocking([&] { return manager->similarDocuments(source, 5, true); });
    for (const auto& hit : across) EXPECT_NE(hit.document.id, other) << "not among the published documents";
    EXPECT_EQ(across.size(), 1u);
}

TEST_F(DocumentOps, DeadlinesWriteTheCalendarFirst) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string id = document(storeA, "Invoice.pdf");
    start();
    const Date due = std::chrono::system_clock::now() + std::chrono::hours(48);

    // A first deadline has no identifier yet. The title is the filename without its extension, and
    // the identifier that save() returns, "event-1" as this is the first save, is what the store
    // must hold. If the store were written before the calendar, it could not know it.
    manager->setDeadline(row(id), KBDeadline::Kind::event, due, 2);
    settle();
    ASSERT_EQ(calendar.saved.size(), 1u);
    EXPECT_EQ(calendar.saved[0].title, "Invoice");
    EXPECT_EQ(calendar.saved[0].projectName, "Alpha");
    EXPECT_FALSE(calendar.saved[0].deadline.ekIdentifier.has_value());
    EXPECT_EQ(store.deadline(id)->ekIdentifier, "event-1");
    EXPECT_EQ(manager->deadlinesByDoc().count(id), 1u);
    // The log is written in the background, so its entries are complete only after a flush.
    log.flush();
    bool confirmed = false;
    for (const auto& entry : log.entries())
        confirmed = confirmed || entry.message == "Deadline for \"Invoice.pdf\" saved to Calendar/Reminders.";
    EXPECT_TRUE(confirmed);

    // The same kind again updates the same entry.
    manager->setDeadline(row(id), KBDeadline::Kind::event, due, 3);
    settle();
    ASSERT_EQ(calendar.saved.size(), 2u);
    // The stored identifier has to be handed over again; without it the calendar would make a
    // second entry and the first would stay for good.
    EXPECT_EQ(calendar.saved[1].deadline.ekIdentifier, "event-1");

    // Event → reminder: the event goes first, the reminder is saved under the entry's
    // identifier, and the id the calendar gives back is stored.
    manager->setDeadline(row(id), KBDeadline::Kind::reminder, due, 1);
    settle();
    // An event can't simply become a reminder, so there is one removal and one more save. The
    // calendar here gives back the identifier it receives, which is why the store still says
    // "event-1" with the other kind.
    ASSERT_EQ(calendar.removed.size(), 1u);
    EXPECT_EQ(calendar.removed[0].ekIdentifier, "event-1");
    ASSERT_EQ(calendar.saved.size(), 3u);
    EXPECT_EQ(calendar.saved[2].deadline.ekIdentifier, "event-1");
    EXPECT_EQ(store.deadline(id)->kind, KBDeadline::Kind::reminder);
    EXPECT_EQ(store.deadline(id)->ekIdentifier, "event-1");

    // A rename retitles the calendar entry, under its identifier.
    EXPECT_EQ(blocking([&] { return manager->renameDocumentNow(row(id), "Contract"); }), std::nullopt);
    settle();
    // The fourth save comes from the rename alone. It carries the kind reminder from the step
    // before, so the entry that is retitled is the one that exists now.
    ASSERT_EQ(calendar.saved.size(), 4u);
    EXPECT_EQ(calendar.saved[3].title, "Contract");
    EXPECT_EQ(calendar.saved[3].deadline.ekIdentifier, "event-1");
    EXPECT_EQ(calendar.saved[3].deadline.kind, KBDeadline::Kind::reminder);

    // A refused save changes nothing in the database.
    calendar.refuses = true;
    // save() throws before the store is touched, so the lead stays at the 1 of the last deadline
    // accepted and not the 5 asked for here.
    manager->setDeadline(row(id), KBDeadline::Kind::reminder, due + std::chrono::hours(24), 5);
    settle();
    EXPECT_EQ(manager->lastError(), DeadlineError::description(DeadlineError::Case::accessDenied));
    EXPECT_EQ(store.deadline(id)->leadDays, 1);

    manager->removeDeadline(row(id));
    settle();
    EXPECT_FALSE(store.deadline(id).has_value());
    // One removal from the change of kind and one from this call. The calendar still refuses saves
    // at this point, which a removal does not depend on.
    EXPECT_EQ(calendar.removed.size(), 2u);
    EXPECT_EQ(manager->deadlinesByDoc().count(id), 0u);
}

// Adds what the folder tests share: folders made directly in storeA and a fresh look at their
// rows. A folder object keeps the values from when it was created, so after a change the row has
// to be read again with stored().
struct FolderOps : DocumentOps {
    Date t = std::chrono::system_clock::now();
    // The default id is made anew for each call. A test that needs a known id, for instance to
    // write SQL about it, passes its own. No directory is created on disk: in a bound store the
    // test has to do that itself.
    KBFolder folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt,
                    const std::string& id = KnowledgeBaseStore::makeUUID()) {
        return store.createFolder(storeA, parent, kelvane::testing::folderName(name), id, t, std::nullopt, std::nullopt,
                                  {}, std::nullopt);
    }
    // Empty when the folder is not, or no longer, in storeA. Dereferencing it straight away, as
    // several checks do, counts on the folder being there.
    std::optional<KBFolder> stored(const std::string& id) {
        for (const auto& f : store.listFolders(storeA))
            if (f.id == id) return f;
        return std::nullopt;
    }
};

TEST_F(FolderOps, RenamingChecksTheNameAndTheDiskFirst) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path root = home.path() / "Bound";
    watcher.bound[storeA] = root;
    const KBFolder f = folder("Notes");
    fs::create_directories(root / "Notes");
    writeFile(root / "Notes" / "n.txt", "n");
    fs::create_directories(root / "Taken");  // empty: a plain rename would replace it
    start();

    // A blank name, a path and a name for the parent directory are all turned down before the disk
    // is touched. The check of the text after the loop therefore belongs to the last one, "..".
    for (const char* name : {"  \t ", "a/b", ".."}) {
        manager->updateFolder(f, name, std::nullopt, std::nullopt);
        settle();
        EXPECT_EQ(stored(f.id)->name, "Notes") << name;
    }
    // The window's line says it in its own words, not the request's member.
    EXPECT_EQ(manager->lastError(), "The name must not be \".\" or \"..\".");

    // The directory "Taken" has no row in the store, so only a look at the disk can find the
    // clash. Row, file and the empty directory must all be as before.
    manager->updateFolder(f, "Taken", std::nullopt, std::nullopt);
    settle();
    // rfind with position 0 asks whether the text begins with these words; what follows is the
    // reason and is left open.
    EXPECT_EQ(manager->lastError().value_or("").rfind("The folder could not be renamed: ", 0), 0u)
        << manager->lastError().value_or("");
    EXPECT_EQ(stored(f.id)->name, "Notes");
    EXPECT_EQ(readFile(root / "Notes" / "n.txt"), "n");
    EXPECT_TRUE(fs::is_empty(root / "Taken"));

    // A folder's name, icon and colour are changed in one call. In a bound store the directory
    // follows the name, so "Notes" must be gone from the disk.
    manager->updateFolder(f, " Letters\n", "folder", "#FF0000");
    settle();
    EXPECT_EQ(stored(f.id)->name, "Letters") << "white space at the ends, line breaks too, goes";
    EXPECT_EQ(stored(f.id)->colorHex, "#FF0000");
    EXPECT_TRUE(fs::is_directory(root / "Letters"));
    EXPECT_FALSE(fs::exists(root / "Notes"));
}

TEST_F(FolderOps, AnEditMadeTwiceInARowKeepsTheSecond) {
    // Two edits of one thing made back to back, as a quick user or client makes them: what
    // the store holds at the end is what the second said, never the first.
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string doc = document(storeA, "Letter.pdf");
    const KBFolder left = folder("Left");
    const KBFolder right = folder("Right");
    const KBFolder moving = folder("Moving");
    const KBFolder renamed = folder("Renamed");
    const KBSmartSearch search{KnowledgeBaseStore::makeUUID(), storeA, "Saved", "invoice", t, std::nullopt};
    kelvane::testing::upsertSmartSearch(store, search);
    start();
    // Taken once and used for each round, so that the deadlines set in the loop do not differ in
    // their date.
    const Date due = std::chrono::system_clock::now() + std::chrono::hours(48);
    auto project = [&] { return store.project(storeA).value_or(KBProject{}); };
    auto smart = [&] {
        for (const auto& s : store.listSmartSearches(storeA))
            if (s.id == search.id) return s;
        return KBSmartSearch{};
    };
    // Each row makes an edit in two forms, chosen by the flag, and tells whether the store holds
    // the form for that flag. The edits read their row at the time of the call, so the second may
    // start from a row that the first has not changed yet, just as with a quick user.
    const struct {
        const char* name;
        std::function<void(bool)> edit;
        std::function<bool(bool)> holds;  // the store holds what edit(value) made
    } cases[] = {
        {"a document renamed", [&](bool on) { manager->renameDocument(row(doc), on ? "One" : "Two"); },
         [&](bool on) { return row(doc).filename == (on ? "One.pdf" : "Two.pdf"); }},
        {"a document moved", [&](bool on) { manager->moveDocument(doc, on ? left.id : right.id); },
         [&](bool on) { return row(doc).folderId == (on ? left.id : right.id); }},
        {"a folder renamed", [&](bool on) { manager->updateFolder(*stored(renamed.id), on ? "Red" : "Blue", {}, {}); },
         [&](bool on) { return stored(renamed.id)->name == (on ? "Red" : "Blue"); }},
        {"a folder moved", [&](bool on) { manager->moveFolder(moving.id, on ? left.id : right.id); },
         [&](bool on) { return stored(moving.id)->parentId == (on ? left.id : right.id); }},
        {"a deadline set or removed",
         [&](bool on) {
             if (on)
                 manager->setDeadline(row(doc), KBDeadline::Kind::event, due, 1);
             else
                 manager->removeDeadline(row(doc));
         },
         [&](bool on) { return store.deadline(doc).has_value() == on; }},
        {"a store renamed", [&](bool on) { manager->renameProject(storeA, on ? "Alpha" : "Omega"); },
         [&](bool on) { return project().name == (on ? "Alpha" : "Omega"); }},
        {"a smart folder renamed",
         [&](bool on) {
             KBSmartSearch changed = smart();
             changed.name = on ? "Bills" : "Mail";
             manager->updateSmartSearch(changed);
         },
         [&](bool on) { return smart().name == (on ? "Bills" : "Mail"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Round 0 makes edit(false) and then edit(true), and the store must say "One.pdf"; round 1
        // turns it round and must end with "Two.pdf". So neither form can pass merely because it
        // was there before. Edits overtaking each other show up only now and then, hence the
        // hundred rounds, and there is no settle() between the two calls, since waiting there
        // would hide it.
        for (int round = 0; round < 100; ++round) {
            const bool last = round % 2 == 0;
            c.edit(!last);
            c.edit(last);
            settle();
            ASSERT_TRUE(c.holds(last)) << "round " << round << ": the first edit landed last";
        }
    }
    // None of the pairs may leave an error, not even removing a deadline that was not set.
    EXPECT_EQ(manager->lastError(), std::nullopt);
}

TEST_F(FolderOps, ACopyOrAStoreDeletionLandsAfterTheEditsMadeBeforeIt) {
    // A copy or a deletion made right after an edit, as a quick user makes them, finds the
    // edit done: a copy of a document renamed afterwards keeps the name it had.
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string doc = document(storeA, "Letter.pdf");
    const KBFolder copies = folder("Copies");
    start();
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        // The name changes with each round, from "Letter.pdf" to "Letter 0.pdf", "Letter 1.pdf"
        // and so on, so a copy made in an earlier round can't be mistaken for the one expected
        // now.
        const std::string before = row(doc).filename;
        // The copy goes to another folder, where it keeps its name. Were it made beside the
        // original, it would get "copy" added and could not be compared with the name before.
        manager->duplicateDocuments({{doc, copies.id}});
        manager->renameDocument(row(doc), "Letter " + std::to_string(round));
        settle();
        std::vector<std::string> copied;
        for (const auto& d : store.listDocuments(storeA, std::nullopt))
            if (d.folderId == copies.id) copied.push_back(d.filename);
        ASSERT_EQ(copied.size(), static_cast<std::size_t>(round + 1));
        ASSERT_TRUE(std::find(copied.begin(), copied.end(), before) != copied.end())
            << "the copy took the name given after it";
    }
    // A note set on a store's document just before the store is deleted.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const std::string id = KnowledgeBaseStore::makeUUID();
        // A new store for each round, as the last one has been deleted.
        store.createProject(id, kelvane::testing::storeName("Gone " + std::to_string(round)));
        const std::string entry = document(id, "Note.txt");
        // The note and the deletion are asked for without a wait between them. If the note were
        // carried out last, its document would be gone, and the failure would show in lastError.
        manager->setNote(row(entry), "Call back on Monday.");
        manager->deleteProject(id);
        settle();
        ASSERT_FALSE(store.project(id).has_value());
        ASSERT_EQ(manager->lastError(), std::nullopt) << "the note landed after the store was deleted";
    }
}

TEST_F(FolderOps, MovingAFolderNeverMakesACycle) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const KBFolder top = folder("Top");
    const KBFolder child = folder("Child", top.id);
    const KBFolder grandchild = folder("Grandchild", child.id);
    const KBFolder x = folder("X", std::nullopt, "X");
    folder("Y", "X", "Y");
    // Written by SQL, since a move through the manager would be refused. After it X has the parent
    // Y and Y the parent X, and neither leads up to the top level.
    execSQL("UPDATE kb_folders SET parent_id = 'Y' WHERE id = 'X'");  // a stored cycle X ↔ Y
    start();

    // From the grandchild the way up goes to the child and then to top itself. Putting top below
    // it would cut all three off from the top level, where no list would show them.
    manager->moveFolder(top.id, grandchild.id);
    settle();
    EXPECT_FALSE(stored(top.id)->parentId.has_value()) << "not into its own descendant";
    // Walking up from X gives Y, X, Y and so on without end. The walk has to notice the
    // repetition, or this move would never return; refusing is the answer, although top is not
    // part of the cycle.
    manager->moveFolder(top.id, "X");
    settle();
    EXPECT_FALSE(stored(top.id)->parentId.has_value()) << "a stored cycle refuses the move";

    manager->moveFolder(grandchild.id, std::nullopt);
    settle();
    EXPECT_FALSE(stored(grandchild.id)->parentId.has_value());
    // An allowed move after the refused ones: the check must not turn down a folder merely because
    // the target was once its ancestor.
    manager->moveFolder(grandchild.id, top.id);
    settle();
    EXPECT_EQ(stored(grandchild.id)->parentId, top.id);
    (void)x;
}

TEST_F(FolderOps, DuplicatingAStoredCycleCopiesEachFolderOnce) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    folder("X", std::nullopt, "X");
    folder("Y", "X", "Y");
    execSQL("UPDATE kb_folders SET parent_id = 'Y' WHERE id = 'X'");  // a stored cycle X ↔ Y
    start();
    const std::size_t before = store.listFolders(storeA).size();
    manager->duplicateFolder("X", std::nullopt);
    settle();
    // Two folders in the cycle, two more afterwards. A copy that simply followed the children
    // would go from X to Y and back to X and never come to an end.
    EXPECT_EQ(store.listFolders(storeA).size(), before + 2);
}

TEST_F(FolderOps, MovingADocumentOfABoundStoreMovesItsFileOrRefusesANameTakenThere) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path root = home.path() / "Bound";
    watcher.bound[storeA] = root;
    const KBFolder sub = folder("Sub");
    // The two files have the same name and different content, so that reading them afterwards
    // tells which one lies where.
    writeFile(root / "a.pdf", "mine");
    writeFile(root / "Sub" / "a.pdf", "other");
    const std::string id = document(storeA, "a.pdf");
    store.setDocumentSource(id, (root / "a.pdf").string(), std::nullopt);
    start();

    // Taken on disk there by a file the store has not found yet: the row would name a file
    // the document did not get, so nothing moves.
    manager->moveDocument(id, sub.id);
    settle();
    EXPECT_EQ(manager->lastError().value_or(""),
              "There is already a file named \xE2\x80\x9C"
              "a.pdf\xE2\x80\x9D in this folder.");
    EXPECT_EQ(readFile(root / "a.pdf"), "mine");
    EXPECT_EQ(readFile(root / "Sub" / "a.pdf"), "other");
    // A move does not take a numbered name to get round the clash, as a copy would; the document
    // would otherwise change its name without being asked.
    EXPECT_FALSE(fs::exists(root / "Sub" / "a 2.pdf"));
    EXPECT_EQ(row(id).sourcePath, (root / "a.pdf").string());
    EXPECT_EQ(row(id).folderId, std::nullopt);

    fs::remove(root / "Sub" / "a.pdf");
    // The same move once the name is free. File, path and folder in the row have to change
    // together, as the row of a bound store says where the file is.
    manager->moveDocument(id, sub.id);
    settle();
    EXPECT_EQ(readFile(root / "Sub" / "a.pdf"), "mine");
    EXPECT_EQ(row(id).sourcePath, (root / "Sub" / "a.pdf").string());
    EXPECT_EQ(row(id).folderId, sub.id);

    // A file gone from disk: the move fails and the document stays.
    fs::remove(root / "Sub" / "a.pdf");
    manager->moveDocument(id, std::nullopt);
    settle();
    // Only the start is compared, as the reason after it comes from the system. Row and disk would
    // disagree if the folder were changed although no file was moved.
    EXPECT_EQ(manager->lastError().value_or("").rfind("The file could not be moved: ", 0), 0u);
    EXPECT_EQ(row(id).folderId, sub.id);
}

// In a bound store a folder is a directory: a copied folder's documents lie in the copy's own
// directory, below it as the rows are, not beside their originals in the folder copied.
TEST_F(FolderOps, DuplicatingAFolderOfABoundStoreCopiesItsDirectory) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path root = home.path() / "Bound";
    watcher.bound[storeA] = root;
    const KBFolder letters = folder("Letters");
    const KBFolder year = folder("2024", letters.id);
    // For each document its name, its folder and its place on disk, one directly in the copied
    // folder and one a level below it.
    const std::vector<std::tuple<std::string, std::string, fs::path>> files{
        {"lease.md", letters.id, root / "Letters" / "lease.md"},
        {"notice.txt", year.id, root / "Letters" / "2024" / "notice.txt"}};
    for (const auto& [name, in, path] : files) {
        writeFile(path, "text of " + name);
        const std::string id = document(storeA, name);
        store.moveDocumentToFolder(id, in, storeA);
        store.setDocumentSource(id, path.string(), std::nullopt);
    }
    // Taken on disk by a directory the store has not found yet: the copy takes the next name.
    fs::create_directories(root / "Letters copy");
    start();

    manager->duplicateFolder(letters.id, std::nullopt);
    settle();
    EXPECT_EQ(readFile(root / "Letters copy 2" / "lease.md"), "text of lease.md");
    EXPECT_EQ(readFile(root / "Letters copy 2" / "2024" / "notice.txt"), "text of notice.txt");
    // The directory copied must hold just what it held before. A copy that lands beside its
    // original would show up here as a further entry.
    std::set<std::string> originals;
    for (const auto& entry : fs::recursive_directory_iterator(root / "Letters"))
        originals.insert(entry.path().lexically_relative(root).string());
    EXPECT_EQ(originals, (std::set<std::string>{"Letters/lease.md", "Letters/2024", "Letters/2024/notice.txt"}));
    const auto all = store.listFolders(storeA);
    // Row and directory must have the same name, so the copy is looked up under the one the disk
    // forced on it, "Letters copy 2".
    const auto copy =
        std::find_if(all.begin(), all.end(), [](const KBFolder& f) { return f.name == "Letters copy 2"; });
    ASSERT_NE(copy, all.end());
    int copies = 0;
    for (const auto& document : store.listDocuments(storeA, std::nullopt)) {
        // Passes over the originals; what is left are the copies. The document directly in the
        // copy belongs into its directory, the other one into "2024" below it.
        if (!document.folderId || document.folderId == letters.id || document.folderId == year.id) continue;
        ++copies;
        ASSERT_TRUE(document.sourcePath) << document.filename;
        const fs::path expected = document.folderId == copy->id ? root / "Letters copy 2" / document.filename
                                                                : root / "Letters copy 2" / "2024" / document.filename;
        EXPECT_EQ(fs::path(*document.sourcePath), expected);
    }
    // Without this count the loop above would pass as well if no document had been copied.
    EXPECT_EQ(copies, 2);
}

TEST_F(FolderOps, DeletingAFolderDeletesItsDocumentsFirst) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.setProjectSyncEnabled(storeA, true);
    const KBFolder f = folder("F");
    const KBFolder g = folder("G", f.id);
    std::vector<std::string> ids;
    for (const auto& [name, in] :
         std::vector<std::pair<std::string, std::string>>{{"a.pdf", f.id}, {"b.pdf", f.id}, {"c.pdf", g.id}}) {
        // Each document gets a stored file too, so that the check after the deletion covers files
        // and not just rows.
        ids.push_back(document(storeA, name));
        store.moveDocumentToFolder(ids.back(), in, storeA);
        writeFile(files.storedFileURL(ids.back(), name), "x");
    }
    const std::string outside = document(storeA, "outside.pdf");
    start();

    // The folder G below F goes along, and with it "c.pdf", which is not in F itself. The document
    // at the top level has to stay.
    manager->deleteFolderRecursive(f);
    settle();
    EXPECT_TRUE(store.listFolders(storeA).empty());
    ASSERT_EQ(store.listDocuments(storeA, std::nullopt).size(), 1u);
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt)[0].id, outside);
    for (const auto& id : ids) EXPECT_FALSE(files.storedFile(id, false).has_value());
    EXPECT_TRUE(sync.recentLocalDeletions.count(storeA + "|" + f.id));
    EXPECT_TRUE(sync.recentLocalDeletions.count(storeA + "|" + g.id));
    // Every document deletion is queued before the first folder's.
    std::vector<Kind> kinds;
    // Picks out the deletions, as other changes may be waiting as well. Three documents come
    // before two folders.
    for (const auto& p : sync.pending())
        if (p.deleted) kinds.push_back(p.kind);
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::document, Kind::document, Kind::document, Kind::folder, Kind::folder}));
    log.flush();
    bool logged = false;
    // The number counts the whole tree: two documents in F and one in G.
    for (const auto& entry : log.entries())
        logged = logged || entry.message == "Document store: folder \"F\" deleted with 3 documents.";
    EXPECT_TRUE(logged);
}

TEST_F(FolderOps, ExportingBuildsTheTreeAndSkipsEscapingPaths) {
    const fs::path source = home.path() / "src.pdf";
    writeFile(source, "pdf");
    using Entry = KnowledgeBaseManager::ExportEntry;
    // An entry is a path, a source file and a text. With a source the file is copied and the text
    // left aside; with a text alone the name gets ".txt", so "summary.pdf" becomes "summary.txt".
    // The missing source must not harm the copy already made at the same path. "a/../../y.pdf"
    // climbs out once it is worked out, and a path with a "." in it is passed over as well.
    const std::vector<Entry> entries = {
        {"Notes/summary.pdf", std::nullopt, "the summary"},
        {"readme", std::nullopt, "read me"},
        {"Sub/Deeper/copy.pdf", source, "unused"},
        {"Sub/Deeper/copy.pdf", home.path() / "missing.pdf", std::nullopt},
        {"../x", std::nullopt, "escape"},
        {"a/../../y.pdf", source, std::nullopt},
        {"/abs.pdf", source, std::nullopt},
        {"./dot.pdf", source, std::nullopt},
    };
    const auto root = KnowledgeBaseManager::exportFolderTree("Notes", entries);
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->filename(), "Notes");
    // The folder lies in one of its own whose name holds the process id, so that programs running
    // side by side don't write into each other's export.
    EXPECT_EQ(root->parent_path().filename().string().rfind("export-" + std::to_string(::getpid()) + "-", 0), 0u);
    EXPECT_EQ(root->parent_path().parent_path(), platform::Paths::privateTemporaryFolder());
    EXPECT_EQ(readFile(*root / "Notes" / "summary.txt"), "the summary");
    EXPECT_EQ(readFile(*root / "readme.txt"), "read me");
    EXPECT_EQ(readFile(*root / "Sub" / "Deeper" / "copy.pdf"), "pdf");
    EXPECT_FALSE(fs::exists(*root / "Sub" / "Deeper" / "copy.txt"));
    std::vector<std::string> outside;
    // Looks at the level above the exported folder, where "../x" and "a/../../y.pdf" would have
    // landed.
    for (const auto& entry : fs::directory_iterator(root->parent_path())) outside.push_back(entry.path().filename());
    EXPECT_EQ(outside, (std::vector<std::string>{"Notes"})) << "nothing beside the exported folder";
    EXPECT_FALSE(fs::exists(*root / "dot.pdf"));

    // A second export of the same name gets a parent of its own, so the first is not overwritten
    // while another program may still read from it. With no entries there is still a folder, an
    // empty one.
    const auto again = KnowledgeBaseManager::exportFolderTree("Notes", {});
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->parent_path(), root->parent_path());
    EXPECT_TRUE(fs::is_empty(*again));
    fs::remove_all(root->parent_path());
    fs::remove_all(again->parent_path());
}

TEST_F(FolderOps, RemovingAFolderAfterDragOutDeletesAndLogs) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const KBFolder f = folder("Out");
    store.moveDocumentToFolder(document(storeA, "a.pdf"), f.id, storeA);
    start();
    // An id that no folder has leaves the store as it was.
    manager->removeFolderAfterDragOut("unknown");
    settle();
    EXPECT_EQ(store.listFolders(storeA).size(), 1u);

    manager->removeFolderAfterDragOut(f.id);
    settle();
    EXPECT_TRUE(store.listFolders(storeA).empty());
    EXPECT_TRUE(store.listDocuments(storeA, std::nullopt).empty());
    log.flush();
    std::vector<std::string> lines;
    for (const auto& entry : log.entries()) lines.push_back(entry.message);
    ASSERT_GE(lines.size(), 2u);
    // The deletion is logged first and the move after it. The wording follows the number, "1
    // document" here.
    EXPECT_EQ(lines[lines.size() - 2], "Document store: folder \"Out\" deleted with 1 document.");
    EXPECT_EQ(lines.back(), "Document store: folder \"Out\" moved out to the file manager (Alt/Ctrl drag).");
}

// A file dropped onto a store with a folder is copied into that folder and read from there:
// the tags the file manager gave it come along, as they do into a store without a folder.
TEST_F(DocumentOps, AFileDroppedIntoABoundFolderKeepsItsFileManagerTags) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    // A bound store takes both: the bookmark in its row, and the folder that the watcher gives for
    // it.
    store.setProjectFolderBookmark(storeA, Data{'x'});
    const fs::path root = home.path() / "Box";
    fs::create_directories(root);
    watcher.bound[storeA] = root;
    const fs::path dropped = home.path() / "Desktop" / "mower.txt";
    writeFile(dropped, "Service the mower: sharpen the blade and change the oil before the season.");
    // User attributes are not supported by each file system, some temporary ones among them. Then
    // there is nothing to test, so the test is skipped and does not fail.
    try {
        platform::FileTags::write(dropped, {"Garden", "Summer"});
    } catch (const platform::FileTagsError&) {
        GTEST_SKIP() << "the temporary folder's file system refuses user attributes";
    }
    start();
    bool finished = false;
    // The file lies outside the bound folder, so it has to be copied in. The last argument is
    // called with the counts of the import; here it only shows that the import came to its end.
    manager->ingest({dropped}, storeA, std::nullopt, {}, {}, [&](int, int, int) { finished = true; });
    settle();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(fs::exists(root / "mower.txt"));
    std::string id;
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
        if (d.filename == "mower.txt") id = d.id;
    ASSERT_FALSE(id.empty());
    std::vector<std::string> names;
    // The tags are kept by document id. They are sorted below, as their order says nothing.
    auto tags = store.tagsByDocument(storeA);
    for (const auto& tag : tags[id]) names.push_back(tag.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Garden", "Summer"}));
    // The copy on disk must carry the tags as well as the row: the file is read from its new place
    // from now on.
    EXPECT_EQ(platform::FileTags::read(root / "mower.txt"), (std::vector<std::string>{"Garden", "Summer"}));
}

TEST_F(DocumentOps, BoundFoldersHoldTheOriginals) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    // Set on purpose, so that the first check below shows the bookmark winning over this setting.
    store.setProjectCopyDocuments(storeA, true);
    store.setProjectFolderBookmark(storeA, Data{'x'});
    const fs::path root = home.path() / "Box";
    watcher.bound[storeA] = root;
    writeFile(root / "in.pdf", "in");
    writeFile(home.path() / "Box2" / "scan.pdf", "new");
    // A second way to the same folder. A file reached through it is inside, which a comparison of
    // the paths as text would deny; the path comes back as it was given and not resolved.
    fs::create_symlink(root, home.path() / "link");
    start();

    EXPECT_FALSE(blocking([&] { return manager->shouldCopyDocuments(storeA); })) << "a bookmark: no copy";
    EXPECT_TRUE(blocking([&] { return manager->shouldCopyDocuments(storeB); }));
    // An id without a row gets the same answer as a store without a folder.
    EXPECT_TRUE(blocking([&] { return manager->shouldCopyDocuments("unknown"); }));

    EXPECT_EQ(manager->fileInsideProjectFolder(home.path() / "link" / "in.pdf", storeA),
              home.path() / "link" / "in.pdf");
    EXPECT_FALSE(manager->fileInsideProjectFolder(home.path() / "Box2" / "scan.pdf", storeA).has_value())
        << "a sibling whose name merely begins with the folder's";
    // The folder is not inside itself.
    EXPECT_FALSE(manager->fileInsideProjectFolder(root, storeA).has_value());
    EXPECT_FALSE(manager->fileInsideProjectFolder(root / "in.pdf", storeB).has_value());

    // Empty parts of the path are dropped, so "Reports//2024/" gives two directories. A colon
    // becomes a dash, a part of blanks gets the name "Seite", and 130 letters are cut to 120. A
    // separate directory for each case keeps "scan.pdf" free in all of them.
    const struct {
        std::string subfolder;
        fs::path folder;
    } cases[] = {
        {"Reports//2024/", root / "Reports" / "2024"},
        {"a:b", root / "a-b"},
        {"  /x", root / "Seite" / "x"},
        {std::string(130, 'z'), root / std::string(120, 'z')},
        // A leading dot would hide the folder from the folder's walk.
        {".cache/x", root / "cache" / "x"},
    };
    for (const auto& c : cases) {
        // The file is copied and not moved: the same source serves all the cases and is used once
        // more further down.
        auto placed = manager->placeInProjectFolder(home.path() / "Box2" / "scan.pdf", storeA, c.subfolder);
        EXPECT_EQ(placed, c.folder / "scan.pdf") << c.subfolder;
    }
    // Numbered free names; a file already in the target comes back as it is.
    writeFile(root / "scan 2.pdf", "2");
    writeFile(root / "scan.pdf", "1");
    // "scan.pdf" and "scan 2.pdf" are taken, so 3 is the first free number.
    EXPECT_EQ(manager->placeInProjectFolder(home.path() / "Box2" / "scan.pdf", storeA, std::nullopt),
              root / "scan 3.pdf");
    EXPECT_EQ(readFile(root / "scan 3.pdf"), "new");
    EXPECT_EQ(manager->placeInProjectFolder(root / "in.pdf", storeA, std::nullopt), root / "in.pdf");
    // This form takes the content itself and a name, for something that is not a file yet. The
    // directory "Web" is made on the way, and a store without a bound folder gives nothing back.
    EXPECT_EQ(manager->placeInProjectFolder("data", "page.html", storeA, "Web"), root / "Web" / "page.html");
    EXPECT_EQ(readFile(root / "Web" / "page.html"), "data");
    EXPECT_FALSE(manager->placeInProjectFolder("data", "page.html", storeB, std::nullopt).has_value());
    // A file the folder's walk would pass over gets a name it lists.
    writeFile(home.path() / "Box2" / ".env", "env");
    EXPECT_EQ(manager->placeInProjectFolder(home.path() / "Box2" / ".env", storeA, std::nullopt), root / "env");
    EXPECT_EQ(manager->placeInProjectFolder("data", ".htaccess", storeA, std::nullopt), root / "htaccess");

    // Every numbered name taken: the last one is not overwritten.
    for (int n = 2; n <= 999; ++n) writeFile(root / "Full" / ("f " + std::to_string(n) + ".txt"), "kept");
    writeFile(root / "Full" / "f.txt", "kept");
    EXPECT_FALSE(manager->placeInProjectFolder("new", "f.txt", storeA, "Full").has_value());
    EXPECT_EQ(readFile(root / "Full" / "f 999.txt"), "kept");
    log.flush();
    // The failure has no other way out than the empty result and this line in the log, compared up
    // to the reason.
    EXPECT_EQ(log.entries().back().message.rfind("Folder: \"f.txt\" could not be put into the folder: ", 0), 0u);
}

TEST_F(DocumentOps, RevealAndOpenFallThroughToTheStoredCopy) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    // The mark of a vault is set in the database directly.
    execSQL("UPDATE projects SET is_vault = 1 WHERE id = '" + storeV + "'");
    const std::string plain = document(storeA, "a.pdf");
    // The path leads to a file that does not exist, while a stored copy does. This is the document
    // for which the manager has to pass from the source to the copy.
    store.setDocumentSource(plain, (home.path() / "gone" / "a.pdf").string(), std::nullopt);
    writeFile(files.storedFileURL(plain, "a.pdf"), "stored");
    const std::string own = document(storeA, "own.pdf");
    writeFile(home.path() / "own.pdf", "own");
    store.setDocumentSource(own, (home.path() / "own.pdf").string(), std::nullopt);
    // Built by hand and not added to the store; the calls below are given the object itself. Its
    // one file is the sealed one.
    KBDocument locked;
    locked.id = KnowledgeBaseStore::makeUUID();
    locked.projectId = storeV;
    locked.filename = "X.pdf";
    fs::path sealed = files.storedFileURL(locked.id, "X.pdf");
    // Appends to the filename. The operator / would have made ".enc" a file in a directory of that
    // name.
    sealed += ".enc";
    writeFile(sealed, "sealed bytes");
    start();

    EXPECT_TRUE(blocking([&] { return manager->revealInFinder(row(plain)); }));
    EXPECT_TRUE(blocking([&] { return manager->revealInFinder(row(own)); }));
    // The order is fixed, as each call was waited for before the next was made.
    EXPECT_EQ(revealed, (std::vector<fs::path>{*files.storedFile(plain, false), home.path() / "own.pdf"}))
        << "a stale source path is never selected";

    // Showing the sealed file would be of no use to the user, so the answer is no and the log
    // gives the reason.
    EXPECT_FALSE(blocking([&] { return manager->revealInFinder(locked); }));
    log.flush();
    EXPECT_EQ(log.entries().back().message, "\"X.pdf\" has no file to show \u2013 it was only indexed.");

    manager->openDocument(row(own));
    manager->openDocument(row(plain));
    manager->openDocument(locked);
    settle();
    // Each open runs on its own worker, as a program for each file starts: in no set order.
    std::sort(opened.begin(), opened.end());
    std::vector<fs::path> expected{home.path() / "own.pdf", *files.storedFile(plain, false)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected) << "the locked vault document opens nothing";
    EXPECT_NE(debugText().find("a.pdf via stored copy (read-only for other apps)"), std::string::npos);

    // Folders: only a directory in the bound folder can be shown.
    const KBFolder f =
        store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), KnowledgeBaseStore::makeUUID(),
                           std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    // The folder was made in the store behind the manager's back, so the manager has to read it
    // before it can be asked about it.
    manager->refresh();
    settle();
    EXPECT_FALSE(blocking([&] { return manager->revealInFinder(f); }));
    watcher.bound[storeA] = home.path() / "Box";
    fs::create_directories(home.path() / "Box" / "F");
    // The same call as before, now with a bound folder and a directory "F" in it: the row's name
    // leads to the directory.
    EXPECT_TRUE(blocking([&] { return manager->revealInFinder(f); }));
    EXPECT_EQ(revealed.back(), home.path() / "Box" / "F");
    EXPECT_FALSE(blocking([&] { return manager->fileProviderURL(row(plain)); }).has_value());
}

TEST_F(FolderOps, ADuplicateInABoundFolderIsNamedAsItsFile) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path root = home.path() / "Bound";
    watcher.bound[storeA] = root;
    writeFile(root / "Invoice.pdf", "original");
    const std::string invoice = document(storeA, "Invoice.pdf");
    store.setDocumentSource(invoice, (root / "Invoice.pdf").string(), std::nullopt);
    start();

    // The second duplicate finds "Invoice copy.pdf" taken on disk and takes the next free name.
    std::set<std::string> names;
    // Both rounds ask for the same thing, so both would want the same name. Each time the name in
    // the row has to be that of the file really written, or the row would point to the other copy.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto copy = blocking([&] { return manager->duplicateDocument(invoice, std::nullopt); });
        ASSERT_TRUE(copy.has_value());
        const KBDocument made = row(*copy);
        ASSERT_TRUE(made.sourcePath.has_value());
        EXPECT_EQ(made.filename, fs::path(*made.sourcePath).filename().string());
        EXPECT_EQ(readFile(*made.sourcePath), "original");
        names.insert(made.filename);
    }
    EXPECT_EQ(names.size(), 2u) << "two copies, two names";
}

TEST_F(FolderOps, ADuplicateInABoundFolderLandsOnDiskWhereItsRowGoes) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path root = home.path() / "Bound";
    watcher.bound[storeA] = root;
    const KBFolder orders = folder("Orders");
    const KBFolder quotes = folder("Quotes");
    writeFile(root / "Orders" / "Invoice.pdf", "original");
    fs::create_directories(root / "Quotes");
    const std::string invoice = document(storeA, "Invoice.pdf");
    store.moveDocumentToFolder(invoice, orders.id, storeA);
    store.setDocumentSource(invoice, (root / "Orders" / "Invoice.pdf").string(), std::nullopt);
    start();

    // A folder to copy into, none for the top level, and the file that must be there afterwards.
    struct Case {
        const char* what;
        std::optional<std::string> target;
        fs::path file;
    };
    // The name gets "copy" added only beside the original, where it is taken; in the other two
    // places "Invoice.pdf" is free and stays.
    const Case cases[] = {
        {"beside itself", orders.id, root / "Orders" / "Invoice copy.pdf"},
        {"the top level, as a paste in the list gives", std::nullopt, root / "Invoice.pdf"},
        {"another folder", quotes.id, root / "Quotes" / "Invoice.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto copy = blocking([&] { return manager->duplicateDocument(invoice, c.target); });
        ASSERT_TRUE(copy.has_value());
        const KBDocument made = row(*copy);
        EXPECT_EQ(made.folderId, c.target);
        EXPECT_EQ(made.filename, c.file.filename().string());
        EXPECT_EQ(made.sourcePath.value_or(""), c.file.string());
        EXPECT_EQ(readFile(c.file), "original");
    }
    std::size_t inOrders = 0;
    for (const auto& entry : fs::directory_iterator(root / "Orders")) inOrders += entry.is_regular_file() ? 1 : 0;
    // The original and the one copy made beside it. A copy whose row went elsewhere while its file
    // stayed here would make it three.
    EXPECT_EQ(inOrders, 2u) << "only the copy beside the original is in its folder";
}

TEST_F(FolderOps, DuplicatingNamesCopiesAndKeepsSealedFilesSealed) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const KBFolder f = folder("F");
    const KBFolder sub = folder("Sub", f.id);
    const std::string invoice = document(storeA, "Invoice.pdf");
    writeFile(files.storedFileURL(invoice, "Invoice.pdf"), "plain");
    const std::string secret = document(storeA, "Secret.pdf");
    store.moveDocumentToFolder(secret, f.id, storeA);
    fs::path sealed = files.storedFileURL(secret, "Secret.pdf");
    // The stored file of this document exists in its sealed form alone, with ".enc" after the
    // usual name.
    sealed += ".enc";
    writeFile(sealed, "sealed");
    start();

    const auto copy = blocking([&] { return manager->duplicateDocument(invoice, std::nullopt); });
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(row(*copy).filename, "Invoice copy.pdf");
    EXPECT_EQ(readFile(*files.storedFile(*copy, false)), "plain");
    const auto moved = blocking([&] { return manager->duplicateDocument(invoice, f.id); });
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(row(*moved).filename, "Invoice.pdf") << "elsewhere the name stays";

    const auto sealedCopy = blocking([&] { return manager->duplicateDocument(secret, sub.id); });
    ASSERT_TRUE(sealedCopy.has_value());
    const auto file = files.storedFile(*sealedCopy, true);
    ASSERT_TRUE(file.has_value());
    // The sealed file is copied byte for byte under the new document's id and keeps its ending.
    // Were the ending lost, the sealed bytes would pass for a readable PDF.
    EXPECT_EQ(file->filename().string(), *sealedCopy + ".pdf.enc");
    EXPECT_EQ(readFile(*file), "sealed");

    // A folder into its own subfolder: nothing; beside itself: a copy of the tree.
    const std::size_t before = store.listFolders(storeA).size();
    // A copy placed inside what is being copied would have to contain itself, so the call does
    // nothing.
    manager->duplicateFolder(f.id, sub.id);
    settle();
    EXPECT_EQ(store.listFolders(storeA).size(), before);
    manager->duplicateFolder(f.id, std::nullopt);
    settle();
    std::set<std::string> names;
    for (const auto& x : store.listFolders(storeA)) names.insert(x.name);
    // "Sub" exists twice by now but counts once in a set, so the number of rows is checked apart
    // from the names.
    EXPECT_EQ(names, (std::set<std::string>{"F", "Sub", "F copy"}));
    EXPECT_EQ(store.listFolders(storeA).size(), before + 2);
    // Again beside it: the copy's name is not taken twice.
    manager->duplicateFolder(f.id, std::nullopt);
    settle();
    names.clear();
    // Only the top level is looked at, as that is where the names of the copies could clash.
    for (const auto& x : store.listFolders(storeA))
        if (!x.parentId) names.insert(x.name);
    EXPECT_EQ(names, (std::set<std::string>{"F", "F copy", "F copy 2"}));
    log.flush();
    EXPECT_EQ(log.entries().back().message, "Document store: folder \"F\" duplicated with its contents.");
}

TEST_F(DocumentOps, RemovingADocumentAfterDragOutDeletesAndLogs) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string id = document(storeA, "a.pdf");
    start();
    // The user has taken the file elsewhere, so the document goes from the store without a
    // question, and the log says where it went and not merely that it was deleted.
    manager->removeAfterDragOut(id);
    settle();
    EXPECT_TRUE(store.listDocuments(storeA, std::nullopt).empty());
    log.flush();
    EXPECT_EQ(log.entries().back().message, "Document store: \"a.pdf\" moved out to the file manager (Alt/Ctrl drag).");
}

// A failed analysis is kept beside the store by document id: every way a document goes takes
// its entry along, and the entries of the documents that stay are kept.
// Whatever removes a document also removes what was kept of it beside its row: its failed
// analysis and its entry in the calendar, which would otherwise remind of a document gone.
TEST_F(DocumentOps, EveryDeletionDropsTheDocumentsAnalysisFailureAndCalendarEntry) {
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    const std::string stays = document(storeB, "stays.pdf");
    start();
    // The folder is made only when the row's turn comes, and the document is put into it, so that
    // its deletion is due to the folder's and not asked for directly.
    const auto removeFolderOf = [&](const std::string& id, const std::string& projectId) {
        const KBFolder folder = store.createFolder(projectId, std::nullopt, kelvane::testing::folderName("Box"),
                                                   KnowledgeBaseStore::makeUUID(), std::chrono::system_clock::now(),
                                                   std::nullopt, std::nullopt, {}, std::nullopt);
        store.setDocumentFolder(id, folder.id);
        manager->deleteFolderRecursive(folder);
    };
    struct Row {
        std::string name;
        std::function<void(const std::string& id, const std::string& projectId)> remove;
        // False for the one row in which the document is meant to survive; the checks at the end
        // then turn round, and failure and calendar entry must still be there.
        bool removed = true;
    };
    const std::vector<Row> rows = {
        {"a single delete", [&](const std::string& id, const std::string&) { manager->loescheDokumentNow(id, true); }},
        {"a clean-up's removal (Remove Missing, Delete Duplicates)",
         [&](const std::string& id, const std::string&) {
             // The manager asks the function just before it deletes, and a true answer keeps the
             // document. The flag is filled in by the call and not looked at here, as the store
             // shows the outcome.
             bool kept = false;
             manager->loescheDokumentNowUnless(
                 id, false, false, [](const KBDocument&) { return false; }, kept);
         }},
        {"a clean-up that keeps the document",
         [&](const std::string& id, const std::string&) {
             bool kept = false;
             manager->loescheDokumentNowUnless(
                 id, false, false, [](const KBDocument&) { return true; }, kept);
         },
         false},
        {"a store's deletion",
         [&](const std::string&, const std::string& projectId) { manager->deleteProjectNow(projectId); }},
        {"a folder's deletion", removeFolderOf},
        {"a move out by dragging", [&](const std::string& id, const std::string&) { manager->removeAfterDragOut(id); }},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A store of its own for each row, since one of the rows deletes it.
        const std::string projectId = KnowledgeBaseStore::makeUUID();
        store.createProject(projectId, kelvane::testing::storeName("Store " + std::to_string(++n)));
        const std::string id = document(projectId, "gone.pdf");
        manager->selectProject(projectId);
        settle();
        // Two failures are noted, one for the document to be removed and one for a document in
        // another store. A deletion that cleared the whole setting would pass the first check but
        // lose the second.
        settings.set(SettingsKeys::kbAnalysisFailures,
                     nlohmann::json{{id, {{"asked", "a"}, {"reason", "refused"}}},
                                    {stays, {{"asked", "a"}, {"reason", "refused"}}}});
        // Numbered, so that an entry removed for an earlier row can't count for this one.
        const std::string entry = "entry-" + std::to_string(n);
        KBDeadline deadline;
        deadline.docId = id;
        deadline.date = std::chrono::system_clock::now();
        deadline.ekIdentifier = entry;
        store.setDeadline(deadline);
        calendar.removed.clear();
        row.remove(id, projectId);
        settle();
        EXPECT_EQ(store.document(id).has_value(), !row.removed);
        EXPECT_EQ(manager->analysisFailure(id).has_value(), !row.removed);
        EXPECT_EQ(manager->analysisFailure(stays), "refused");
        std::vector<std::string> removedEntries;
        for (const auto& gone : calendar.removed) removedEntries.push_back(gone.ekIdentifier.value_or(""));
        // Exactly one entry where the document goes, and none where it stays: an entry removed
        // twice would fail here as well.
        EXPECT_EQ(removedEntries, row.removed ? std::vector<std::string>{entry} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace kelvane::testing
