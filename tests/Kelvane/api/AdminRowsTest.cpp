// The admin routes of form rows: a document's rows read and replaced, a store's rows as CSV.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/StoredNames.h"

#include <unicode/locid.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using nlohmann::json;

// Checks that a document's form rows can be read and replaced as JSON, and that a store's rows
// come out as CSV shaped by the default locale. The tests work in a store named "Forms" and count
// document dates from one starting time. The ICU default locale belongs to the whole process, so
// the fixture saves it on construction and puts it back in TearDown, whatever a test has set.
class AdminRowsTest : public AdminFixture {
protected:
    std::string projectId;
    // Taken once per fixture object, so the distance between two documents is exactly the
    // difference of their offsets.
    Date start = std::chrono::system_clock::now();

    void SetUp() override {
        AdminFixture::SetUp();
        projectId = makeStore("Forms");
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        // Without this the last locale set by a test would carry over into the tests that run
        // after it in the same process.
        icu::Locale::setDefault(previous_, status);
        AdminFixture::TearDown();
    }
    // The caller chooses the id, so request paths can be literal, and the date offset, so the
    // order by date is known.
    void addDocument(const std::string& id, const std::string& name, std::chrono::seconds later) {
        store.addDocument(id, projectId, kelvane::testing::storedName(name), KBSourceType::document, 1, "m",
                          std::nullopt, std::nullopt, start + later);
    }
    // Must return void, because ASSERT_TRUE leaves the function with a plain return when it fails.
    void useLocale(const char* name) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
        ASSERT_TRUE(U_SUCCESS(status));
    }

private:
    // Initialised during construction, before SetUp and before a test can call useLocale.
    icu::Locale previous_ = icu::Locale::getDefault();
};

TEST_F(AdminRowsTest, ReplaceAndRead) {
    addDocument("D1", "list.pdf", std::chrono::seconds(0));
    auto response = admin("GET", "/admin/documents/D1/rows");
    EXPECT_EQ(response.status, 200);
    // A document without rows answers with an empty list, not with a 404.
    EXPECT_EQ(bodyOf(response), json::parse(R"({"rows":[]})"));

    // Values are stored as text: 10 becomes "10", null becomes "", true becomes "1" and the list
    // [1] becomes "[1]". A "computedField" of 5 is no text and reads back as null. The second row
    // shows the defaults the other way round: its missing "values" become an empty object, as the
    // first row's missing "checkFailed" becomes false.
    response = admin("PUT", "/admin/documents/D1/rows",
                     R"({"rows":[{"values":{"a":10,"b":2.5,"c":null,"d":"A-12","e":true,"f":[1]},"computedField":5},
                                 {"checkFailed":true,"computedField":"total"}]})");
    ASSERT_EQ(response.status, 200) << response.body;
    const auto expected = json::parse(R"({"rows":[
        {"values":{"a":"10","b":"2.5","c":"","d":"A-12","e":"1","f":"[1]"},"checkFailed":false,"computedField":null},
        {"values":{},"checkFailed":true,"computedField":"total"}]})");
    EXPECT_EQ(bodyOf(response), expected);
    EXPECT_EQ(bodyOf(admin("GET", "/admin/documents/D1/rows")), expected);
    ASSERT_EQ(store.rows("D1").size(), 2u);

    // One element that is not an object refuses the whole body; nothing changes.
    const std::string noRows = "Body must be JSON with a \"rows\" list.";
    // Positions count from zero, so the text "x" after one good row is reported as rows[1]. A
    // missing key, an empty body and a body that is not JSON share one message.
    for (const auto& [body, answer] : std::vector<std::pair<std::string, std::string>>{
             {R"({"rows":[{"values":{}},"x"]})", "\"rows[1]\" must be a JSON object."},
             {R"({"rows":{}})", "\"rows\" must be a list."},
             {"{}", noRows},
             {"", noRows},
             {"nope", noRows}}) {
        response = admin("PUT", "/admin/documents/D1/rows", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(bodyOf(response)["error"], answer) << body;
    }
    // Both rows of the first PUT remain, even though one refused body began with a valid row.
    EXPECT_EQ(store.rows("D1").size(), 2u);

    // The document is looked up before the body is read.
    response = admin("PUT", "/admin/documents/NOPE/rows", "nope");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(bodyOf(response)["error"], "No document with this id.");
    EXPECT_EQ(admin("GET", "/admin/documents/NOPE/rows").status, 404);

    // An empty list is a valid body and clears the rows, unlike a body without the "rows" key.
    EXPECT_EQ(admin("PUT", "/admin/documents/D1/rows", R"({"rows":[]})").status, 200);
    EXPECT_TRUE(store.rows("D1").empty());
}

// A table the store cannot read or write: each route answers a failure, never no rows.
TEST_F(AdminRowsTest, AnUnusableTableIsAFailureNotNoRows) {
    addDocument("D1", "list.pdf", std::chrono::seconds(0));
    // One row is saved first, so an answer of "no rows" would be plainly wrong.
    ASSERT_EQ(admin("PUT", "/admin/documents/D1/rows", R"({"rows":[{"values":{"a":"1"}}]})").status, 200);
    // Renaming puts the table out of the store's reach but keeps its content, so it can be brought
    // back below.
    execSQL("ALTER TABLE kb_document_rows RENAME TO kb_document_rows_away");
    struct Case {
        std::string method, target, body, error;
    };
    const Case cases[] = {
        {"GET", "/admin/documents/D1/rows", "", "The rows could not be read: "},
        {"GET", "/admin/projects/Forms/rows.csv", "", "The rows could not be read: "},
        {"PUT", "/admin/documents/D1/rows", R"({"rows":[]})", "The rows could not be saved: "},
    };
    for (const auto& c : cases) {
        const auto response = admin(c.method, c.target, c.body);
        EXPECT_EQ(response.status, 500) << c.target << ": " << response.body;
        const std::string error = bodyOf(response).value("error", "");
        // With a start position of 0, rfind matches only at the very beginning, so this checks the
        // prefix and leaves the database's own words open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.target << ": " << response.body;
    }
    execSQL("ALTER TABLE kb_document_rows_away RENAME TO kb_document_rows");
    EXPECT_EQ(store.rows("D1").size(), 1u);
}

TEST_F(AdminRowsTest, CSVOfAStore) {
    // Added before EARLY but dated ten seconds after it, so the export shows whether rows follow
    // the date or the order of insertion.
    addDocument("LATE", "late.pdf", std::chrono::seconds(20));
    addDocument("EARLY", "early.scan.pdf", std::chrono::seconds(10));
    addDocument("BARE", "bare.pdf", std::chrono::seconds(0));  // no rows: not exported
    // Each row holds its values, the failed-check flag and the computed field. Together the three
    // rows give each ending expected below: "OK" for an unset flag, "check" for a set one, and
    // "total computed" where a field is named too.
    store.setRows("LATE", projectId, {{{{"note", "2,5 kg"}}, true, std::string("total")}});
    store.setRows("EARLY", projectId,
                  {{{{"note", "say \"hi\""}}, false, std::nullopt}, {{{"note", "a"}}, true, std::nullopt}});

    // German writes decimals with a comma, so the fields are separated by semicolons and "2,5 kg"
    // needs no quotes.
    useLocale("de_DE");
    auto response = admin("GET", "/admin/projects/Forms/rows.csv");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.headers["content-type"], "text/csv; charset=utf-8");
    EXPECT_EQ(response.headers["content-disposition"], "attachment; filename=\"rows.csv\"; filename*=UTF-8''rows.csv");
    // Gives the calendar day in local time, the form expected in the Date column.
    auto day = [](Date d) {
        std::time_t t = std::chrono::system_clock::to_time_t(d);
        std::tm local{};
        localtime_r(&t, &local);
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        return std::string(text);
    };
    // Worked out separately, since the ten seconds between them may cross midnight.
    const std::string early = day(start + std::chrono::seconds(10)), late = day(start + std::chrono::seconds(20));
    // Only the last extension goes, so "early.scan.pdf" is listed as "early.scan". The # column
    // starts again at 1 for each document, a quote inside a value is doubled, and lines end in CR
    // LF.
    EXPECT_EQ(response.body,
              "Document;Date;Type;#;note;Check\r\n"
              "early.scan;" +
                  early +
                  ";;1;\"say \"\"hi\"\"\";OK\r\n"
                  "early.scan;" +
                  early +
                  ";;2;a;check\r\n"
                  "late;" +
                  late + ";;1;2,5 kg;total computed\r\n");

    // With a decimal point the separator is a comma, so the same "2,5 kg" now has to be quoted.
    // This request also names the store by id instead of by name.
    useLocale("en_US");
    response = admin("GET", "/admin/projects/" + projectId + "/rows.csv");
    EXPECT_NE(response.body.find(",\"2,5 kg\","), std::string::npos) << response.body;

    response = admin("GET", "/admin/projects/Nowhere/rows.csv");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(bodyOf(response)["error"], "No project with this id or name.");
}

}  // namespace
}  // namespace kelvane
