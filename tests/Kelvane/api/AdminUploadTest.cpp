// Uploads through POST /admin/documents as a client sends them: a file the readers refuse
// is the client's fault (4xx with the readers' sentence), a failing store the server's
// (500); after the upload the database's write-ahead log is emptied.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/KelvaneCore/extraction/LargeOfficeFiles.h"

#include "KelvaneCore/extraction/OCRError.h"
#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/extraction/ZipContainer.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelvane {
namespace {

using namespace kelvane::testing;

// Posts files and other writes to the admin routes and checks the status, the reason and the error
// sentence that come back, along with what the store and the log hold afterwards. The fixture's
// store and manager are the ones the requests act on, so a test prepares state directly, goes
// through a route and then inspects the same store. Some tests send real bytes through the
// readers, one swaps in an import service that throws, and others lock a vault first. Locking
// takes two steps in order: the project is encrypted, then its key is withdrawn.
class AdminUploadTest : public AdminFixture {
protected:
    // The bytes travel as Base64 because a JSON text cannot carry arbitrary binary. The body names
    // neither a project nor what to do about a taken name, and the tests that use this helper
    // create a store called "Default" beforehand. The response is returned unchecked so that
    // callers can expect a refusal as well as a success.
    Response upload(const std::string& filename, const std::string& mimeType, const std::string& bytes) {
        const nlohmann::json body = {
            {"filename", filename},
            {"mimeType", mimeType},
            {"data", base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))}};
        return admin("POST", "/admin/documents", body.dump());
    }
};

// Sends files whose name and type promise something their bytes do not hold. The second and third
// cases are valid archives that lack the part a reader needs, so opening the archive is not enough
// to be accepted. All four must answer 422 with a sentence that says what was wrong with the file.
TEST_F(AdminUploadTest, FilesRefusedForWhatTheyAreAreTheClientsFault) {
    makeStore("Default");
    const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    struct Case {
        std::string name, filename, mimeType, bytes;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no archive", "letter.docx", docx, "not a zip archive at all", 422, "No readable text found in the document."},
        {"archive without the document part", "letter.docx", docx, Zip::archiv({{"word/other.xml", "<x/>"}}), 422,
         "No readable text found in the document."},
        {"iWork file without preview", "slides.key", "application/octet-stream",
         Zip::archiv({{"Index/Document.iwa", "bytes"}}), 422,
         "This iWork document contains no preview \xE2\x80\x93 please export it as PDF and add that."},
        {"PDF that cannot be opened", "tenancy.pdf", "application/pdf", "%PDF-1.4 nothing else", 422,
         "The PDF could not be opened."},
    };
    for (const auto& c : cases) {
        auto response = upload(c.filename, c.mimeType, c.bytes);
        EXPECT_EQ(response.status, c.status) << c.name << " " << response.body;
        EXPECT_EQ(response.reason, "Unprocessable Entity") << c.name;
        EXPECT_EQ(json(response)["error"], c.error) << c.name;
    }
    // Nothing of a refused file stays behind.
    EXPECT_TRUE(store.listDocuments(std::nullopt, KBSourceType::document).empty());
}

// A few kilobytes of Word document that unpack to far more text than one document may
// keep: the file is stored, with its text cut at the bound and a warning in the log.
// A file in which no text was found (a scan without recognisable text, a blank text file) is
// stored without sections, and the log says so rather than that it was indexed.
TEST_F(AdminUploadTest, AFileReadWithoutTextIsLoggedAsStoredWithoutText) {
    makeStore("Default");
    // An image drawn from an empty list of lines: a valid PNG that has nothing on it to recognise.
    const auto blank = pngBytes(renderedText({}));
    struct Case {
        std::string filename, mimeType, bytes;
        bool hasText;
    };
    const std::vector<Case> cases = {
        {"scan.png", "image/png", std::string(blank.begin(), blank.end()), false},
        {"blank.txt", "text/plain", " \n \n", false},
        {"lease.txt", "text/plain", "The rent is due on the first of each month.", true},
    };
    for (const auto& c : cases) {
        // The log is shared by the whole process, so it is emptied before each upload. Otherwise
        // the exact comparison below could count lines left by something earlier.
        LogManager::shared().clear();
        const auto response = upload(c.filename, c.mimeType, c.bytes);
        ASSERT_EQ(response.status, 200) << c.filename << ": " << response.body;
        EXPECT_EQ(json(response)["chunks"].get<int>() > 0, c.hasText) << c.filename;
        std::vector<std::string> lines;
        // The prefix includes the closing quote and the blank after the file name, so other
        // messages are left out. Comparing the whole list then demands exactly one such line: for
        // blank.txt that is "stored without text." and no "indexed." beside it.
        for (const auto& entry : LogManager::shared().entries())
            if (entry.message.starts_with("API admin: \"" + c.filename + "\" ")) lines.push_back(entry.message);
        const std::string said =
            "API admin: \"" + c.filename + "\" " + (c.hasText ? "indexed." : "stored without text.");
        EXPECT_EQ(lines, std::vector<std::string>{said}) << c.filename;
    }
}

TEST_F(AdminUploadTest, AnOfficeFileWithTooMuchTextIsStoredWithItsTextCut) {
    makeStore("Default");
    // The archive is built on disk, read back into memory and removed, so that it reaches the
    // server through the upload alone. The stream is closed before the removal because Windows
    // does not delete a file that is still open.
    const auto file = store.dataFolder() / "many-words.docx";
    writeRepeatedZip(file, largeWordDocument(16));
    std::ifstream in(file, std::ios::binary);
    const std::string docx((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(file);
    // Guards the premise of the test: the upload itself must be small, so that it is the unpacked
    // text and not the size of the request that meets a bound.
    ASSERT_LT(docx.size(), 200'000u);

    auto response = upload("many-words.docx", "application/octet-stream", docx);
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["outcome"], "added");
    const std::string id = json(response)["id"];
    // The sections overlap a little, so together they hold a bit more than the text.
    const auto sections = store.allChunks(id);
    ASSERT_FALSE(sections.empty());
    // The count in the answer must agree with the sections really stored, not with those the text
    // would have given before it was cut.
    EXPECT_EQ(json(response)["chunks"], sections.size());
    EXPECT_TRUE(sections.front().text.starts_with("Lorem ipsum dolor sit amet"));
    std::uint64_t bytes = 0;
    for (const auto& section : sections) bytes += section.text.size();
    // The upper bound leaves a quarter on top of 8 MiB for the overlap: 8,388,608 * 5 / 4 =
    // 10,485,760 bytes. The lower bound below makes sure that the text was shortened and not
    // dropped, since a document with almost no text would pass the upper bound too.
    EXPECT_LE(bytes, (std::uint64_t{8} << 20) * 5 / 4);
    EXPECT_GT(bytes, OfficeTextExtractor::maxTextBytes / 2);
    // The log is not emptied in this test, so the warning is searched for among all entries. The
    // file name and the wording must stand in the same entry.
    bool warned = false;
    for (const auto& entry : LogManager::shared().entries())
        warned = warned || (entry.message.find("many-words.docx") != std::string::npos &&
                            entry.message.find("the text was cut after") != std::string::npos);
    EXPECT_TRUE(warned);
}

// Office files whose main part says it unpacks past the cap (2 GiB in a file of a few
// hundred bytes): the cap is the reason given, not a missing text.
TEST_F(AdminUploadTest, AnOfficeFilePastTheUnpackingCapSaysSo) {
    makeStore("Default");
    // The sizes the archive declares, in its local and central headers.
    auto claimingTwoGiB = [](std::string archive) {
        // Overwrites four bytes with the declared size, lowest byte first as ZIP stores its
        // numbers: 0x80000000 becomes 00 00 00 80. The archive's length does not change, so
        // offsets recorded elsewhere in it stay valid.
        auto put = [&](std::size_t at) {
            const std::uint32_t size = 0x80000000u;
            for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
        };
        // A local file header starts with PK 03 04 and holds the unpacked size 22 bytes in. The
        // search resumes four bytes further on, past the signature just found, or it would find
        // the same one again without end.
        for (std::size_t at = archive.find("PK\x03\x04"); at != std::string::npos;
             at = archive.find("PK\x03\x04", at + 4))
            put(at + 22);
        // The central directory repeats the size, there 24 bytes after its own signature PK 01 02.
        // Both places are patched so that the archive does not contradict itself, whichever of
        // them a reader consults.
        for (std::size_t at = archive.find("PK\x01\x02"); at != std::string::npos;
             at = archive.find("PK\x01\x02", at + 4))
            put(at + 24);
        return archive;
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"huge.docx", "word/document.xml"}, {"huge.xlsx", "xl/workbook.xml"}, {"huge.odt", "content.xml"}};
    // The part really holds four bytes, "<x/>", so a reader that ignored the declared size would
    // find a document without text. The 413 shows that the declared size was respected. The MIME
    // type is the generic one, which leaves the name and the parts inside to tell the three
    // formats apart.
    for (const auto& [filename, part] : cases) {
        const std::string bytes = claimingTwoGiB(Zip::archiv({{part, "<x/>"}}));
        auto response = upload(filename, "application/octet-stream", bytes);
        EXPECT_EQ(response.status, 413) << filename << " " << response.body;
        EXPECT_EQ(json(response)["error"], "The file unpacks to more bytes than a document may hold.") << filename;
    }
    EXPECT_TRUE(store.listDocuments(std::nullopt, KBSourceType::document).empty());
}

// Replaces the manager's import with one that throws and checks how each kind of exception becomes
// a status, a reason and a sentence. No real file or disk has to fail for this. The kind decides
// and not the wording: "No readable text found in the document." answers 422 when it comes as
// noReadableText, but 500 when it comes as an sqlError.
TEST_F(AdminUploadTest, StatusOfAnImportThatThrows) {
    makeStore("Default");
    struct Case {
        std::string name;
        std::function<void()> fail;
        int status;
        std::string reason, error;
    };
    const std::vector<Case> cases = {
        {"unpacks too large", [] { throw ZipContainer::SizeCapExceeded(); }, 413, "Payload Too Large",
         "The file unpacks to more bytes than a document may hold."},
        {"no readable text", [] { throw KBStoreError::noReadableText(); }, 422, "Unprocessable Entity",
         "No readable text found in the document."},
        {"the engine fails", [] { throw KBStoreError::sqlError("disk I/O error", 10); }, 500, "Internal Server Error",
         "Document store error: disk I/O error"},
        {"the engine finds the disk full", [] { throw KBStoreError::sqlError("database or disk is full", 13); }, 507,
         "Insufficient Storage", "Document store error: the disk is full."},
        {"a file that finds the disk full",
         [] {
             // The exception carries a path and a text of its own, yet the expected sentence is
             // just "The disk is full.", so neither reaches the client.
             throw std::filesystem::filesystem_error("cannot write", "a.txt",
                                                     std::make_error_code(std::errc::no_space_on_device));
         },
         507, "Insufficient Storage", "The disk is full."},
        {"the reader's sentence from the engine",
         [] { throw KBStoreError::sqlError("No readable text found in the document.", 11); }, 500,
         "Internal Server Error", "Document store error: No readable text found in the document."},
        {"a file a reader refuses", [] { throw KBStoreError::refusedFile("The email could not be read."); }, 422,
         "Unprocessable Entity", "The email could not be read."},
        {"a PDF whose pages cannot be laid out again", [] { throw OCRError::pdfContextFailed(); }, 422,
         "Unprocessable Entity", "The PDF context could not be created."},
        {"any other failure", [] { throw std::runtime_error("The new content could not be written."); }, 500,
         "Internal Server Error", "The new content could not be written."},
    };
    for (const auto& c : cases) {
        KnowledgeBaseManager::ImportServices services;
        services.ingestData = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                                  const std::optional<VersionConflictChoice>&,
                                  bool) -> std::tuple<std::string, int, KnowledgeBaseManager::IngestOutcome> {
            // Each case's function throws, so the return below is there to satisfy the signature
            // and no import result is ever handed back.
            c.fail();
            return {};
        };
        manager->useImportServices(services);
        auto response = upload("a.txt", "text/plain", "hello");
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(response.reason, c.reason) << c.name;
        EXPECT_EQ(json(response)["error"], c.error) << c.name;
    }
}

TEST_F(AdminUploadTest, AnUploadIntoALockedVaultIsRefusedAsLocked) {
    const std::string vault = makeStore("Vault");
    store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x42)));
    // Setting no key is what locks the vault. The assertion that follows keeps the test from
    // passing for some other reason if the store were still open.
    store.setVaultKey(std::nullopt, vault);
    ASSERT_TRUE(store.isVaultLocked(vault));
    const nlohmann::json body = {
        {"filename", "a.txt"}, {"mimeType", "text/plain"}, {"data", "aGVsbG8="}, {"project", "Vault"}};
    auto response = admin("POST", "/admin/documents", body.dump());
    EXPECT_EQ(response.status, 423) << response.body;
    EXPECT_EQ(response.reason, "Locked");
    EXPECT_EQ(json(response)["error"], "This vault is locked.");
    EXPECT_TRUE(store.listDocuments(std::nullopt, KBSourceType::document).empty());
}

// A locked vault is the store's state, which the client can change by unlocking it: every
// write into one is refused as locked, never as a failure of this server.
TEST_F(AdminUploadTest, EveryWriteIntoALockedVaultIsRefusedAsLocked) {
    const std::string vault = makeStore("Vault");
    store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x42)));
    store.setVaultKey(std::nullopt, vault);
    ASSERT_TRUE(store.isVaultLocked(vault));
    // The first two bodies name the store by its name and the other three by its id, so both ways
    // of addressing a vault have to arrive at the same refusal.
    const std::vector<std::pair<std::string, nlohmann::json>> writes = {
        {"/admin/documents",
         {{"filename", "a.txt"}, {"mimeType", "text/plain"}, {"data", "aGVsbG8="}, {"project", "Vault"}}},
        {"/admin/qa", {{"question", "Who signs?"}, {"answer", "The owner."}, {"project", "Vault"}}},
        {"/admin/folders", {{"name", "Letters"}, {"project", vault}}},
        {"/admin/smart-searches", {{"name", "Open"}, {"query", "invoice"}, {"project", vault}}},
        {"/admin/chats", {{"title", "Questions"}, {"project", vault}}},
    };
    for (const auto& [path, body] : writes) {
        auto response = admin("POST", path, body.dump());
        EXPECT_EQ(response.status, 423) << path << ": " << response.body;
        EXPECT_EQ(response.reason, "Locked") << path;
        EXPECT_EQ(json(response)["error"], "This vault is locked.") << path;
    }
    // No source type is given here, so the check covers every kind of document and not just
    // uploaded files.
    EXPECT_TRUE(store.listDocuments(std::nullopt, std::nullopt).empty());
}

// A locked vault's document exists: every route on it says locked, never "not found",
// which a client could take as already gone.
TEST_F(AdminUploadTest, EveryRouteOnALockedVaultsDocumentAnswersLocked) {
    const std::string vault = makeStore("Vault");
    store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x42)));
    // The document is added while the vault is still open, because a locked one takes no writes.
    // The key is withdrawn only afterwards.
    const std::string docId = addDocument(vault, "lease.pdf");
    store.setVaultKey(std::nullopt, vault);
    ASSERT_TRUE(store.isVaultLocked(vault));
    writeFile(files.shardDirectory(docId) / (docId + ".pdf.enc"), "sealed");
    const std::string one = "/admin/documents/" + docId;
    // The version V1 does not exist. Its routes must still answer 423, which shows that the lock
    // is reported ahead of any complaint about the version.
    const std::vector<std::tuple<std::string, std::string, std::string>> routes = {
        {"GET", one, ""},
        {"PATCH", one, R"({"filename":"other.pdf"})"},
        {"DELETE", one, ""},
        {"GET", one + "/note", ""},
        {"POST", one + "/note", R"({"text":"Signed."})"},
        {"PUT", one + "/note", R"({"text":"Signed."})"},
        {"DELETE", one + "/note", ""},
        {"GET", one + "/versions", ""},
        {"POST", one + "/versions", R"({"data":"aGVsbG8=","filename":"a.txt"})"},
        {"POST", one + "/versions/V1/activate", ""},
        {"DELETE", one + "/versions/V1", ""},
        {"GET", one + "/rows", ""},
        {"PUT", one + "/rows", R"({"rows":[]})"},
        {"GET", one + "/tags", ""},
        {"GET", one + "/deadline", ""},
    };
    for (const auto& [method, path, body] : routes) {
        auto response = admin(method, path, body);
        EXPECT_EQ(response.status, 423) << method << " " << path << ": " << response.body;
        EXPECT_EQ(json(response)["error"], "This vault is locked.") << method << " " << path;
    }
    // Unlocked again, the document is all there.
    store.setVaultKey(SymmetricKey(Data(32, 0x42)), vault);
    auto response = admin("GET", one);
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["filename"], "lease.pdf");
    // An id nothing knows is still not found.
    response = admin("DELETE", "/admin/documents/NOWHERE");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "No document with this id.");
}

// A locked vault's lists are not empty, only unread: a client given an empty list would take
// the store for empty. Every read of the store's content says locked; the store's own row
// (its detail) still answers.
TEST_F(AdminUploadTest, EveryReadOfALockedVaultsContentAnswersLocked) {
    const std::string vault = makeStore("Vault");
    store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x42)));
    addDocument(vault, "lease.pdf");
    store.setVaultKey(std::nullopt, vault);
    ASSERT_TRUE(store.isVaultLocked(vault));
    // The lists take the store by name or by id, and the CSV export takes it in the path. All of
    // them need content that is sealed without the key.
    for (const std::string& path : std::vector<std::string>{
             "/admin/documents?project=Vault", "/admin/qa?project=Vault", "/admin/search?q=lease&project=Vault",
             "/admin/folders?project=" + vault, "/admin/smart-searches?project=" + vault,
             "/admin/chats?project=" + vault, "/admin/projects/" + vault + "/rows.csv"}) {
        auto response = admin("GET", path);
        EXPECT_EQ(response.status, 423) << path << ": " << response.body;
        EXPECT_EQ(response.reason, "Locked") << path;
        EXPECT_EQ(json(response)["error"], "This vault is locked.") << path;
    }
    auto response = admin("GET", "/admin/projects/" + vault);
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["vaultUnlocked"], false);
    // Unlocked, the list is there.
    store.setVaultKey(SymmetricKey(Data(32, 0x42)), vault);
    response = admin("GET", "/admin/documents?project=Vault");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["documents"].size(), 1u);
}

TEST_F(AdminUploadTest, WriteAheadLogIsEmptiedOnceTheUploadsEnd) {
    makeStore("Default");
    std::string text;
    // Grows the text past 400,000 bytes with numbered paragraphs, enough to leave a sizeable
    // write-ahead log behind if nothing emptied it.
    for (int i = 0; text.size() < 400'000; ++i) text += "Paragraph " + std::to_string(i) + " of a long letter.\n\n";
    auto response = upload("long.txt", "text/plain", text);
    ASSERT_EQ(response.status, 200) << response.body;
    const auto wal = store.dataFolder() / "KnowledgeBase.sqlite-wal";
    std::error_code error;
    std::uintmax_t size = 1;
    // The log may be emptied after the answer has gone out, so its size is polled up to 500 times,
    // 10 ms apart, about five seconds in all. The size starts at 1 so that the loop runs at least
    // once. A missing file counts as empty, while a failed size query yields the largest value and
    // is simply tried again.
    for (int i = 0; i < 500 && size != 0; ++i) {
        size = std::filesystem::exists(wal, error) ? std::filesystem::file_size(wal, error) : 0;
        if (size != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(store.listDocuments(std::nullopt, KBSourceType::document).size(), 1u);
}

}  // namespace
}  // namespace kelvane
