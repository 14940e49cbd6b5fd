// POST "/ask" over a real socket with the real answer engine on a real store, indexed
// without vectors (no embedding model available), and a scripted model.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gmock/gmock.h>

#include <future>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;
using ::testing::HasSubstr;

// Runs questions through the HTTP route and checks three things that come out of it: the response,
// the prompt that reached the scripted model, and the row the store keeps of the request. SetUp
// replaces the CoreServices hooks and fills the store "Lease" with two documents; the tests then
// call ask(), which sends the bytes and keeps the main executor running until the answer is in.
// The model's reply is the same text each time, so what retrieval did shows in the sources and in
// lastPrompt(), not in the answer.
class AskEndpointTest : public AdminFixture {
protected:
    // Guards prompts, which the chat hook appends to while a request is being served and the test
    // thread reads afterwards.
    std::mutex modelMutex;
    std::vector<std::string> prompts;
    std::string storeId;
    std::string leaseId;

    void SetUp() override {
        AdminFixture::SetUp();
        CoreServices::reset();
        // An embedding model is configured but not on disk: the store is searched by keyword.
        CoreServices::embeddingModelId = [] { return std::string("m"); };
        CoreServices::embeddingModelAvailable = [] { return false; };
        // Gives each text the same vector, one per input, so that vectors could not rank one
        // document above another even if they were asked for.
        CoreServices::embedHandler = [](const std::vector<std::string>& texts, KBEmbeddingKind,
                                        const std::optional<std::string>&) {
            return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1.0f, 0.0f, 0.0f});
        };
        // Keeps the user text and ignores the other arguments. The "[1]" in the reply is a
        // citation of the first source, in the form the engine's answers carry.
        CoreServices::detailedChatHandler = [this](const std::optional<std::string>&, const std::string& user,
                                                   const std::optional<Data>&, const std::string&,
                                                   const TokenCallback&) {
            std::lock_guard lock(modelMutex);
            prompts.push_back(user);
            return CoreChatResult{"Rent is due monthly [1].", "ollama", "m", 5, 6, {}, {}, {}, {}};
        };
        storeId = makeStore("Lease");
        // The id is kept because the tests compare it with the "docId" of the sources. The second
        // file's name contains the first one's when case is ignored, which the filter test below
        // depends on.
        leaseId = keywordDocument(storeId, "Lease 2024.pdf", "Rent is due monthly on the first day");
        keywordDocument(storeId, "Old lease 2024.pdf", "Rent was due weekly before");
    }
    void TearDown() override {
        AdminFixture::TearDown();
        // The chat hook captures this fixture, so it must be gone before the fixture is. The base
        // is torn down first, while the hooks are still in place.
        CoreServices::reset();
    }

    // Adds a document as one chunk holding the whole text, with an empty list where vectors would
    // go. It is then found by its words alone, and the text must share a word with the question to
    // become a source.
    std::string keywordDocument(const std::string& project, const std::string& filename, const std::string& text) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, project, kelvane::testing::storedName(filename), KBSourceType::document, 10, "",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(id, project, {{0, std::nullopt, text, {}}}, {});
        return id;
    }

    Response ask(const J& body) { return ask(body.dump()); }
    // Takes the body as raw text, so that a test can send exactly the JSON it wants refused; the
    // overload above serializes a value and ends up here. Content-Length counts bytes, which is
    // what size() gives.
    Response ask(const std::string& body) {
        std::string request = "POST /ask HTTP/1.1\r\nX-API-Key: " + apiKey +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
        // roundTrip blocks until the response is there, so it runs on another thread while this
        // one drains the main executor. Waiting here without draining would leave work queued for
        // that executor undone and could hang the request. The request text is captured by copy,
        // and get() below passes on an exception thrown in the thread.
        auto future = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        auto response = future.get();
        settle();
        return response;
    }
    std::string lastPrompt() {
        std::lock_guard lock(modelMutex);
        // An empty string when the model was not asked, so a check for a substring fails plainly
        // instead of reading the back of an empty vector.
        return prompts.empty() ? "" : prompts.back();
    }
};

TEST_F(AskEndpointTest, AnswersWithSourcesFromAStoreIndexedWithoutVectors) {
    auto response = ask(J{{"question", "  Rent monthly"}, {"project", "Lease"}});
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = J::parse(response.body);
    EXPECT_EQ(body["answer"], "Rent is due monthly [1].");
    // Stops the test here when there are no sources, since the next lines index the first one.
    ASSERT_FALSE(body["sources"].empty());
    EXPECT_EQ(body["sources"][0]["docId"], leaseId);
    EXPECT_EQ(body["sources"][0]["document"], "Lease 2024.pdf");
    EXPECT_FALSE(body["sources"][0].contains("page"));
    EXPECT_FALSE(body.contains("trace"));

    // The request is recorded as sent, leading spaces included.
    ASSERT_TRUE(eventually([&] {
        // The row is polled for, as it may be finished a little after the client has read its
        // response.
        auto rows = store.listAPIRequests(storeId, 10);
        return rows.size() == 1 && rows[0].status == 200;
    }));
    EXPECT_EQ(store.listAPIRequests(storeId, 10)[0].question, "  Rent monthly");

    // Names the store by its id, where the first request used its name; both must resolve. The
    // trace appears in the response because this body asks for it.
    auto traced = ask(J{{"question", "Rent"}, {"project", storeId}, {"trace", true}});
    ASSERT_EQ(traced.status, 200);
    EXPECT_TRUE(J::parse(traced.body)["trace"].is_object());
}

TEST_F(AskEndpointTest, RefusalsBeforeTheEngine) {
    // With this tag present, "contracts" in the cases below resolves in spite of its case, and the
    // error names "Missing" alone.
    store.createTag(kelvane::testing::tagName("Contracts"), std::nullopt);
    struct Case {
        std::string body;
        int status;
        std::string error;
    };
    // A question of spaces counts as missing, while a number is told apart as the wrong type. A
    // project of one space is looked up and not found, rather than taken as no project given.
    const std::vector<Case> cases = {
        {R"({"question":"   "})", 400, "Body must be JSON with a non-empty \"question\"."},
        {R"({"question":7})", 400, "\"question\" must be a text."},
        {R"({})", 400, "Body must be JSON with a non-empty \"question\"."},
        {R"({"question":"Rent","project":" "})", 404, "No knowledge store with this id or name."},
        {R"({"question":"Rent","project":"Lease","tags":["contracts","Missing"]})", 404, "No tag named \"Missing\"."},
        {R"({"question":"Rent","project":"Lease","documents":["nothing like it"]})", 404,
         "No document named \"nothing like it\" in this knowledge store."},
    };
    for (const auto& c : cases) {
        auto response = ask(c.body);
        EXPECT_EQ(response.status, c.status) << c.body;
        EXPECT_EQ(J::parse(response.body)["error"], c.error) << c.body;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a wrongly opened row would show by now
    EXPECT_EQ(store.countAPIRequests(storeId), 0);
    std::lock_guard lock(modelMutex);
    // The model was not asked in any case: each refusal came before the prompt was built.
    EXPECT_TRUE(prompts.empty());
}

TEST_F(AskEndpointTest, FiltersByTagIgnoringCaseAndByDocumentName) {
    auto tag = store.createTag(kelvane::testing::tagName("Contracts"), std::nullopt);
    // One of the two documents gets the tag, though both contain "Rent", so a filter that did
    // nothing would let the other one's id into the sources.
    store.setTag(leaseId, tag.id, true);
    auto tagged = ask(J{{"question", "Rent"}, {"project", "Lease"}, {"tags", {"CONTRACTS"}}});
    ASSERT_EQ(tagged.status, 200) << tagged.body;
    // Kept in a variable because the loop below refers into it; looping over an element of a
    // temporary would leave a dangling reference.
    const auto taggedBody = J::parse(tagged.body);
    for (const auto& source : taggedBody["sources"]) EXPECT_EQ(source["docId"], leaseId);

    // An equal name wins over one that only contains it.
    auto named = ask(J{{"question", "Rent"}, {"project", "Lease"}, {"documents", {"lease 2024.PDF"}}});
    ASSERT_EQ(named.status, 200) << named.body;
    auto sources = J::parse(named.body)["sources"];
    // "lease 2024.PDF" equals "Lease 2024.pdf" without regard to case and is also part of "Old
    // lease 2024.pdf". Two sources here would mean that the partial match was taken as well.
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0]["docId"], leaseId);
}

TEST_F(AskEndpointTest, NothingRelevantIs422AndRecorded) {
    // Neither word occurs in either document, so the keyword search has nothing to hand to the
    // model.
    auto response = ask(J{{"question", "zebra giraffe"}, {"project", "Lease"}});
    EXPECT_EQ(response.status, 422) << response.body;
    ASSERT_TRUE(eventually([&] {
        auto rows = store.listAPIRequests(storeId, 10);
        return rows.size() == 1 && rows[0].status == 422;
    }));
    auto row = store.apiRequest(store.listAPIRequests(storeId, 10)[0].id);
    ASSERT_TRUE(row);
    // The row holds the status together with the message, built by the same errorText, while the
    // client gets the message in its "error" field.
    EXPECT_EQ(row->answer, APIRequestLog::errorText(422, J::parse(response.body)["error"]));
}

// A locked vault's documents cannot be searched, and cannot be known: the answer says the
// vault is locked, never that the store is empty.
TEST_F(AskEndpointTest, ALockedVaultIsToldAsLockedNotAsEmpty) {
    // Leaves the vault's document as the only one, so that the question to every store below
    // cannot be answered from "Lease".
    for (const auto& document : store.listDocuments(storeId, std::nullopt)) store.deleteDocument(document.id);
    const std::string vault = makeStore("Safe");
    const SymmetricKey key(Data(32, 0x42));
    // The order matters: the store is encrypted first, the document is then written into the vault
    // while it is open, and closing it makes the vault locked.
    store.encryptProjectData(vault, VaultKeyBundle{}, key);
    keywordDocument(vault, "Lease.txt", "Rent is due monthly");
    store.closeVaultDatabase(vault);
    // Does what ask() does, but for a target of the caller's choice, since the chat route has to
    // give the same refusal.
    auto post = [&](const std::string& target, const J& body) {
        const std::string text = body.dump();
        std::string request = "POST " + target + " HTTP/1.1\r\nX-API-Key: " + apiKey +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                              "\r\n\r\n" + text;
        auto future = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        auto response = future.get();
        settle();
        return response;
    };
    const J question = J::array({J{{"role", "user"}, {"content", "When is the rent due?"}}});
    struct Case {
        std::string what;
        std::string target;
        J body;
    };
    // Three ways to reach the vault: by project name, through the model "kelvane" that covers
    // every store, and through "kelvane/Safe", where the model name carries the store's name.
    for (const Case& c : std::vector<Case>{
             {"the vault asked on /ask", "/ask", J{{"question", "When is the rent due?"}, {"project", "Safe"}}},
             {"every store", "/v1/chat/completions", J{{"model", "kelvane"}, {"messages", question}}},
             {"the vault by its model", "/v1/chat/completions", J{{"model", "kelvane/Safe"}, {"messages", question}}},
         }) {
        auto response = post(c.target, c.body);
        // Said as every route says a locked vault: 423, which unlocking it changes.
        EXPECT_EQ(response.status, 423) << c.what << ": " << response.body;
        EXPECT_THAT(response.body, HasSubstr("This vault is locked.")) << c.what;
        EXPECT_THAT(response.body, ::testing::Not(HasSubstr("empty"))) << c.what;
    }
    // The same key opens the vault again, and the same question now gets 200. That shows the 423
    // came from the lock and not from the document or the wording.
    store.openVaultDatabase(vault, key);
    auto unlocked = post("/ask", J{{"question", "When is the rent due?"}, {"project", "Safe"}});
    EXPECT_EQ(unlocked.status, 200) << unlocked.body;
}

TEST_F(AskEndpointTest, APDFWithoutTypeIsReadAsText) {
    FixturePage page;
    page.texts = {FixtureText{"Invoice 42 total 17 EUR"}};
    auto pdf = makePdf({page});
    // The body says nothing of the attachment's type, so the PDF has to be recognized from its
    // bytes. "Rent" finds the lease as usual, and the invoice text can reach the prompt through
    // the attachment alone.
    auto response = ask(J{{"question", "Rent"}, {"project", "Lease"}, {"data", base64Encode(pdf)}});
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_THAT(lastPrompt(), HasSubstr("Invoice 42 total 17 EUR"));

    // Bytes that are no Base64 at all are no attachment.
    auto junk = ask(J{{"question", "Rent"}, {"project", "Lease"}, {"data", "***"}});
    EXPECT_EQ(junk.status, 200) << junk.body;
}

TEST_F(AskEndpointTest, ASessionWithoutHistoryReplaysItsRecordedTurns) {
    // 44 answered requests of the session, then newer ones that give no turns; and another session.
    const Date start = std::chrono::system_clock::now() - std::chrono::hours(2);
    // Places a record by minutes after a start two hours ago. The records at 0 to 53 minutes thus
    // have a fixed order and are all older than the request sent below.
    auto at = [&](int minute) { return start + std::chrono::minutes(minute); };
    for (int i = 0; i < 44; ++i)
        store.addAPIRequest(
            record("a" + std::to_string(i), storeId, at(i), 200, "case-1", "/ask", "Answer " + std::to_string(i)));
    // Each of these rows is left out for one reason: a draft from another route, a failed request,
    // an empty answer, and a row of another session. The first three still use up places among the
    // newest 40 of the session.
    store.addAPIRequest(record("draft", storeId, at(50), 200, "case-1", "/draft-reply", "A draft"));
    store.addAPIRequest(record("failed", storeId, at(51), 500, "case-1", "/ask", "Error 500: no"));
    store.addAPIRequest(record("empty", storeId, at(52), 200, "case-1", "/prompt", ""));
    store.addAPIRequest(record("other", storeId, at(53), 200, "case-2", "/ask", "Elsewhere"));

    auto response = ask(J{{"question", "Rent monthly"}, {"project", "Lease"}, {"session", "  case-1 "}});
    ASSERT_EQ(response.status, 200) << response.body;
    // The newest 40 requests, of which 37 were answered: two turns each.
    EXPECT_THAT(debugText(), HasSubstr("/ask session case-1: 74 recorded turns replayed"));
    const std::string prompt = lastPrompt();
    EXPECT_THAT(prompt, HasSubstr("Q a43"));
    EXPECT_THAT(prompt, HasSubstr("Answer 43"));
    for (const std::string left : {"Q draft", "A draft", "Q failed", "Q empty", "Q other", "Elsewhere"})
        EXPECT_THAT(prompt, ::testing::Not(HasSubstr(left))) << left;
    // The request itself is recorded under the trimmed session.
    ASSERT_TRUE(eventually([&] {
        auto rows = store.listAPIRequests(storeId, "case-1", 100);
        return std::any_of(rows.begin(), rows.end(), [](const APIRequestRecord& row) {
            return row.question == "Rent monthly" && row.status == 200;
        });
    }));

    // An explicit history, even an empty one, replays nothing.
    auto explicitHistory =
        ask(J{{"question", "Rent monthly"}, {"project", "Lease"}, {"session", "case-2"}, {"history", J::array()}});
    ASSERT_EQ(explicitHistory.status, 200);
    EXPECT_THAT(debugText(), ::testing::Not(HasSubstr("/ask session case-2")));
    EXPECT_THAT(lastPrompt(), ::testing::Not(HasSubstr("Elsewhere")));
}

}  // namespace
}  // namespace kelvane
