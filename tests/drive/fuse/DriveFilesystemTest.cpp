/*
 * Drives the mounted file system through its operations, without a mount, and checks return codes,
 * listings and the files left in the exchange folder. Paths are resolved against names derived
 * from the database; reads come from the stored files. Changes do not go into the database: a new
 * file lands in the inbox, and a rename, new content or a deletion becomes a request file. That
 * happens in the handedOver mode, while the default mode refuses changes. As nothing applies the
 * requests here, a document keeps its old name and place after a successful change, and later
 * steps rely on that.
 */
#include "drive/fuse/DriveFilesystem.h"
#include "tests/support/StoredNames.h"
#include "tests/drive/DriveFixture.h"
#include "KelvaneCore/services/GivenName.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using drive::BridgeRequest;
using drive::DriveFilesystem;

// A missing folder gives an empty list instead of an exception, so tests can ask before anything
// was written. Sorting is needed because directory order is unspecified.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class DriveFilesystemTest : public DriveFixture {
protected:
    fs::path requests = data / "FileProvider" / "requests";
    fs::path inbox = data / "FileProvider" / "inbox";

    //! Store "Akten" (red) with the folders "Eingang" and "Archiv", and "Vertrag.pdf" in "Eingang".
    void buildStore() {
        {
            KnowledgeBaseStore kb(data);
            kb.upsertProject(storeA, kelvane::testing::storeName("Akten"), at(1), std::nullopt);
            kb.upsertProject(storeB, kelvane::testing::storeName("Beta"), at(2), std::nullopt);
            kb.setProjectAppearance(storeA, std::nullopt, "#FF0000", std::nullopt);
            kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Eingang"), "in", at(3), std::nullopt,
                            std::nullopt, {}, std::nullopt);
            kb.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Archiv"), "arch", at(4), std::nullopt,
                            std::nullopt, {}, std::nullopt);
            addDocument(kb, "v1", storeA, "Vertrag.pdf", 10, "5f2c.pdf", KBSourceType::document, 9);
        }
        // The call above passes no folder, so the document is moved into Eingang directly in the
        // database.
        execSQL(database, "UPDATE kb_documents SET folder_id = 'in' WHERE id = 'v1'");
        writeFile(*drive::FileProviderStore(data).storedFileURL("v1", "5f2c.pdf"), "%PDF-1.4\n");
    }

    // Returns the requests in the order of their file names. New contents lie in the same folder
    // under other names, which the prefix keeps out. A request that does not parse has no value to
    // take, so this expects well-formed ones.
    std::vector<BridgeRequest> written() {
        std::vector<BridgeRequest> out;
        for (const auto& name : namesIn(requests))
            if (name.starts_with("request-")) out.push_back(*BridgeRequest::fromJSON(readFile(requests / name)));
        return out;
    }
};

TEST_F(DriveFilesystemTest, PathsReachWhatTheListingShows) {
    buildStore();
    DriveFilesystem filesystem(data, DriveFilesystem::Changes::handedOver);
    struct stat info {};
    EXPECT_EQ(filesystem.getattr("/", info), 0);
    EXPECT_EQ(info.st_mode, S_IFDIR | 0755);
    EXPECT_EQ(filesystem.getattr("/Akten/Eingang", info), 0);
    EXPECT_EQ(info.st_mode, S_IFDIR | 0755);
    ASSERT_EQ(filesystem.getattr("/Akten/Eingang/Vertrag.pdf", info), 0);
    EXPECT_EQ(info.st_mode, S_IFREG | 0644);
    EXPECT_EQ(info.st_size, 9);
    EXPECT_EQ(info.st_mtim.tv_sec, 10);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Lookups respect case, so /akten is missing although Akten exists. A path that goes on below
    // a document is also reported as missing.
    for (const std::string missing : {"/Nope", "/Akten/Nope", "/Akten/Eingang/Vertrag.pdf/x", "/akten"})
        EXPECT_EQ(filesystem.getattr(missing, info), -ENOENT) << missing;
    EXPECT_EQ(filesystem.mkdir("/Akten/Neu"), -EPERM);
    EXPECT_EQ(filesystem.rmdir("/Akten/Eingang"), -EPERM);

    std::vector<std::string> names;
    ASSERT_EQ(filesystem.readdir("/Akten", names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"Archiv", "Eingang"}));
}

// As the program mounts it: nothing applies a change made through the drive, so each one is
// refused as on a read-only file system, and nothing reaches the exchange folder.
TEST_F(DriveFilesystemTest, EveryChangeIsRefusedWhileNothingAppliesIt) {
    buildStore();
    DriveFilesystem filesystem(data);
    ASSERT_EQ(filesystem.changes(), DriveFilesystem::Changes::refused);
    const std::string file = "/Akten/Eingang/Vertrag.pdf";
    std::uint64_t handle = 0;
    struct Case {
        const char* what;
        std::function<int()> call;
        int rc;
    };
    // Truncate and unlink look the path up first, so a missing one gives ENOENT, while an existing
    // one gives EROFS. The lambdas hold references to the locals above and share one handle, which
    // is fine because they run in this function and these opens are meant to fail.
    const std::vector<Case> cases = {
        {"create", [&] { return filesystem.create("/Akten/Eingang/Notiz.txt", O_WRONLY | O_CREAT, handle); }, -EROFS},
        {"create at the top", [&] { return filesystem.create("/Notiz.txt", O_WRONLY | O_CREAT, handle); }, -EROFS},
        {"open to write", [&] { return filesystem.open(file, O_WRONLY, handle); }, -EROFS},
        {"open to read and write", [&] { return filesystem.open(file, O_RDWR, handle); }, -EROFS},
        {"open to empty", [&] { return filesystem.open(file, O_WRONLY | O_TRUNC, handle); }, -EROFS},
        {"truncate", [&] { return filesystem.truncate(file, 0, std::nullopt); }, -EROFS},
        {"truncate what is not there", [&] { return filesystem.truncate("/Akten/Nope", 0, std::nullopt); }, -ENOENT},
        {"rename", [&] { return filesystem.rename(file, "/Akten/Eingang/Neu.pdf", 0); }, -EROFS},
        {"move", [&] { return filesystem.rename(file, "/Akten/Archiv/Vertrag.pdf", 0); }, -EROFS},
        {"rename a folder", [&] { return filesystem.rename("/Akten/Eingang", "/Akten/Post", 0); }, -EROFS},
        {"unlink", [&] { return filesystem.unlink(file); }, -EROFS},
        {"unlink what is not there", [&] { return filesystem.unlink("/Akten/Nope"); }, -ENOENT},
        {"mkdir", [&] { return filesystem.mkdir("/Akten/Neu"); }, -EROFS},
        {"rmdir", [&] { return filesystem.rmdir("/Akten/Eingang"); }, -EROFS},
        {"chmod, chown, utimens, link, attributes", [&] { return filesystem.unmade(0); }, -EROFS},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.rc) << c.what;
    EXPECT_TRUE(namesIn(requests).empty());
    EXPECT_TRUE(namesIn(inbox).empty());

    // What it does carry out stays: listing, reading, tags.
    struct stat info {};
    ASSERT_EQ(filesystem.getattr("/Akten/Eingang", info), 0);
    // The write bits are gone in this mode: 0555 and 0444 here, against 0755 and 0644 when changes
    // are handed over.
    EXPECT_EQ(info.st_mode, S_IFDIR | 0555);
    ASSERT_EQ(filesystem.getattr(file, info), 0);
    EXPECT_EQ(info.st_mode, S_IFREG | 0444);
    ASSERT_EQ(filesystem.open(file, O_RDONLY, handle), 0);
    char buffer[16] = {};
    EXPECT_EQ(filesystem.read(handle, buffer, sizeof buffer, 0), 9);
    EXPECT_EQ(filesystem.release(handle), 0);
    EXPECT_EQ(filesystem.getxattr("/Akten", "user.xdg.tags", buffer, sizeof buffer), 3);
    std::vector<std::string> names;
    ASSERT_EQ(filesystem.readdir("/Akten/Eingang", names), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Vertrag.pdf"});
}

TEST_F(DriveFilesystemTest, NamesThatClashGetTheNextFreeNumber) {
    {
        KnowledgeBaseStore kb(data);
        kb.upsertProject(storeA, kelvane::testing::storeName("A"), at(1), std::nullopt);
        kb.upsertProject(storeB, kelvane::testing::storeName("A"), at(2), std::nullopt);
        kb.upsertProject(storeC, kelvane::testing::storeName("A (2)"), at(3), std::nullopt);
        kb.upsertProject(storeN, kelvane::testing::storeName(".."), at(4), std::nullopt);
        kb.createFolder(storeC, std::nullopt, kelvane::testing::folderName("x.pdf"), "fx", at(5), std::nullopt,
                        std::nullopt, {}, std::nullopt);
        addDocument(kb, "x1", storeC, "x.pdf", 10, "x1.pdf");
    }
    DriveFilesystem filesystem(data);
    std::vector<std::string> names;
    ASSERT_EQ(filesystem.readdir("/", names), 0);
    // Names are given out in order of creation, and a number is used just if it is free. The
    // second A takes A (2), so the store really named A (2) finds its name gone and becomes A (2)
    // (2). Two dots cannot name an entry and turn into Unbenannt.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A (2)", "A (2) (2)", "Unbenannt"}));
    std::vector<std::string> reached;
    // Listing and lookup have to number alike, or a shown name would open another store.
    for (const auto& name : names) reached.push_back(filesystem.resolve("/" + name)->itemIdentifier());
    EXPECT_EQ(reached, (std::vector<std::string>{"p_" + storeA, "p_" + storeB, "p_" + storeC, "p_" + storeN}));

    names.clear();
    ASSERT_EQ(filesystem.readdir("/A (2) (2)", names), 0);
    // The folder comes first and keeps the name. The document's number goes before its extension,
    // so the file type survives.
    EXPECT_EQ(names, (std::vector<std::string>{"x.pdf", "x (2).pdf"})) << "a folder named like a document";
    EXPECT_EQ(filesystem.resolve("/A (2) (2)/x (2).pdf")->itemIdentifier(), "d_x1");
}

TEST_F(DriveFilesystemTest, RenamesStayInTheirFolder) {
    buildStore();
    DriveFilesystem filesystem(data, DriveFilesystem::Changes::handedOver);
    struct Case {
        std::string from, to;
        unsigned flags;
        int rc;
    };
    // A document may change its name but not its folder, and folders may not be renamed.
    // RENAME_EXCHANGE is not supported and gives EINVAL. With RENAME_NOREPLACE an existing target
    // is reported as EEXIST even for a folder, which without the flag gets EPERM, so that check
    // comes before the refusal of folders. A missing source gives ENOENT.
    const Case cases[] = {
        {"/Akten/Eingang/Vertrag.pdf", "/Akten/Archiv/Vertrag.pdf", 0, -EPERM},
        {"/Akten/Eingang/Vertrag.pdf", "/Akten/Archiv/Neu.pdf", 0, -EPERM},
        {"/Akten/Eingang/Vertrag.pdf", "/Beta/Vertrag.pdf", 0, -EPERM},
        {"/Akten/Eingang/Vertrag.pdf", "/Akten/Eingang/Neu.pdf", RENAME_EXCHANGE, -EINVAL},
        {"/Akten/Eingang", "/Akten/Posteingang", 0, -EPERM},
        {"/Akten/Eingang", "/Akten/Archiv", RENAME_NOREPLACE, -EEXIST},
        {"/Akten/Eingang", "/Akten/Archiv", 0, -EPERM},
        {"/Akten/Nope", "/Akten/Neu", 0, -ENOENT},
    };
    for (const auto& c : cases) EXPECT_EQ(filesystem.rename(c.from, c.to, c.flags), c.rc) << c.from << " → " << c.to;
    EXPECT_TRUE(written().empty());

    EXPECT_EQ(filesystem.rename("/Akten/Eingang/Vertrag.pdf", "/Akten/Eingang/Neu.pdf", RENAME_NOREPLACE), 0);
    // The request carries the store's own id v1, without the d_ prefix. Comparing the whole list
    // also shows that the refusals above left nothing behind.
    EXPECT_EQ(written(), (std::vector<BridgeRequest>{{"rename", "v1", "Neu.pdf", std::nullopt}}));
}

TEST_F(DriveFilesystemTest, WrittenFilesReachTheInboxAndTheRequests) {
    buildStore();
    DriveFilesystem filesystem(data, DriveFilesystem::Changes::handedOver);
    std::uint64_t handle = 0;
    ASSERT_EQ(filesystem.create("/Akten/Eingang/Notiz.txt", O_WRONLY | O_CREAT, handle), 0);
    std::vector<std::string> names;
    filesystem.readdir("/Akten/Eingang", names);
    EXPECT_EQ(names, (std::vector<std::string>{"Vertrag.pdf", "Notiz.txt"})) << "visible while written";
    ASSERT_EQ(filesystem.write(handle, "hello", 5, 0), 5);
    struct stat info {};
    ASSERT_EQ(filesystem.getattr("/Akten/Eingang/Notiz.txt", info), 0);
    EXPECT_EQ(info.st_size, 5) << "the buffer's size";
    EXPECT_EQ(filesystem.flush(handle), 0);
    EXPECT_EQ(filesystem.release(handle), 0);
    // A new file leaves a .bin with its bytes and a .json with its target. Both share one stem, so
    // the .bin sorts first and is the one read below.
    const auto bins = namesIn(inbox);
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(readFile(inbox / bins[0]), "hello");

    ASSERT_EQ(filesystem.open("/Akten/Eingang/Vertrag.pdf", O_WRONLY | O_TRUNC, handle), 0);
    ASSERT_EQ(filesystem.write(handle, "new", 3, 0), 3);
    EXPECT_EQ(filesystem.flush(handle), 0);
    EXPECT_EQ(filesystem.flush(handle), 0) << "nothing new: nothing written";
    EXPECT_EQ(filesystem.release(handle), 0);
    // One request in total: the new file went through the inbox and made none, and the second
    // flush found nothing changed since the first. The request names its content file, which lies
    // beside it.
    const auto updates = written();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].action, "contentUpdate");
    EXPECT_EQ(readFile(requests / *updates[0].contentFile), "new");

    // Truncating by path, without an open handle, hands over new content at once, hence a second
    // request. The unlink after it still finds the document, as the database has not changed.
    EXPECT_EQ(filesystem.truncate("/Akten/Eingang/Vertrag.pdf", 4, std::nullopt), 0);
    ASSERT_EQ(written().size(), 2u);
    EXPECT_EQ(filesystem.unlink("/Akten/Eingang/Vertrag.pdf"), 0);
    EXPECT_EQ(written().size(), 3u);
    EXPECT_EQ(filesystem.unlink("/Akten/Eingang"), -EPERM);
}

// A name made on the drive, by a new file or a rename, is taken only as the rule keeps it as
// given, else refused with EINVAL; one the folder holds already, also in its other canonical
// form, is refused with EEXIST, so two names in a folder are never one.
TEST_F(DriveFilesystemTest, EveryListedNameIsOnePathComponentThatReachesItsItem) {
    buildStore();
    // 251 letters and .txt make 255 bytes, the longest name a path component may have. Numbering
    // the second by adding four more characters would give 259, so its stem has to be shortened to
    // make room.
    const std::string longest = std::string(251, 'A') + ".txt";
    const std::string longestLower = std::string(251, 'a') + ".txt";
    {
        KnowledgeBaseStore kb(data);
        // Equal but for their case, so the second is numbered beyond the longest name.
        addDocument(kb, "u1", storeA, longest, 20, "u1.txt");
        addDocument(kb, "u2", storeA, longestLower, 21, "u2.txt");
    }
    // Entries written by hand beside the drive's own, with names no path component can hold.
    struct Entry {
        std::string id;
        std::string filename;
    };
    // One name with a zero byte, given with its length of 7 so that it is kept, and two beyond 255
    // bytes: 304 with an extension and 300 without. They stand for inbox files that did not pass
    // the name checks of the drive.
    const std::vector<Entry> entries = {
        {"00000000-0000-4000-8000-0000000000A1", std::string("a\0b.txt", 7)},
        {"00000000-0000-4000-8000-0000000000A2", std::string(300, 'x') + ".txt"},
        {"00000000-0000-4000-8000-0000000000A3", std::string(300, 'y')},
    };
    fs::create_directories(inbox);
    for (const auto& entry : entries) {
        writeFile(inbox / (entry.id + ".bin"), "bytes of " + entry.id);
        writeFile(inbox / (entry.id + ".json"),
                  nlohmann::json{{"projectId", storeA}, {"filename", entry.filename}}.dump());
    }
    DriveFilesystem filesystem(data);
    std::vector<std::string> names;
    ASSERT_EQ(filesystem.readdir("/Akten", names), 0);
    std::set<std::string> reached;
    for (const auto& name : names) {
        SCOPED_TRACE(givenname::shownForm(name));
        EXPECT_EQ(name.find('\0'), std::string::npos);
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_LE(name.size(), 255u);
        // Looking up the listed name must give an item, and the set of identifiers collected here
        // proves below that the changed names still lead to five different items.
        const auto item = filesystem.resolve("/Akten/" + name);
        ASSERT_TRUE(item);
        reached.insert(item->itemIdentifier());
    }
    for (const std::string id : {"u1", "u2"}) EXPECT_TRUE(reached.contains("d_" + id)) << id;
    for (const auto& entry : entries) EXPECT_TRUE(reached.contains("i_" + entry.id)) << entry.id;
    EXPECT_TRUE(std::count(names.begin(), names.end(), longest)) << "a name that fits stays itself";
}

TEST_F(DriveFilesystemTest, NamesMadeOnTheDriveGetTheRulesVerdictAndTwoStayTwo) {
    // Each pair sets a name beside a similar one it might be confused with or turned into. The one
    // with 254 letters is 258 bytes long, its partner 254. Some literals are split because a hex
    // escape takes in as many hex digits as follow, and the b after it would become part of the
    // escape.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"inv\xE2\x80\xAEtxt.exe", "invtxt.exe"},
        {"a\tb.txt", "a b.txt"},
        {"a\nb.txt", "a  b.txt"},
        {"a\x7F"
         "b.txt",
         "ab.txt"},
        {"a\xE2\x81\xA6"
         "b.txt",
         "a-b.txt"},
        {"a\xE2\x80\xA8"
         "b.txt",
         "a_b.txt"},
        {"\xE2\x80\x8B", "a.txt"},
        {std::string(254, 'L') + ".txt", std::string(250, 'L') + ".txt"},
        {"a\x01"
         "b.txt",
         "a%01b.txt"},
        {"a\\b.txt", "a%5Cb.txt"},
        {"caf\xC3\xA9.txt", "cafe\xCC\x81.txt"},
        {"report.txt.", "report.txt"},
        {"CON", "con"},
    };
    buildStore();
    {
        KnowledgeBaseStore kb(data);
        addDocument(kb, "c1", storeA, "Caf\xC3\xA9.pdf", 10, "c1.pdf");
    }
    execSQL(database, "UPDATE kb_documents SET folder_id = 'in' WHERE id = 'c1'");
    DriveFilesystem filesystem(data, DriveFilesystem::Changes::handedOver);
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(givenname::shownForm(first) + " / " + givenname::shownForm(second));
        // Emptying both folders lets the counts below refer to this pair alone.
        fs::remove_all(requests);
        fs::remove_all(inbox);
        std::vector<std::string> kept;
        std::vector<std::uint64_t> open;
        std::vector<std::string> renamedTo;
        for (const std::string& name : {first, second}) {
            // The expected result comes from the naming rule itself, not from a fixed list: a name
            // is allowed if the rule neither refuses nor alters it. The test thus checks that the
            // drive follows the rule without repeating its details.
            const auto verdict = givenname::judge(name, "filename", givenname::NameKind::document);
            const bool asGiven = !verdict.refused() && verdict.name == name;
            // Compared with the names made so far in this pair, so the second spelling of café
            // meets the first one, which is still open.
            const bool taken = std::any_of(kept.begin(), kept.end(),
                                           [&](const std::string& k) { return givenname::sameName(k, name); });
            // A new file stays listed while it is open: the second is made beside the first.
            std::uint64_t handle = 0;
            const int made = filesystem.create("/Akten/Archiv/" + name, O_WRONLY | O_CREAT, handle);
            // The naming rule is asked before the folder: a name it rejects gives EINVAL even if a
            // similar one is there, and EEXIST is left for allowed names.
            EXPECT_EQ(made, !asGiven ? -EINVAL : taken ? -EEXIST : 0) << "create " << givenname::shownForm(name);
            if (made == 0) {
                kept.push_back(name);
                open.push_back(handle);
            }
            // Vertrag.pdf can be renamed again and again, as no request is applied and it stays
            // where it is. The files made in this loop lie in Archiv, so they cannot clash with
            // the new name in Eingang.
            const int renamed = filesystem.rename("/Akten/Eingang/Vertrag.pdf", "/Akten/Eingang/" + name, 0);
            EXPECT_EQ(renamed, asGiven ? 0 : -EINVAL) << "rename " << givenname::shownForm(name);
            if (renamed == 0) renamedTo.push_back(name);
        }
        std::vector<std::string> names;
        ASSERT_EQ(filesystem.readdir("/Akten/Archiv", names), 0);
        for (const auto& name : kept)
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << givenname::shownForm(name);
        for (const auto handle : open) filesystem.release(handle);
        // What reached the store: a file for each name made, a rename for each name renamed to.
        EXPECT_EQ(namesIn(inbox).size(), 2 * kept.size());
        std::vector<std::string> requested;
        for (const auto& request : written())
            if (request.action == "rename") requested.push_back(request.name.value_or(""));
        // Both lists are sorted because request files are read by name, which need not be the
        // order of the renames.
        std::sort(requested.begin(), requested.end());
        std::sort(renamedTo.begin(), renamedTo.end());
        EXPECT_EQ(requested, renamedTo);
    }
    // A name the folder holds in its other canonical form is taken.
    EXPECT_EQ(filesystem.rename("/Akten/Eingang/Vertrag.pdf", "/Akten/Eingang/Cafe\xCC\x81.pdf", RENAME_NOREPLACE),
              -EEXIST);
    // Without RENAME_NOREPLACE the rename would put one document in place of another, which is
    // refused with EPERM.
    EXPECT_EQ(filesystem.rename("/Akten/Eingang/Vertrag.pdf", "/Akten/Eingang/Cafe\xCC\x81.pdf", 0), -EPERM);
}

TEST_F(DriveFilesystemTest, AFailedWriteReachesClose) {
    buildStore();
    DriveFilesystem filesystem(data, DriveFilesystem::Changes::handedOver);
    fs::remove_all(requests);
    // A plain file where the folder should be makes writing a request fail, whatever rights the
    // test runs with.
    writeFile(requests, "not a folder");
    std::uint64_t handle = 0;
    ASSERT_EQ(filesystem.open("/Akten/Eingang/Vertrag.pdf", O_RDWR, handle), 0);
    ASSERT_EQ(filesystem.write(handle, "x", 1, 0), 1);
    // The write above went into a buffer and succeeded; handing the contents over is what fails.
    // Flush has to report it, since release returns 0 and the error would be lost there.
    EXPECT_EQ(filesystem.flush(handle), -EIO);
    EXPECT_EQ(filesystem.release(handle), 0);
    EXPECT_EQ(filesystem.unlink("/Akten/Eingang/Vertrag.pdf"), -EIO);

    fs::remove_all(inbox);
    writeFile(inbox, "not a folder");
    // Create already needs the inbox, so a new file fails here at once and not at its first flush.
    EXPECT_EQ(filesystem.create("/Akten/Neu.txt", O_WRONLY | O_CREAT, handle), -EIO);
}

TEST_F(DriveFilesystemTest, ReadingGivesTheStoredBytesAndStoresTheirTag) {
    buildStore();
    DriveFilesystem filesystem(data);
    std::uint64_t handle = 0;
    ASSERT_EQ(filesystem.open("/Akten/Eingang/Vertrag.pdf", O_RDONLY, handle), 0);
    char buffer[64] = {};
    EXPECT_EQ(filesystem.read(handle, buffer, sizeof buffer, 0), 9);
    EXPECT_EQ(std::string(buffer, 9), "%PDF-1.4\n");
    // Nine stored bytes read from offset 5 leave four, although the buffer has room for more.
    EXPECT_EQ(filesystem.read(handle, buffer, sizeof buffer, 5), 4);
    EXPECT_EQ(filesystem.release(handle), 0);

    // A size of 0 asks for the length needed, and nothing is copied. A buffer that is too small,
    // like the one of 2 bytes below, gives ERANGE and no shortened value.
    EXPECT_EQ(filesystem.getxattr("/Akten", "user.xdg.tags", buffer, 0), 3);
    ASSERT_EQ(filesystem.getxattr("/Akten", "user.xdg.tags", buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, 3), "Red");
    EXPECT_EQ(filesystem.getxattr("/Akten", "user.xdg.tags", buffer, 2), -ERANGE);
    EXPECT_EQ(filesystem.getxattr("/Akten", "user.other", buffer, sizeof buffer), -ENODATA);
    EXPECT_EQ(filesystem.getxattr("/Beta", "user.xdg.tags", buffer, sizeof buffer), -ENODATA);
    EXPECT_EQ(filesystem.getxattr("/Akten/Eingang", "user.xdg.tags", buffer, sizeof buffer), -ENODATA);
    // The name user.xdg.tags has 13 characters, and its closing zero byte counts too. Beta has no
    // colour, so its list is empty.
    EXPECT_EQ(filesystem.listxattr("/Akten", buffer, sizeof buffer), 14);
    EXPECT_EQ(filesystem.listxattr("/Beta", buffer, sizeof buffer), 0);

    // A document whose stored copy is gone is still listed: it is there but cannot be read.
    fs::remove(*drive::FileProviderStore(data).storedFileURL("v1", "5f2c.pdf"));
    struct stat info {};
    EXPECT_EQ(filesystem.getattr("/Akten/Eingang/Vertrag.pdf", info), 0);
    EXPECT_EQ(filesystem.open("/Akten/Eingang/Vertrag.pdf", O_RDONLY, handle), -EIO);
    // The first file system would refuse the open for writing as such. This one accepts changes,
    // so the EIO shows that opening for both needs the stored contents.
    DriveFilesystem handingOver(data, DriveFilesystem::Changes::handedOver);
    EXPECT_EQ(handingOver.open("/Akten/Eingang/Vertrag.pdf", O_RDWR, handle), -EIO);
}

//! Counts the connections opened on the database file from now on.
class DatabaseOpens {
public:
    // The database file must exist already, as the watch is set on the file itself. Reading
    // without blocking lets taken() stop once the queue is empty. Closes are watched as well
    // because inotify merges identical events that follow one another: a close between two opens
    // keeps them apart in the count.
    explicit DatabaseOpens(const fs::path& database) : watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        ::inotify_add_watch(watch_, database.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_CLOSE_WRITE);
    }
    ~DatabaseOpens() { ::close(watch_); }
    //! The opens since the last call.
    long taken() {
        long opens = 0;
        // Aligned because the bytes are read as inotify_event. Events vary in length, the fixed
        // part plus len bytes of name, so the loop has to step by their sum to land on the next
        // one.
        alignas(inotify_event) char events[65536];
        for (ssize_t got; (got = ::read(watch_, events, sizeof events)) > 0;)
            for (char* at = events; at < events + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->mask & IN_OPEN) ++opens;
                at += sizeof(inotify_event) + event->len;
            }
        return opens;
    }

private:
    int watch_;
};

// A file manager lists a folder and then asks for every entry: that reads each container's
// listing once, not once per entry, and a change made in the store afterwards still shows.
TEST_F(DriveFilesystemTest, AListedFolderIsNotListedAgainForEachEntry) {
    constexpr int count = 40;
    {
        KnowledgeBaseStore kb(data);
        kb.upsertProject(storeA, kelvane::testing::storeName("Akten"), at(1), std::nullopt);
        for (int i = 0; i < count; ++i) {
            const std::string id = "n" + std::to_string(i);
            addDocument(kb, id, storeA, id + ".txt", 10 + i, id + ".txt");
            writeFile(*drive::FileProviderStore(data).storedFileURL(id, id + ".txt"), id);
        }
    }
    // As a store left alone for a while: its files' times are not those of the last second.
    const auto agedBefore = [&](const fs::path& folder) {
        for (const auto& entry : fs::directory_iterator(folder))
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    };
    DriveFilesystem filesystem(data);
    DatabaseOpens opens(database);
    // A first lookup that does read the database proves that the counter works; otherwise the zero
    // expected further down would mean nothing.
    ASSERT_TRUE(filesystem.resolve("/Akten/n0.txt"));
    ASSERT_GT(opens.taken(), 0);
    agedBefore(data);

    std::vector<std::string> names;
    ASSERT_EQ(filesystem.readdir("/Akten", names), 0);
    ASSERT_EQ(names.size(), size_t(count));
    // Throws away the opens caused by the listing, so the next count covers the lookups alone.
    opens.taken();

    struct stat info {};
    // Forty lookups without one open of the database: the listing just made has to answer them.
    for (const auto& name : names) ASSERT_EQ(filesystem.getattr("/Akten/" + name, info), 0) << name;
    EXPECT_EQ(opens.taken(), 0) << "every entry is answered from its folder's listing";

    {
        KnowledgeBaseStore kb(data);
        // The change comes through another connection, so the file system is not told and has to
        // notice it by itself. One document is added and one deleted, which keeps the number at 40
        // and makes the name the thing to check.
        addDocument(kb, "late", storeA, "late.txt", 100, "late.txt");
        writeFile(*drive::FileProviderStore(data).storedFileURL("late", "late.txt"), "late");
        kb.deleteDocument("n1");
    }
    EXPECT_EQ(filesystem.getattr("/Akten/late.txt", info), 0) << "added after the listing";
    EXPECT_EQ(filesystem.getattr("/Akten/n1.txt", info), -ENOENT) << "deleted after the listing";
    // The lookups above ran while the changed files were fresh. With their times set back an hour,
    // the new listing must show the change without the help of a recent time.
    agedBefore(data);
    names.clear();
    ASSERT_EQ(filesystem.readdir("/Akten", names), 0);
    EXPECT_EQ(names.size(), size_t(count));
    EXPECT_EQ(std::count(names.begin(), names.end(), "late.txt"), 1);
}

TEST_F(DriveFilesystemTest, ANewRevisionMakesTheWorkingSetReportItsChanges) {
    buildStore();
    LogLines log;
    const auto changesLogged = [&] {
        const auto lines = log.infos();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.starts_with("changes working-set: "); });
    };
    // Polls up to 200 times at 25 milliseconds, about five seconds, since the report comes some
    // time after the file is written. It returns the count reached, so a missing report fails the
    // test instead of hanging it.
    const auto waitFor = [&](long count) {
        for (int i = 0; i < 200 && changesLogged() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return changesLogged();
    };
    {
        DriveFilesystem dormant(data);
        // The exchange folder has to be gone before watching begins. The write that follows brings
        // it back, and the watcher must not react to that.
        fs::remove_all(data / "FileProvider");
        dormant.watchRevision(nullptr);
        writeFile(data / "FileProvider" / "revision", "1");
        dormant.stopWatching();
        EXPECT_EQ(changesLogged(), 0) << "no exchange folder when watching began: dormant";
    }
    DriveFilesystem filesystem(data);
    filesystem.watchRevision(nullptr);
    // A change to another file in the folder must not cause a report: it would be counted as one
    // too many here or at the second revision.
    writeFile(data / "FileProvider" / "other", "x");
    writeFile(data / "FileProvider" / "revision", "2");
    EXPECT_EQ(waitFor(1), 1);
    // The first report covers everything the store holds: two stores, two folders and one
    // document.
    EXPECT_EQ(log.infos().back(), "changes working-set: 5 updated, 0 deleted");
    writeFile(data / "FileProvider" / "revision", "3");
    EXPECT_EQ(waitFor(2), 2);
    // The revision moved on but the database did not. Items are compared with those of the
    // previous report, so none counts as updated.
    EXPECT_EQ(log.infos().back(), "changes working-set: 0 updated, 0 deleted");
    filesystem.stopWatching();
}

}  // namespace
}  // namespace kelvane::testing
