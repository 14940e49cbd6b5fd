// Store detail, the update of store settings and the statistics.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/services/CoreServices.h"
#include "content/defaults/TagRulesStore.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;

// Most checks here send a request through admin() and read the JSON answer, then look at the same
// data again, either with a second request or directly in the store, to see what was really
// written. Stores are made afresh in each test with makeStore, whose result is the id used in the
// paths.
class AdminProjectDetailTest : public AdminFixture {};

TEST_F(AdminProjectDetailTest, DetailByIdOrName) {
    // Two stores may share a name. Looked up by name, the older one answers; the newer one can
    // then be reached only by its id.
    const std::string older = makeStore("Shared");
    const std::string newer = makeStore("Shared");
    addDocument(older, "a.pdf");
    addDocument(older, "Why?", KBSourceType::qa);
    store.createFolder(older, std::nullopt, kelvane::testing::folderName("F"), "F1", std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    auto detail = json(admin("GET", "/admin/projects/Shared"));
    EXPECT_EQ(detail["id"], older);
    // Two entries were added, but the question and answer pair is counted under "qaPairs" and not
    // here as well.
    EXPECT_EQ(detail["documents"], 1);
    EXPECT_EQ(detail["qaPairs"], 1);
    EXPECT_EQ(detail["folders"], 1);
    EXPECT_EQ(detail["chats"], 0);
    EXPECT_EQ(detail["vaultUnlocked"], false);
    for (const char* key : {"searchHint", "neighborContextChars", "topK", "minSimilarity"})
        EXPECT_TRUE(detail[key].is_null()) << key;
    // These keys are left out of the answer while they are unset, so the check is on their
    // presence and not on a null value.
    for (const char* key : {"customPrompt", "icon", "colorHex", "analysisBudget", "versionDefault", "cloudOwner"})
        EXPECT_FALSE(detail.contains(key)) << key;
    EXPECT_EQ(json(admin("GET", "/admin/projects/" + newer))["id"], newer);
    // Names are matched with their case: "shared" does not find "Shared".
    EXPECT_EQ(admin("GET", "/admin/projects/shared").status, 404);

    const SymmetricKey key(Data(32, 0x42));
    // Encrypting a store does not unlock it. "vaultUnlocked" stays false until a key for that
    // store is in vaultKeys, which the block below adds by hand.
    store.encryptProjectData(newer, VaultKeyBundle{}, key);
    EXPECT_EQ(json(admin("GET", "/admin/projects/" + newer))["vaultUnlocked"], false);
    {
        // vaultKeys is changed under clockMutex, and the braces end the lock before the next
        // request is sent, so that request does not run while the test holds the mutex.
        std::lock_guard lock(clockMutex);
        vaultKeys.emplace(newer, key);
    }
    EXPECT_EQ(json(admin("GET", "/admin/projects/" + newer))["vaultUnlocked"], true);
}

// A locked vault's rows cannot be read: its detail says so instead of counting 0, and every
// list over all stores names it as left out, until the vault is open again.
TEST_F(AdminProjectDetailTest, ALockedVaultIsNamedNotCountedAsEmpty) {
    // Gives the search its query vector without a real embedding. The result needs one vector per
    // text, and each has 3 numbers, the same dimension the statistics test reads for the fixture's
    // documents.
    CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind,
                                    const std::optional<std::string>&) {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f, 0.0f});
    };
    // The handler is static and would outlive this test. A destructor clears it even when a failed
    // ASSERT leaves the function early.
    struct Reset {
        ~Reset() { CoreServices::reset(); }
    } reset;
    const std::string plain = makeStore("Plain");
    const std::string vault = makeStore("Safe");
    addDocument(plain, "a.pdf", KBSourceType::document, "invoice");
    addDocument(vault, "b.pdf", KBSourceType::document, "invoice");
    addDocument(vault, "Why?", KBSourceType::qa);
    const SymmetricKey key(Data(32, 0x42));
    // The rows go in first, while the store is still plain. Encrypting and then closing the
    // vault's database is what puts the store into the locked state; vaultKeys plays no part in
    // this test.
    store.encryptProjectData(vault, VaultKeyBundle{}, key);
    store.closeVaultDatabase(vault);

    auto detail = json(admin("GET", "/admin/projects/" + vault));
    EXPECT_EQ(detail["locked"], true);
    // contains() has to come first: on a JSON object that is not const, operator[] adds a missing
    // key with the value null, and an absent count would then pass as a null one.
    for (const char* count : {"documents", "qaPairs", "chats", "folders"})
        EXPECT_TRUE(detail.contains(count) && detail[count].is_null()) << count << ": " << detail.dump();
    detail = json(admin("GET", "/admin/projects/" + plain));
    EXPECT_EQ(detail["locked"], false);
    EXPECT_EQ(detail["documents"], 1);

    // None of these paths names a store, so each of them covers all stores. The list is used
    // twice, once with the vault closed and once after it is open again.
    const std::vector<std::string> allStores = {"/admin/documents", "/admin/qa", "/admin/stats",
                                                "/admin/search?q=invoice"};
    for (const auto& path : allStores) {
        auto answer = json(admin("GET", path));
        // value() gives null when the key is absent, so a missing list fails the comparison
        // instead of throwing. The expected array holds exactly the vault's id, which also shows
        // that the plain store is not listed.
        EXPECT_EQ(answer.value("lockedProjects", nlohmann::json()), nlohmann::json::array({vault})) << path;
    }
    for (const std::string path : {"/admin/documents?project=Plain", "/admin/search?q=invoice&project=Plain"})
        EXPECT_FALSE(json(admin("GET", path)).contains("lockedProjects")) << path << ": only the store was asked";
    // Taken as a copy, because the answer it comes from is a temporary that is gone after this
    // line.
    const auto perProject = json(admin("GET", "/admin/stats"))["perProject"];
    const auto row =
        std::find_if(perProject.begin(), perProject.end(), [&](const auto& r) { return r["id"] == vault; });
    // ASSERT, since the checks below dereference the iterator.
    ASSERT_NE(row, perProject.end());
    EXPECT_EQ((*row)["locked"], true);
    for (const char* count : {"documents", "qaPairs", "chunks", "chats"}) EXPECT_TRUE((*row)[count].is_null()) << count;

    // Opening the database with the key is enough to bring the counts back. The document count is
    // 1 because "Why?" belongs to the pairs.
    store.openVaultDatabase(vault, key);
    EXPECT_EQ(json(admin("GET", "/admin/projects/" + vault))["documents"], 1);
    for (const auto& path : allStores) EXPECT_FALSE(json(admin("GET", path)).contains("lockedProjects")) << path;
}

TEST_F(AdminProjectDetailTest, RefusedUpdates) {
    const std::string id = makeStore("Store");
    const std::string topK = "\"topK\" must be a number between 1 and 20, or null for the app default.";
    // Each row is body, status, sentence. A body that is no object or has no field gets 400; a
    // field whose value cannot be taken gets 422. The values 0 and 21 lie just outside the range
    // of 1 to 20, and neither true nor "8" is converted to a number. The last row puts a valid
    // name before a bad icon, which the check after the loop depends on.
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"", 400, "Body must be a JSON object with at least one field."},
        {"{}", 400, "Body must be a JSON object with at least one field."},
        {"[1]", 400, "Body must be a JSON object with at least one field."},
        {R"({"topK":0})", 422, topK},
        {R"({"topK":21})", 422, topK},
        // A range key's route reads every value of it: what it cannot take is refused with 422.
        {R"({"topK":true})", 422, topK},
        {R"({"topK":"8"})", 422, topK},
        {R"({"topK":2.5})", 422, topK},
        {R"({"neighborContextChars":2000.5})", 422,
         "\"neighborContextChars\" must be a number between 0 and 2000, or null for the app default."},
        {R"({"minSimilarity":1.5})", 422,
         "\"minSimilarity\" must be a number between 0 and 1, or null for the app default."},
        {R"({"versionDefault":"Version"})", 422, "\"versionDefault\" must be \"replace\" or \"version\"."},
        // The log switch is told by its name, also under its older one, null refused too.
        {R"({"apiLog":1})", 422, "\"apiLog\" must be true or false."},
        {R"({"apiLog":null})", 422, "\"apiLog\" must be true or false."},
        {R"({"restChat":"yes"})", 422, "\"apiLog\" must be true or false."},
        {R"({"restChat":null})", 422, "\"apiLog\" must be true or false."},
        {R"({"name":"Renamed","customIcon":"%%"})", 422, "\"customIcon\" must be Base64 or null."},
    };
    for (const auto& [body, status, message] : cases) {
        auto response = admin("PATCH", "/admin/projects/" + id, body);
        EXPECT_EQ(response.status, status) << body;
        EXPECT_EQ(json(response)["error"], message) << body;
    }
    EXPECT_EQ(store.project(id)->name, "Store") << "a refused body changes nothing";
    // The values are checked before the store is looked up: 99 is refused with 422 although no
    // such store exists, and only an acceptable 9 gets as far as the 404.
    EXPECT_EQ(admin("PATCH", "/admin/projects/Nowhere", R"({"topK":99})").status, 422);
    EXPECT_EQ(admin("PATCH", "/admin/projects/Nowhere", R"({"topK":9})").status, 404);
}

TEST_F(AdminProjectDetailTest, UpdatingSettings) {
    const std::string id = makeStore("Store");
    // Sets many fields in one request. 2000 and 1 are the upper ends of their ranges and are
    // accepted, "restChat" is the older name for "apiLog", and the name and the search hint carry
    // spaces that must be trimmed off.
    auto response = admin("PATCH", "/admin/projects/" + id,
                          R"({"name":"  Renamed ","customPrompt":"Be brief.","icon":"folder","colorHex":"#00FF00",
                              "customIcon":"aGk=","syncEnabled":true,"copyDocuments":false,"restChat":false,
                              "analysisBudget":-3,"searchHint":" invoices ","neighborContextChars":2000,"topK":null,
                              "minSimilarity":1,"versionDefault":"version"})");
    ASSERT_EQ(response.status, 200) << response.body;
    auto object = json(response);
    EXPECT_EQ(object["name"], "Renamed");
    EXPECT_EQ(object["customPrompt"], "Be brief.");
    EXPECT_EQ(object["icon"], "folder");
    EXPECT_EQ(object["hasCustomIcon"], true);
    EXPECT_EQ(object["syncEnabled"], true);
    EXPECT_EQ(object["copyDocuments"], false);
    // Sent as "restChat", answered as "apiLog".
    EXPECT_EQ(object["apiLog"], false);
    EXPECT_EQ(object["analysisBudget"], 0);  // a negative but -1 is automatic
    EXPECT_EQ(object["searchHint"], "invoices");
    EXPECT_EQ(object["neighborContextChars"], 2000);
    EXPECT_TRUE(object["topK"].is_null());
    EXPECT_EQ(object["minSimilarity"], 1.0);
    EXPECT_EQ(object["versionDefault"], "version");
    // "archived" was not in the body, so it keeps its value.
    EXPECT_FALSE(store.project(id)->archived);

    // The store is addressed by the name it was just given, so the rename already counts for
    // lookups. Null clears the colour and the version default, and a prompt of blanks clears the
    // prompt instead of being stored.
    object = json(admin("PATCH", "/admin/projects/Renamed",
                        R"({"colorHex":null,"customPrompt":"  ","versionDefault":null,"apiLog":true})"));
    EXPECT_FALSE(object.contains("colorHex"));
    EXPECT_EQ(object["icon"], "folder") << "absent appearance keys stay";
    EXPECT_EQ(object["hasCustomIcon"], true);
    EXPECT_EQ(object["name"], "Renamed");
    EXPECT_FALSE(object.contains("customPrompt"));
    EXPECT_FALSE(object.contains("versionDefault"));
    EXPECT_EQ(object["apiLog"], true);
    // An empty text removes the icon, unlike "%%", which is refused as invalid Base64.
    EXPECT_EQ(json(admin("PATCH", "/admin/projects/" + id, R"({"customIcon":""})"))["hasCustomIcon"], false);
    // A number written with a decimal point is judged by its value: 21.0 is out of range like 21,
    // while 7.0 in the next line is whole and is stored as 7.
    EXPECT_EQ(json(admin("PATCH", "/admin/projects/" + id, R"({"topK":21.0})"))["error"].is_string(), true);
    EXPECT_EQ(json(admin("PATCH", "/admin/projects/" + id, R"({"topK":7.0})"))["topK"], 7);
}

// A change whose value is of the wrong kind is refused with the field's name, before
// anything is written: a number as the keywords must not wipe them, a number as the
// colour must not clear it, a blank name must not be answered as a rename. One the field
// reads as leaving it (a number as a name, a word as a switch) changes nothing either.
TEST_F(AdminProjectDetailTest, ValuesOfTheWrongKindAreRefusedAndChangeNothing) {
    const std::string id = makeStore("Store");
    // Gives the store values that a wrongly read change could wipe. The saved search and the
    // document type below get theirs for the same reason, because an empty field could not show a
    // loss.
    ASSERT_EQ(admin("PATCH", "/admin/projects/" + id,
                    R"({"icon":"folder","colorHex":"#00FF00","analysisBudget":5,"customPrompt":"Be brief."})")
                  .status,
              200);
    auto search = json(admin("POST", "/admin/smart-searches", R"({"name":"Tax","query":"tag:tax","colorHex":"#FF0000",
                                                                   "project":"Store"})"));
    const std::string searchPath = "/admin/smart-searches/" + search["id"].get<std::string>();
    ASSERT_EQ(
        admin("POST", "/admin/documenttypes", R"({"displayName":"Invoice","id":"inv","keywords":["invoice","bill"],
                                                        "tags":["money"],"extractionPrompt":"Read it"})")
            .status,
        201);
    // Each of these three asks for the current state and returns the whole answer as text, so the
    // later comparison notices a change in any field it contains, not just in the one a body
    // named.
    auto projectNow = [&] { return json(admin("GET", "/admin/projects/" + id)).dump(); };
    auto searchNow = [&] { return json(admin("GET", "/admin/smart-searches?project=Store")).dump(); };
    auto typeNow = [&] { return json(admin("GET", "/admin/documenttypes/inv")).dump(); };
    struct Case {
        std::string method, target, body, error;
    };
    const std::string project = "/admin/projects/" + id, type = "/admin/documenttypes/inv";
    // The wrong kind of value gets 400 here, where a text or number of the right kind but outside
    // its limits gets 422: "versionDefault" is refused with 400 for 1 and with 422 for "Version".
    // 9223372036854775808 is one more than a signed 64-bit integer can hold and is refused, not
    // wrapped to a negative budget. Positions in lists count from 0, so the 1 in ["a",1] is
    // reported as "tags[1]".
    const std::vector<Case> cases = {
        {"PATCH", project, R"({"name":"  ","icon":"x"})", "\"name\" must not be empty."},
        {"PATCH", project, R"({"name":"New","colorHex":5})", "\"colorHex\" must be a text or null."},
        {"PATCH", project, R"({"icon":true})", "\"icon\" must be a text or null."},
        {"PATCH", project, R"({"customPrompt":["a"]})", "\"customPrompt\" must be a text or null."},
        {"PATCH", project, R"({"searchHint":1})", "\"searchHint\" must be a text or null."},
        {"PATCH", project, R"({"customIcon":5})", "\"customIcon\" must be a text or null."},
        {"PATCH", project, R"({"analysisBudget":"9"})", "\"analysisBudget\" must be a whole number or null."},
        {"PATCH", project, R"({"analysisBudget":2.5})", "\"analysisBudget\" must be a whole number or null."},
        {"PATCH", project, R"({"analysisBudget":9223372036854775808})",
         "\"analysisBudget\" must be a whole number or null."},
        {"PATCH", project, R"({"versionDefault":1})", "\"versionDefault\" must be a text or null."},
        {"PATCH", searchPath, R"({"name":"  ","query":"new"})", "\"name\" must not be empty."},
        {"PATCH", searchPath, R"({"name":"New","colorHex":5})", "\"colorHex\" must be a text or null."},
        {"PATCH", type, R"({"keywords":5})", "\"keywords\" must be a list of texts, a text or null."},
        {"PUT", type, R"({"displayName":"New","tags":["a",1]})", "\"tags[1]\" must be a text."},
        {"PATCH", type, R"({"displayName":"  "})", "\"displayName\" must not be empty."},
    };
    // A value of another type where the field leaves it so is read as the field left out.
    const std::vector<Case> leftAsTheyAre = {
        {"PATCH", project, R"({"name":7})", ""},
        {"PATCH", project, R"({"syncEnabled":"yes"})", ""},
        {"PATCH", project, R"({"copyDocuments":2})", ""},
        {"PATCH", project, R"({"copyDocuments":0.5,"syncEnabled":[true]})", ""},
        {"PATCH", searchPath, R"({"name":5})", ""},
        {"PATCH", searchPath, R"({"query":5})", ""},
        {"PATCH", type, R"({"displayName":12})", ""},
        {"PATCH", type, R"({"extractionPrompt":5})", ""},
        {"PATCH", type, R"({"isFallback":"yes"})", ""},
    };
    // Taken after the setup and before both loops. One comparison at the end then covers the
    // refused bodies and the ignored ones together.
    const std::string projectBefore = projectNow(), searchBefore = searchNow(), typeBefore = typeNow();
    for (const auto& c : cases) {
        auto response = admin(c.method, c.target, c.body);
        EXPECT_EQ(response.status, 400) << c.body << ": " << response.body;
        EXPECT_EQ(json(response)["error"], c.error) << c.body;
    }
    // The answer is 200 even though nothing is written, so a caller sees only from the returned
    // values that the field was passed over.
    for (const auto& c : leftAsTheyAre) {
        auto response = admin(c.method, c.target, c.body);
        EXPECT_EQ(response.status, 200) << c.body << ": " << response.body;
    }
    EXPECT_EQ(projectNow(), projectBefore);
    EXPECT_EQ(searchNow(), searchBefore);
    EXPECT_EQ(typeNow(), typeBefore);
    // What the values may be still changes what it names.
    EXPECT_EQ(json(admin("PATCH", "/admin/documenttypes/inv", R"({"keywords":"a, b"})"))["keywords"],
              nlohmann::json::parse(R"(["a","b"])"));
    // Null removes the budget of 5 set at the start, and the key goes from the answer. That
    // differs from a negative such as -3, which is kept as 0 in UpdatingSettings.
    EXPECT_EQ(json(admin("PATCH", project, R"({"analysisBudget":null,"syncEnabled":0})")).contains("analysisBudget"),
              false);
}

// A body with one field that cannot be written, whether the request or the database says
// no, changes none of the others.
TEST_F(AdminProjectDetailTest, AnUpdateIsWholeOrChangesNothing) {
    const std::string id = makeStore("Store");
    // Starting values for fields that the rows below try to change, so a partial write would show
    // against them.
    ASSERT_EQ(admin("PATCH", "/admin/projects/" + id, R"({"icon":"folder","topK":5,"searchHint":"rent"})").status, 200);
    struct Row {
        std::string name;
        std::string refusal;  // a trigger the database gets first, or ""
        std::string body;
        int status;
        std::string sentence;
    };
    // The first two rows fail while the body is checked, the third only while it is being written.
    // Its trigger aborts an update of top_k with a message of its own. In SQLite, ABORT undoes
    // just the statement it stops and leaves earlier ones of the transaction in place, so fields
    // written by earlier statements go back only if the whole update is rolled back.
    const std::vector<Row> rows = {
        {"a value out of range after valid ones", "", R"({"name":"Renamed","icon":"star","topK":99})", 422,
         "\"topK\" must be a number between 1 and 20, or null for the app default."},
        {"a value of the wrong kind after valid ones", "",
         R"({"name":"Renamed","customPrompt":"Be brief.","searchHint":7})", 400,
         "\"searchHint\" must be a text or null."},
        {"a field the database refuses after fields it took",
         "CREATE TRIGGER refuse_top_k BEFORE UPDATE OF top_k ON projects "
         "BEGIN SELECT RAISE(ABORT, 'the disk said no'); END",
         R"({"name":"Renamed","customPrompt":"Be brief.","icon":"star","syncEnabled":true,"topK":9,"versionDefault":"version"})",
         500, "the disk said no"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.refusal.empty()) execSQL(row.refusal);
        const auto before = store.project(id);
        // Two empty optionals compare equal, so without this check a store that was not found
        // would pass as unchanged.
        ASSERT_TRUE(before.has_value());
        const auto response = admin("PATCH", "/admin/projects/" + id, row.body);
        EXPECT_EQ(response.status, row.status) << response.body;
        // A part of the sentence is enough, which leaves room for text around the database's own
        // message. The empty default turns a missing "error" into a failed check instead of an
        // exception.
        EXPECT_THAT(json(response).value("error", ""), ::testing::HasSubstr(row.sentence));
        // Compares the complete record read directly from the store, while the request after it
        // checks that the server's answer shows the old name too.
        EXPECT_EQ(store.project(id), before) << "nothing changed";
        EXPECT_EQ(json(admin("GET", "/admin/projects/" + id))["name"], "Store");
        // The trigger would otherwise go on refusing changes of top_k for a row added after this
        // one.
        if (!row.refusal.empty()) execSQL("DROP TRIGGER refuse_top_k");
    }
}

TEST_F(AdminProjectDetailTest, Statistics) {
    const std::string id = makeStore("Counted");
    addDocument(id, "a.pdf", KBSourceType::document, "12345");
    addDocument(id, "Why?", KBSourceType::qa, "abc");
    auto stats = json(admin("GET", "/admin/stats"));
    EXPECT_EQ(stats["documents"], 1);
    EXPECT_EQ(stats["qaPairs"], 1);
    // One chunk per entry. Pairs count here and in the characters, 5 + 3 = 8, though they are kept
    // apart from the documents above.
    EXPECT_EQ(stats["chunks"], 2);
    EXPECT_EQ(stats["textCharacters"], 8);
    EXPECT_EQ(stats["embeddingDimensions"], 3);
    // Only a lower bound, as the file's size depends on how the database lays out its pages.
    EXPECT_GT(stats["databaseBytes"].get<std::int64_t>(), 0);
    // back() on an empty array is undefined, so the test has to stop here if there are no rows.
    ASSERT_FALSE(stats["perProject"].empty());
    // The store made last stands at the end of the list. Reading from the back keeps the check
    // independent of any rows before it.
    EXPECT_EQ(stats["perProject"].back()["name"], "Counted");
    EXPECT_EQ(stats["perProject"].back()["documents"], 1);
}

}  // namespace
}  // namespace kelvane
