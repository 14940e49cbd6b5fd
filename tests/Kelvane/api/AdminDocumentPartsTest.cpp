// Tags, deadlines and the replacement of a note through the admin routes.
#include "Kelvane/knowledge/DeadlineService.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/Kelvane/api/AdminFixture.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using ::testing::ElementsAre;

//! A calendar that keeps nothing and can be told to refuse.
class TestCalendar final : public DeadlineService {
public:
    // Atomic, so a test can switch it whichever thread calls save().
    std::atomic<bool> refuse{false};
    std::string save(const KBDeadline&, const std::string&, const std::optional<std::string>&) override {
        // Thrown before an entry id is returned, so the caller has nothing to store for the new
        // deadline.
        if (refuse) throw DeadlineError(DeadlineError::Case::accessDenied);
        // The same id for every deadline is enough here, since no test looks an entry up by it.
        return "entry";
    }
    // Succeeds without doing anything, so the outcome of removing a deadline rests on the store
    // alone.
    void remove(const KBDeadline&) override {}
};

// Gives each test a fresh store holding one document, "letter.pdf", and a manager that talks to
// the test calendar instead of a real one.
class AdminDocumentPartsTest : public AdminFixture {
protected:
    // The manager is handed this object's address, so it has to live as long as requests can reach
    // the manager.
    TestCalendar calendar;
    std::string projectId;
    std::string doc;

    void SetUp() override {
        // The base set-up comes first, because the lines below already use the manager and the
        // store.
        AdminFixture::SetUp();
        KnowledgeBaseManager::DocumentServices services;
        services.deadlines = &calendar;
        manager->useDocumentServices(services);
        projectId = makeStore("Default");
        doc = addDocument(projectId, "letter.pdf");
    }

    // Reads the names straight from the store, so a check of what was written does not lean on the
    // route being tested. A document without tags gives an empty list, since operator[] adds an
    // empty entry to the local map.
    std::vector<std::string> storedTags() {
        std::vector<std::string> names;
        auto byDocument = store.tagsByDocument(projectId);
        for (const auto& tag : byDocument[doc]) names.push_back(tag.name);
        return names;
    }
};

TEST_F(AdminDocumentPartsTest, AssigningTags) {
    // An absent body, unreadable JSON and an empty list share this sentence, while a text in place
    // of the list is told its type.
    const std::string message = R"({"error":"Body must be JSON with a non-empty \"tags\" array."})";
    for (const auto& [body, answer] : std::vector<std::pair<std::string, std::string>>{
             {R"({"tags":[]})", message},
             {R"({"tags":"a"})", R"({"error":"\"tags\" must be a list of texts."})"},
             {"no json", message},
             {"", message}}) {
        // The document does not exist, yet the answer is 400 and not 404: the body is checked
        // before the document is looked up.
        auto response = admin("POST", "/admin/documents/NOWHERE/tags", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(response.body, answer) << body;
    }
    // Both entries come down to one tag: blanks around a name are cut off and letter case does not
    // count. The first spelling, "Tax 2026", is the one kept.
    auto response = admin("POST", "/admin/documents/" + doc + "/tags", R"({"tags":["  Tax 2026 ","tax 2026"]})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["tags"], nlohmann::json::parse(R"(["Tax 2026"])"));
    EXPECT_EQ(store.listTags().size(), 1u);
    EXPECT_FALSE(store.listTags()[0].colorHex);

    // Blanks are refused as every blank name is, not dropped unsaid, and named as blank
    // entries of a list that is not empty; the tags stay.
    for (const std::string body : {R"({"tags":[" ","\t"]})", R"({"tags":["Rechnung",""]})"}) {
        response = admin("POST", "/admin/documents/" + doc + "/tags", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(json(response)["error"], "\"tags\" must not hold a blank entry.") << body;
    }

    auto listed = json(admin("GET", "/admin/documents/" + doc + "/tags"));
    EXPECT_EQ(listed["document"], "letter.pdf");
    EXPECT_EQ(listed["tags"].size(), 1u);
    auto all = json(admin("GET", "/admin/tags"));
    ASSERT_EQ(all["tags"].size(), 1u);
    // A tag without a colour leaves the key out instead of sending null.
    EXPECT_FALSE(all["tags"][0].contains("color"));
    EXPECT_EQ(admin("GET", "/admin/documents/NOWHERE/tags").status, 404);
}

// A list of a body holds at most APIServer::listItemLimit items: one more is refused with
// the sentence that names the member and the limit, and nothing of it is written.
TEST_F(AdminDocumentPartsTest, AListPastItsLimitIsRefusedWithItsSentence) {
    // The folder is made through the route because its id is needed for the folder's own tag route
    // below.
    const auto folder =
        json(admin("POST", "/admin/folders", nlohmann::json{{"name", "Box"}, {"project", projectId}}.dump()));
    ASSERT_TRUE(folder.contains("id"));
    // The expected sentences spell out 10000 and 10001, so a change of the limit has to be carried
    // over to them.
    const std::size_t limit = APIServer::listItemLimit;
    // The names are numbered to be distinct. Equal ones would merge into one tag, and the count at
    // the end of the test would not reach the limit.
    auto tags = [](std::size_t count) {
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) list.push_back("tag " + std::to_string(i));
        return nlohmann::json{{"tags", list}}.dump();
    };
    // Builds rows of the form {"values":{"Item":"0"}}, one column each, with a different value in
    // every row.
    auto rows = [](std::size_t count) {
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) list.push_back({{"values", {{"Item", std::to_string(i)}}}});
        return nlohmann::json{{"rows", list}}.dump();
    };
    // The member is the name the refusal has to quote, so one expected sentence serves the tag and
    // row routes alike.
    struct Case {
        std::string method;
        std::string target;
        std::string body;
        std::string member;
    };
    const std::vector<Case> cases = {
        {"POST", "/admin/documents/" + doc + "/tags", tags(limit + 1), "tags"},
        {"POST", "/admin/folders/" + folder["id"].get<std::string>() + "/tags", tags(limit + 1), "tags"},
        {"PUT", "/admin/documents/" + doc + "/rows", rows(limit + 1), "rows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto response = admin(c.method, c.target, c.body);
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(json(response)["error"], "\"" + c.member + "\" may hold at most 10000 items; it holds 10001.");
    }
    // A question's filters: the same limit, the same sentence.
    for (const std::string member : {"tags", "docIds", "documents"}) {
        nlohmann::json list = nlohmann::json::array();
        // Runs up to and including the limit, which makes 10001 entries, one too many.
        for (std::size_t i = 0; i <= limit; ++i) list.push_back("x" + std::to_string(i));
        const std::string body = nlohmann::json{{"question", "Why?"}, {member, list}}.dump();
        // Sent by hand rather than through admin(), because this route is called with the API key
        // and not the admin key.
        auto response =
            roundTrip(port, "POST /ask HTTP/1.1\r\nX-API-Key: " + apiKey +
                                "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\n\r\n" + body);
        EXPECT_EQ(response.status, 400) << member;
        EXPECT_EQ(json(response)["error"], "\"" + member + "\" may hold at most 10000 items; it holds 10001.");
    }
    // A chat's messages and history, and the documents a chat's question is kept to: the same
    // limit, the same sentence (the OpenAI layer's in its error object).
    settings.set(SettingsKeys::apiServerWebEnabled, true);
    // The web case below carries no key. The store is shared here first, so that its request can
    // get as far as the check of the list.
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{projectId, "box", std::nullopt}, projectId, ""));
    // Repeats one entry, since it is the number of items that is tested; the entry may be an
    // object or a plain text.
    auto turns = [](std::size_t count, const nlohmann::json& turn) {
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t i = 0; i < count; ++i) list.push_back(turn);
        return list;
    };
    const nlohmann::json message = {{"role", "user"}, {"content", "Hi"}};
    const nlohmann::json webTurn = {{"role", "user"}, {"text", "Hi"}};
    // An empty key means that the request goes out without an X-API-Key header.
    struct Sent {
        std::string target;
        std::string body;
        std::string member;
        std::string key;
    };
    // Apart from the long list, the bodies hold the question, text or message their route asks
    // for, so the length is left as the reason to refuse.
    const std::vector<Sent> sent = {
        {"/v1/chat/completions", nlohmann::json{{"messages", turns(limit + 1, message)}}.dump(), "messages", apiKey},
        {"/draft-reply", nlohmann::json{{"message", "Hi"}, {"history", turns(limit + 1, "Earlier.")}}.dump(), "history",
         apiKey},
        {"/ask", nlohmann::json{{"question", "Why?"}, {"history", turns(limit + 1, webTurn)}}.dump(), "history",
         apiKey},
        {"/web/ask?project=" + projectId,
         nlohmann::json{{"project", projectId}, {"question", "Why?"}, {"history", turns(limit + 1, webTurn)}}.dump(),
         "history", ""},
        {"/admin/chats/" + projectId + "/messages",
         nlohmann::json{{"text", "Why?"}, {"docIds", turns(limit + 1, "x")}}.dump(), "docIds", adminKey},
    };
    for (const auto& one : sent) {
        SCOPED_TRACE(one.target);
        auto response = roundTrip(
            port, "POST " + one.target + " HTTP/1.1\r\n" + (one.key.empty() ? "" : "X-API-Key: " + one.key + "\r\n") +
                      "Content-Type: application/json\r\nContent-Length: " + std::to_string(one.body.size()) +
                      "\r\n\r\n" + one.body);
        EXPECT_EQ(response.status, 400);
        auto error = json(response)["error"];
        // One kind of answer holds the error as a text, the other as an object with a "message".
        // Both are brought down to the text, so one comparison fits every target.
        if (error.is_object()) error = error["message"];
        EXPECT_EQ(error, "\"" + one.member + "\" may hold at most 10000 items; it holds 10001.");
    }
    // After all the refusals the store holds no tag and no row. The first 10000 items of a list
    // that is too long are not kept either.
    EXPECT_TRUE(store.listTags().empty());
    EXPECT_TRUE(json(admin("GET", "/admin/documents/" + doc + "/rows"))["rows"].empty());
    // The limit itself is taken.
    auto response = admin("POST", "/admin/documents/" + doc + "/tags", tags(limit));
    // On failure just the start of the body is printed, because an answer to this request may name
    // 10000 tags.
    ASSERT_EQ(response.status, 200) << response.body.substr(0, 200);
    // The full count shows that the limit is inclusive and that no item was merged or dropped.
    EXPECT_EQ(json(response)["tags"].size(), limit);
    EXPECT_EQ(admin("PUT", "/admin/documents/" + doc + "/rows", rows(limit)).status, 200);
}

TEST_F(AdminDocumentPartsTest, RemovingAndDeletingTags) {
    // The three names hold what a URL path cannot carry as it is: an ampersand, a slash and a
    // blank.
    admin("POST", "/admin/documents/" + doc + "/tags", R"({"tags":["Q&A","a/b","Two words"]})");
    // "q%26a" decodes to "q&a" and finds "Q&A" whatever the letter case. The answer gives the
    // stored spelling, not the one asked for.
    auto response = admin("DELETE", "/admin/documents/" + doc + "/tags/q%26a");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(json(response)["removed"], "Q&A");
    // Taking off a tag the document no longer has still succeeds, as long as a tag of that name
    // exists. A name no tag has is the 404 below.
    EXPECT_EQ(admin("DELETE", "/admin/documents/" + doc + "/tags/Q%26A").status, 200) << "again: still 200";
    EXPECT_THAT(storedTags(), ElementsAre("a/b", "Two words"));
    EXPECT_EQ(store.listTags().size(), 3u) << "the tag itself stays";

    response = admin("DELETE", "/admin/documents/" + doc + "/tags/None");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "No tag named \"None\".");

    // The slash is sent as %2F. The path has to be split before it is decoded, or "a/b" would fall
    // into two segments and match no route for a tag.
    response = admin("DELETE", "/admin/tags/a%2Fb");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(json(response)["deleted"], "a/b");
    response = admin("DELETE", "/admin/tags/two%20WORDS");
    EXPECT_EQ(json(response)["deleted"], "Two words");
    // Deleting a tag also takes it off the documents. Both remaining names were deleted as tags,
    // not removed from this document, and its list is empty.
    EXPECT_THAT(storedTags(), ElementsAre());
    EXPECT_EQ(admin("DELETE", "/admin/tags/a%2Fb").status, 404);
}

// A tag named in another spelling of its name is the tag the store made of it: composed or
// decomposed accents, any letter case.
TEST_F(AdminDocumentPartsTest, ATagIsFoundByEverySpellingTheStoreTakesForIt) {
    // The first spelling holds the accented letter as one character, bytes C3 A9. The second, in
    // capitals, is a plain E followed by the combining accent, bytes CC 81.
    ASSERT_EQ(admin("POST", "/admin/documents/" + doc + "/tags", "{\"tags\":[\"Caf\xc3\xa9\"]}").status, 200);
    ASSERT_EQ(admin("POST", "/admin/documents/" + doc + "/tags", "{\"tags\":[\"CAFE\xcc\x81\"]}").status, 200);
    EXPECT_EQ(store.listTags().size(), 1u) << "the store took both spellings as one tag";
    // A third spelling, lower case with the combining accent percent-encoded. It has to match the
    // composed form that was stored first.
    auto response = admin("DELETE", "/admin/documents/" + doc + "/tags/cafe%CC%81");
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_THAT(storedTags(), ElementsAre());
    response = admin("DELETE", "/admin/tags/CAFE%CC%81");
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_TRUE(store.listTags().empty());
}

// A store that refuses the write: each route answers a failure with a sentence, and what
// the store holds stays as it was.
TEST_F(AdminDocumentPartsTest, RefusedRemovalsAreAnsweredAsFailures) {
    admin("POST", "/admin/documents/" + doc + "/tags", R"({"tags":["Kept"]})");
    admin("PUT", "/admin/documents/" + doc + "/deadline", R"({"kind":"event","date":"2026-12-31"})");
    // Asserted before the triggers are set: if the tag or deadline were missing, the later checks
    // that they stay would mean nothing.
    ASSERT_THAT(storedTags(), ElementsAre("Kept"));
    ASSERT_TRUE(store.deadline(doc).has_value());
    // RAISE(ABORT) makes SQLite fail the DELETE and undo what that statement did. Reading and
    // inserting still work, so the failure strikes at the removal itself and not at the lookup
    // before it.
    execSQL("CREATE TRIGGER keep_links BEFORE DELETE ON document_tags BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    execSQL("CREATE TRIGGER keep_tags BEFORE DELETE ON tags BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    execSQL(
        "CREATE TRIGGER keep_deadlines BEFORE DELETE ON document_deadlines BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The error is just the beginning of the expected sentence; the store's own reason follows it.
    struct Case {
        const char* target;
        const char* error;
    };
    const Case cases[] = {
        {"/tags/Kept", "The tag could not be removed: "},
        {"/deadline", "The deadline could not be removed: "},
    };
    for (const auto& c : cases) {
        const auto response = admin("DELETE", "/admin/documents/" + doc + c.target);
        EXPECT_EQ(response.status, 500) << c.target << ": " << response.body;
        // rfind with position 0 looks at the start of the text alone, so 0 means that the answer
        // begins with the expected words.
        EXPECT_EQ(json(response)["error"].get<std::string>().rfind(c.error, 0), 0u) << response.body;
    }
    // Deleting the tag itself has its own route and its own sentence, which names the tag.
    const auto response = admin("DELETE", "/admin/tags/Kept");
    EXPECT_EQ(response.status, 500) << response.body;
    EXPECT_THAT(json(response)["error"].get<std::string>(),
                ::testing::StartsWith("The tag \"Kept\" could not be deleted: "));
    // The failed deletions leave no half-done state: the tag, its link to the document and the
    // deadline are all still there.
    EXPECT_THAT(storedTags(), ElementsAre("Kept"));
    EXPECT_TRUE(store.deadline(doc).has_value());
}

TEST_F(AdminDocumentPartsTest, AnUnreadableTagTableIsNotAnEmptyList) {
    admin("POST", "/admin/documents/" + doc + "/tags", R"({"tags":["Kept"]})");
    // Renaming the table makes reads of it fail while its rows survive, so the same data can be
    // checked once the name is back.
    execSQL("ALTER TABLE tags RENAME TO tags_away");
    // A tag list that cannot be read is neither "no such tag" nor "no tags".
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"GET", "/admin/tags", ""},
        {"GET", "/admin/documents/" + doc + "/tags", ""},
        {"POST", "/admin/documents/" + doc + "/tags", R"({"tags":["New"]})"},
        {"DELETE", "/admin/documents/" + doc + "/tags/Kept", ""},
        {"DELETE", "/admin/tags/Kept", ""},
    };
    for (const auto& [method, target, body] : cases) {
        const auto response = admin(method, target, body);
        EXPECT_EQ(response.status, 500) << method << " " << target << ": " << response.body;
        // value() gives an empty text when the key is missing, so this asks for an error that is
        // present and says something.
        EXPECT_FALSE(json(response).value("error", "").empty()) << response.body;
    }
    // The name has to be restored before the checks below, which read the tags again.
    execSQL("ALTER TABLE tags_away RENAME TO tags");
    // Still one tag: the POST of "New" failed as a whole and left nothing behind.
    EXPECT_EQ(json(admin("GET", "/admin/tags"))["tags"].size(), 1u);
    EXPECT_THAT(storedTags(), ElementsAre("Kept"));
}

TEST_F(AdminDocumentPartsTest, DeadlineChecks) {
    // The kind is compared letter by letter: "Event" gets the same sentence as a body without a
    // kind.
    const std::string kindMessage = "Body must be JSON with \"kind\" (event|reminder) and an ISO-8601 \"date\".";
    const std::string dateMessage = "\"date\" must be ISO 8601 (e.g. 2026-09-10).";
    // These are the whole days a signed 64-bit count of nanoseconds around 1970 can hold, about
    // 292 years each way. The count begins shortly after midnight on 1677-09-21, so midnight of
    // that day is already out, and it ends late on 2262-04-11, whose midnight still fits.
    const std::string rangeMessage = "\"date\" must lie between 1677-09-22 and 2262-04-11.";
    // 2026-11-30 is day 20787 after 1970-01-01. A lead of 127538 days puts the alert on day
    // -106751, which is 1677-09-22; 127539 goes one day further and is refused.
    const std::string leadMessage = "\"leadDays\" must not put the alert before 1677-09-22.";
    // The checks differ in what they look at: first the shape of the body, then the form of the
    // date, then its range and that of the alert. The last lead is the largest signed 64-bit
    // number, so the check has to hold even where turning days into smaller units would overflow.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"kind":"Event","date":"2026-11-30"})", kindMessage},
        {R"({"date":"2026-11-30"})", kindMessage},
        {R"({"kind":"event","date":"2026-11-30","leadDays":"3"})", "\"leadDays\" must be a whole number."},
        {R"({"kind":"event","date":"30.11.2026"})", dateMessage},
        {R"({"kind":"event","date":"next week"})", dateMessage},
        {R"({"kind":"event","date":"2026-02-30"})", dateMessage},
        {R"({"kind":"event","date":"2026-11-30T10:00:00"})", dateMessage},
        // Four digits reach past what the clock holds: a well-formed date is told its range.
        {R"({"kind":"event","date":"9999-12-31"})", rangeMessage},
        {R"({"kind":"event","date":"2263-01-01T00:00:00Z"})", rangeMessage},
        {R"({"kind":"reminder","date":"0001-01-01"})", rangeMessage},
        {R"({"kind":"event","date":"1677-09-21"})", rangeMessage},
        {R"({"kind":"event","date":"2262-04-12"})", rangeMessage},
        // The alert lies leadDays before the date: it must lie within the clock as well, or the
        // calendar entry would hold another lead than the one stored.
        {R"({"kind":"event","date":"2026-11-30","leadDays":127539})", leadMessage},
        {R"({"kind":"reminder","date":"2026-11-30","leadDays":99999999999})", leadMessage},
        {R"({"kind":"event","date":"2026-11-30","leadDays":9223372036854775807})", leadMessage},
    };
    for (const auto& [body, message] : cases) {
        // No document has this id, so a 400 shows that the body was refused before any lookup.
        auto response = admin("POST", "/admin/documents/NOWHERE/deadline", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(json(response)["error"], message) << body;
    }
    // The first and last days the range names pass the date check and reach the lookup.
    for (const std::string date : {"1677-09-22", "2262-04-11"}) {
        auto response =
            admin("POST", "/admin/documents/NOWHERE/deadline", R"({"kind":"event","date":")" + date + R"("})");
        // Here the 404 is the sign of success: the date was accepted, and it was the missing
        // document that ended the request.
        EXPECT_EQ(response.status, 404) << date << ": " << response.body;
    }
    // An alert on the first day the clock holds passes.
    EXPECT_EQ(
        admin("POST", "/admin/documents/NOWHERE/deadline", R"({"kind":"event","date":"2026-11-30","leadDays":127538})")
            .status,
        404);
}

TEST_F(AdminDocumentPartsTest, SettingReadingAndRemovingADeadline) {
    auto response = admin("GET", "/admin/documents/" + doc + "/deadline");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "This document has no deadline.");

    // PUT and POST both set a deadline. This one creates it, and the POST below replaces it.
    response = admin("PUT", "/admin/documents/" + doc + "/deadline",
                     R"({"kind":"reminder","date":"2026-11-30","leadDays":14})");
    ASSERT_EQ(response.status, 200) << response.body;
    // A date without a time is taken as midnight UTC.
    EXPECT_EQ(json(response),
              nlohmann::json::parse(R"({"kind":"reminder","date":"2026-11-30T00:00:00Z","leadDays":14})"));
    // 01:30 at an offset of one hour is 00:30 UTC, and the answer gives the time in UTC. A
    // negative lead is not refused but raised to 0.
    response = admin("POST", "/admin/documents/" + doc + "/deadline",
                     R"({"kind":"event","date":"2026-12-31T01:30:00+01:00","leadDays":-3})");
    EXPECT_EQ(json(response), nlohmann::json::parse(R"({"kind":"event","date":"2026-12-31T00:30:00Z","leadDays":0})"));
    EXPECT_EQ(json(admin("GET", "/admin/documents/" + doc + "/deadline"))["kind"], "event");

    // A calendar that refuses keeps the earlier deadline; the request is not answered OK.
    calendar.refuse = true;
    // A well-formed request that differs from the stored deadline in its date, so the check below
    // can tell which of the two is held.
    response = admin("POST", "/admin/documents/" + doc + "/deadline", R"({"kind":"event","date":"2027-01-05"})");
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(json(response)["error"], "The calendar did not take the deadline. " +
                                           DeadlineError::description(DeadlineError::Case::accessDenied));
    // Read from the store and not from a route: the date is still that of the last deadline the
    // calendar took, not 2027-01-05.
    EXPECT_EQ(APIServer::adminDate(store.deadline(doc)->date), "2026-12-31T00:30:00Z");
    calendar.refuse = false;

    EXPECT_EQ(json(admin("DELETE", "/admin/documents/" + doc + "/deadline"))["deleted"], true);
    // Once removed there is none to remove.
    response = admin("DELETE", "/admin/documents/" + doc + "/deadline");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "This document has no deadline.");
    EXPECT_EQ(admin("GET", "/admin/documents/" + doc + "/deadline").status, 404);
    // An unknown document is a 404 as well, like a known one without a deadline.
    EXPECT_EQ(admin("DELETE", "/admin/documents/NOWHERE/deadline").status, 404);
}

TEST_F(AdminDocumentPartsTest, ReplacingANote) {
    // Made alongside the letter to show that notes work alike for both kinds of entry.
    const std::string qa = addDocument(projectId, "Why?", KBSourceType::qa, "Q: Why?\nA: So.");
    // The two leading blanks and the line break at the end are cut off before the note is stored.
    auto response = admin("PUT", "/admin/documents/" + doc + "/note", R"({"text":"  Pay by Friday\n"})");
    ASSERT_EQ(response.status, 200) << response.body;
    // The answer shows the note as stored.
    EXPECT_EQ(json(response), nlohmann::json::parse(R"({"id":")" + doc + R"(","note":"Pay by Friday"})"));
    EXPECT_EQ(store.notesByDocument(projectId)[doc], "Pay by Friday");

    // A missing or unreadable body deletes nothing.
    for (const auto& [body, answer] :
         std::vector<std::pair<std::string, std::string>>{{"", "Body must be JSON with \"text\"."},
                                                          {"not json", "Body must be JSON with \"text\"."},
                                                          {R"({"text":5})", "\"text\" must be a text."},
                                                          {R"({"note":"x"})", "Body must be JSON with \"text\"."}}) {
        // A "text" that is missing, of the wrong type or in an unreadable body is refused, since
        // an empty text means deletion and the two must not be confused.
        response = admin("PUT", "/admin/documents/" + doc + "/note", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(json(response)["error"], answer) << body;
    }
    // The note set at the start has outlived all four refused requests.
    EXPECT_EQ(store.notesByDocument(projectId)[doc], "Pay by Friday");

    // A question-and-answer entry carries a note for PUT as for GET, POST and DELETE.
    EXPECT_EQ(json(admin("GET", "/admin/documents/" + qa + "/note"))["note"], "");
    response = admin("PUT", "/admin/documents/" + qa + "/note", R"({"text":"x"})");
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["note"], "x");
    EXPECT_EQ(json(admin("GET", "/admin/documents/" + qa + "/note"))["note"], "x");
    EXPECT_EQ(admin("PUT", "/admin/documents/NOWHERE/note", R"({"text":"x"})").status, 404);

    // An empty text that is really sent is the way to delete a note through PUT.
    response = admin("PUT", "/admin/documents/" + doc + "/note", R"({"text":""})");
    EXPECT_EQ(json(response)["note"], "");
    // Counted instead of read with operator[], which would give an empty text both for a deleted
    // note and for one stored empty. Zero shows that the note is gone.
    EXPECT_EQ(store.notesByDocument(projectId).count(doc), 0u);
}

}  // namespace
}  // namespace kelvane
