// The version routes against a real store, real stored files and the manager's own edit road.
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"
#include "platform/pdf/PdfCanvas.h"
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using testing::AdminFixture;
using testing::eventually;
using testing::writeFile;
namespace fs = std::filesystem;

// Drives the version routes of a document: list, add content, activate, delete. After a request
// the tests compare four places that must agree: the JSON answer, the version rows in the store,
// the active file with the kept files beside it, and the text the manager reads. The active
// content lies in the document's own file, while earlier ones are kept as separate version files,
// so two versions mean one kept file. Some tests swap services into the manager or add refusing
// triggers to the database, and they take these away again before they end.
class AdminVersionsTest : public AdminFixture {
protected:
    std::string projectId;
    std::string doc;

    // The row and the stored file are made separately and hold the same text. Both are needed: the
    // text in the store is what a search or a reader sees, and the file is what a new version has
    // to set aside. Tests that expect an untouched document compare the file with "old content".
    void SetUp() override {
        AdminFixture::SetUp();
        projectId = makeStore("Default");
        doc = addDocument(projectId, "Notes.txt", KBSourceType::document, "old content");
        writeFile(files.storedFileURL(doc, "Notes.txt"), "old content");
    }

    // Builds the common part of the version routes. A single version is addressed by appending its
    // id, and activating it by appending "/activate" after that.
    std::string versions(const std::string& id) { return "/admin/documents/" + id + "/versions"; }

    // Counts the folders named "api-version-..." in the private temporary folder. The tests ask
    // through eventually() rather than once, so a folder that is removed shortly after the answer
    // still passes, while one that stays behind fails.
    std::size_t leftTemporaryFolders() {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder()))
            if (entry.path().filename().string().starts_with("api-version-")) ++count;
        return count;
    }
};

// A document whose content was not yet replaced has no version rows at all. The first addition
// therefore yields two: one for the content that was there and one for the new content, which
// becomes the active one and is listed first.
TEST_F(AdminVersionsTest, AddingKeepsThePreviousContentAsAVersion) {
    auto response = admin("GET", versions(doc));
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response), nlohmann::json::parse(R"({"versions":[],"docId":")" + doc + R"("})"));

    // Base64 broken by line breaks and blanks is read.
    response = admin("POST", versions(doc), R"({"data":"bmV3IGNvbnRl\nbnQgb2Yg dGhlIG5vdGVz"})");
    ASSERT_EQ(response.status, 200) << response.body;
    auto list = json(response)["versions"];
    ASSERT_EQ(list.size(), 2u) << response.body;
    EXPECT_TRUE(list[0]["isActive"]);
    EXPECT_EQ(list[0]["byteSize"], 24);
    EXPECT_FALSE(list[1]["isActive"]);
    EXPECT_EQ(list[0]["docId"], doc);
    // The name of the file on disk is internal and must not appear in the answer.
    EXPECT_FALSE(list[0].contains("storedName"));
    EXPECT_THAT(list[0]["createdAt"].get<std::string>(), ::testing::MatchesRegex("....-..-..T..:..:..Z"));
    EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(doc, "Notes.txt")), "new content of the notes");
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));

    // Unknown documents, whatever the route.
    EXPECT_EQ(admin("GET", versions("NOWHERE")).status, 404);
    response = admin("POST", versions("NOWHERE"), R"({"data":"eA=="})");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "No document with this id.");
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));
}

// Encodes a string's raw bytes, zero bytes included, which matters for the PDF contents sent
// below.
std::string base64Of(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Makes a real one-page PDF with a single line of text, so that the reader has to extract the
// words. They can be found in the document's text only if the content was read as a PDF.
std::string pdfSaying(const std::string& text) {
    platform::PdfCanvas canvas(595.0, 842.0);
    canvas.beginPage();
    canvas.textLine(text, 72, 720, false, 12, {});
    auto bytes = canvas.finish();
    return std::string(bytes.begin(), bytes.end());
}

// The extension of the given name says what the new content is: it is read as that type,
// and its stored file and version carry it, while the document keeps its name. Only the
// extension of the name is used; nothing is written where the name points.
TEST_F(AdminVersionsTest, TheGivenExtensionSaysWhatTheNewContentIs) {
    // Two extensions are told apart here: the one a version reports, as the client wrote it, and
    // the lower-case one its file is stored under. "Scan.PDF" sent to letter.txt gives a version
    // with "PDF", a file ending in ".pdf" and a download named "letter.txt.pdf".
    struct Case {
        std::string name;
        std::string document, previous;  // the document's name and first content
        std::optional<std::string> filename;
        std::string content;
        std::string extension;  // of the new version as written; its stored file's is lower-cased
        std::string found;      // a word of the new content the document's text holds, if any
        std::string served;     // the type and name its original is downloaded as
    };
    const std::string pdfBefore = pdfSaying("Zebra quarterly figures");
    // The trailing blank joins the type to the name, in the same way as the two are put together
    // for the comparison at the end of the loop.
    const std::string text = "text/plain; charset=utf-8 ";
    // The download gets a further extension when the document's name does not already say the
    // type: notes.txt holding a PDF goes out as "notes.txt.pdf", but memo.txt holding "TXT" stays
    // "memo.txt". A given name without an extension, such as "x", makes the version "dat", and no
    // words are expected to be found in its text.
    const std::vector<Case> cases = {
        {"pdf into a text document", "notes.txt", "apples in the orchard", "x.pdf",
         pdfSaying("Giraffe contract renewal"), "pdf", "Giraffe", "application/pdf notes.txt.pdf"},
        {"text into a pdf document", "scan.pdf", pdfBefore, "y.txt", "walrus text content", "txt", "walrus",
         text + "scan.pdf.txt"},
        {"an extension in capitals", "letter.txt", "apples in the orchard", "Scan.PDF",
         pdfSaying("Pelican shipping notice"), "PDF", "Pelican", "application/pdf letter.txt.pdf"},
        {"the document's own type in capitals", "memo.txt", "apples in the orchard", "MEMO.TXT", "otter memo content",
         "TXT", "otter", text + "memo.txt"},
        {"no filename", "plain.txt", "apples in the orchard", std::nullopt, "heron plain content", "txt", "heron",
         text + "plain.txt"},
        {"a filename without extension", "raw.txt", "apples in the orchard", "x", "bytes of no known kind", "dat", "",
         text + "raw.txt"},
        {"a filename with folders", "deep.txt", "apples in the orchard", "a/b.txt", "falcon deep content", "txt",
         "falcon", text + "deep.txt"},
        {"a filename leading out of the folder", "out.txt", "apples in the orchard", "../../../escaped.pdf",
         pdfSaying("Badger escape report"), "pdf", "Badger", "application/pdf out.txt.pdf"},
        {"an absolute filename", "abs.pdf", pdfBefore, "/tmp/elsewhere/abs.txt", "lynx absolute content", "txt", "lynx",
         text + "abs.pdf.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The document goes in through the upload route and not through addDocument, so its first
        // content is read, stored and named the way a client's would be.
        const nlohmann::json upload = {{"filename", c.document},
                                       {"mimeType", c.document.ends_with(".pdf") ? "application/pdf" : "text/plain"},
                                       {"data", base64Of(c.previous)},
                                       {"project", projectId}};
        auto response = admin("POST", "/admin/documents", upload.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        const std::string id = json(response)["id"];
        // Drops the dot, so ".txt" becomes "txt". The documents in the table all have an
        // extension, as substr(1) on an empty one would throw.
        const std::string previousExt = fs::path(c.document).extension().string().substr(1);
        std::string storedExt = c.extension;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold.
        for (auto& ch : storedExt) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        ASSERT_EQ(files.storedFile(id, false), files.storedFileURL(id, c.document));

        nlohmann::json body = {{"data", base64Of(c.content)}};
        // Without a name the key is left out of the body altogether, which is not the same as
        // sending it empty or null.
        if (c.filename) body["filename"] = *c.filename;
        response = admin("POST", versions(id), body.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        const auto list = json(response)["versions"];
        ASSERT_EQ(list.size(), 2u) << response.body;
        EXPECT_TRUE(list[0]["isActive"]);
        EXPECT_EQ(list[0]["extension"], c.extension);
        EXPECT_EQ(list[0]["byteSize"], c.content.size());
        EXPECT_FALSE(list[1]["isActive"]);
        EXPECT_EQ(list[1]["extension"], previousExt);

        // The active file is the new content under its own type; the previous one is kept
        // under the type it had.
        const auto active = files.storedFile(id, false);
        ASSERT_TRUE(active);
        EXPECT_EQ(active->filename().string(), id + "." + storedExt);
        EXPECT_EQ(platform::AtomicFile::read(*active), c.content);
        // The list has two versions but there is just one kept file, because the active content
        // lies in the document's own stored file.
        const auto kept = files.versionFiles(id);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].extension().string(), "." + previousExt);
        EXPECT_EQ(platform::AtomicFile::read(kept[0]), c.previous);
        const auto row = store.document(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->filename, c.document);
        // The row's stored name and extension are waited for instead of being read once, so they
        // may be brought up to date a moment after the answer.
        EXPECT_TRUE(eventually([&] {
            const auto now = store.document(id);
            return now && now->storedName == id + "." + storedExt && now->storedExt == storedExt;
        }));

        // Read as what it is: its text is the document's, the previous text is gone.
        const std::string read = manager->documentText(id);
        if (!c.found.empty()) {
            EXPECT_NE(read.find(c.found), std::string::npos) << read;
        }
        // "apples" and "Zebra" come from the two first contents in the table, so either of them
        // would mean that old text was left behind. "%PDF" would mean that the raw bytes of a PDF
        // were taken for text.
        EXPECT_EQ(read.find("apples"), std::string::npos) << read;
        EXPECT_EQ(read.find("Zebra"), std::string::npos) << read;
        EXPECT_EQ(read.find("%PDF"), std::string::npos) << read;

        // Downloaded as what it is.
        response = admin("GET", "/admin/documents/" + id + "/content");
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.body, c.content);
        // The header ends with the encoded file name after a pair of single quotes, so the part
        // behind the last quote is the name. This holds because no name in the table contains a
        // quote.
        const std::string disposition = response.headers["content-disposition"];
        const std::string name = disposition.substr(disposition.rfind('\'') + 1);
        EXPECT_EQ(response.headers["content-type"] + " " + name, c.served) << disposition;
    }
    // Nothing was written where a given name pointed, and no temporary folder is left.
    for (const fs::path& place : {platform::Paths::privateTemporaryFolder(), fs::temp_directory_path()}) {
        std::error_code ec;
        EXPECT_FALSE(fs::exists(place.parent_path().parent_path() / "escaped.pdf", ec));
        EXPECT_FALSE(fs::exists(place.parent_path() / "escaped.pdf", ec));
    }
    EXPECT_FALSE(fs::exists("/tmp/elsewhere/abs.txt"));
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));
}

// A document whose file lies in the store's folder keeps it under its name: content of
// another type is refused there, with nothing changed; content of its own type replaces it.
TEST_F(AdminVersionsTest, AFileInTheStoresFolderTakesOnlyContentOfItsType) {
    // Stands in for the service that knows which store is bound to which folder. The manager is
    // given a pointer to this local object, so the services are emptied at the end of the test,
    // before the object goes out of scope.
    testing::BoundFolders watcher;
    KnowledgeBaseManager::DocumentServices services;
    services.folders = &watcher;
    manager->useDocumentServices(services);
    const fs::path root = home.path() / "Bound";
    fs::create_directories(root);
    const std::string bound = makeStore("Bound");
    // Three things make the document a bound one: the store's entry in the watcher, the file in
    // that folder, and the document's source pointing at the file.
    watcher.bound[bound] = root;
    const std::string id = addDocument(bound, "plan.txt", KBSourceType::document, "apples in the orchard");
    writeFile(root / "plan.txt", "apples in the orchard");
    store.setDocumentSource(id, (root / "plan.txt").string(), std::nullopt);

    nlohmann::json body = {{"data", base64Of(pdfSaying("Giraffe contract renewal"))}, {"filename", "x.pdf"}};
    auto response = admin("POST", versions(id), body.dump());
    EXPECT_EQ(response.status, 422) << response.body;
    EXPECT_EQ(json(response)["error"],
              "\"plan.txt\" keeps its file in the store's folder under its own name, so new content of another type "
              "(pdf) cannot take its place.");
    // The refusal must come before any change. The file still holds its text, no sibling with the
    // other extension has appeared, no version row was written and the text that is searched is
    // the old one.
    EXPECT_EQ(platform::AtomicFile::read(root / "plan.txt"), "apples in the orchard");
    EXPECT_FALSE(fs::exists(root / "plan.pdf"));
    EXPECT_TRUE(store.versions(id).empty());
    EXPECT_EQ(manager->documentText(id).find("Giraffe"), std::string::npos);

    // The comparison of types ignores case: "TXT" is the type of plan.txt and is accepted. The
    // version reports "TXT" as sent, while the file in the folder keeps the name plan.txt.
    body = {{"data", base64Of("heron plain content")}, {"filename", "x.TXT"}};
    response = admin("POST", versions(id), body.dump());
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["versions"].size(), 2u) << response.body;
    EXPECT_EQ(json(response)["versions"][0]["extension"], "TXT");
    EXPECT_EQ(platform::AtomicFile::read(root / "plan.txt"), "heron plain content");
    manager->useDocumentServices({});
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));
}

// A rename keeps the type of new content of another type than the name says: its stored
// file keeps the extension it was stored with, and its versions are found under theirs.
TEST_F(AdminVersionsTest, ARenameKeepsTheTypeOfNewContent) {
    // The extension of the stored file follows the content and not the name. A PDF put into
    // notes.txt is stored as <id>.pdf, and after the rename to renamed.txt it must still be
    // <id>.pdf, or the next read would take it for plain text.
    struct Case {
        std::string name, document;
        std::optional<std::string> filename;  // of a new version before the rename, if any
        std::string content, renamed, storedExt;
    };
    const std::vector<Case> cases = {
        {"pdf content under a text name", "notes.txt", "x.pdf", pdfSaying("Giraffe contract renewal"), "renamed.txt",
         "pdf"},
        {"content of its own type", "memo.txt", std::nullopt, "otter memo content", "minutes.txt", "txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::json upload = {{"filename", c.document},
                                       {"mimeType", "text/plain"},
                                       {"data", base64Of("apples in the orchard")},
                                       {"project", projectId}};
        auto response = admin("POST", "/admin/documents", upload.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        const std::string id = json(response)["id"];
        if (c.filename) {
            const nlohmann::json body = {{"data", base64Of(c.content)}, {"filename", *c.filename}};
            ASSERT_EQ(admin("POST", versions(id), body.dump()).status, 200);
        }
        response = admin("PATCH", "/admin/documents/" + id, nlohmann::json{{"filename", c.renamed}}.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        const auto active = files.storedFile(id, false);
        ASSERT_TRUE(active);
        EXPECT_EQ(active->filename().string(), id + "." + c.storedExt);
        EXPECT_EQ(store.document(id)->filename, c.renamed);
        if (c.filename) {
            EXPECT_EQ(platform::AtomicFile::read(*active), c.content);
            // The new version is still found and activated under the extension it was stored with.
            const auto rows = store.versions(id);
            ASSERT_EQ(rows.size(), 2u);
            // The two rows are told apart by their active flag, so the test does not depend on the
            // order in which the store returns them.
            const std::string older = rows[0].isActive ? rows[1].id : rows[0].id;
            const std::string newer = rows[0].isActive ? rows[0].id : rows[1].id;
            // Activating the newer version straight away would change nothing, as it is already
            // active. Going to the older one first sets the PDF aside as a kept file, so the
            // second request has to find it again under its own extension.
            ASSERT_EQ(admin("POST", versions(id) + "/" + older + "/activate").status, 200);
            ASSERT_EQ(admin("POST", versions(id) + "/" + newer + "/activate").status, 200);
            const auto again = files.storedFile(id, false);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->filename().string(), id + ".pdf");
            EXPECT_NE(manager->documentText(id).find("Giraffe"), std::string::npos);
        }
    }
}

// A version keeps its extension as written, in a plain store and in one bound to a folder:
// sent again under its name, added with a name of its own, activated, downloaded and copied
// out, its rows and answers say "TXT" or "Txt" while its files are named in lower case, the
// way names were always written. A row that says "TXT" of a file named so before is found.
TEST_F(AdminVersionsTest, AVersionKeepsItsExtensionAsWritten) {
    testing::BoundFolders watcher;
    KnowledgeBaseManager::DocumentServices services;
    services.folders = &watcher;
    manager->useDocumentServices(services);
    const fs::path root = home.path() / "Bound folder";
    fs::create_directories(root);
    const std::string boundStore = makeStore("Bound");
    watcher.bound[boundStore] = root;
    struct Setting {
        std::string name, store;
        bool bound;
    };
    // Both kinds of store run through the same steps. They differ in where the active content
    // lies: in the bound store it is the file in the folder under the document's full name, in the
    // plain one it is the stored file with a lower-case extension.
    for (const auto& setting :
         {Setting{"a plain store", projectId, false}, Setting{"a bound store", boundStore, true}}) {
        SCOPED_TRACE(setting.name);
        // Uploads under one fixed name. The first call makes the document; later ones ask for the
        // taken name to be answered with a new version of it, which the outcome "versioned"
        // confirms.
        auto upload = [&](const std::string& text, bool asVersion) {
            nlohmann::json body = {{"filename", "Scan.TXT"},
                                   {"mimeType", "text/plain"},
                                   {"data", base64Of(text)},
                                   {"project", setting.store}};
            if (asVersion) body["onDuplicateName"] = "version";
            return admin("POST", "/admin/documents", body.dump());
        };
        auto response = upload("first walrus words", false);
        ASSERT_EQ(response.status, 200) << response.body;
        const std::string id = json(response)["id"];
        response = upload("second heron words", true);
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(json(response)["outcome"], "versioned") << response.body;
        response = admin("POST", versions(id),
                         nlohmann::json{{"data", base64Of("third otter words")}, {"filename", "scan.Txt"}}.dump());
        ASSERT_EQ(response.status, 200) << response.body;

        // Reduces a list of versions to its extensions in the listed order. A version without one
        // shows up as "?" and fails the comparison instead of throwing.
        auto extensions = [&](const nlohmann::json& list) {
            std::vector<std::string> out;
            for (const auto& version : list) out.push_back(version.value("extension", "?"));
            return out;
        };
        const auto listed = json(response)["versions"];
        ASSERT_EQ(listed.size(), 3u) << response.body;
        // The newest comes first: "scan.Txt" was sent last, and the two before it were both sent
        // as "Scan.TXT".
        EXPECT_EQ(extensions(listed), (std::vector<std::string>{"Txt", "TXT", "TXT"})) << response.body;
        // Its files are named as they always were: lower case.
        for (const auto& file : files.versionFiles(id)) EXPECT_EQ(file.extension(), ".txt") << file;
        EXPECT_EQ(files.versionFiles(id).size(), 2u);
        const auto row = store.document(id);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->filename, "Scan.TXT");
        if (setting.bound) {
            EXPECT_EQ(platform::AtomicFile::read(root / "Scan.TXT"), "third otter words");
        } else {
            EXPECT_TRUE(eventually([&] { return store.document(id)->storedExt == std::optional<std::string>("txt"); }));
            EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(id, "Scan.TXT")), "third otter words");
        }

        // The first content again: found under its lower-case name, downloaded under the document's.
        const std::string first = listed[2]["id"];
        response = admin("POST", versions(id) + "/" + first + "/activate");
        ASSERT_EQ(response.status, 200) << response.body;
        // Activating an older version moves the active flag but does not reorder the list.
        EXPECT_EQ(extensions(json(response)["versions"]), (std::vector<std::string>{"Txt", "TXT", "TXT"}));
        response = admin("GET", "/admin/documents/" + id + "/content");
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(response.body, "first walrus words");
        EXPECT_THAT(response.headers["content-disposition"], ::testing::HasSubstr("Scan.TXT"));
        EXPECT_THAT(response.headers["content-type"], ::testing::StartsWith("text/plain"));
        if (!setting.bound) {
            EXPECT_EQ(store.document(id)->storedExt, std::optional<std::string>("txt"));
        }

        // A copy of the "Txt" version is named as the document, whose name says its type.
        const auto rows = store.versions(id);
        const auto third = std::find_if(rows.begin(), rows.end(), [](const auto& v) { return v.storedExt == "Txt"; });
        ASSERT_NE(third, rows.end());
        // The first version is active at this point, so the bytes of the third must come from its
        // kept file. The copy takes the document's name, "Scan.TXT", and not the version's
        // spelling "Txt".
        const auto copy = manager->previewFile(*third, *store.document(id));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->filename().string(), "Scan.TXT");
        EXPECT_EQ(platform::AtomicFile::read(*copy), "third otter words");

        // A kept file named with the extension as written, before names were lower-cased.
        const auto kept = files.versionFileOnDisk(id, third->id, "Txt");
        ASSERT_TRUE(kept);
        fs::rename(*kept, files.shardDirectory(id) / (id + "_v" + third->id + ".Txt"));
        response = admin("POST", versions(id) + "/" + third->id + "/activate");
        ASSERT_EQ(response.status, 200) << response.body;
        response = admin("GET", "/admin/documents/" + id + "/content");
        EXPECT_EQ(response.body, "third otter words");
        // The third version was just made active, so the first one can be deleted. Two rows remain
        // and, as one of them is active, one kept file.
        response = admin("DELETE", versions(id) + "/" + first);
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(extensions(json(response)["versions"]), (std::vector<std::string>{"Txt", "TXT"}));
        EXPECT_EQ(files.versionFiles(id).size(), 1u);
    }
    manager->useDocumentServices({});
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));
}

// An extension no file name can carry is refused before anything is written.
TEST_F(AdminVersionsTest, ExtensionsNoFileNameCarriesAreRefused) {
    // The literal is split after \x01 because a hexadecimal escape takes in all the hex digits
    // that follow, and "d" and "f" are such digits. The second name is given its length, 6, since
    // it contains a zero byte at which a plain C string would end. The third has a plain letter
    // repeated 40 times and is refused for its length.
    for (const std::string& filename : {std::string("x.p\x01"
                                                    "df"),
                                        std::string("x.p\0df", 6), "x." + std::string(40, 'e')}) {
        const nlohmann::json body = {{"data", "bmV3"}, {"filename", filename}};
        const auto response = admin("POST", versions(doc), body.dump());
        EXPECT_EQ(response.status, 422) << response.body;
        EXPECT_EQ(json(response)["error"], "The extension of \"filename\" is one no file name can carry.");
    }
    EXPECT_TRUE(store.versions(doc).empty());
    EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(doc, "Notes.txt")), "old content");
}

// Sends bodies that yield no bytes to store: no JSON, JSON that is not an object, and data that is
// missing, not a text, empty or not Base64. All answer 400. The type and the emptiness of "data"
// have sentences of their own, while the other cases share the general one.
TEST_F(AdminVersionsTest, UnusableBodiesAreRefusedBeforeAnyWork) {
    for (const std::string body :
         {"", "not json", "[]", R"({"data":5})", R"({"data":""})", R"({"data":"@@@"})", R"({"filename":"a.pdf"})"}) {
        auto response = admin("POST", versions(doc), body);
        EXPECT_EQ(response.status, 400) << body;
        const std::string expected = body == R"({"data":5})"    ? "\"data\" must be a text."
                                     : body == R"({"data":""})" ? "The file is empty: \"data\" holds no bytes."
                                                                : "Body must be JSON with Base64 \"data\".";
        EXPECT_EQ(json(response)["error"], expected) << body;
    }
    EXPECT_TRUE(store.versions(doc).empty());
}

TEST_F(AdminVersionsTest, ActivatingAndDeleting) {
    ASSERT_EQ(admin("POST", versions(doc), R"({"data":"bmV3IGNvbnRlbnQgb2YgdGhlIG5vdGVz"})").status, 200);
    auto rows = store.versions(doc);
    ASSERT_EQ(rows.size(), 2u);
    // The ids are fixed before anything is switched. Further down their roles change, and "active"
    // then names the version that was active at the start.
    const std::string active = rows[0].isActive ? rows[0].id : rows[1].id;
    const std::string older = rows[0].isActive ? rows[1].id : rows[0].id;

    // The active one again: the same list, nothing changes.
    auto response = admin("POST", versions(doc) + "/" + active + "/activate");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(store.versions(doc), rows);

    // The active version is never deleted.
    response = admin("DELETE", versions(doc) + "/" + active);
    EXPECT_EQ(response.status, 422);
    EXPECT_EQ(json(response)["error"], "The active version cannot be deleted \xE2\x80\x93 activate another one first.");
    EXPECT_EQ(store.versions(doc).size(), 2u);

    // A version of another document is not found through this one.
    const std::string other = addDocument(projectId, "Other.txt");
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"POST", versions(other) + "/" + older + "/activate"}, {"DELETE", versions(other) + "/" + older}}) {
        // The version exists, but it belongs to the first document. The answer is 404 and not a
        // change to that document, so an id from elsewhere cannot be used through the wrong path.
        response = admin(method, path);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_EQ(json(response)["error"], "No version with this id.") << path;
    }

    response = admin("POST", versions(doc) + "/" + older + "/activate");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(doc, "Notes.txt")), "old content");
    const auto listed = json(response)["versions"];
    // Exactly the version asked for carries the flag, so the one that was active before has lost
    // it.
    for (const auto& version : listed) EXPECT_EQ(version["isActive"], version["id"] == older);

    // The same request was refused with 422 above. It succeeds now because another version has
    // become the active one.
    response = admin("DELETE", versions(doc) + "/" + active);
    ASSERT_EQ(response.status, 200) << response.body;
    ASSERT_EQ(json(response)["versions"].size(), 1u);
    EXPECT_EQ(json(response)["versions"][0]["id"], older);
}

// A store that refuses the change: the answer is a failure with a sentence, and the
// versions, the active file and the kept version's file stay as they were.
TEST_F(AdminVersionsTest, RefusedVersionChangesAreAnsweredAsFailures) {
    ASSERT_EQ(admin("POST", versions(doc), R"({"data":"bmV3IGNvbnRlbnQgb2YgdGhlIG5vdGVz"})").status, 200);
    const auto before = store.versions(doc);
    ASSERT_EQ(before.size(), 2u);
    const std::string older = before[0].isActive ? before[1].id : before[0].id;
    ASSERT_EQ(files.versionFiles(doc).size(), 1u);
    // RAISE(ABORT) in a BEFORE trigger makes the statement fail and undoes what it did. Activation
    // has to update the version rows and deletion has to remove one, so each of the two triggers
    // stops one of the requests below. They are created after the second version was added, since
    // adding needs to write these rows as well.
    execSQL(
        "CREATE TRIGGER keep_active BEFORE UPDATE ON kb_document_versions BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;");
    execSQL(
        "CREATE TRIGGER keep_versions BEFORE DELETE ON kb_document_versions BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;");
    struct Case {
        std::string method, target, error;
    };
    const Case cases[] = {
        {"POST", versions(doc) + "/" + older + "/activate", "The version could not be activated: "},
        {"DELETE", versions(doc) + "/" + older, "The version could not be deleted: "},
    };
    for (const auto& c : cases) {
        const auto response = admin(c.method, c.target);
        EXPECT_EQ(response.status, 500) << c.target << ": " << response.body;
        const std::string error = json(response).value("error", "");
        // The fixed beginning is compared and the end must be a full stop, because the middle
        // carries the database's own message, whose exact wording is left open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << response.body;
        EXPECT_EQ(error.back(), '.') << response.body;
        EXPECT_EQ(store.versions(doc), before) << c.target;
        EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(doc, "Notes.txt")), "new content of the notes")
            << c.target;
        // The kept file has to survive a refused deletion. If it were removed before the row, the
        // version would stay in the list with no content behind it.
        ASSERT_EQ(files.versionFiles(doc).size(), 1u) << c.target;
        EXPECT_EQ(platform::AtomicFile::read(files.versionFiles(doc)[0]), "old content") << c.target;
    }
}

TEST_F(AdminVersionsTest, ARefusedEditIsNotAnsweredWithTheList) {
    const std::string vault = makeStore("Vault");
    // The key is not withdrawn here, so the vault is open. That is why the answer is the sentence
    // about vault stores with 500, and not the 423 a locked vault gives.
    store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x42)));
    const std::string secret = addDocument(vault, "secret.txt");
    auto response = admin("POST", versions(secret), R"({"data":"eA=="})");
    EXPECT_EQ(response.status, 500) << response.body;
    EXPECT_EQ(json(response)["error"], "The content of a document in a vault store cannot be replaced from outside.");
    EXPECT_TRUE(store.versions(secret).empty());
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));
}

// A change that did not happen as asked is answered as a failure with a sentence, never
// with the list as if it had: the previous content not kept (nothing written over it),
// the new content stored but not read, an activation whose sections find no room (nothing
// switched).
TEST_F(AdminVersionsTest, ChangesThatDidNotHappenAsAskedAreFailures) {
    const std::string added = R"({"data":"bmV3IGNvbnRlbnQgb2YgdGhlIG5vdGVz"})";
    // A case breaks one step through its first function, sends one request and mends things
    // through its last. The first function receives the document's id because the activation case
    // must add a version before it can break anything.
    struct Case {
        std::string name;
        std::function<void(const std::string& id)> before;  // after the document is made
        bool activate;                                      // else add new content
        std::string error;
        std::string storedAfter;
        std::function<void()> after;
    };
    const std::vector<Case> cases = {
        {"no version row",
         [&](const std::string&) {
             execSQL(
                 "CREATE TRIGGER no_rows BEFORE INSERT ON kb_document_versions BEGIN SELECT RAISE(ABORT, "
                 "'refused'); END;");
         },
         false, "The previous content could not be kept as a version: ", "old content",
         [&] { execSQL("DROP TRIGGER no_rows"); }},
        {"reading the new content fails",
         [&](const std::string&) {
             // The replaced import throws after the new bytes are already in place. The stored
             // file therefore holds the new content, and the sentence must say so and pass on the
             // reason, "the reader broke".
             KnowledgeBaseManager::DocumentServices services;
             services.ingestOne = [](const fs::path&, const std::string&, const std::string&,
                                     const std::string&) -> KnowledgeBaseManager::IngestOutcome {
                 throw std::runtime_error("the reader broke");
             };
             manager->useDocumentServices(services);
         },
         false, "The new content is stored, but reading it failed: the reader broke.", "new content of the notes",
         [&] { manager->useDocumentServices({}); }},
        {"the activated version's sections are refused",
         [&](const std::string& id) {
             // The version is added before the trigger exists, as adding content writes sections
             // too and would be refused as well. The assertion leaves just this function when it
             // fails, not the whole test.
             ASSERT_EQ(admin("POST", versions(id), added).status, 200);
             execSQL(
                 "CREATE TRIGGER no_sections BEFORE INSERT ON kb_chunks BEGIN SELECT RAISE(ABORT, 'refused'); "
                 "END;");
         },
         true, "The version could not be activated: ", "new content of the notes",
         [&] { execSQL("DROP TRIGGER no_sections"); }},
    };
    for (const auto& c : cases) {
        // A fresh document is made for every case, so the versions and files of one case do not
        // reach into the next.
        const std::string id = addDocument(projectId, "Notes.txt", KBSourceType::document, "old content");
        writeFile(files.storedFileURL(id, "Notes.txt"), "old content");
        c.before(id);
        testing::Response response;
        if (c.activate) {
            std::string older;
            for (const auto& row : store.versions(id))
                if (!row.isActive) older = row.id;
            response = admin("POST", versions(id) + "/" + older + "/activate");
        } else {
            response = admin("POST", versions(id), added);
        }
        // The fault is taken away before the answer is judged, so that it cannot spill into the
        // next case, which needs a working database and the normal services to make its document.
        c.after();
        EXPECT_EQ(response.status, 500) << c.name << ": " << response.body;
        const std::string error = json(response).value("error", "");
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << response.body;
        EXPECT_EQ(error.back(), '.') << c.name;
        // What the file holds tells the three failures apart: still the old content when it could
        // not be kept, the new content when only the reading failed, and the content that was
        // active before when the activation was refused.
        EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(id, "Notes.txt")), c.storedAfter) << c.name;
    }
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));
}

}  // namespace
}  // namespace kelvane
