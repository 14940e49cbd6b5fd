// The question texts of recorded requests and the operations the task handlers share.
#include "tests/Kelvane/api/RequestLogFixture.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/documents/ImageMetadataReader.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "content/defaults/PhotoTypeDefaults.h"
#include "content/defaults/TagRulesStore.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

Data bytesOf(const std::string& text) {
    return Data(text.begin(), text.end());
}

// An en dash in UTF-8. The descriptions use it as a separator and also in place of an empty list
// of fields.
const std::string dash = "\xE2\x80\x93";

TEST(QuestionTextTest, BoundedQuestion) {
    // Exactly at the limit, so the text is kept whole. One character more is dropped and replaced
    // by a line with an ellipsis and the full size: 200,001 bytes read as 200 KB.
    const std::string exact(200'000, 'q');
    EXPECT_EQ(APIServer::protokollFrage(exact), exact);
    EXPECT_EQ(APIServer::protokollFrage(exact + "r"), exact + "\n\xE2\x80\xA6 (200 KB total)");
    // Characters, not bytes: 200,000 two-byte letters are still whole.
    std::string umlauts;
    // Makes 400,000 bytes but 200,000 characters, so a limit counted in bytes would cut this text.
    for (int i = 0; i < 200'000; ++i) umlauts += "\xC3\xA4";
    EXPECT_EQ(APIServer::protokollFrage(umlauts), umlauts);
}

TEST(QuestionTextTest, DescribingBodies) {
    struct Case {
        std::string body;
        std::vector<std::string> expected;  // the short description, the unreadable reason
        // The fields the reason looks for. An absent one is named as missing; when all are there,
        // the reason is the form of a value.
        std::vector<std::string> keys = {"mimeType", "data"};
    };
    // The field names come out sorted, so data stands before mimeType whatever the order in the
    // body. An empty data is listed as received and still counts as missing. In previews, CR and
    // LF each become one space, hence the two spaces between "line one" and "line two", while the
    // size stays that of the body: 8 + 2 + 8 = 18 bytes.
    const std::vector<Case> cases = {
        {"", {"Unreadable: empty body", "Unreadable: empty body"}},
        {"{}",
         {"Fields: " + dash + " (2 bytes)",
          "Unreadable: JSON without \"mimeType\", \"data\" " + dash + " received: " + dash + " (2 bytes)"}},
        {"[1,2]", {"5 bytes " + dash + " begins with: [1,2]", "Unreadable: JSON, but not an object (5 bytes)"}},
        {R"({"mimeType":"image/png","data":""})",
         {"Fields: data, mimeType (34 bytes)",
          "Unreadable: JSON without \"data\" " + dash + " received: data, mimeType (34 bytes)"}},
        {R"({"data":5})",
         {"Fields: data (10 bytes)",
          "Unreadable: JSON with data " + dash + " a value has the wrong form, e.g. no valid Base64 (10 bytes)"},
         {"data"}},
        {"line one\r\nline two",
         {"18 bytes " + dash + " begins with: line one  line two",
          "Unreadable: not JSON (18 bytes) " + dash + " begins with: line one  line two"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(APIServer::protokollFrageKurz(bytesOf(c.body)), c.expected[0]) << c.body;
        EXPECT_EQ(APIServer::protokollFrageUnlesbar(bytesOf(c.body), c.keys), c.expected[1]) << c.body;
    }
    // The preview holds the first 160 bytes only.
    std::string long_(300, 'p');
    EXPECT_EQ(APIServer::protokollFrageKurz(bytesOf(long_)),
              "300 bytes " + dash + " begins with: " + long_.substr(0, 160));
}

// However many keys a body has, and whatever they hold, its account is one line no longer
// than a question.
TEST(QuestionTextTest, AnAccountOfABodyIsOneBoundedLine) {
    nlohmann::json many = nlohmann::json::object();
    // Starting at 1,000,000 gives all numbers seven digits, so sorting by text is also sorting by
    // number. Each name takes 10 characters, so the full list would run to over a million, far
    // beyond the limit.
    for (int i = 0; i < 100'000; ++i) many["key" + std::to_string(1'000'000 + i)] = i;
    // In the body these line breaks are escaped; they turn into real ones when the JSON is parsed,
    // and must not reach the account. "carriage" sorts before the numbered keys and so stays
    // visible, "line" sorts after them.
    many["line\none"] = "";
    many["carriage\rreturn"] = "";
    const Data body = bytesOf(many.dump());
    // Three ways to the list of fields: the short description, a reason for a missing field, and a
    // reason for a field that is there but holds a number.
    for (const auto& account : {APIServer::protokollFrageKurz(body), APIServer::protokollFrageUnlesbar(body, {"data"}),
                                APIServer::protokollFrageUnlesbar(body, {"key1000000"})}) {
        // The 100 bytes above the limit leave room for the words around the list of names.
        EXPECT_LE(account.size(), 200'100u) << account.substr(0, 80);
        EXPECT_EQ(account.find_first_of("\r\n"), std::string::npos) << account.substr(0, 80);
        EXPECT_NE(account.find("carriage return, key1000000, key1000001"), std::string::npos) << account.substr(0, 80);
    }
}

TEST(QuestionTextTest, YesNoValues) {
    // Case and surrounding white space do not matter, but a space inside the word does. Anything
    // unknown gives no value rather than false, so a caller can tell "no" from "not understood".
    const std::vector<std::pair<std::optional<std::string>, std::optional<bool>>> cases = {
        {" Yes ", true},
        {"\tON", true},
        {"1", true},
        {"true", true},
        {"OFF", false},
        {"no", false},
        {"0", false},
        {"False", false},
        {"2", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"y es", std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(APIServer::boolFlag(value), expected) << value.value_or("<none>");
}

TEST(HandlerTextTest, DocumentTextAfterThePrompt) {
    // The length up to which a document's text is kept whole. The placeholder in the prompt is not
    // filled in here: the text is added below the prompt.
    const std::string exact(80'000, 'd');
    EXPECT_EQ(APIServer::mitDokument("Sum up {{DOKUMENTTEXT}}", exact),
              "Sum up {{DOKUMENTTEXT}}\n\n---\nDocument text:\n" + exact);
    // The mark is the 80,001st character and occurs nowhere in the prompt or the heading, so not
    // finding it proves that the cut came right before it.
    auto cut = APIServer::mitDokument("P", exact + "#");
    EXPECT_TRUE(cut.ends_with("\n" + exact + "\n\xE2\x80\xA6"));
    EXPECT_EQ(cut.find('#'), std::string::npos);
}

TEST(HandlerTextTest, TracesAndCodesAsJSON) {
    EXPECT_FALSE(APIServer::traceObject(std::nullopt));
    AnswerTrace trace;
    trace.question = "Q";
    auto object = APIServer::traceObject(trace);
    ASSERT_TRUE(object);
    EXPECT_EQ(*object, nlohmann::json::parse(trace.jsonString(false)));
    // No codes still give an array; a default JSON value would be null.
    EXPECT_EQ(APIServer::barcodesJSON({}), nlohmann::json::array());
    EXPECT_EQ(APIServer::barcodesJSON({{2, "QR", "hello"}}),
              nlohmann::json::parse(R"([{"page":2,"type":"QR","text":"hello"}])"));
}

class HandlerUtilitiesTest : public RequestLogFixture {};

TEST_F(HandlerUtilitiesTest, ResolvingAStore) {
    const std::string first = makeStore("First");  // the default store is the oldest one
    const std::string named = makeStore("Archive");
    // Its name equals the id of "Archive", so the same string fits two stores and the order of the
    // look-up decides.
    const std::string tricky = makeStore(named);  // named like the other store's id
    EXPECT_EQ(APIServer::resolveProject(named), named) << "the id wins over a name";
    EXPECT_EQ(APIServer::resolveProject(std::string("Archive")), named);
    // Names are compared exactly: neither a leading space nor a different case is forgiven.
    EXPECT_EQ(APIServer::resolveProject(std::string(" Archive")), std::nullopt);
    EXPECT_EQ(APIServer::resolveProject(std::string("archive")), std::nullopt);
    EXPECT_EQ(APIServer::resolveProject(std::string("")), first);
    // A request that names no store gets the first one, while an unknown name gets none.
    EXPECT_EQ(APIServer::resolveProject(std::nullopt), first);
    (void)tricky;
}

TEST_F(HandlerUtilitiesTest, RequiringADocument) {
    const std::string plain = makeStore("Plain");
    store.addDocument("DOC1", plain, kelvane::testing::storedName("a.pdf"), KBSourceType::document, 1, "m",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    const std::string vault = makeStore("Vault");
    const SymmetricKey key(Data(32, 0x33));
    store.encryptProjectData(vault, VaultKeyBundle{}, key);
    // Added after the encryption, so that the document belongs to the vault and is out of reach
    // once the vault's database is closed.
    store.addDocument("VDOC", vault, kelvane::testing::storedName("v.pdf"), KBSourceType::document, 1, "m",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.closeVaultDatabase(vault);
    // The content does not matter, as nothing decrypts it here. The file's presence is what turns
    // the answer from 404 into 423.
    writeFile(files.shardDirectory("VDOC") / "VDOC.pdf.enc", "sealed");

    // Shared with the handler by reference. ask() sets the id before it sends the request, and the
    // handler fills found before it answers, so both are settled once the response has arrived.
    std::string docId;
    std::optional<APIServer::DocumentLocation> found;
    startServer();
    StandInAnswers standIn;
    server->useTaskHandler([&](APIServer&, const APIServer::ParsedRequest&, APIServer::ConnectionPtr connection) {
        found = APIServer::requireDocument(docId, connection);
        // Without a document requireDocument has already sent the error itself, so the handler
        // must not answer a second time.
        if (found) APIServer::sendJSON(connection, 200, "OK", {{"file", found->filename}});
    });
    auto ask = [&](const std::string& id) {
        docId = id;
        return roundTrip(port, "POST /ask HTTP/1.1\r\nX-API-Key: " + apiKey + "\r\nContent-Length: 0\r\n\r\n");
    };
    auto response = ask("DOC1");
    ASSERT_EQ(response.status, 200);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->projectId, plain);
    response = ask("NOWHERE");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, R"({"error":"No document with this id."})");
    response = ask("VDOC");  // the open database does not know it, its sealed file exists
    EXPECT_EQ(response.status, 423);
    EXPECT_EQ(response.reason, "Locked");
    EXPECT_EQ(response.body, R"({"error":"This vault is locked."})");
    // Still held DOC1's location after the first request; the later ones overwrote it with
    // nothing.
    EXPECT_FALSE(found);
}

TEST_F(HandlerUtilitiesTest, TextOfAPDF) {
    // This page is only a picture, so its words can come from text recognition alone. The second
    // page carries real text.
    FixturePage scan;
    scan.image = renderedText({FixtureText{"Scanned Invoice 2024"}});
    FixturePage layer;
    layer.texts = {FixtureText{"Layer text here"}};
    OCRService::PageWork work;
    std::string text = APIServer::pdfText(makePdf({scan, layer}), work);
    EXPECT_THAT(text, ::testing::HasSubstr("Scanned Invoice 2024"));
    // Pages are joined in order by a blank line. The text layer is compared exactly, the
    // recognised page only by a part of it.
    EXPECT_TRUE(text.ends_with("\n\nLayer text here")) << text;
    EXPECT_TRUE(work.unread().empty());

    // Caught by hand because the message is checked as well as the type.
    try {
        OCRService::PageWork none;
        APIServer::pdfText(bytesOf("no pdf at all"), none);
        ADD_FAILURE() << "no error";
    } catch (const APIServer::PDFTextFehler& e) {
        EXPECT_STREQ(e.what(), "The PDF could not be read.");
    }
}

TEST_F(HandlerUtilitiesTest, TextForFieldExtraction) {
    TagRulesStore rules(settings);
    std::optional<TagRule> photo;
    for (const auto& rule : rules.load())
        if (rule.id == PhotoTypeDefaults::id) photo = rule;
    // The first half guards the second: an empty optional must not be dereferenced.
    ASSERT_TRUE(photo && !photo->keywords.empty());

    ImageAnalysisResult result;
    result.ocrText = "Recognised";
    // Taken from the stored rule instead of written out, so the test follows the rule when its
    // keywords change.
    result.documentType = photo->keywords.front();
    EXPECT_EQ(APIServer::extraktionsText(result), "Recognised") << "a photo without camera data";

    result.metadata = {{"tiff", {{"Make", "Canon"}, {"Model", "EOS R5"}}}};
    auto lines = ImageMetadataReader::summary(result.metadata);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(APIServer::extraktionsText(result), "Recognised\n\nCamera metadata of the image:\n" + lines.front());

    result.refinedText = "";  // the model's reading wins even when empty
    // The camera data is still set, but the type is no longer that of a photo, so no camera lines
    // are added.
    result.documentType = "Invoice";
    EXPECT_EQ(APIServer::extraktionsText(result), "");
}

}  // namespace
}  // namespace kelvane
