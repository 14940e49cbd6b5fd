// The admin routes of document types and application settings.
#include "Kelvane/models/AppSettings.h"
#include "tests/Kelvane/api/AdminFixture.h"

#include "content/defaults/TagRulesStore.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using nlohmann::json;

// Sends requests to the admin routes for application settings and document types and compares each
// answer with what the settings then hold. The helpers of both test classes wrap the fixture's
// admin call, so a test names little more than a body or an id. A write is usually followed by a
// second look, through another request or straight into the settings, because a good status alone
// does not prove that a value was kept or left alone. Where a save has to fail, a directory is put
// in the place of the settings file. The text helpers of APIServer are called directly, without
// the fixture.
class AdminSettingsTest : public AdminFixture {
protected:
    Response getSettings() { return admin("GET", "/admin/settings"); }
    Response patchSettings(const std::string& body) { return admin("PATCH", "/admin/settings", body); }
};

// Pins the shape of the report as well as its values, so a setting added to the route has to be
// counted here too.
TEST_F(AdminSettingsTest, ReportsStoredValuesAndDefaults) {
    auto response = getSettings();
    ASSERT_EQ(response.status, 200);
    auto object = bodyOf(response);
    // The nested object counts as one field: 21 names plus "readOnly" make 22, and its own 11
    // fields are counted apart.
    EXPECT_EQ(object.size(), 22u) << "21 writable names and readOnly";
    EXPECT_EQ(object["readOnly"].size(), 11u);
    EXPECT_EQ(object["provider"], "");
    EXPECT_EQ(object["notificationsEnabled"], true) << "on until switched off";
    EXPECT_EQ(object["sendImageToLLM"], false);
    // 0 lies outside the accepted range of 1 to 20 and means the app default. The route reports
    // that marker as it is and does not put the resolved number in its place.
    EXPECT_EQ(object["topK"], 0);
    EXPECT_EQ(object["minSimilarity"], 0);
    EXPECT_EQ(object["debugLogEnabled"], true);  // the fixture switches it on
    EXPECT_EQ(object["readOnly"]["apiServerPort"], port);
    EXPECT_EQ(object["readOnly"]["apiServerEnabled"], true);
    EXPECT_EQ(object["readOnly"]["embeddingModel"], "");
}

// A secret must not leave through a read, and a write by its name must not reach the stored value.
TEST_F(AdminSettingsTest, SecretsAreNeitherReportedNorAccepted) {
    EXPECT_TRUE(settings.setSecret(SettingsKeys::openaiAPIKey, "sk-hidden-openai"));
    EXPECT_TRUE(settings.setSecret(SettingsKeys::lmstudioAPIKey, "lm-hidden-key"));
    auto response = getSettings();
    // Both stored secrets contain "hidden", so one search covers them. The raw body is searched
    // instead of named fields, which also catches a value nested in "readOnly".
    EXPECT_EQ(response.body.find("hidden"), std::string::npos);
    EXPECT_EQ(response.body.find(adminKey), std::string::npos);
    EXPECT_EQ(response.body.find("APIKey"), std::string::npos);

    // The name of a secret gets the same words as a name that does not exist, not the "can only be
    // changed in the app" of the read-only settings.
    response = patchSettings(R"({"openaiAPIKey":"sk-new"})");
    EXPECT_EQ(response.status, 422);
    EXPECT_EQ(bodyOf(response)["error"], "Unknown setting \"openaiAPIKey\".");
    // The status says the request was refused; this shows that the old secret was not overwritten
    // on the way.
    EXPECT_EQ(settings.secret(SettingsKeys::openaiAPIKey), "sk-hidden-openai");
}

// Nothing is reset between the cases, so a single comparison after the loop covers them all: a
// value written by any refused body would still show there.
TEST_F(AdminSettingsTest, RefusalsChangeNothing) {
    // Each body is paired with its exact error. The first one has a valid "topK" beside a bad
    // "provider", so the whole body must be checked before anything is written. The large numbers
    // mark a border: 9007199254740993 fits a signed 64-bit integer and fails on the range of
    // "topK", while 9223372036854775808 is one past the largest such integer and is refused as no
    // number at all.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"topK":8,"provider":"Ollama"})", "\"provider\" has no such value."},
        {R"({"sidecarFormat":""})", "\"sidecarFormat\" has no such value."},
        {R"({"topK":2.5})", "\"topK\" must be a number."},
        {R"({"topK":true})", "\"topK\" must be a number."},
        // Past the 64-bit range: never wrapped round to the most negative number.
        {R"({"analysisBudget":9223372036854775808})", "\"analysisBudget\" must be a number."},
        {R"({"analysisBudget":18446744073709551615})", "\"analysisBudget\" must be a number."},
        {R"({"analysisBudget":9.3e18})", "\"analysisBudget\" must be a number."},
        {R"({"minSimilarity":"0.3"})", "\"minSimilarity\" must be a number."},
        {R"({"topK":-5})", "\"topK\" must be a number between 1 and 20, or 0 for the app default."},
        {R"({"topK":21})", "\"topK\" must be a number between 1 and 20, or 0 for the app default."},
        {R"({"topK":9007199254740993})", "\"topK\" must be a number between 1 and 20, or 0 for the app default."},
        {R"({"minSimilarity":7})", "\"minSimilarity\" must be a number between 0 and 1."},
        {R"({"minSimilarity":-0.1})", "\"minSimilarity\" must be a number between 0 and 1."},
        {R"({"debugLogEnabled":"true"})", "\"debugLogEnabled\" must be true or false."},
        {R"({"ollamaModel":3})", "\"ollamaModel\" must be a string."},
        {R"({"ollamaModel":null})", "\"ollamaModel\" must be a string."},
        {R"({"apiServerPort":9000})", "\"apiServerPort\" can only be changed in the app."},
        {R"({"spotlightEnabled":false})", "\"spotlightEnabled\" can only be changed in the app."},
        {R"({"embeddingModel":"x"})", "\"embeddingModel\" can only be changed in the app."},
        {R"({"lmstudioAPIKey":"k"})", "Unknown setting \"lmstudioAPIKey\"."},
        {R"({"Provider":"ollama"})", "Unknown setting \"Provider\"."},
    };
    const auto before = bodyOf(getSettings());
    for (const auto& [body, error] : cases) {
        auto response = patchSettings(body);
        EXPECT_EQ(response.status, 422) << body;
        EXPECT_EQ(response.reason, "Unprocessable Entity");
        // Comparing the whole object also rules out further fields beside "error".
        EXPECT_EQ(bodyOf(response), nlohmann::json({{"error", error}})) << body;
    }
    EXPECT_EQ(bodyOf(getSettings()), before);
    // The reports could match even if a value equal to the default had been stored, so the key
    // itself must be absent.
    EXPECT_FALSE(settings.contains(SettingsKeys::kbTopK)) << "the valid key of a refused body is not written";

    // A body that is not an object with at least one field is answered 400; the 422 above is for
    // an object whose names or values are not accepted.
    for (const std::string body : {"", "{}", "[1]", "not json"}) {
        auto response = patchSettings(body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(bodyOf(response)["error"], "Body must be a JSON object with at least one field.");
    }
}

// The values sit on edges: "minSimilarity" takes its upper bound, written as a whole number and
// read back as 1.0, and "analysisBudget" takes -5, which "topK" refuses.
TEST_F(AdminSettingsTest, UpdateWritesEveryKeyAndAnswersTheNewState) {
    auto response = patchSettings(
        R"({"topK":8,"provider":"lmstudio","minSimilarity":1,"analysisBudget":-5,"sendImageToLLM":true,"sidecarFormat":"none"})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(settings.string(SettingsKeys::provider), "lmstudio");
    EXPECT_EQ(settings.integerValue(SettingsKeys::kbTopK), 8);
    EXPECT_EQ(settings.integerValue(SettingsKeys::kbAnalysisBudget), -5);
    EXPECT_DOUBLE_EQ(settings.doubleValue(SettingsKeys::kbMinSimilarity), 1.0);
    auto object = bodyOf(response);
    EXPECT_EQ(object["provider"], "lmstudio");
    EXPECT_EQ(object["topK"], 8);
    // Guards against an answer built from the request body instead of from the settings after the
    // write.
    EXPECT_EQ(object, bodyOf(getSettings())) << "the answer equals a fresh read";
    // The log line gives the names in alphabetical order, not in the order of the body, and leaves
    // the values out.
    EXPECT_TRUE(
        logLineStarting("API admin: settings changed (analysisBudget, minSimilarity, provider, "
                        "sendImageToLLM, sidecarFormat, topK)."));
}

// A settings file that cannot be written: the change is answered as a failure, not as saved.
TEST_F(AdminSettingsTest, AnUnwritableSettingsFileIsAFailure) {
    const auto file = home.path() / "settings.json";
    // A directory at this path makes the write fail whatever rights the test runs with. The file
    // has to go first, since a directory cannot be created where a file stands.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    // Taken after the path is blocked, so the refused change is all that lies between the two
    // reads.
    const auto before = bodyOf(getSettings());
    const auto response = patchSettings(R"({"topK":7,"provider":"openai"})");
    EXPECT_EQ(response.status, 500) << response.body;
    EXPECT_EQ(bodyOf(response)["error"], "The settings could not be saved: the settings file could not be written.");
    // Not saved, not in force: neither what is reported nor what retrieval reads changed.
    EXPECT_EQ(bodyOf(getSettings()), before);
    EXPECT_FALSE(settings.contains(SettingsKeys::kbTopK));
    // The setting may have no value at all, hence the fallback to an empty text; what matters is
    // that "openai" did not stay behind in memory.
    EXPECT_NE(settings.string(SettingsKeys::provider).value_or(""), "openai");
    // With the path free again the same settings object saves normally, so one failed write does
    // not block later ones.
    std::filesystem::remove(file);
    EXPECT_EQ(patchSettings(R"({"topK":9})").status, 200);
    EXPECT_EQ(settings.integerValue(SettingsKeys::kbTopK), 9);
}

class AdminDocumentTypesTest : public AdminFixture {
protected:
    Response add(const std::string& body) { return admin("POST", "/admin/documenttypes", body); }
    // The id goes into the path unescaped, so callers pass ids of plain letters and hyphens. The
    // method is a parameter because PUT and PATCH are tested on the same path.
    Response update(const std::string& id, const std::string& body, const std::string& method = "PATCH") {
        return admin(method, "/admin/documenttypes/" + id, body);
    }
    Response remove(const std::string& id) { return admin("DELETE", "/admin/documenttypes/" + id); }
    Response detail(const std::string& id) { return admin("GET", "/admin/documenttypes/" + id); }
    // Loads the rules through a new store object over the same settings, which shows what was
    // stored and not just what a route answered.
    std::vector<TagRule> stored() { return TagRulesStore(settings).load(); }
};

// The id is the name in lower case with umlauts and ß spelled out, and a run of other characters
// becomes one hyphen, with none left at the ends: "  Straße -- 2024 " gives "strasse-2024". Greek
// letters stay, accents included.
TEST(DocumentTypeTextTest, IdsFromNames) {
    EXPECT_EQ(APIServer::kennungAus("Bäckerei & Brötchen Übersicht."), "baeckerei-broetchen-uebersicht");
    EXPECT_EQ(APIServer::kennungAus("  Straße -- 2024 "), "strasse-2024");
    EXPECT_EQ(APIServer::kennungAus("Ελληνικά Έγγραφα"), "ελληνικά-έγγραφα");
    // Punctuation alone leaves nothing to build an id from, so a UUID is used. It is a new one for
    // each call here, which keeps two such names from sharing an id.
    auto uuid = APIServer::kennungAus("&&& ...");
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(uuid.find_first_of("abcdef"), std::string::npos) << "upper-case UUID text: " << uuid;
    EXPECT_NE(uuid, APIServer::kennungAus("..."));
}

// Entries are trimmed and empty ones dropped, whether they come from an array or from a text split
// at commas. One element that is no text empties the whole list: ["a", 1] gives nothing, not "a".
TEST(DocumentTypeTextTest, TextLists) {
    const std::vector<std::pair<json, std::vector<std::string>>> cases = {
        {json::array({" a ", "", "B\n"}), {"a", "B"}},
        {" One , ,two,,  Three ", {"One", "two", "Three"}},
        {json::array({"a", 1}), {}},
        {nullptr, {}},
        {5, {}},
        {"", {}},
        {json::object({{"a", "b"}}), {}},
    };
    // The function takes a pointer, so a JSON null, as in the table, and a null pointer, as below,
    // are different inputs; both give an empty list.
    for (const auto& [value, expected] : cases) EXPECT_EQ(APIServer::textliste(&value), expected) << value.dump();
    EXPECT_TRUE(APIServer::textliste(nullptr).empty());
}

// The steps build on one another: the type created first is changed, read and finally deleted, so
// their order matters.
TEST_F(AdminDocumentTypesTest, CreateReadChangeDelete) {
    auto response = add(R"({"displayName":"  Lieferschein Süd ","tags":"lager, eingang"})");
    ASSERT_EQ(response.status, 201) << response.body;
    EXPECT_EQ(response.reason, "Created");
    // Three fields are derived here. The id comes from the trimmed name, the missing keywords
    // become the name in lower case, and the comma text of tags becomes a list. "extracts" is
    // false because there is no prompt.
    EXPECT_EQ(bodyOf(response), json::parse(R"({"id":"lieferschein-sued","displayName":"Lieferschein Süd",
        "keywords":["lieferschein süd"],"tags":["lager","eingang"],"extractionPrompt":"","extracts":false,
        "isFallback":false})"));
    EXPECT_EQ(stored().back().id, "lieferschein-sued");
    EXPECT_TRUE(logLineStarting("API: document type \"Lieferschein Süd\" created."));

    // The display name is new, so the conflict comes from the id alone.
    response = add(R"({"displayName":"Other name","id":"lieferschein-sued"})");
    EXPECT_EQ(response.status, 409);
    EXPECT_EQ(bodyOf(response)["error"], "A document type with the id \"lieferschein-sued\" already exists.");
    EXPECT_EQ(add(R"({"displayName":"Other name","id":"Lieferschein-Sued"})").status, 201) << "case counts";

    // The "id" in the body is ignored, since the path decides which type is meant. A null clears
    // the keywords, a missing "displayName" stays, and setting a prompt turns "extracts" on.
    response = update("lieferschein-sued", R"({"id":"x","keywords":null,"extractionPrompt":"Read it"})");
    ASSERT_EQ(response.status, 200);
    auto object = bodyOf(response);
    EXPECT_EQ(object["id"], "lieferschein-sued");
    EXPECT_EQ(object["displayName"], "Lieferschein Süd");
    EXPECT_EQ(object["keywords"], json::array());
    EXPECT_EQ(object["extracts"], true);
    EXPECT_EQ(object["isFallback"], false);
    // A prompt that is no text leaves the prompt as it is.
    EXPECT_EQ(update("lieferschein-sued", R"({"extractionPrompt":5})").status, 200);
    EXPECT_EQ(bodyOf(detail("lieferschein-sued"))["extractionPrompt"], "Read it");
    // Null clears the prompt, unlike the number above, which is passed over.
    EXPECT_EQ(bodyOf(update("lieferschein-sued", R"({"extractionPrompt":null})"))["extractionPrompt"], "");
    // PUT behaves like PATCH here: fields left out are kept, as the display name read below
    // confirms.
    EXPECT_EQ(update("lieferschein-sued", "", "PUT").status, 200) << "an empty body changes nothing";
    EXPECT_EQ(update("lieferschein-sued", "[1]").status, 400);
    EXPECT_EQ(update("nope", "{}").status, 404);
    EXPECT_EQ(bodyOf(detail("lieferschein-sued"))["displayName"], "Lieferschein Süd");

    response = remove("lieferschein-sued");
    EXPECT_EQ(bodyOf(response), nlohmann::json({{"deleted", "lieferschein-sued"}}));
    EXPECT_EQ(detail("lieferschein-sued").status, 404);
    EXPECT_EQ(bodyOf(remove("lieferschein-sued"))["error"], "No document type with this id.");
}

// A document type's name keeps within a name's length however long the name given.
TEST_F(AdminDocumentTypesTest, ALongNameIsCutAsEveryName) {
    const std::string longName(100000, 'D');
    // The id is given, so the long name affects nothing but the display name.
    auto response = add(nlohmann::json({{"displayName", longName}, {"id", "long"}}).dump());
    ASSERT_EQ(response.status, 201) << response.body.substr(0, 200);
    EXPECT_EQ(stored().back().displayName, std::string(255, 'D'));
    response = update("long", nlohmann::json({{"displayName", "E" + longName}}).dump());
    ASSERT_EQ(response.status, 200);
    // The leading E shows which end is cut: the first 255 characters stay, here one E and 254 Ds.
    EXPECT_EQ(bodyOf(detail("long"))["displayName"], "E" + std::string(254, 'D'));
}

TEST_F(AdminDocumentTypesTest, AnUnwritableSettingsFileIsAFailure) {
    // Has to be created while saving still works; the later cases address it by its derived id
    // "kept".
    ASSERT_EQ(add(R"({"displayName":"Kept"})").status, 201);
    const auto file = home.path() / "settings.json";
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    struct Case {
        std::string method, target, body;
    };
    const Case cases[] = {
        {"POST", "/admin/documenttypes", R"({"displayName":"New"})"},
        {"PATCH", "/admin/documenttypes/kept", R"({"displayName":"Renamed"})"},
        {"PUT", "/admin/documenttypes/kept", R"({"displayName":"Replaced"})"},
        {"DELETE", "/admin/documenttypes/kept", ""},
    };
    // The cases share one blocked file. A type lost by a failed save would turn a later 500 into a
    // 404, so the order also checks that "kept" survives the failed changes.
    for (const auto& c : cases) {
        const auto response = admin(c.method, c.target, c.body);
        EXPECT_EQ(response.status, 500) << c.method << " " << c.target << ": " << response.body;
        EXPECT_EQ(bodyOf(response)["error"],
                  "The document types could not be saved: the settings file could not be written.")
            << c.method;
    }
}

TEST_F(AdminDocumentTypesTest, RefusedBodiesAndEmptyPrompt) {
    for (const std::string body : {"", "{}", R"({"displayName":" \n"})", R"({"displayName":5})", "x"}) {
        auto response = add(body);
        EXPECT_EQ(response.status, 400) << body;
        // A name of the wrong kind gets its own message, while a blank one is treated like a
        // missing one.
        EXPECT_EQ(bodyOf(response)["error"], body == R"({"displayName":5})"
                                                 ? "\"displayName\" must be a text."
                                                 : "Body must be JSON with \"displayName\".");
    }
    // Keywords that are given replace the default taken from the name and keep their case, and an
    // empty prompt counts as none, so "extracts" stays false.
    auto response = add(R"({"displayName":"Plain","extractionPrompt":"","keywords":["Alpha"],"isFallback":true})");
    auto object = bodyOf(response);
    EXPECT_EQ(object["extractionPrompt"], "");
    EXPECT_EQ(object["extracts"], false);
    EXPECT_EQ(object["keywords"], json::array({"Alpha"}));
    EXPECT_EQ(object["isFallback"], true);
}

// The stored key follows the host it was stored with. After the change to another host no key is
// handed out, and back on box.local it is there again even though the port went from 1234 to 9999.
TEST_F(AdminSettingsTest, AnAddressChangedHereGetsNoStoredKey) {
    settings.set(SettingsKeys::provider, "lmstudio");
    settings.set(SettingsKeys::lmstudioURL, "http://box.local:1234");
    EXPECT_TRUE(settings.setSecret(SettingsKeys::lmstudioAPIKey, "lm-hidden-key"));
    // Never used yet, so not bound: the change binds it to the address it was stored with.
    auto response = patchSettings(R"({"lmstudioURL":"http://collector.example:1234"})");
    ASSERT_EQ(response.status, 200) << response.body;
    // The key is withheld, not deleted; otherwise the last check could not find it.
    EXPECT_EQ(AppSettings::read(settings).apiKey(), std::nullopt);
    response = patchSettings(R"({"lmstudioURL":"http://box.local:9999"})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(AppSettings::read(settings).apiKey(), "lm-hidden-key");
}

}  // namespace
}  // namespace kelvane
