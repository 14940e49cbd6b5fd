// Registration of arriving files, file-type sets, dropped folders and file tags, on a real
// store and file area.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/processing/DocumentTexts.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/fs/FileTags.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/support/RefusingFolder.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using importfiles::sha256Hex;
using M = KnowledgeBaseManager;

// Adds to ImportFixture the steps these tests repeat: registering bytes as an arriving file,
// planting a finished document, and reading back section numbers and the plain original. Each test
// that goes through the manager creates its stores before calling start(); documents may be
// planted before or after it.
struct Registration : ImportFixture {
    // The hash is computed from data, so tests can expect sha256Hex of the same bytes on the row.
    // The source is only a path beside the data: the bound-store test passes a source file holding
    // "x" with the data "outside" and expects "outside" on disk.
    Result incoming(const std::string& data, const std::string& name, VersionConflictChoice choice,
                    bool storeOriginal = true, const std::optional<fs::path>& source = std::nullopt,
                    const std::string& projectId = storeA) {
        return run([&] {
            return manager->registerIncoming(data, name, sha256Hex(data), projectId, choice, storeOriginal, source);
        });
    }
    //! A document with text sections, its stored original and its hash.
    std::string stored(const std::string& name, const std::string& content) {
        const std::string id = document(storeA, name, "Text of " + name);
        store.setDocumentFileInfo(id, static_cast<std::int64_t>(content.size()), sha256Hex(content));
        writeFile(files.storedFileURL(id, name), content);
        // The bytes were written straight to disk without the manager, so the file area is told
        // about them by hand. The name is the id, a dot and the extension, the same form the vault
        // tests expect with ".enc" added.
        files.registerStoredFile(id + "." + StoredFiles::storedExtension(name), StoredFiles::storedExtension(name), id);
        files.sync();
        return id;
    }
    // Reads the section numbers through a connection of its own to the database file, bypassing
    // the store's own calls. They come in ascending order, so a note section at -1 stands before
    // the sections numbered from zero up.
    std::vector<std::int64_t> sequences(const std::string& docId) {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        sql::Statement st(db.get(), "SELECT seq FROM kb_chunks WHERE doc_id = ? ORDER BY seq");
        st.bind(1, docId);
        std::vector<std::int64_t> out;
        while (st.step()) out.push_back(st.int64(0));
        return out;
    }
    // Passes false, where the vault tests pass true to reach the sealed file. A missing original
    // gives nullopt, so comparing the result with a string fails the expectation instead of
    // dereferencing nothing.
    std::optional<std::string> plainOriginal(const std::string& id) {
        auto file = files.storedFile(id, false);
        if (!file) return std::nullopt;
        return readFile(*file);
    }
};

// The sizes are fixed numbers, so adding or dropping an extension fails here until the count is
// changed too. The two loops keep the rule that image and package extensions are also supported
// extensions.
TEST(ImportFileTypes, SetsAndMembership) {
    EXPECT_EQ(M::imageExtensions().size(), 9u);
    EXPECT_EQ(M::supportedExtensions().size(), 31u);
    EXPECT_EQ(DocumentTexts::packageExtensions().size(), 3u);
    for (const auto& ext : M::imageExtensions()) EXPECT_TRUE(M::supportedExtensions().count(ext)) << ext;
    for (const auto& ext : DocumentTexts::packageExtensions()) EXPECT_TRUE(M::supportedExtensions().count(ext)) << ext;

    struct Case {
        const char* file;
        bool image;
        bool readable;
    };
    // "Scan.JPG" and "Talk.Key" are found only if lowerExtension folds case, since the sets are
    // asked for the exact string. "README" covers a name without an extension, which must belong
    // to neither set.
    const Case cases[] = {
        {"Scan.JPG", true, true},    {"Scan.Jpeg", true, true},     {"notes.markdown", false, true},
        {"notes.text", false, true}, {"notes.mdown", false, false}, {"archive.tar.gz", false, false},
        {"README", false, false},    {"mail.msg", false, false},    {"Talk.Key", false, true},
    };
    for (const auto& c : cases) {
        const std::string ext = importfiles::lowerExtension(c.file);
        EXPECT_EQ(M::imageExtensions().count(ext) > 0, c.image) << c.file;
        EXPECT_EQ(M::supportedExtensions().count(ext) > 0, c.readable) << c.file;
    }
}

TEST_F(Registration, OriginalsKeptByTypeAndStoreSetting) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    store.setProjectCopyDocuments(storeB, false);
    // Gives storeA a non-null folder bookmark directly in the table, before start(). Its copy
    // setting is left alone, unlike that of storeB, so the two stores reach their false rows by
    // different routes.
    execSQL("UPDATE projects SET folder_bookmark = X'00' WHERE id = '" + storeA + "'");
    start();
    struct Case {
        const char* ext;
        // A reference, bound to the fixture's ids or to the local unknown, which is therefore
        // declared ahead of the table.
        const std::string& projectId;
        bool expected;
    };
    const std::string unknown = "no-such-store";
    // Copying is off in storeB, yet png, heic, mp3, zip and the empty extension still expect true
    // and only pdf expects false, so the type can outweigh the setting. An id that has no store
    // row expects the original to be kept.
    const Case cases[] = {
        {"png", storeB, true},  {"heic", storeB, true}, {"mp3", storeB, true},
        {"zip", storeB, true},  {"", storeB, true},     {"pdf", storeB, false},
        {"pdf", storeA, false}, {"txt", unknown, true}, {"md", storeA, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run([&] { return manager->willStoreOriginal(c.ext, c.projectId); }), c.expected)
            << c.ext << " in " << c.projectId;
}

// The steps share one store and build on each other. Each block uses its own file name so that
// collisions stay within it, except the last, which returns to contract.pdf for its existing
// versions. That block also leaves a trigger in place that would spoil version imports after it.
TEST_F(Registration, CollisionTableRowByRow) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    start();

    // No collision: a new row with the file's fields and its original.
    const Result added = incoming("first", "report.pdf", VersionConflictChoice::skip);
    EXPECT_EQ(added.outcome, Outcome::added);
    // The text form of a UUID is 36 characters: 32 hex digits and 4 hyphens.
    EXPECT_EQ(added.id.size(), 36u);
    auto fresh = row(added.id);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->byteSize, 5);
    EXPECT_EQ(fresh->contentHash, sha256Hex("first"));
    EXPECT_EQ(fresh->embeddingModel, "test-model");
    // An empty source URL is what sets an imported file apart from a crawled page, which does not
    // count as a collision even under the same name.
    EXPECT_FALSE(fresh->sourceURL);
    EXPECT_EQ(plainOriginal(added.id), "first");

    // Skip: nothing changes.
    const Result skipped = incoming("second", "report.pdf", VersionConflictChoice::skip);
    EXPECT_EQ(skipped.id, added.id);
    EXPECT_EQ(skipped.outcome, Outcome::skipped);
    EXPECT_TRUE(logged("Document store: \"report.pdf\" already exists \xE2\x80\x93 skipped."));
    EXPECT_EQ(plainOriginal(added.id), "first");

    // Replace: same id, new fields and original, content sections gone, note section kept.
    const std::string doc = stored("offer.pdf", "old offer");
    // Section -1 stands for the user's note beside the document's text sections. After the replace
    // it must be the only one left, while chunkCount is 0, so the note is not counted as content.
    store.insertChunks(doc, storeA, {{-1, std::nullopt, "the user's note", {1.0f, 0.0f, 0.0f}}}, {});
    // Read before the import so that the check below is for a step of exactly one, whatever number
    // the revision started from.
    const auto revision = row(doc)->fileRevision;
    const Result replaced = incoming("new offer!", "offer.pdf", VersionConflictChoice::replace);
    EXPECT_EQ(replaced.id, doc);
    EXPECT_EQ(replaced.outcome, Outcome::replaced);
    EXPECT_TRUE(logged("Document store: \"offer.pdf\" replaced the existing entry."));
    EXPECT_EQ(plainOriginal(doc), "new offer!");
    // "new offer!" has 10 bytes and "old offer" had 9, so a size left over from the old file would
    // show.
    EXPECT_EQ(row(doc)->byteSize, 10);
    EXPECT_EQ(row(doc)->contentHash, sha256Hex("new offer!"));
    EXPECT_EQ(row(doc)->chunkCount, 0);
    EXPECT_EQ(row(doc)->fileRevision, revision + 1);
    EXPECT_EQ(sequences(doc), (std::vector<std::int64_t>{-1}));

    // Version without a stored original, or for a type whose originals are not kept.
    const Result noOriginal = incoming("v2", "plain.pdf", VersionConflictChoice::version);
    const std::string plain = noOriginal.id;
    // Deletes the file behind the row's back. The row still collides by name, but there is nothing
    // to keep as the old version, so the next import has to fall back to a replace.
    fs::remove(*files.storedFile(plain, false));
    EXPECT_EQ(incoming("v3", "plain.pdf", VersionConflictChoice::version).outcome, Outcome::replaced);
    EXPECT_NE(debugText().find("plain.pdf: no stored original \xE2\x80\x93 new version degrades to replace"),
              std::string::npos);
    const std::string kept = stored("kept.pdf", "kept v1");
    EXPECT_EQ(incoming("kept v2", "kept.pdf", VersionConflictChoice::version, false).outcome, Outcome::replaced);
    EXPECT_NE(debugText().find("kept.pdf: no stored original"), std::string::npos);
    EXPECT_FALSE(files.storedFile(kept, false)) << "a store that keeps no original has none after a replace";

    // Version with a stored original: the old file is kept as a version.
    const std::string versioned = stored("contract.pdf", "contract v1");
    const Result version = incoming("contract v2", "contract.pdf", VersionConflictChoice::version);
    EXPECT_EQ(version.id, versioned);
    EXPECT_EQ(version.outcome, Outcome::newVersion);
    EXPECT_TRUE(logged("Document store: \"contract.pdf\" was saved as a new version."));
    EXPECT_EQ(plainOriginal(versioned), "contract v2");
    // One import produces two rows: stored() wrote no version row, so the old file gets its first
    // one in the same call as the new file. The active row comes first, and the older row names
    // the file that now holds "contract v1" in the document's shard folder.
    const auto rows = store.versions(versioned);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isActive);
    EXPECT_EQ(rows[0].contentHash, sha256Hex("contract v2"));
    ASSERT_TRUE(rows[1].storedName);
    EXPECT_EQ(readFile(files.shardDirectory(versioned) / *rows[1].storedName), "contract v1");

    // Version rows that cannot be written: the first row, then keeping the old file.
    execSQL("CREATE TRIGGER no_versions BEFORE INSERT ON kb_document_versions BEGIN SELECT RAISE(ABORT, 'no'); END");
    const std::string firstFails = stored("memo.pdf", "memo v1");
    EXPECT_EQ(incoming("memo v2", "memo.pdf", VersionConflictChoice::version).outcome, Outcome::replaced);
    EXPECT_NE(debugText().find("memo.pdf: first version row failed"), std::string::npos);
    EXPECT_EQ(plainOriginal(firstFails), "memo v2");
    const auto before = store.versions(versioned).size();
    EXPECT_EQ(incoming("contract v3", "contract.pdf", VersionConflictChoice::version).outcome, Outcome::replaced);
    EXPECT_EQ(store.versions(versioned).size(), before);
    EXPECT_EQ(plainOriginal(versioned), "contract v3");
    // The trigger stops inserts only, so the existing active row can still be updated. Without
    // that it would describe "contract v2" while the stored original already holds "contract v3".
    EXPECT_EQ(store.versions(versioned)[0].contentHash, sha256Hex("contract v3")) << "the active row follows";
}

TEST_F(Registration, ANewVersionIsDatedWhenItArrivesNotBeforeTheOneItFollows) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    start();
    const std::string id = stored("lease.txt", "lease v1");
    // Last edited a year ago, brought in now: the kept version is the older one.
    const fs::path source = file("lease.txt", "lease v2");
    // Puts the file's own write time 8760 hours back. If that time were taken as the version's
    // date, the new version would sort behind "lease v1" and the wrong row would come first.
    fs::last_write_time(source, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
    // The two seconds allow for a stored time that is coarser than the clock: one cut to whole
    // seconds could otherwise fall just before this reading.
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(2);
    ASSERT_EQ(incoming("lease v2", "lease.txt", VersionConflictChoice::version, true, source).outcome,
              Outcome::newVersion);
    const auto rows = store.versions(id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isActive) << "the newest first is the active one";
    EXPECT_EQ(rows[0].contentHash, sha256Hex("lease v2"));
    EXPECT_GE(rows[0].createdAt, before);
    EXPECT_GE(rows[0].createdAt, rows[1].createdAt);
}

TEST_F(Registration, ACrawledPageOfTheSameNameIsNoCollision) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string page = document(storeA, "index.md");
    store.setDocumentSourceURL(page, "https://example.com/");
    start();
    // The choice is replace on purpose: had the page counted as a collision, the result would
    // carry the page's id and its row would have been overwritten.
    const Result result = incoming("# Start", "index.md", VersionConflictChoice::replace);
    EXPECT_EQ(result.outcome, Outcome::added);
    EXPECT_NE(result.id, page);
}

// The check compares content hashes within one store. Three rows are planted, one live, one marked
// missing and one marked as a duplicate of the live one, and only the live one may cause a new
// file to be passed over.
TEST_F(Registration, TheUnchangedCheckTakesOnlyLiveDocuments) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    const std::string live = document(storeA, "a.pdf");
    store.setDocumentFileInfo(live, 4, sha256Hex("same"));
    const std::string missing = document(storeA, "b.pdf");
    store.setDocumentFileInfo(missing, 5, sha256Hex("moved"));
    store.setDocumentMissing(missing, std::chrono::system_clock::now());
    const std::string duplicate = document(storeA, "c.pdf");
    store.setDocumentFileInfo(duplicate, 4, sha256Hex("copy"));
    store.setDocumentDuplicate(duplicate, live);
    start();

    const fs::path same = file("other name.pdf", "same");
    // The file has another name than a.pdf but the same bytes, so the match rests on the hash
    // alone. The result carries the id of the document already there, and the list keeps its 3
    // rows.
    const Result unchanged = run([&] { return manager->preRegister(same, storeA, std::nullopt, {}, {}); });
    EXPECT_EQ(unchanged.id, live);
    EXPECT_EQ(unchanged.outcome, Outcome::unchanged);
    EXPECT_TRUE(logged("Document store: \"other name.pdf\" is unchanged \xE2\x80\x93 skipped."));
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 3u);

    // Both hashes are already in the store, but on the missing row and on the duplicate row.
    // Skipping here would leave the user without a live document for that content, so each file
    // must be added.
    for (const auto& [name, content] : {std::pair{"moved.pdf", "moved"}, std::pair{"copy.pdf", "copy"}}) {
        const fs::path path = file(name, content);
        EXPECT_EQ(run([&] { return manager->preRegister(path, storeA, std::nullopt, {}, {}); }).outcome, Outcome::added)
            << name;
    }
    // Another store's copy is no reason to skip.
    EXPECT_EQ(run([&] { return manager->preRegister(same, storeB, std::nullopt, {}, {}); }).outcome, Outcome::added);
    // An empty file is registered like any other.
    const fs::path empty = file("empty.txt", "");
    const Result zero = run([&] { return manager->preRegister(empty, storeA, std::nullopt, {}, {}); });
    EXPECT_EQ(row(zero.id)->byteSize, 0);
    // The hash is written out instead of computed, so the expectation does not lean on sha256Hex.
    EXPECT_EQ(row(zero.id)->contentHash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A file that cannot be read is an error.
    // A missing file is named with its cause, in one sentence.
    try {
        run([&] { return manager->preRegister(home.path() / "gone.pdf", storeA, std::nullopt, {}, {}); });
        ADD_FAILURE() << "a missing file was registered";
    } catch (const std::system_error& e) {
        // std::system_error appends a colon and the error code's own message to the text it is
        // given, so the code must be the one for a missing file and the text before it must not
        // state the cause again.
        EXPECT_STREQ(e.what(), "The file \"gone.pdf\" could not be read: No such file or directory");
    }
}

TEST_F(Registration, ANewDocumentIsFiledAndTaggedOthersKeepTheirs) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const KBTag red = store.createTag(kelvane::testing::tagName("Red"), std::nullopt);
    const KBTag extra = store.createTag(kelvane::testing::tagName("Extra"), std::nullopt);
    const std::string folder =
        store
            .createFolder(storeA, std::nullopt, kelvane::testing::folderName("Invoices"), "F1",
                          std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt)
            .id;
    // The folder carries Red and the call below passes Extra, so an added document must end with
    // both. The tags are compared as sets because their order is not part of the check.
    store.setFolderTag(red.id, folder, storeA, true);
    start();
    manager->selectProject(storeA);
    settle();

    const fs::path path = file("invoice.pdf", "invoice 1");
    const Result added = run([&] { return manager->preRegister(path, storeA, folder, {extra.id}, {}); });
    ASSERT_EQ(added.outcome, Outcome::added);
    EXPECT_EQ(row(added.id)->folderId, folder);
    std::set<std::string> tagIds;
    // Held in a local so that the map outlives the loop: ranging over an element of a temporary
    // map would leave the loop with a dangling reference.
    auto byDoc = store.tagsByDocument(storeA);
    for (const auto& tag : byDoc[added.id]) tagIds.insert(tag.id);
    EXPECT_EQ(tagIds, (std::set<std::string>{red.id, extra.id}));

    // A document of the same name in the same folder is replaced and keeps what it had.
    const std::string other = stored("offer.txt", "offer 1");
    // Moved into the folder because a collision needs the same name and the same folder. Neither
    // the folder's Red nor the Extra passed with the import may reach this document.
    store.setDocumentFolder(other, folder);
    const fs::path newer = file("offer.txt", "offer 2");
    EXPECT_EQ(run([&] {
                  return manager->preRegister(newer, storeA, folder, {extra.id}, VersionConflictChoice::replace);
              }).outcome,
              Outcome::replaced);
    EXPECT_EQ(row(other)->folderId, folder);
    EXPECT_TRUE(store.tagsByDocument(storeA)[other].empty()) << "folder tags apply only to added documents";
    // The same name at the top level is another file at another place: a document of its own.
    const fs::path atTop = file("top/offer.txt", "offer at the top");
    const Result elsewhere =
        run([&] { return manager->preRegister(atTop, storeA, std::nullopt, {}, VersionConflictChoice::replace); });
    EXPECT_EQ(elsewhere.outcome, Outcome::added);
    EXPECT_NE(elsewhere.id, other);
    EXPECT_FALSE(row(elsewhere.id)->folderId);
    // Replace was chosen for the top-level file as well, so a match by name alone would have
    // overwritten "offer 2".
    EXPECT_EQ(plainOriginal(other), "offer 2");
}

TEST_F(Registration, FileTagsJoinTheStoreTagsOfTheSameName) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const KBTag invoice = store.createTag(kelvane::testing::tagName("invoice"), std::nullopt);
    start();
    const fs::path path = file("bill.pdf", "bill");
    try {
        // "Invoice" differs from the store's tag in case and " Paid " has spaces around it. The
        // first must join the existing "invoice" and keep that spelling, the second must become a
        // new tag "Paid", which makes 2 tags in all.
        platform::FileTags::write(path, {"Invoice", " Paid "});
    } catch (const platform::FileTagsError&) {
        GTEST_SKIP() << "the temporary folder's file system refuses user attributes";
    }
    const Result added = run([&] { return manager->preRegister(path, storeA, std::nullopt, {}, {}); });
    std::vector<std::string> names;
    auto byDoc = store.tagsByDocument(storeA);
    for (const auto& tag : byDoc[added.id]) names.push_back(tag.name);
    // Plain byte order puts capitals first, hence "Paid" before "invoice" in the expected list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Paid", "invoice"}));
    EXPECT_EQ(store.listTags().size(), 2u) << "no second tag for \"Invoice\"";

    // No tags: the document's tags stay as they are; skipped files are left alone.
    const fs::path untagged = file("plain.pdf", "plain");
    const Result plain = run([&] { return manager->preRegister(untagged, storeA, std::nullopt, {}, {}); });
    EXPECT_TRUE(store.tagsByDocument(storeA)[plain.id].empty());
    // New bytes under the old name, so the file gets past the unchanged check and is skipped for
    // its name. Had its tags been read all the same, "Later" would be a third tag in the store.
    const fs::path again = file("bill.pdf", "bill, again");
    platform::FileTags::write(again, {"Later"});
    EXPECT_EQ(
        run([&] { return manager->preRegister(again, storeA, std::nullopt, {}, VersionConflictChoice::skip); }).outcome,
        Outcome::skipped);
    EXPECT_EQ(store.listTags().size(), 2u);
}

TEST_F(Registration, ABoundStoreRecordsWhereTheFileLies) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path bound = home.path() / "bound";
    fs::create_directories(bound);
    watcher.bound[storeA] = bound;
    start();

    // Already inside: recorded, not copied.
    writeFile(bound / "inside.pdf", "inside");
    // The extra "." makes the path differ as text from the one expected on the row, so the test
    // passes only if the path is normalised before it is recorded.
    const fs::path inside = bound / "." / "inside.pdf";
    const Result a = incoming("inside", "inside.pdf", VersionConflictChoice::replace, false, inside);
    EXPECT_EQ(row(a.id)->sourcePath, (bound / "inside.pdf").string());
    EXPECT_EQ(row(a.id)->inode, static_cast<std::int64_t>(*StoredFiles::inode(bound / "inside.pdf")));
    // Counts the entries of the bound folder: 1 means the file was not copied beside itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(bound), fs::directory_iterator()), 1);
    EXPECT_TRUE(shardFiles(a.id).empty());

    // From elsewhere: a new file under a free name in the folder.
    writeFile(bound / "outside.pdf", "taken");
    // "outside.pdf" lies in the folder but has no document row, so this is not a collision and
    // replace does not apply to it. The new file gets the next free name, and the shard stays
    // empty although storeOriginal is true.
    const Result b = incoming("outside", "outside.pdf", VersionConflictChoice::replace, true, file("outside.pdf", "x"));
    EXPECT_EQ(row(b.id)->sourcePath, (bound / "outside 2.pdf").string());
    EXPECT_EQ(readFile(bound / "outside 2.pdf"), "outside");
    EXPECT_TRUE(shardFiles(b.id).empty());
}

// The user's file, replaced by a new import of its name, keeps the mode it had: a umask of 077
// narrowed the staged copy's and the file became 0600.
TEST_F(Registration, AFileReplacedInABoundFolderKeepsItsMode) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const fs::path bound = home.path() / "bound";
    fs::create_directories(bound);
    watcher.bound[storeA] = bound;
    start();
    const Result first = incoming("first", "shared.txt", VersionConflictChoice::replace, true, file("shared.txt", "x"));
    ASSERT_EQ(row(first.id)->sourcePath, (bound / "shared.txt").string());
    ::chmod((bound / "shared.txt").c_str(), 0644);
    // The umask belongs to the whole process, so it also covers files created on other threads
    // while it is set. With 077 a file created with 0666 comes out as 0600. The chmod before it is
    // not affected, as chmod ignores the umask.
    const mode_t umask = ::umask(077);
    const Result second =
        incoming("second", "shared.txt", VersionConflictChoice::replace, true, file("shared.txt", "y"));
    ::umask(umask);
    EXPECT_EQ(second.outcome, Outcome::replaced);
    EXPECT_EQ(readFile(bound / "shared.txt"), "second");
    struct stat st {};
    ASSERT_EQ(::stat((bound / "shared.txt").c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Registration, VaultOriginalsAreSealedAndALockedVaultKeepsTheOldOne) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string old = stored("offer.pdf", "old offer");
    start();
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    // Encrypting the store must have turned the planted "offer.pdf" original into its sealed form
    // and removed the plain one. The later steps compare against this single name.
    ASSERT_EQ(shardFiles(old), (std::vector<std::string>{old + ".pdf.enc"}));

    // Unlocked: a new original is sealed at once, no plaintext stays.
    const Result added = incoming("secret", "secret.pdf", VersionConflictChoice::replace);
    EXPECT_EQ(shardFiles(added.id), (std::vector<std::string>{added.id + ".pdf.enc"}));
    const auto key = vault->key(storeA);
    ASSERT_TRUE(key);
    const std::string sealed = readFile(*files.storedFile(added.id, true));
    // Opening the file with the vault's key gives back the six bytes of "secret", so the file is
    // really sealed and not merely renamed to ".enc".
    EXPECT_EQ(VaultCrypto::open(Data(sealed.begin(), sealed.end()), *key), Data({'s', 'e', 'c', 'r', 'e', 't'}));
    const Result replaced = incoming("new offer", "offer.pdf", VersionConflictChoice::replace);
    EXPECT_EQ(replaced.outcome, Outcome::replaced);
    EXPECT_EQ(shardFiles(old), (std::vector<std::string>{old + ".pdf.enc"}));

    // Locked: the row is refused, the sealed original stays.
    vault->lock(storeA);
    settle();
    // Taken after the lock: the sealed bytes can still be read without a key. Comparing them in
    // full afterwards also catches a rewrite that kept the file name.
    const std::string before = readFile(*files.storedFile(old, true));
    try {
        incoming("newest offer", "offer.pdf", VersionConflictChoice::replace);
        ADD_FAILURE() << "a locked vault takes no replacement";
    } catch (const KBStoreError& e) {
        EXPECT_EQ(e.description(), "Document store error: This vault is locked.");
    }
    EXPECT_EQ(shardFiles(old), (std::vector<std::string>{old + ".pdf.enc"}));
    EXPECT_EQ(readFile(*files.storedFile(old, true)), before);
}

// A re-import into a vault is sealed beside the old original before anything changes: an
// area that refuses it leaves the row, the sealed file and the sections as they were, and
// the window counts the file as failed, naming it with the cause.
TEST_F(Registration, AVaultReimportWhoseSealedWriteFailsChangesNothing) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string old = stored("offer.txt", "old offer");
    start();
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    // Flattens the row's fields, the section texts, the shard's file names and the sealed bytes
    // into one string. A single comparison then notices a change in any of them, and a failure
    // prints both states.
    const auto state = [&] {
        const auto document = row(old);
        std::string out = document
                              ? document->filename + " " + std::to_string(document->byteSize) + " " +
                                    document->contentHash.value_or("-") + (document->indexPending ? " pending" : "")
                              : "no row";
        for (const auto& chunk : store.allChunks(old)) out += "\n" + chunk.text;
        for (const auto& name : shardFiles(old)) out += "\n" + name;
        if (const auto sealed = files.storedFile(old, true)) out += "\n" + readFile(*sealed);
        return out;
    };
    const std::string before = state();
    // Makes sure the state really contains the sealed file; otherwise the comparison at the end
    // could hold without proving anything about it.
    ASSERT_NE(before.find(old + ".txt.enc"), std::string::npos) << before;

    // Set up only after the encryption, which itself has to write the sealed file into this
    // folder. Reading must still work, since state() goes through the same folder again at the
    // end.
    RefusingFolder refusing;
    if (const std::string reason = refusing.refuse(files.storedFilesDirectory()); !reason.empty())
        GTEST_SKIP() << reason;
    // Optional, so that a callback that never ran is told apart from one that reported zeros.
    std::optional<std::array<int, 3>> counts;
    manager->ingest({file("offer.txt", "new offer")}, storeA, std::nullopt, {}, {}, [&](int a, int r, int s) {
        counts = {a, r, s};
    });
    settle();
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ((*counts)[0] + (*counts)[1], 0) << "nothing added or replaced";
    // Its only file failed: the error line says so, with no summary beside it.
    EXPECT_EQ(manager->lastIngestSummary(), std::nullopt);
    const std::string error = manager->lastError().value_or("");
    EXPECT_NE(error.find("\"offer.txt\""), std::string::npos) << error;
    // This is the system's message for EPERM, so the cause must travel from the failed write into
    // the error line unchanged.
    EXPECT_NE(error.find("Operation not permitted"), std::string::npos) << error;
    EXPECT_EQ(state(), before);
}

// Every name that appears in a shard folder while `work` runs, in order.
template <typename F>
std::vector<std::string> namesCreatedIn(const fs::path& root, F work) {
    // Non-blocking, so that read returns -1 once the queue is empty and the loop below ends
    // instead of waiting for further events.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd, 0);
    // Ids are UUIDs, so their shards are two hex digits: watch them all before the id exists.
    const char* hex = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) {
            // Builds a two-character name such as "3f", 256 in all. A watch needs an existing
            // folder and does not reach into subfolders, so each shard is created and watched by
            // itself. Both creating a file there and renaming one into it are reported.
            const fs::path shard = root / std::string{hex[i], hex[j]};
            fs::create_directories(shard);
            ::inotify_add_watch(fd, shard.c_str(), IN_CREATE | IN_MOVED_TO);
        }
    work();
    std::vector<std::string> names;
    // Aligned because the event headers are read in place from this buffer. One read can return
    // many events, each followed directly by its name.
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            // A length of zero means the event has no name. Otherwise the name is padded with zero
            // bytes, and building the string from the pointer stops at the first of them.
            if (event->len) names.emplace_back(event->name);
            // Steps by the padded length, not by the length of the name, or the next header would
            // be read from the wrong place.
            p += sizeof(inotify_event) + event->len;
        }
    ::close(fd);
    return names;
}

TEST_F(Registration, AVaultOriginalIsWrittenSealedAndNeverPlain) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    start();
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    Result added;
    // Watching the names catches a plain file that existed only for a moment, which a look at the
    // folder afterwards would miss.
    const auto names = namesCreatedIn(files.storedFilesDirectory(), [&] {
        added = incoming("the plain secret", "secret.pdf", VersionConflictChoice::replace);
    });
    ASSERT_FALSE(names.empty());
    // A prefix, not the full name, so a staging file that adds something after ".enc" is allowed,
    // while a plain "<id>.pdf" fails. The check for an empty list above keeps this loop from
    // passing without a single event.
    for (const auto& name : names)
        EXPECT_TRUE(name.starts_with(added.id + ".pdf.enc")) << "written into the area: " << name;
    EXPECT_EQ(shardFiles(added.id), (std::vector<std::string>{added.id + ".pdf.enc"}));
    EXPECT_EQ(files.knownStoredName(added.id), added.id + ".pdf.enc");
    files.sync();
    // The row keeps the document's own extension, "pdf"; the ".enc" belongs only to the name on
    // disk.
    EXPECT_EQ(row(added.id)->storedExt, std::optional<std::string>("pdf"));
    const std::string sealed = readFile(*files.storedFile(added.id, true));
    EXPECT_EQ(sealed.find("the plain secret"), std::string::npos);
    const auto opened = VaultCrypto::open(Data(sealed.begin(), sealed.end()), *vault->key(storeA));
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "the plain secret");
}

TEST_F(Registration, AReplaceWhoseRowIsRefusedKeepsTheOldOriginal) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string old = stored("offer.pdf", "old offer");
    start();
    // Created after the document is planted, so only the import meets it. Updates of document rows
    // now fail, and the old original must still be in place afterwards: the file may not be
    // swapped for good before the row is accepted.
    execSQL("CREATE TRIGGER frozen BEFORE UPDATE ON kb_documents BEGIN SELECT RAISE(ABORT, 'frozen'); END");
    EXPECT_THROW(incoming("new offer", "offer.pdf", VersionConflictChoice::replace), std::exception);
    EXPECT_EQ(plainOriginal(old), "old offer");
}

TEST_F(Registration, DroppedFoldersBecomeFilesInPathOrder) {
    const fs::path drop = home.path() / "drop";
    const fs::path folder = drop / "Folder";
    // Covers what the walk must tell apart: hidden files and hidden folders are left out, the
    // package "Talk.key" counts as one file, and "Library.photoslibrary" is entered like an
    // ordinary folder. The link made below must not appear as a file either.
    for (const auto& name : {"a.pdf", "B.pdf", "10.pdf", "9.pdf", ".hidden.pdf", "sub/z.txt", ".secret/inside.txt",
                             "Talk.key/Index.zip", "Library.photoslibrary/photo.jpg"})
        writeFile(folder / name, "x");
    fs::create_symlink(folder / "a.pdf", folder / "link.pdf");
    fs::create_directories(drop / "Empty");
    writeFile(drop / "first.pdf", "x");
    // Hidden, but dropped by itself. It stays in the result, since names with a leading dot are
    // left out only inside a folder that is walked.
    writeFile(drop / ".dropped-hidden.pdf", "x");
    writeFile(drop / "Deck.pages/Index.zip", "x");
    writeFile(drop / "last.pdf", "x");

    const auto result = KnowledgeBaseManager::expandFolders({drop / "first.pdf", folder, drop / ".dropped-hidden.pdf",
                                                             drop / "Deck.pages", drop / "Empty", drop / "missing.pdf",
                                                             drop / "last.pdf"});
    std::vector<std::string> names;
    for (const auto& path : result.files) names.push_back(path.lexically_relative(drop).string());
    // Dropped items keep the order they were given in; sorting happens only inside a folder. It
    // goes by bytes, so "10.pdf" comes before "9.pdf" and "B.pdf" before "a.pdf". The path that
    // does not exist is passed on, not dropped.
    EXPECT_EQ(names, (std::vector<std::string>{"first.pdf", "Folder/10.pdf", "Folder/9.pdf", "Folder/B.pdf",
                                               "Folder/Library.photoslibrary/photo.jpg", "Folder/Talk.key",
                                               "Folder/a.pdf", "Folder/sub/z.txt", ".dropped-hidden.pdf", "Deck.pages",
                                               "missing.pdf", "last.pdf"}));
    // Lists the folders that were walked, even "Empty", which gave no files. "Deck.pages" is
    // missing because a package is treated as a file.
    EXPECT_EQ(result.scopedRoots, (std::vector<fs::path>{folder, drop / "Empty"}));

    // A folder that cannot be entered is not a scoped root and gives no files.
    if (::geteuid() != 0) {
        // Run only without root rights, because root can enter a folder whatever its permission
        // bits say.
        const fs::path closed = drop / "Closed";
        writeFile(closed / "x.pdf", "x");
        fs::permissions(closed, fs::perms::none);
        const auto shut = KnowledgeBaseManager::expandFolders({closed});
        // Given back before the expectations, so that the folder can be entered and deleted again
        // even if one of them fails.
        fs::permissions(closed, fs::perms::owner_all);
        EXPECT_TRUE(shut.files.empty());
        EXPECT_TRUE(shut.scopedRoots.empty());
    }
}

}  // namespace
}  // namespace kelvane::testing
