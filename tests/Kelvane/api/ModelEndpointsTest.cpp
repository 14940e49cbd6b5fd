// The endpoints that hand a request to the configured model: "/draft-reply" through the
// answer engine on a real store indexed without vectors, "/prompt" straight to the model
// and "/extract" with a custom prompt or through the document extractor. Every model call
// goes through the program's own hooks and client to a scripted local model.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/api/ScriptedLocalModel.h"

#include "Kelvane/api/APIRequestBodies.h"
#include "Kelvane/chat/CoreBridge.h"
#include "Kelvane/knowledge/Formularauslesung.h"
#include "Kelvane/models/LLMClient.h"
#include "KelvaneCore/documents/DocumentExtractor.h"
#include "KelvaneCore/documents/Dokumenttypvorschlag.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedContent.h"
#include "content/defaults/TagRulesStore.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gmock/gmock.h>

#include <future>
#include <set>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;
using ::testing::HasSubstr;

// Rows of requests that name no store, or name one that does not exist, are looked up under this
// id. It is a std::string because newestRow() takes its store id as one.
const std::string allProjects(RAGEngine::allProjectsID);

// The test thread doubles as the program's main thread: send() puts the HTTP round trip on a
// second thread and drains the main executor until the answer is there. The handler's model call
// ends in the scripted model, which records what it was given, and newestRow() then fetches the
// log row the request left in the store.
class ModelEndpointsTest : public AdminFixture {
protected:
    // The handlers' threads write to this object while the test reads it, so its recorded lists
    // are read under model.mutex. The installed hook hands out a reference to it, not a copy.
    ScriptedLocalModel model;

    void SetUp() override {
        AdminFixture::SetUp();
        // Selects the local provider, so that model calls go to the client installed on the next
        // line.
        SettingsStore::standard().set(SettingsKeys::provider, std::string("localMLX"));
        // The hook captures this fixture, so it must not outlive it; TearDown() replaces it with
        // an empty one.
        LLMClient::installLocalClient([this]() -> LocalModelClient& { return model; });
        // Has to run before the three assignments below: they are meant to have the last word on
        // these hooks, whatever the bridge puts there.
        CoreBridge::install();
        // No model window to ask for, and no embedding model on disk: stores are searched by keyword.
        CoreServices::contextWindow = nullptr;
        CoreServices::embeddingModelId = [] { return std::string("m"); };
        CoreServices::embeddingModelAvailable = [] { return false; };
    }
    // The base class is taken down first, while the hooks and the scripted model are still in
    // place, so work that ends during its teardown still finds them. Clearing the hooks first
    // would pull them away from under it.
    void TearDown() override {
        AdminFixture::TearDown();
        CoreServices::reset();
        LLMClient::installLocalClient({});
    }

    // Sends one POST with the API key and returns its response. It must be called from the test
    // thread, since that is the one draining the main executor, and it blocks until the answer is
    // there. Tests that need two requests in flight therefore build their own futures.
    Response send(const std::string& target, const std::string& body,
                  const std::string& contentType = "application/json") {
        // The length counts the body's bytes, not its characters, so bodies with UTF-8 text or raw
        // PDF and video data go out whole.
        std::string request = "POST " + target + " HTTP/1.1\r\nUser-Agent: kelvane-test/1\r\nX-API-Key: " + apiKey +
                              "\r\nContent-Type: " + contentType +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        auto future = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        // Waiting on the future without draining could hang: a handler that posts work to the main
        // executor would wait for this thread while this thread waits for the handler. The 1 ms
        // wait keeps the loop from spinning.
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        auto response = future.get();
        settle();
        return response;
    }
    // A bare string literal converts equally well to std::string and to J, so raw text has to be
    // passed as a std::string to pick the overload above.
    Response send(const std::string& target, const J& body) { return send(target, body.dump()); }

    // Stores a document with a single chunk at index 0 and an empty list of vectors, so a search
    // can find it by its words alone. The name goes through storedName() before it is written.
    std::string keywordDocument(const std::string& project, const std::string& filename, const std::string& text) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, project, kelvane::testing::storedName(filename), KBSourceType::document, 10, "",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(id, project, {{0, std::nullopt, text, {}}}, {});
        return id;
    }

    // Ids newestRow() has already returned. GoogleTest builds a new fixture object for each test,
    // so the set starts empty every time.
    std::set<std::string> seenRows;

    //! The one finished row of the store not returned before, once the store holds `count`
    //! finished rows. Rows share the fixture's clock, so their order says nothing.
    std::optional<APIRequestRecord> newestRow(const std::string& projectId, std::size_t count) {
        std::optional<APIRequestRecord> found;
        // A row can be finished after the client has its response, so the lookup is repeated until
        // the store has caught up.
        eventually([&] {
            // An earlier round may have picked a row before it met an unfinished one; that pick
            // must not survive into this round.
            found.reset();
            auto rows = store.listAPIRequests(projectId, 100);
            // The count has to match exactly. A request that wrote two rows, or none, makes the
            // lookup fail instead of returning a plausible row. The count is per store id, not for
            // the whole test.
            if (rows.size() != count) return false;
            for (const auto& row : rows) {
                auto full = store.apiRequest(row.id);
                // Status 0 marks a row whose request is still running. One such row sends the
                // whole round back to waiting, so the fields compared later are final.
                if (!full || full->status == 0) return false;
                // With several unseen rows the last one listed would win, so tests call this after
                // each request whose row they check.
                if (!seenRows.count(row.id)) found = full;
            }
            return found.has_value();
        });
        if (found) seenRows.insert(found->id);
        return found;
    }

    // Returns a copy taken under the lock, or an empty text before the first call. Don't call it
    // while holding model.mutex, as it takes the same lock.
    std::string lastUser() {
        std::lock_guard lock(model.mutex);
        return model.users.empty() ? "" : model.users.back();
    }
    // Counts the user messages recorded so far. A call is recorded before the model holds it back,
    // which is why tests can wait for calls() == 1 while that call is still unanswered.
    std::size_t calls() {
        std::lock_guard lock(model.mutex);
        return model.users.size();
    }
};

// Parses without exceptions: a body that is no JSON, no object or has no text under "error" gives
// the marker "<no error>". Tests also compare against that marker to require that a readable error
// is there at all.
std::string errorOf(const Response& response) {
    auto body = J::parse(response.body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>()
                                                                                   : "<no error>";
}

// ---- /draft-reply ----

class DraftReplyTest : public ModelEndpointsTest {
protected:
    std::string storeId;
    void SetUp() override {
        ModelEndpointsTest::SetUp();
        storeId = makeStore("Support");
        // The two documents give the messages below something to match by keyword: "shipping"
        // finds this one, "42" the other. An empty store would end in a 422 before the model is
        // asked.
        keywordDocument(storeId, "Shipping.md", "Shipping takes three days within the country");
        keywordDocument(storeId, "Orders.md", "Order 42 has flag 1");
        // Three drafts in the reply, so an answer with one or two shows that the count from the
        // request was applied to it.
        model.answer = R"({"suggestions":["One","Two","Three"]})";
    }
};

// No value gives 2 drafts. Numbers below 1 are raised to 1, 2.9 is cut to 2 and true counts as 1,
// while the text "3" is not read as a number and gives the default 2.
TEST_F(DraftReplyTest, TheNumberOfDraftsAskedFor) {
    struct Case {
        // Kept as raw JSON text, so that 2.9, true and a quoted "3" reach the server exactly as
        // written here.
        std::string suggestions;  // the JSON value, or "" for none
        std::size_t drafts;
    };
    const std::vector<Case> cases = {
        {"", 2}, {"0", 1}, {"-4", 1}, {"10", 3}, {"2.9", 2}, {"true", 1}, {"\"3\"", 2},
    };
    for (const auto& c : cases) {
        std::string body = R"({"message":"Where is my shipping?","project":"Support")";
        if (!c.suggestions.empty()) body += R"(,"suggestions":)" + c.suggestions;
        body += "}";
        auto response = send("/draft-reply", body);
        ASSERT_EQ(response.status, 200) << body << response.body;
        EXPECT_EQ(J::parse(response.body)["suggestions"].size(), c.drafts) << body;
    }
}

// A message that is no text is turned into one: 42 becomes "42", an object becomes indented JSON
// with sorted keys. The object is sent with "text" before "order" and arrives with "order" first.
TEST_F(DraftReplyTest, TextValuesOfAnyJSONTypeReachTheEngine) {
    struct Case {
        std::string message;
        std::string arrives;
    };
    const std::vector<Case> cases = {
        {"42", "\n42"},
        {R"({"text":"shipping","order":17})", "\n{\n  \"order\": 17,\n  \"text\": \"shipping\"\n}"},
    };
    for (const auto& c : cases) {
        auto response = send("/draft-reply", R"({"project":"Support","suggestions":1,"message":)" + c.message + "}");
        ASSERT_EQ(response.status, 200) << c.message << response.body;
        // The expected text starts with a line break, so this checks two things: the message is
        // the last thing in the prompt, and it begins on a line of its own.
        EXPECT_THAT(lastUser(), ::testing::EndsWith(c.arrives)) << c.message;
    }

    // The business context: an object as sorted JSON, a number not at all.
    auto withContext =
        send("/draft-reply", J{{"message", "shipping"}, {"project", "Support"}, {"context", {{"b", 2}, {"a", 1}}}});
    ASSERT_EQ(withContext.status, 200);
    EXPECT_THAT(lastUser(), HasSubstr("{\n  \"a\": 1,\n  \"b\": 2\n}"));
    auto numberContext = send("/draft-reply", J{{"message", "shipping"}, {"project", "Support"}, {"context", 5}});
    ASSERT_EQ(numberContext.status, 200);
    // Looks for a line holding nothing but 5, because the digit alone could turn up elsewhere in
    // the prompt.
    EXPECT_THAT(lastUser(), ::testing::Not(HasSubstr("\n5\n")));
}

// Calls the conversion directly, so it needs no server or store. Texts keep their outer spaces,
// 3.0 loses its fraction and becomes "3", booleans become "1" and "0", and JSON null gives no text
// at all.
TEST(DraftReplyRequest, TextValues) {
    struct Case {
        const char* value;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {R"(" as sent ")", " as sent "},
        {"42", "42"},
        {"-1.5", "-1.5"},
        {"3.0", "3"},
        {"true", "1"},
        {"false", "0"},
        {"null", std::nullopt},
        {R"({"text":"x","order":[2,1]})", "{\n  \"order\": [\n    2,\n    1\n  ],\n  \"text\": \"x\"\n}"},
    };
    for (const auto& c : cases) {
        J value = J::parse(c.value);
        EXPECT_EQ(APIServer::DraftReplyRequest::alsText(&value), c.text) << c.value;
    }
    // A null pointer, the case of a key that is not in the body, has the same result as a JSON
    // null.
    EXPECT_EQ(APIServer::DraftReplyRequest::alsText(nullptr), std::nullopt);
}

// Eight entries go in and six count as sent. The bare number 5 and the null are skipped and don't
// show up under "dropped" either.
TEST_F(DraftReplyTest, TheThreadAndItsRoles) {
    J history = J::array({"Where is it?", 5, nullptr, J{{"role", "agent"}, {"text", "On its way."}},
                          J{{"role", "NOTE"}, {"text", "Courier is late."}},
                          J{{"role", "Summary"}, {"kind", "x"}, {"text", "Late parcel."}},
                          J{{"role", 7}, {"text", "Still nothing."}}, J{{"subject", "Order 17"}}});
    auto response = send("/draft-reply", J{{"message", "shipping"}, {"project", "Support"}, {"history", history}});
    ASSERT_EQ(response.status, 200) << response.body;
    // The six are the plain text, the agent's reply, the note, the summary, the entry whose role
    // is 7 and the one with only a subject.
    EXPECT_EQ(J::parse(response.body)["history"]["sent"], 6);
    EXPECT_EQ(J::parse(response.body)["history"]["dropped"], 0);
    // SetUp() left the contextWindow hook empty, so there is no window size to report and the key
    // is left out.
    EXPECT_FALSE(J::parse(response.body)["history"].contains("windowTokens"));
    // One connected text, so it also proves the order and that the skipped entries leave no line.
    // Roles match in any case ("NOTE", "Summary"), and a plain text or a role that is no text
    // counts as the customer. An entry without "text" appears as its whole JSON, with its subject
    // in brackets after the speaker.
    EXPECT_THAT(lastUser(), HasSubstr("Customer: Where is it?\n"
                                      "Agent: On its way.\n"
                                      "Internal note: Courier is late.\n"
                                      "Internal summary: Late parcel.\n"
                                      "Customer: Still nothing.\n"
                                      "Customer (Order 17): {\n  \"subject\": \"Order 17\"\n}"));

    // A thread that is no list is no thread.
    auto text = send("/draft-reply", J{{"message", "shipping"}, {"project", "Support"}, {"history", "earlier"}});
    ASSERT_EQ(text.status, 200);
    EXPECT_EQ(J::parse(text.body)["history"]["sent"], 0);
}

// Covers three outcomes: a schema with a reply that holds no JSON, a schema with JSON inside
// prose, and no schema at all. The schema itself travels as a text that contains JSON.
TEST_F(DraftReplyTest, ASchemaAnswer) {
    model.answer = "Sorry, I cannot fill that in.";
    auto prose = send("/draft-reply", J{{"message", "shipping"}, {"project", "Support"}, {"schema", "{\"days\": 0}"}});
    ASSERT_EQ(prose.status, 200) << prose.body;
    auto body = J::parse(prose.body);
    // A reply without JSON is still a 200: "result" is there but null, and the raw reply is handed
    // over both as "resultText" and as the single suggestion. The log line checked below is the
    // other trace it leaves.
    EXPECT_TRUE(body["result"].is_null());
    EXPECT_EQ(body["resultText"], "Sorry, I cannot fill that in.");
    EXPECT_EQ(body["suggestions"], J::array({"Sorry, I cannot fill that in."}));
    EXPECT_TRUE(logLineStarting("API /draft-reply: the model did not answer with valid JSON"));

    // The object is picked out of the surrounding words, so "Here: " does not spoil the result.
    model.answer = "Here: {\"days\": 3}";
    auto object = send("/draft-reply", J{{"message", "shipping"}, {"project", "Support"}, {"schema", "{\"days\": 0}"}});
    ASSERT_EQ(object.status, 200);
    EXPECT_EQ(J::parse(object.body)["result"], J({{"days", 3}}));

    // Without a schema both result keys are absent, not null, so a client can tell the two kinds
    // of answer apart by the keys.
    model.answer = R"({"suggestions":["One","Two"]})";
    auto drafts = J::parse(send("/draft-reply", J{{"message", "shipping"}, {"project", "Support"}}).body);
    EXPECT_FALSE(drafts.contains("result"));
    EXPECT_FALSE(drafts.contains("resultText"));
    EXPECT_EQ(drafts["contextClipped"], false);
    ASSERT_FALSE(drafts["sources"].empty());
    // The message "shipping" occurs in this document and not in Orders.md, so it leads the list.
    // With one store named in the request, a source does not repeat its "project".
    EXPECT_EQ(drafts["sources"][0]["document"], "Shipping.md");
    EXPECT_FALSE(drafts["sources"][0].contains("project"));
}

// The blanks are deliberate: session and instructions are trimmed before they are recorded, the
// message keeps its outer spaces, and a schema of blanks counts as none, which is why the row
// holds drafts.
TEST_F(DraftReplyTest, RecordsTheRequestWithItsLogQuestion) {
    auto response = send("/draft-reply", J{{"message", " shipping "},
                                           {"project", "Support"},
                                           {"session", "  case-9 "},
                                           {"instructions", "  Be brief. "},
                                           {"schema", " "},
                                           {"context", "Order 17 shipped"}});
    ASSERT_EQ(response.status, 200) << response.body;
    auto row = newestRow(storeId, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->endpoint, "/draft-reply");
    EXPECT_EQ(row->session, "case-9");
    EXPECT_EQ(row->question, " shipping \n\nInstructions: Be brief.\n\nContext: Order 17 shipped");
    // The request names no count, so the default of two applies and the scripted third draft is
    // missing from the row.
    EXPECT_EQ(row->answer, APIRequestLog::draftsText({"One", "Two"}));
    EXPECT_EQ(row->status, 200);
}

// All of these end before the model is asked. A "project" of the wrong type is not treated as
// absent: 7 gives the same 404 as an unknown name.
TEST_F(DraftReplyTest, Refusals) {
    const std::string badBody = "Body must be JSON with a non-empty \"message\".";
    struct Case {
        std::string body;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"message":"   "})", 400, badBody},
        {R"(["message"])", 400, badBody},
        {R"({"message":null})", 400, badBody},
        // A key the body does not name is not read: the body lacks its "message".
        {R"({"text":"x"})", 400, badBody},
        {R"({"message":"shipping","project":"Nobody"})", 404, "No knowledge store with this id or name."},
        {R"({"message":"shipping","project":7})", 404, "No knowledge store with this id or name."},
    };
    for (const auto& c : cases) {
        auto response = send("/draft-reply", c.body);
        EXPECT_EQ(response.status, c.status) << c.body;
        EXPECT_EQ(errorOf(response), c.error) << c.body;
    }
    // Checked after the loop, so it covers all six requests: none left a row in the Support store,
    // and none reached the model.
    EXPECT_EQ(store.countAPIRequests(storeId), 0);
    EXPECT_EQ(calls(), 0u);
}

// Here the store is known, so the failed request does leave a row, unlike the refusals above. Its
// answer column holds the same error the client got, put into the log's own form.
TEST_F(DraftReplyTest, AnEmptyStoreIs422AndRecorded) {
    const std::string empty = makeStore("Empty");
    auto response = send("/draft-reply", J{{"message", "shipping"}, {"project", "Empty"}});
    EXPECT_EQ(response.status, 422) << response.body;
    auto row = newestRow(empty, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, 422);
    EXPECT_EQ(row->answer, APIRequestLog::errorText(422, errorOf(response)));
}

// ---- /prompt ----

class PromptTest : public ModelEndpointsTest {
protected:
    // A one-page PDF with a known line of text. Finding that line in the model's prompt proves
    // that the file was read, not merely accepted.
    std::string pdf() {
        FixturePage page;
        page.texts = {FixtureText{"Invoice 42 total 17 EUR"}};
        auto bytes = makePdf({page});
        return std::string(bytes.begin(), bytes.end());
    }
    // Gives null before the first call and a discarded value when the recorded preset is no JSON,
    // so it does not throw by itself.
    J lastPreset() {
        std::lock_guard lock(model.mutex);
        return model.presets.empty() ? J() : J::parse(model.presets.back(), nullptr, false);
    }
};

// In the query string a number that cannot be read is ignored, while one that can be read but lies
// out of range is refused. So "abc" leaves the temperature at 1.0, 2.1 is a 400, and a decimal
// comma is accepted: 0,5 becomes 0.5. With several bad values the temperature is reported first,
// and a prompt of encoded blanks counts as missing.
TEST_F(PromptTest, QueryValuesAndTheirChecks) {
    const std::string temperature = "\"temperature\" must be a number between 0 and 2.";
    const std::string frames = "\"frames\" must be a whole number of at least 1.";
    const std::string fps = "\"fps\" must be a number greater than 0.";
    const std::string noQueryPrompt =
        "With a file as body, \"prompt\" has to be in the query string, e.g. /prompt?prompt=Describe+the+video "
        "\xE2\x80\x93 or send a form (multipart/form-data) with a \"prompt\" part.";
    struct Case {
        std::string query;
        int status;
        std::string error;             // for a refusal
        std::optional<double> preset;  // the temperature the local model gets
    };
    const std::vector<Case> cases = {
        {"?prompt=Read&temperature=0,5", 200, "", 0.5},
        {"?prompt=Read&temperature=2", 200, "", 2.0},
        {"?prompt=Read&temperature=abc", 200, "", 1.0},
        {"?prompt=Read&temperature=2.1", 400, temperature, std::nullopt},
        {"?prompt=Read&frames=abc&fps=0,5", 200, "", 1.0},
        {"?prompt=Read&frames=0", 400, frames, std::nullopt},
        {"?prompt=Read&frames=-2", 400, frames, std::nullopt},
        {"?prompt=Read&fps=0", 400, fps, std::nullopt},
        {"?prompt=Read&temperature=3&frames=0&fps=-1", 400, temperature, std::nullopt},
        {"?filename=a.pdf", 400, noQueryPrompt, std::nullopt},
        {"?prompt=%20%20", 400, noQueryPrompt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The odd spelling of the content type is part of the test: upper case and a trailing
        // parameter must not stop the body from being taken as a PDF.
        auto response = send("/prompt" + c.query, pdf(), "Application/PDF; name=a.pdf");
        EXPECT_EQ(response.status, c.status) << c.query << response.body;
        if (c.status != 200) {
            EXPECT_EQ(errorOf(response), c.error) << c.query;
            // A refused request made no model call, so the checks below would look at the previous
            // case's prompt.
            continue;
        }
        // The task comes first in the prompt and the text read from the PDF follows it.
        EXPECT_THAT(lastUser(), ::testing::StartsWith("Read")) << c.query;
        EXPECT_THAT(lastUser(), HasSubstr("Invoice 42 total 17 EUR")) << c.query;
        // The tolerance allows for a value that passed through a float on its way: 1.2 as a float
        // is off by about 5e-8, far below 1e-6.
        EXPECT_NEAR(lastPreset()["temperature"].get<double>(), *c.preset, 1e-6) << c.query;
    }
    // The prompt is valid here, so the error is about the missing file bytes and not about the
    // query.
    auto empty = send("/prompt?prompt=Read", "", "image/png");
    EXPECT_EQ(empty.status, 400);
    EXPECT_EQ(errorOf(empty), "The body is empty \xE2\x80\x93 send the file bytes, e.g. curl --data-binary @clip.mp4.");
}

// JSON bodies are checked more strictly than the query string: "frames" given as the text "5" is
// refused here, whereas frames=abc in a query is ignored. A prompt of blanks and line breaks
// counts as none.
TEST_F(PromptTest, JSONBodies) {
    const std::string badJSON = std::string(APIServer::PromptRequest::failureMessage);
    struct Case {
        std::string body;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"prompt":" \n "})", 400, badJSON},
        {R"({"prompt":"x","frames":"5"})", 400, "\"frames\" must be a whole number."},
        {R"({"prompt":"x","temperature":3})", 400, "\"temperature\" must be a number between 0 and 2."},
        {R"({"prompt":"x","fps":0})", 400, "\"fps\" must be a number greater than 0."},
    };
    for (const auto& c : cases) {
        auto response = send("/prompt", c.body);
        EXPECT_EQ(response.status, c.status) << c.body;
        EXPECT_EQ(errorOf(response), c.error) << c.body;
    }
    // A form without a file part arrives as an empty body of its own type: no JSON.
    const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\nDescribe\r\n--XyZ--\r\n";
    auto formOnly = send("/prompt", form, "multipart/form-data; boundary=XyZ");
    EXPECT_EQ(formOnly.status, 400);
    EXPECT_EQ(errorOf(formOnly), badJSON);
    // Covers the four table cases and the form: all were turned down before a model call.
    EXPECT_EQ(calls(), 0u);

    // Spaces around a JSON prompt reach the model; the answer is the model's text as it is.
    model.answer = "  An answer.\n";
    // The explicit std::string picks the raw-text overload of send(); a bare literal would be
    // ambiguous.
    auto spaced = send("/prompt", std::string(R"({"prompt":"  Hello  ","system":""})"));
    ASSERT_EQ(spaced.status, 200);
    // Compares the whole body, so an additional key next to "text" would fail here as well.
    EXPECT_EQ(J::parse(spaced.body), J({{"text", "  An answer.\n"}}));
    EXPECT_EQ(lastUser(), "  Hello  ");
    // Taken last because it is held to the end of the test, and both lastUser() and a model call
    // need the same mutex.
    std::lock_guard lock(model.mutex);
    EXPECT_EQ(model.systems.back(), "<none>");
}

// The request has neither a mimeType nor a file name, so the content has to be recognised from the
// bytes.
TEST_F(PromptTest, APDFAsDataIsReadAsTextEvenWithoutItsType) {
    const std::string bytes = pdf();
    auto response =
        send("/prompt", J{{"prompt", "Sum it up"}, {"data", base64Encode(Data(bytes.begin(), bytes.end()))}});
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_THAT(lastUser(), ::testing::StartsWith("Sum it up"));
    EXPECT_THAT(lastUser(), HasSubstr("Invoice 42 total 17 EUR"));
    std::lock_guard lock(model.mutex);
    // The PDF went in as text within the prompt, so no image may accompany the call.
    EXPECT_FALSE(model.images.back());
}

// Sixty-four frames pass silently and 100 bring a warning. The response is not checked, as the
// three bytes sent are no real video; this is about the log line alone.
TEST_F(PromptTest, ManyVideoFramesAreAcceptedWithAWarning) {
    const std::string warning =
        "/prompt: 100 video frames requested \xE2\x80\x93 accepted; memory and time grow with every frame.";
    for (int frames : {64, 100}) {
        // Without this a warning from an earlier request could be taken for one from this round.
        LogManager::shared().clear();
        send("/prompt", J{{"prompt", "Describe"},
                          {"data", base64Encode(Data{'v', 'i', 'd'})},
                          {"mimeType", "video/mp4"},
                          {"frames", frames}});
        auto line = logLineStarting("/prompt: ");
        if (frames == 64) {
            EXPECT_FALSE(line);
        } else {
            // Must be an ASSERT: the next lines dereference the optional.
            ASSERT_TRUE(line);
            EXPECT_EQ(line->message, warning);
            EXPECT_EQ(line->level, LogLevel::warning);
        }
    }
}

// Both calls sit in the model at the same time, so sampling kept in a place they share would show
// up as one request running with the other's values.
TEST_F(PromptTest, ConcurrentRequestsKeepTheirOwnSampling) {
    // The model lets its callers go once two of them are waiting, which guarantees the overlap
    // instead of leaving it to timing.
    model.together = 2;
    // Starts a request without waiting for it; send() would block on the first one, and the second
    // that releases it would never be sent. The body is captured by value because the reference
    // parameter is gone by the time the thread runs. No Content-Type is sent, and the body is
    // still read as JSON.
    auto post = [&](const std::string& body) {
        return std::async(std::launch::async, [this, body] {
            return roundTrip(port, "POST /prompt HTTP/1.1\r\nX-API-Key: " + apiKey +
                                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        });
    };
    auto json = post(R"({"prompt":"Answer in JSON."})");
    auto warm = post(R"({"prompt":"Tell a story.","temperature":1.2})");
    // One loop drains the main executor for both requests and ends when both have their answer.
    while (json.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready ||
           warm.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        MainExecutor::shared().drain();
    EXPECT_EQ(json.get().status, 200);
    EXPECT_EQ(warm.get().status, 200);
    std::lock_guard lock(model.mutex);
    ASSERT_EQ(model.users.size(), 2u);
    // The two calls can arrive in either order, so each is recognised by its prompt. Entry i of
    // presets belongs to entry i of users.
    for (std::size_t i = 0; i < 2; ++i) {
        J preset = J::parse(model.presets[i]);
        if (model.users[i] == "Answer in JSON.") {
            // Naming JSON in the prompt is enough to bring temperature 0.1 and top-k 0 when the
            // request sets nothing. The other request keeps its own 1.2 together with top-k 64.
            EXPECT_NEAR(preset["temperature"].get<double>(), 0.1, 1e-6);
            EXPECT_EQ(preset["topK"], 0);
        } else {
            EXPECT_NEAR(preset["temperature"].get<double>(), 1.2, 1e-6);
            EXPECT_EQ(preset["topK"], 64);
        }
    }
    EXPECT_TRUE(logLineStarting("IMAGE DIAGNOSIS: /prompt Sampling: the prompt names JSON"));
    EXPECT_THAT(debugText(), HasSubstr("/prompt Sampling: temperature 1.2 from the request, top-p 0.95, top-k 64"));
}

// A handler whose model call takes its time holds neither the I/O threads nor the serial
// queue: every other kind of request, on connections of its own, is answered meanwhile.
TEST_F(PromptTest, AModelCallThatTakesItsTimeDelaysNoOtherConnection) {
    // A second call never comes in this test, so the first one stays in the model until release().
    model.together = 2;  // the call waits until the test lets it go
    const std::string body = R"({"prompt":"Take your time."})";
    auto held = std::async(std::launch::async, [&] {
        return roundTrip(port, "POST /prompt HTTP/1.1\r\nX-API-Key: " + apiKey +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    // The other requests may start only once the call is really inside the model; earlier, their
    // quick answers would prove nothing.
    ASSERT_TRUE(eventually([&] { return calls() == 1; }));

    const std::string noBody = "\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        std::string name, request;
        int status;
    };
    // The cases differ in how far they get: two need no key, one fails for lack of a key, one
    // matches no route, and "{}" passes the key check and is refused by the very handler whose
    // other call is being held. The admin route uses its own key.
    const std::vector<Case> cases = {
        {"health", "GET /health HTTP/1.1" + noBody, 200},
        {"ping with the key", "GET /ping HTTP/1.1\r\nX-API-Key: " + apiKey + noBody, 200},
        {"description", "GET /openapi.json HTTP/1.1" + noBody, 200},
        {"task without a key", "POST /ask HTTP/1.1" + noBody, 401},
        {"unknown path", "GET /nowhere HTTP/1.1" + noBody, 404},
        {"task body refused by its handler",
         "POST /prompt HTTP/1.1\r\nX-API-Key: " + apiKey + "\r\nContent-Length: 2\r\n\r\n{}", 400},
        {"admin route", "GET /admin/settings HTTP/1.1\r\nX-API-Key: " + adminKey + noBody, 200},
    };
    // All at once, each on its own connection, while the model call is still held.
    std::vector<std::future<Response>> answers;
    // Each request text is copied into its lambda. All are started before the first answer is
    // awaited, so they compete with each other as well as with the held call.
    for (const auto& c : cases)
        answers.push_back(
            std::async(std::launch::async, [&, request = c.request] { return roundTrip(port, request); }));
    // The answers are read in table order, however they arrive, and the executor is drained
    // throughout because handlers may need it.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        while (answers[i].wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        EXPECT_EQ(answers[i].get().status, cases[i].status) << cases[i].name;
    }
    // A wait of zero seconds just asks for the state: the held request is still open, so all the
    // answers above were given during the model call.
    EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Still one call: a second would have met the count of two and let the held one go early.
    EXPECT_EQ(calls(), 1u);

    model.release();
    while (held.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) MainExecutor::shared().drain();
    auto answer = held.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(json(answer)["text"], "A reply.") << answer.body;
}

// The store name is trimmed before it is looked up, so " Notes " finds "Notes". An unknown name is
// no error on this route, unlike the 404 of /draft-reply: the prompt is answered and the row goes
// to the general id.
TEST_F(PromptTest, RecordedUnderTheNamedStoreOrAllStores) {
    const std::string id = makeStore("Notes");
    ASSERT_EQ(send("/prompt", J{{"prompt", "Hi"}, {"project", " Notes "}, {"system", "Be kind."}}).status, 200);
    auto row = newestRow(id, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->endpoint, "/prompt");
    EXPECT_EQ(row->question, "Hi");
    EXPECT_EQ(row->system, "Be kind.");
    EXPECT_EQ(row->answer, "A reply.");
    EXPECT_EQ(row->tokensIn, 3);

    // A store that does not exist changes nothing but where the request is recorded.
    ASSERT_EQ(send("/prompt", J{{"prompt", "Hi"}, {"project", "Nobody"}, {"session", " s1 "}}).status, 200);
    auto general = newestRow(allProjects, 1);
    ASSERT_TRUE(general);
    EXPECT_EQ(general->session, "s1");

    model.failure = "The model went away.";
    auto failed = send("/prompt", J{{"prompt", "Hi"}, {"project", "Notes"}});
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(errorOf(failed), "The model went away.");
    // Two, not three: the request in between was recorded under the general id, and the count is
    // per store.
    auto failedRow = newestRow(id, 2);
    ASSERT_TRUE(failedRow);
    EXPECT_EQ(failedRow->status, 500);
    EXPECT_EQ(failedRow->answer, APIRequestLog::errorText(500, "The model went away."));
}

// Two writers want the same row: the cancellation sets 499, and the failing model call would set
// 500 afterwards. The first has to win in the log, although the client that stayed connected still
// gets the 500.
TEST_F(PromptTest, ARowStoppedByTheUserStaysStoppedWhenTheModelFails) {
    const std::string id = makeStore("Notes");
    model.together = 2;  // the call waits until the test lets it go
    model.failure = "The model went away.";
    const std::string body = R"({"prompt":"Hi","project":"Notes"})";
    auto response = std::async(std::launch::async, [&] {
        return roundTrip(port, "POST /prompt HTTP/1.1\r\nX-API-Key: " + apiKey +
                                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    // Once the call is inside the model, the request's row exists and is unfinished, so there is
    // something to cancel.
    ASSERT_TRUE(eventually([&] { return calls() == 1; }));
    auto rows = store.listAPIRequests(id, 10);
    ASSERT_EQ(rows.size(), 1u);
    APIServer::anfrageAbbrechen(rows[0].id);
    // The cancellation has to be in the store before the model is released; otherwise the failure
    // could be written first and the test would check the wrong order.
    ASSERT_TRUE(eventually([&] {
        auto row = store.apiRequest(rows[0].id);
        return row && row->status == 499;
    }));
    model.release();
    while (response.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) MainExecutor::shared().drain();
    EXPECT_EQ(response.get().status, 500);
    // The response can arrive before the log work behind it is done. Without this wait the last
    // check could read 499 just before a late write replaced it.
    EXPECT_TRUE(eventually([] { return APIServer::runningLogWork() == 0; }));
    settle();
    EXPECT_EQ(store.apiRequest(rows[0].id)->status, 499);
}

// ---- /extract ----

class ExtractTest : public ModelEndpointsTest {
protected:
    void SetUp() override {
        ModelEndpointsTest::SetUp();
        // Two types cover both ways of reading: "invoice" has a keyword and a prompt of its own,
        // and "other" is the fallback, with neither. Text that matches no keyword thus ends up
        // with the general prompt.
        TagRulesStore(settings).save(
            {TagRule{
                 "invoice", "Invoice", {"invoice"}, {}, "Read the invoice: {\"total\": null}\n{{DOKUMENTTEXT}}", false},
             TagRule{"other", "Other", {}, {}, std::nullopt, true}});
    }
    // Returns the complete prompt the model got for this text. That holds for requests that reach
    // the model, since lastUser() simply reports the latest call.
    std::string customPrompt(const std::string& prompt, const std::string& text) {
        send("/extract", J{{"text", text}, {"prompt", prompt}});
        return lastUser();
    }
};

// Each placeholder is replaced by the text. A prompt without one gets the text appended after a
// blank line and a label, so the document is never left out.
TEST_F(ExtractTest, TheCustomPrompt) {
    model.answer = R"({"total":5})";
    // The label and system message depend on the language, so the expected texts come from the
    // table of the current one.
    const auto table = LocalizedContent::table(AppLanguage::current());
    EXPECT_EQ(customPrompt("A {{DOKUMENTTEXT}} B {{DOKUMENTTEXT}}", "xyz"), "A xyz B xyz");
    EXPECT_EQ(customPrompt("Fields: total", "xyz"), "Fields: total\n\n" + table.documentTextFallbackLabel + "\nxyz");
    EXPECT_EQ(customPrompt("{{DOKUMENTTEXT}}", std::string(10'000, 'a')), std::string(10'000, 'a'));
    // The text is cut at 10,000 characters: the case above sits exactly on the limit and stays
    // whole, and this one loses its last character.
    EXPECT_EQ(customPrompt("{{DOKUMENTTEXT}}", std::string(10'001, 'a')), std::string(10'000, 'a'));
    // A line break alone is a custom prompt; blanks and tabs alone are not.
    EXPECT_EQ(customPrompt("\n", "xyz"), "\n\n\n" + table.documentTextFallbackLabel + "\nxyz");
    // Blanks and a tab fall through to the built-in way of reading, so the prompt must not be the
    // custom one with the text appended.
    EXPECT_NE(customPrompt(" \t ", "xyz"), " \t \n\n" + table.documentTextFallbackLabel + "\nxyz");
    std::lock_guard lock(model.mutex);
    // front() is the first request of the test, one with a custom prompt: such a prompt replaces
    // the user message, while the built-in system message stays.
    EXPECT_EQ(model.systems.front(), table.extractionSystemMessage);
}

// Checks which readings lead to a proposal for a new document type, along with the notes on the
// type used and the log row for each request.
TEST_F(ExtractTest, AnswersAndSuggestions) {
    struct Case {
        J body;
        std::string reply;
        // Checked key by key, so the extraction in the answer may hold more than is listed here.
        J extraction;
        std::optional<std::string> documentType;
        std::optional<J> fields;  // the suggestion's header fields, when one is made
        std::optional<J> rowFields;
        std::string logHead;
        //! "documentTypeUnknown", for a type named that names none.
        std::optional<std::string> unknown = std::nullopt;
    };
    // The table's rule for a suggestion: three simple fields are enough and one or two are not,
    // unless there are rows, where "sheet" with its item and qty columns is proposed. A type that
    // matched gets none even with three fields. "my invoice 2024" matches through its keyword and
    // is returned as sent, and the format "xml" still gives the JSON answer.
    const std::vector<Case> cases = {
        {{{"text", "Total 5"}, {"prompt", "Read the total as JSON"}},
         "Sure! {\"total\": 5} Anything else?",
         {{"total", 5}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "Custom prompt from the request"},
        // The fallback type has no prompt: a custom reading with three fields is proposed.
        {{{"text", "Form"}, {"prompt", "Read it"}},
         R"({"name":"A","place":"B","date":"C"})",
         {{"name", "A"}, {"place", "B"}, {"date", "C"}},
         std::nullopt,
         J{"date", "name", "place"},
         std::nullopt,
         "Custom prompt from the request"},
        {{{"text", "Total 5"}, {"documentType", "my invoice 2024"}},
         R"({"total": 5, "a": 1, "b": 2})",
         {{"total", 5}, {"a", 1}, {"b", 2}},
         "my invoice 2024",
         std::nullopt,
         std::nullopt,
         "Document type: Invoice"},
        // A type named that no type's keywords match: read as the fallback type, and said so.
        {{{"text", "Name: A\nPlace: B"}, {"documentType", "Invioce"}},
         R"({"name":"A","place":"B"})",
         {{"name", "A"}, {"place", "B"}},
         "Invioce",
         std::nullopt,
         std::nullopt,
         "Document type: Other \xC2\xB7 general prompt (no document type)",
         "No document type matches \xE2\x80\x9CInvioce\xE2\x80\x9D: it was read as \xE2\x80\x9COther\xE2\x80\x9D."},
        // Schema-free: no type from the model, the fallback type has no prompt.
        {{{"text", "Name: A\nPlace: B"}},
         R"({"name":"A","place":"B"})",
         {{"name", "A"}, {"place", "B"}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "Document type: Other \xC2\xB7 general prompt (no document type)"},
        {{{"text", "Name: A\nPlace: B\nDate: C"}},
         R"({"name":"A","place":"B","date":"C"})",
         {{"name", "A"}, {"place", "B"}, {"date", "C"}},
         std::nullopt,
         J{"date", "name", "place"},
         std::nullopt,
         "Document type: Other \xC2\xB7 general prompt (no document type)"},
        {{{"text", "List"}, {"format", "xml"}},
         R"({"sheet":"1","rows":[{"item":"x","qty":"2"}]})",
         {{"sheet", "1"}, {"rows", {{{"item", "x"}, {"qty", "2"}}}}},
         std::nullopt,
         J{"sheet"},
         J{"item", "qty"},
         "Document type: Other \xC2\xB7 general prompt (no document type)"},
    };
    // The rows add up under one id, so the expected count rises by one with every request.
    std::size_t rows = 0;
    for (const auto& c : cases) {
        model.answer = c.reply;
        auto response = send("/extract", c.body);
        ASSERT_EQ(response.status, 200) << c.body << response.body;
        auto answer = J::parse(response.body);
        for (const auto& [key, value] : c.extraction.items()) EXPECT_EQ(answer["extraction"][key], value) << c.body;
        if (c.documentType)
            EXPECT_EQ(answer["documentType"], *c.documentType) << c.body;
        else
            EXPECT_FALSE(answer.contains("documentType")) << c.body;
        if (c.unknown)
            EXPECT_EQ(answer.value("documentTypeUnknown", ""), *c.unknown) << c.body;
        else
            EXPECT_FALSE(answer.contains("documentTypeUnknown")) << c.body;
        if (c.fields) {
            ASSERT_TRUE(answer.contains("documentTypeSuggestion")) << c.body;
            const auto& suggestion = answer["documentTypeSuggestion"];
            EXPECT_EQ(suggestion["fields"], *c.fields) << c.body;
            // The proposed prompt must be the one built from the extraction the client received,
            // including anything added to the model's reply.
            EXPECT_EQ(suggestion["extractionPrompt"], Dokumenttypvorschlag::prompt(answer["extraction"], ""));
            if (c.rowFields)
                EXPECT_EQ(suggestion["rowFields"], *c.rowFields) << c.body;
            else
                EXPECT_FALSE(suggestion.contains("rowFields")) << c.body;
        } else {
            EXPECT_FALSE(answer.contains("documentTypeSuggestion")) << c.body;
        }
        // One model call, counted for the row.
        auto row = newestRow(allProjects, ++rows);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, 200);
        EXPECT_THAT(row->answer.value_or(""), ::testing::StartsWith(c.logHead)) << c.body;
        EXPECT_EQ(row->tokensIn, 3) << c.body;
        EXPECT_EQ(row->tokensOut, 4) << c.body;
    }
}

// "[1, 2]" is valid JSON, but an extraction has to be an object, so it is refused just like prose.
// The client gets the reply unchanged under "raw".
TEST_F(ExtractTest, NoJSONObjectIs502WithTheRawAnswer) {
    std::size_t rows = 0;
    for (const std::string reply : {"I could not read it.", "[1, 2]"}) {
        model.answer = reply;
        auto response = send("/extract", J{{"text", "Total 5"}, {"prompt", "Read the total"}});
        EXPECT_EQ(response.status, 502);
        EXPECT_EQ(J::parse(response.body), J({{"error", "The model did not return valid JSON."}, {"raw", reply}}));
        // Token counts go only with a 200 answer.
        auto row = newestRow(allProjects, ++rows);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, 502);
        EXPECT_FALSE(row->tokensIn);
    }
}

// The format matches in any case ("CSV"). This route answers with a file instead of JSON, so the
// test also makes sure that the row is still finished with its status.
TEST_F(ExtractTest, CSVIsADownloadAndFinishesTheRow) {
    model.answer = R"({"sheet":"1","rows":[{"item":"x, y","qty":"2"}]})";
    auto response = send("/extract", J{{"text", "List"}, {"format", "CSV"}});
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.headers["content-type"], "text/csv; charset=utf-8");
    EXPECT_EQ(response.headers["content-disposition"],
              "attachment; filename=\"extraktion.csv\"; filename*=UTF-8''extraktion.csv");
    EXPECT_EQ(response.headers["content-length"], std::to_string(response.body.size()));
    // The raw text is compared because the parsed headers no longer show the order in which they
    // were sent.
    EXPECT_THAT(response.raw, ::testing::StartsWith("HTTP/1.1 200 OK\r\nContent-Type: text/csv; charset=utf-8\r\n"
                                                    "X-Content-Type-Options: nosniff\r\nContent-Disposition: "));
    // The value contains the separator, so it has to be quoted; otherwise "x, y" would fall apart
    // into two columns.
    EXPECT_THAT(response.body, HasSubstr("\"x, y\""));
    auto row = newestRow(allProjects, 1);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, 200);
}

// A form's rows go out in the order the chat's read-out shows them: identifiers, the
// quantities, other columns by name, remarks last.
TEST_F(ExtractTest, CSVColumnsFollowTheReadOutsOrder) {
    // nlohmann::json sorts the keys of an object, so this reply goes out as Artikel, Farbe,
    // Remarks, nok, ok, total. The expected order is therefore neither the written nor the sorted
    // one. The second row adds checkFailed, which the first does not have, and it still gets a
    // column.
    const J reply = J::parse(R"({"rows":[{"Remarks":"-","nok":"1","ok":"4","total":"5","Farbe":"rot",
                                         "Artikel":"A-1"},{"ok":"2","checkFailed":true}]})");
    model.answer = reply.dump();
    auto response = send("/extract", J{{"text", "List"}, {"format", "csv"}});
    ASSERT_EQ(response.status, 200) << response.body;
    const std::string header = response.body.substr(0, response.body.find('\n'));
    // The simple values (the check's own counts among them) come first, then the rows' columns.
    EXPECT_THAT(header, ::testing::EndsWith(",Artikel,total,ok,nok,Farbe,Remarks,checkFailed"));

    // The same reply is rendered the way the chat shows it, to compare both orders at their
    // source.
    const std::string message = Formularauslesung::alsNachricht(reply, std::string("List"));
    const auto table = message.find("| Artikel");
    ASSERT_NE(table, std::string::npos) << message;
    std::string shown = message.substr(table, message.find('\n', table) - table);
    std::string asCSV;
    // Walks the header line cell by cell. In "| Artikel | total |" the first bar is at 0 and the
    // next " |" at 9, which gives the 7 characters of "Artikel"; the search goes on at 2 and finds
    // the next bar at 10. The last bar has no blank after it, so the loop ends there.
    for (std::size_t at = 0; (at = shown.find("| ", at)) != std::string::npos; at += 2) {
        const auto end = shown.find(" |", at + 2);
        if (end == std::string::npos) break;
        if (!asCSV.empty()) asCSV += ",";
        asCSV += shown.substr(at + 2, end - at - 2);
    }
    // Same order as the CSV; just the last column differs in its heading, "Check" here and
    // "checkFailed" there.
    EXPECT_EQ(asCSV, "Artikel,total,ok,nok,Farbe,Remarks,Check");
}

// Data alone is refused, but data or an image beside a blank "text" is accepted. A text of the
// wrong type gets a sentence of its own instead of the general one.
TEST_F(ExtractTest, Refusals) {
    const std::string badBody = std::string(APIServer::ExtractRequest::failureMessage);
    const std::string photo = base64Encode(Data{1, 2, 3});
    struct Case {
        J body;
        bool refused;
        std::string error = "";  // the body's own sentence when empty
    };
    const std::vector<Case> cases = {
        {{{"data", photo}}, true},
        {{{"text", "   "}}, true},
        {{{"text", 5}}, true, "\"text\" must be a text."},
        {{{"text", ""}, {"data", photo}}, false},
        {{{"text", "   "}, {"image", photo}}, false},
    };
    std::size_t rows = 0;
    for (const auto& c : cases) {
        model.answer = R"({"a":1})";
        auto response = send("/extract", c.body);
        if (c.refused) {
            EXPECT_EQ(response.status, 400) << c.body;
            EXPECT_EQ(errorOf(response), c.error.empty() ? badBody : c.error) << c.body;
        } else {
            // The three bytes are no real image, so what follows the check of the body is left
            // open; it just must not be a 400.
            EXPECT_NE(response.status, 400) << c.body;
        }
        // Refused or not, the request is recorded.
        auto row = newestRow(allProjects, ++rows);
        ASSERT_TRUE(row) << c.body;
        EXPECT_EQ(row->endpoint, "/extract");
        EXPECT_EQ(row->status, response.status);
    }
}

// Data the model cannot take and a reply that cannot be read are no faults of this computer: an
// image for a model without image support is 422 with the model's sentence, an unreadable
// reply 502, on every route that hands the request to the model.
TEST_F(ExtractTest, WhatTheModelCannotTakeOrGiveIsNoServerFault) {
    SettingsStore::standard().set(SettingsKeys::mlxModelSource, std::string("local"));
    // Together with the local source above, this makes the program treat the model as one that
    // cannot take images.
    SettingsStore::standard().set(SettingsKeys::mlxModelIsVision, false);
    const std::string photo = base64Encode(Data{0x89, 'P', 'N', 'G', 1, 2, 3});
    struct Case {
        std::string target;
        J body;
        std::string answer;
        int status;
    };
    // The four text cases go through a custom prompt, a named type, an empty prompt and no hint at
    // all. An unreadable reply has to end in the same 502 on each of these ways.
    const std::vector<Case> cases = {
        {"/prompt", {{"prompt", "Describe it"}, {"data", photo}, {"mimeType", "image/png"}}, "x", 422},
        {"/extract", {{"text", ""}, {"data", photo}, {"prompt", "Read the total"}}, "x", 422},
        {"/extract", {{"text", "Total 5 euros"}, {"prompt", "Read the total"}}, "not JSON at all", 502},
        {"/extract", {{"text", "Total 5 euros"}, {"documentType", "Invoice"}}, "not JSON at all", 502},
        {"/extract", {{"text", "Total 5 euros"}, {"prompt", ""}}, "not JSON at all", 502},
        {"/extract", {{"text", "Total 5 euros"}}, "not JSON at all", 502},
    };
    for (const auto& c : cases) {
        model.answer = c.answer;
        auto response = send(c.target, c.body);
        EXPECT_EQ(response.status, c.status) << c.target << " " << c.body.dump() << ": " << response.body;
        EXPECT_NE(errorOf(response), "<no error>") << response.body;
    }
    // A video as the documentation's recipe sends it: the raw body, the task in the query.
    const auto clip = home.path() / "clip.mp4";
    if (makeVideo(clip)) {
        std::ifstream in(clip, std::ios::binary);
        // The extra brackets around the first argument are needed: without them the line would
        // declare a function instead of building the string.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The query is encoded, with + for a blank and %3F for the question mark. Both numbers are
        // valid, so the 422 comes from the missing image support and not from the checks of the
        // query.
        auto response = send("/prompt?prompt=What+happens+in+this+video%3F&frames=4&fps=1", bytes, "video/mp4");
        EXPECT_EQ(response.status, 422) << response.body;
        EXPECT_NE(errorOf(response), "<no error>") << response.body;
    } else {
        // A machine without a working ffmpeg fails this test visibly instead of skipping the video
        // part.
        ADD_FAILURE() << "ffmpeg could not make a video";
    }
    // The checks above are all non-fatal, so this line is reached and the source is set back even
    // after a failed one.
    SettingsStore::standard().set(SettingsKeys::mlxModelSource, std::string("curated"));
}

// ---- /v1/chat/completions on the local model ----

// The local model reads its sampling from the request, not from a provider's request body: what
// an OpenAI client sets reaches it on both roads, and a request that sets nothing keeps the
// model's own preset.
TEST_F(ModelEndpointsTest, ChatCompletionsSamplingReachesTheLocalModel) {
    const std::string storeId = makeStore("Lease");
    keywordDocument(storeId, "lease.txt", "The rent is 900 euros a month.");
    const J question = J::array({{{"role", "user"}, {"content", "What is the rent?"}}});
    struct Case {
        std::string what;
        J parameters;
        J expected;  // keys of the preset the model must see; null: no preset
    };
    // The OpenAI names map to the preset's own: top_p to topP, and both max_tokens and
    // max_completion_tokens to maxTokens. A single stop text becomes a list of one, and
    // temperature 0 brings topP 1.0 along although the request does not set it.
    const std::vector<Case> cases = {
        {"nothing set", J::object(), J()},
        {"every sampling parameter",
         {{"temperature", 0.7}, {"top_p", 0.5}, {"max_tokens", 5}, {"seed", 42}, {"stop", J::array({"END", "##"})}},
         {{"temperature", 0.7}, {"topP", 0.5}, {"maxTokens", 5}, {"seed", 42}, {"stop", J::array({"END", "##"})}}},
        {"a stop as one text and the newer token cap",
         {{"stop", "\n\n"}, {"max_completion_tokens", 9}},
         {{"stop", J::array({"\n\n"})}, {"maxTokens", 9}}},
        {"greedy", {{"temperature", 0}}, {{"temperature", 0.0}, {"topP", 1.0}}},
    };
    // Runs the whole table twice, for the plain model and for the model name that carries the
    // store "Lease", as the two take different ways to the model.
    for (const std::string modelName : {"kelvane/none", "kelvane/Lease"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(modelName + ": " + c.what);
            J body = c.parameters;
            body["model"] = modelName;
            body["messages"] = question;
            auto response = send("/v1/chat/completions", body);
            ASSERT_EQ(response.status, 200) << response.body;
            // Copied inside a short block so that the lock is gone before the next request, whose
            // model call needs it.
            std::string preset;
            {
                std::lock_guard lock(model.mutex);
                ASSERT_FALSE(model.presets.empty());
                preset = model.presets.back();
            }
            // A request without sampling values must bring no preset at all; even one filled with
            // defaults would override the model's own.
            if (c.expected.is_null()) {
                EXPECT_EQ(preset, "<none>");
                continue;
            }
            const J seen = J::parse(preset, nullptr, false);
            ASSERT_TRUE(seen.is_object()) << preset;
            // Goes through the expected keys, so a preset with further keys still passes.
            for (auto it = c.expected.begin(); it != c.expected.end(); ++it) {
                ASSERT_TRUE(seen.contains(it.key())) << it.key() << " in " << preset;
                // Fractions are compared with a tolerance, while whole numbers, texts and lists
                // have to match exactly.
                if (it->is_number_float())
                    EXPECT_NEAR(seen[it.key()].get<double>(), it->get<double>(), 1e-6) << it.key();
                else
                    EXPECT_EQ(seen[it.key()], *it) << it.key();
            }
        }
    }
    // A seed that is no whole number is the client's mistake, named.
    for (const J& seed : {J("x"), J(1.5)}) {
        auto response =
            send("/v1/chat/completions", J{{"model", "kelvane/none"}, {"messages", question}, {"seed", seed}});
        EXPECT_EQ(response.status, 400) << seed.dump() << ": " << response.body;
        // On this route "error" is an object with a "param", so errorOf(), which expects a text
        // there, cannot read it.
        const J error = J::parse(response.body, nullptr, false);
        EXPECT_EQ(error["error"]["param"], "seed") << response.body;
    }
}

}  // namespace
}  // namespace kelvane
