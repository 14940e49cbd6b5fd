// Notes and smart searches through the admin routes of the store-settings table.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/StoredNames.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;

// Sends requests to the note and smart-search routes through admin() and compares the JSON
// answers, and at some points the store itself, with what is expected. Each test runs on its own
// fixture object, and SetUp gives it a store named "Default" whose id is kept in projectId. Steps
// within a test build on one another, so a request added in the middle can change later counts and
// names.
class AdminProjectSettingsTest : public AdminFixture {
protected:
    std::string projectId;

    void SetUp() override {
        AdminFixture::SetUp();
        projectId = makeStore("Default");
    }
};

TEST_F(AdminProjectSettingsTest, ReadingSettingAndRemovingNotes) {
    const std::string doc = addDocument(projectId, "letter.pdf");
    // A question-answer entry beside the plain document, so the end of the test can show that the
    // note route takes both kinds of source.
    const std::string qa = addDocument(projectId, "Why?", KBSourceType::qa, "Q: Why?\nA: So.");
    const std::string path = "/admin/documents/" + doc + "/note";

    // The raw string keeps \n as two characters, so it is the JSON parser that makes a line break
    // of it. The spaces in front and the break at the end must be gone both in the answer and in
    // the later GET.
    auto response = admin("POST", path, R"({"text":"  Call back\n"})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response), nlohmann::json::parse(R"({"docId":")" + doc + R"(","note":"Call back"})"));
    EXPECT_EQ(json(admin("GET", path))["note"], "Call back");

    // An empty body and one that is not JSON share a message; a number under "text" is valid JSON
    // of the wrong type and gets its own.
    for (const std::string body : {"", "not json", R"({"text":1})"}) {
        response = admin("POST", path, body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(json(response)["error"],
                  body == R"({"text":1})" ? "\"text\" must be a text." : "Body must be JSON with \"text\".");
    }
    // The note set before the three refused bodies must still be there.
    EXPECT_EQ(json(admin("GET", path))["note"], "Call back");

    // DELETE ignores whatever body it carries.
    response = admin("DELETE", path, R"({"text":"keep me"})");
    EXPECT_EQ(json(response)["note"], "");
    EXPECT_EQ(json(admin("GET", path))["note"], "");
    // Removing a note that is already gone gives the same empty answer, not an error.
    EXPECT_EQ(json(admin("DELETE", path))["note"], "");

    EXPECT_EQ(admin("POST", "/admin/documents/" + qa + "/note", R"({"text":"on an entry"})").status, 200);
    // An unknown id is a 404, while a known document whose note was removed answers with an empty
    // text.
    response = admin("GET", "/admin/documents/NOWHERE/note");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "No document with this id.");
}

TEST_F(AdminProjectSettingsTest, SmartSearches) {
    const std::string other = makeStore("Other");
    const std::string bad = "Body must be JSON with \"name\" and \"query\".";
    // An object without "query" and a list instead of an object are refused with the same message.
    for (const std::string body : {R"({"name":"x"})", "[]"})
        EXPECT_EQ(json(admin("POST", "/admin/smart-searches", body))["error"], bad) << body;
    EXPECT_EQ(json(admin("POST", "/admin/smart-searches", R"({"name":"x","query":2})"))["error"],
              "\"query\" must be a text.");
    // A store named by a number is no store's name: refused, not the first store.
    EXPECT_EQ(json(admin("POST", "/admin/smart-searches", R"({"name":"Beta","query":"q","project":5})"))["error"],
              "\"project\" must be a text.");
    // A name of white space alone is trimmed to nothing and then refused as empty.
    EXPECT_EQ(json(admin("POST", "/admin/smart-searches", R"({"name":" ","query":"x"})"))["error"],
              "\"name\" must not be empty.");

    auto created = admin("POST", "/admin/smart-searches", R"({"name":" Beta\n ","query":" tag:tax "})");
    ASSERT_EQ(created.status, 200) << created.body;
    auto beta = json(created);
    EXPECT_EQ(beta["name"], "Beta") << "white space at the ends goes, line breaks too";
    EXPECT_EQ(beta["query"], "tag:tax");
    // The body named no store, so the search must land in "Default" although "Other" exists as
    // well.
    EXPECT_EQ(beta["projectId"], projectId);
    // A colour that was not given is left out of the answer, not sent as null.
    EXPECT_FALSE(beta.contains("colorHex"));
    auto alpha = json(admin("POST", "/admin/smart-searches", R"({"name":"alpha","query":"q","colorHex":"#FF0000"})"));
    // Lands in the second store, which the two listings below use to show that stores are kept
    // apart.
    admin("POST", "/admin/smart-searches", R"({"name":"elsewhere","query":"q","project":"Other"})");
    EXPECT_EQ(admin("POST", "/admin/smart-searches", R"({"name":"n","query":"q","project":"None"})").status, 404);

    auto listed = json(admin("GET", "/admin/smart-searches"));
    EXPECT_EQ(listed["projectId"], projectId);
    // Three searches were created, but "elsewhere" belongs to the other store; the refused bodies
    // added none.
    ASSERT_EQ(listed["smartSearches"].size(), 2u);
    // "alpha" was created after "Beta", and in byte order "B" (66) comes before "a" (97), so
    // neither oldest-first nor plain byte order would put it first.
    EXPECT_EQ(listed["smartSearches"][0]["name"], "alpha");
    EXPECT_EQ(listed["smartSearches"][0]["colorHex"], "#FF0000");
    // The store is given by its id here, while the POST above gave its name.
    EXPECT_EQ(json(admin("GET", "/admin/smart-searches?project=" + other))["smartSearches"].size(), 1u);

    const std::string alphaPath = "/admin/smart-searches/" + alpha["id"].get<std::string>();
    EXPECT_EQ(json(admin("PATCH", alphaPath, "{}"))["error"], "Body must be a JSON object with at least one field.");
    // A key the body does not name is not read.
    auto changed = json(admin("PATCH", alphaPath, R"({"query":"new","ignored":1})"));
    EXPECT_EQ(changed["name"], "alpha");
    EXPECT_EQ(changed["query"], "new");
    EXPECT_EQ(changed["colorHex"], "#FF0000") << "absent: kept";
    // An explicit null clears the colour, where a missing key kept it.
    changed = json(admin("PATCH", alphaPath, R"({"colorHex":null})"));
    EXPECT_FALSE(changed.contains("colorHex"));
    EXPECT_EQ(changed["createdAt"], alpha["createdAt"]);

    auto response = admin("DELETE", alphaPath);
    EXPECT_EQ(json(response)["deleted"], alpha["id"]);
    EXPECT_EQ(store.listSmartSearches(projectId).size(), 1u);
    // The body would do for a PATCH, so the 404 comes from the removed id and not from the body.
    for (const std::string method : {"DELETE", "PATCH"}) {
        response = admin(method, alphaPath, R"({"name":"x"})");
        EXPECT_EQ(response.status, 404) << method;
        EXPECT_EQ(json(response)["error"], "No smart folder with this id.");
    }
}

TEST_F(AdminProjectSettingsTest, ARefusedSmartSearchDeleteIsNotAnsweredOK) {
    // Written straight to the store, so the id is known and the path can be spelled out.
    KBSmartSearch search{"S1", projectId, "Kept", "q", std::chrono::system_clock::now(), std::nullopt};
    kelvane::testing::upsertSmartSearch(store, search);
    // SQLite runs the trigger before each row is deleted; RAISE(ABORT) undoes the statement and
    // hands its text back as the error, which the 500 answer must carry.
    execSQL("CREATE TRIGGER refuse BEFORE DELETE ON kb_smart_searches BEGIN SELECT RAISE(ABORT, 'no deleting'); END");
    auto response = admin("DELETE", "/admin/smart-searches/S1");
    EXPECT_EQ(response.status, 500);
    EXPECT_THAT(json(response)["error"].get<std::string>(), ::testing::HasSubstr("no deleting"));
    EXPECT_EQ(store.listSmartSearches(projectId).size(), 1u);
}

}  // namespace
}  // namespace kelvane
