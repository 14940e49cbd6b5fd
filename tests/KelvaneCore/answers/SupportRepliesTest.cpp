/*
 * Runs RAGEngine::draftReplies against scripted model answers and checks the drafts, the prompts
 * sent and the number of calls. In the tests that keep the fixture's chat hook, chatReplies
 * supplies one answer per call and chatCalls records what each call was given. Both outlive a
 * single draftReplies call, so a test that drafts again refills chatReplies, and clears chatCalls
 * before it reads chatCalls[0] or the size. Other tests replace CoreServices hooks to control
 * token counts, the context window or what is recorded. Expected prompts are formatted from the
 * English defaults table, so they follow its wording.
 */
#include "KelvaneCore/services/PositionalFormat.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/KelvaneCore/answers/EngineTestSupport.h"
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using SupportRepliesTest = EngineFixture;

// The table is built on the first call and kept for the whole run, so the returned reference stays
// valid.
const LocalizedDefaultsTable& english() {
    static const LocalizedDefaultsTable table = LocalizedContent::table(AppLanguage::en);
    return table;
}

// The defaults matter to the tests: hits come from storeA, and three drafts are wanted unless a
// test says otherwise.
RAGEngine::ReplyRequest message(std::string text, int count = 3) {
    RAGEngine::ReplyRequest request;
    request.message = std::move(text);
    request.projectId = storeA;
    request.count = count;
    return request;
}

// The JSON shape that list mode expects from the model: payload({"A", "B"}) gives
// {"suggestions":["A","B"]}.
std::string payload(const std::vector<std::string>& drafts) {
    return nlohmann::json{{"suggestions", drafts}}.dump();
}

TEST_F(SupportRepliesTest, BlankMessageCallsNothing) {
    // No document is indexed here, and a real question would then throw, as ErrorsAndSources
    // shows. An empty result therefore also proves that the blank check comes before the index
    // check.
    const auto drafts = RAGEngine::draftReplies(message(" \n "), environment());
    EXPECT_EQ(drafts, RAGEngine::ReplyDrafts{});
    EXPECT_TRUE(embedded.empty());
    EXPECT_TRUE(chatCalls.empty());
}

TEST_F(SupportRepliesTest, CountAndFollowUpCalls) {
    // Without an indexed document draftReplies throws before it reaches the chat model.
    document("faq", storeA, {{"Refunds take five days", 0.9f}});
    struct Case {
        std::string name;
        int count;
        std::vector<std::string> replies;
        // Expected number of chat calls, the first request plus its follow-ups.
        std::size_t calls;
        std::vector<std::string> drafts;
    };
    // Follow-ups run only while drafts are short of the clamped count: two of three given means a
    // second call, while four given are cut to the first three after one call. "plain" repeats
    // "Plain" apart from case, so it adds nothing and stops the loop at two calls instead of
    // three. A lone JSON object without the asked key becomes a single draft as it stands, and no
    // follow-up is sent although three were wanted.
    const std::vector<Case> cases = {
        {"count 7 asks for 3, four given", 7, {payload({"A", "B", "C", "D"})}, 1, {"A", "B", "C"}},
        {"count 0 asks for 1", 0, {payload({"A", "B"})}, 1, {"A"}},
        {"two given, one follow-up", 3, {payload({"A", "B"}), payload({"C"})}, 2, {"A", "B", "C"}},
        {"fenced payload", 2, {"```json\n" + payload({"A", "B"}) + "\n```"}, 1, {"A", "B"}},
        {"plain text, follow-ups add one each", 3, {"Plain", "Second", "Third"}, 3, {"Plain", "Second", "Third"}},
        {"a follow-up without a new draft ends it", 3, {"Plain", "plain"}, 2, {"Plain"}},
        {"a lone JSON object of other keys", 3, {"{\"answer\": \"x\"}"}, 1, {"{\"answer\": \"x\"}"}},
    };
    for (const auto& c : cases) {
        chatCalls.clear();
        chatReplies = c.replies;
        const auto drafts = RAGEngine::draftReplies(message("Where is my refund?", c.count), environment());
        EXPECT_EQ(drafts.suggestions, c.drafts) << c.name;
        EXPECT_EQ(chatCalls.size(), c.calls) << c.name;
        EXPECT_FALSE(drafts.result.has_value()) << c.name;
        ASSERT_FALSE(chatCalls.empty());
        // The same range the engine must apply: 7 becomes 3 and 0 becomes 1, and the system prompt
        // has to name the clamped number.
        const int n = std::clamp(c.count, 1, 3);
        EXPECT_EQ(chatCalls[0].system, PositionalFormat::format(english().chatSupportSystemMessage, {std::int64_t{n}}));
    }
    // A follow-up names the drafts so far and asks for one more.
    chatCalls.clear();
    chatReplies = {payload({"First draft"}), payload({"Other draft"}), payload({"Third draft"})};
    RAGEngine::draftReplies(message("Where is my refund?"), environment());
    ASSERT_EQ(chatCalls.size(), 3u);
    // A follow-up asks for one draft, whatever the first request asked for.
    EXPECT_EQ(chatCalls[1].system, PositionalFormat::format(english().chatSupportSystemMessage, {std::int64_t{1}}));
    // Each follow-up is built on the first prompt, not on the previous follow-up, so the draft
    // list appears once, numbered from 1 and separated by blank lines.
    EXPECT_EQ(chatCalls[2].user, chatCalls[0].user + "\n\n" +
                                     PositionalFormat::format(english().chatSupportAnotherDraft,
                                                              {std::string("1. First draft\n\n2. Other draft")}));
}

// A message of 32 MB is drafted for in the memory of about one copy of it, the prompt, however
// many drafts are asked: the message was copied trimmed, as a part, into the prompt and into
// each request for another draft (about five times the message).
TEST_F(SupportRepliesTest, AHugeMessageIsDraftedForInTheMemoryOfItsPrompt) {
    document("faq", storeA, {{"Refunds take five days", 0.9f}});
    std::string text = "Refunds";
    // The running number makes every word different.
    for (std::size_t i = 0; text.size() < 32'000'000; ++i) text += " wort" + std::to_string(i);
    // Read before the text is moved into the request below.
    const std::size_t size = text.size();
    CoreLog::sink = nullptr;
    // Searched by its words: an embedding hook takes its own copy of the text.
    CoreServices::embeddingModelAvailable = [] { return false; };
    // Only the sizes are kept: storing the prompts would add copies of 32 MB each to the growth
    // being measured.
    std::vector<std::size_t> sent;
    CoreServices::chatHandler = [&](const std::optional<std::string>&, const std::string& user,
                                    const std::optional<Data>&, const std::string&, const TokenCallback&) {
        sent.push_back(user.size());
        // The number keeps the drafts distinct; a repeated draft would end the follow-ups early.
        return payload({"Draft " + std::to_string(sent.size())});
    };
    const auto request = message(std::move(text));
    RAGEngine::ReplyDrafts drafts;
    const auto growth = peakMemoryGrowth([&] { drafts = RAGEngine::draftReplies(request, environment()); });
    if (peakMeasuresTheWork) {
        // The prompt alone takes a little more than one size, so a second full copy held beside it
        // breaks the limit.
        EXPECT_LT(growth, 2 * size);
    }
    EXPECT_EQ(drafts.suggestions, (std::vector<std::string>{"Draft 1", "Draft 2", "Draft 3"}));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_GT(sent[0], size);
    EXPECT_GT(sent[1], sent[0]);
}

TEST_F(SupportRepliesTest, SchemaModeMakesOneCall) {
    document("faq", storeA, {{"Refunds take five days", 0.9f}});
    auto request = message("Where is my refund?");
    // The surrounding spaces must be gone in the system prompt checked below.
    request.schema = " {\"type\": \"object\"} ";
    // The object has to be found inside prose and a fence. The count is still 3, yet schema mode
    // sends no follow-up.
    chatReplies = {"Here you go: ```json\n{\"reply\": \"Soon\", \"tone\": \"warm\"}\n``` done"};
    const auto drafts = RAGEngine::draftReplies(request, environment());
    EXPECT_EQ(chatCalls.size(), 1u);
    EXPECT_EQ(drafts.result, "{\"reply\": \"Soon\", \"tone\": \"warm\"}");
    EXPECT_EQ(drafts.suggestions, std::vector<std::string>{*drafts.result});
    EXPECT_EQ(chatCalls[0].system, PositionalFormat::format(english().chatSupportSchemaSystemMessage,
                                                            {std::string("{\"type\": \"object\"}")}));

    request.schema = "  \n";  // blank: list mode
    chatCalls.clear();
    chatReplies = {payload({"A", "B", "C"})};
    EXPECT_FALSE(RAGEngine::draftReplies(request, environment()).result.has_value());
}

TEST_F(SupportRepliesTest, BusinessDataIsCutToTheWindow) {
    document("faq", storeA, {{"Refunds take five days", 0.9f}});
    const std::string msg = "Where is my refund?";
    const std::string system = PositionalFormat::format(english().chatSupportSystemMessage, {std::int64_t{3}});
    const std::string business(8000, 'b');
    // fixed = 476 + (0 + 1500) + 1024 = 3000; window 3500 leaves 500 tokens: 1500 characters.
    CoreServices::tokenCounter = [&](const std::string& text) -> std::optional<int> {
        if (text == msg) return 476;
        if (text == system) return 0;
        if (text == business) return 1000;
        return std::nullopt;  // the estimate: characters / 4
    };
    CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>({3500, "test"}); };
    CoreServices::settings = [] { return CoreAnswerSettings{CoreLLMProvider::openai, false, false}; };
    auto request = message(msg);
    request.businessContext = business;
    request.history = {turn(ChatRole::user, "Hello")};
    chatReplies = {payload({"A", "B", "C"})};
    const auto drafts = RAGEngine::draftReplies(request, environment());
    EXPECT_TRUE(drafts.contextClipped);
    EXPECT_EQ(drafts.contextWindowTokens, 3500);
    const std::string cut = std::string(1500, 'b') + "\xE2\x80\xA6";
    // rfind with position 0 tests for a prefix: the business data opens the user prompt.
    EXPECT_EQ(chatCalls[0].user.rfind(english().chatBusinessContextIntro + "\n" + cut + "\n\n", 0), 0u);
    // The history gets what is left after the cut data: 3500 − 3000 − 1501 / 4.
    EXPECT_EQ(drafts.historyBudgetTokens, 125);
    EXPECT_EQ(drafts.historySent, 1);
    EXPECT_EQ(drafts.historyDropped, 0);

    // Nothing left: the data goes, and the history falls back to the last turns.
    CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>({3000, "test"}); };
    chatCalls.clear();
    chatReplies = {payload({"A", "B", "C"})};
    const auto dropped = RAGEngine::draftReplies(request, environment());
    EXPECT_TRUE(dropped.contextClipped);
    EXPECT_EQ(chatCalls[0].user.find(english().chatBusinessContextIntro), std::string::npos);
    // A window of 3000 equals the fixed part, so no budget is reported, yet the one turn is still
    // sent.
    EXPECT_FALSE(dropped.historyBudgetTokens.has_value());
    EXPECT_EQ(dropped.historySent, 1);
    EXPECT_NE(chatCalls[0].user.find(english().chatHistoryIntro + "\nCustomer: Hello"), std::string::npos);

    // No window: the data stays whole.
    CoreServices::contextWindow = nullptr;
    chatCalls.clear();
    chatReplies = {payload({"A", "B", "C"})};
    const auto whole = RAGEngine::draftReplies(request, environment());
    EXPECT_FALSE(whole.contextClipped);
    EXPECT_FALSE(whole.contextWindowTokens.has_value());
    EXPECT_NE(chatCalls[0].user.find(business), std::string::npos);
}

TEST_F(SupportRepliesTest, ErrorsAndSources) {
    EXPECT_THROW(RAGEngine::draftReplies(message("Hello?"), environment()), RAGError);
    document("faq", storeA, {{"one", 0.9f}, {"two", 0.8f}}, {1, 1});
    // The index now names another embedding model than the one in use; setting "m" again below
    // makes it usable.
    store->setIndexedEmbeddingModel("other");
    try {
        RAGEngine::draftReplies(message("Hello?"), environment());
        // Reached only if nothing was thrown; FAIL() also leaves the test.
        FAIL();
    } catch (const RAGError& e) {
        EXPECT_EQ(e.kind(), RAGError::Case::indexStale);
    }
    store->setIndexedEmbeddingModel("m");
    chatReplies = {payload({"A", "B", "C"})};
    const auto drafts = RAGEngine::draftReplies(message("Hello?"), environment());
    ASSERT_EQ(drafts.sources.size(), 1u);  // both hits share document and page
    EXPECT_EQ(drafts.sources[0].docId, "faq");
}

TEST(SupportRepliesHelpers, DuplicatesAndFences) {
    std::vector<std::string> drafts;
    // Case is ignored, but in short drafts a single "!" makes a new one. The first wording is
    // kept, and empty text is dropped.
    RAGEngine::appendIfDistinct("Thanks a lot", drafts);
    RAGEngine::appendIfDistinct("THANKS A LOT", drafts);
    RAGEngine::appendIfDistinct("Thanks a lot!", drafts);
    RAGEngine::appendIfDistinct("", drafts);
    EXPECT_EQ(drafts, (std::vector<std::string>{"Thanks a lot", "Thanks a lot!"}));

    // Long drafts: 6 of the 8 words of the smaller set in common is a duplicate, 5 is not.
    const std::string base = "alpha beta gamma delta epsilon zeta eta theta";
    std::vector<std::string> six{base};
    // Six shared words of eight are 0.75 and the five below are 0.625, so the limit lies between
    // them.
    RAGEngine::appendIfDistinct("alpha beta gamma delta epsilon zeta iota kappa", six);
    EXPECT_EQ(six.size(), 1u);
    std::vector<std::string> five{base};
    RAGEngine::appendIfDistinct("alpha beta gamma delta epsilon lambda iota kappa", five);
    EXPECT_EQ(five.size(), 2u);

    EXPECT_EQ(RAGEngine::unfenced("  ```json\n{\"a\": 1}\n```  "), "{\"a\": 1}");
    EXPECT_EQ(RAGEngine::unfenced("```\nplain\n```"), "plain");
    // A first line with spaces is no language tag and stays in the text.
    EXPECT_EQ(RAGEngine::unfenced("```not a tag!\nx```"), "not a tag!\nx");
    // With nothing between the fences the input comes back unchanged.
    EXPECT_EQ(RAGEngine::unfenced("``````"), "``````");
    EXPECT_TRUE(RAGEngine::looksLikeJSONObject(" {\"a\": [1]} "));
    EXPECT_FALSE(RAGEngine::looksLikeJSONObject("[1]"));
    EXPECT_FALSE(RAGEngine::looksLikeJSONObject("{not json}"));
    // Each draft is unfenced on its own and blank ones are skipped, so fewer than the limit may
    // come back.
    EXPECT_EQ(RAGEngine::parseDrafts(payload({"```\nA\n```", " ", "B"}), 3), (std::vector<std::string>{"A", "B"}));
    // The asked object without a draft holds none: its JSON is no draft.
    EXPECT_TRUE(RAGEngine::parseDrafts(payload({}), 3).empty());
    EXPECT_TRUE(RAGEngine::parseDrafts("  ", 3).empty());
}

TEST_F(SupportRepliesTest, DraftsFromAVaultAreMarkedConfidential) {
    document("faq", storeA, {{"Refunds take five days", 0.9f}});
    document("sealed", storeB, {{"Refunds of sealed orders take a week", 0.9f}});
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    std::vector<bool> marks;
    CoreServices::chatHandler = [&](const std::optional<std::string>&, const std::string&, const std::optional<Data>&,
                                    const std::string&, const TokenCallback&) {
        // Read inside the handler, because the mark belongs to the request that is running; no
        // bound context counts as unmarked.
        marks.push_back(RequestContext::bound() && RequestContext::bound()->confidential);
        return payload({"A draft"});
    };
    // Both projects share one store, so the first pass shows that an encrypted project does not
    // mark drafts from another.
    for (const auto& [project, confidential] : {std::pair{storeA, false}, std::pair{storeB, true}}) {
        SCOPED_TRACE(project);
        marks.clear();
        auto request = message("Where is my refund?", 1);
        request.projectId = project;
        EXPECT_EQ(RAGEngine::draftReplies(request, environment()).suggestions, std::vector<std::string>{"A draft"});
        // One element also means exactly one chat call, as a count of 1 needs no follow-up.
        EXPECT_EQ(marks, std::vector<bool>{confidential});
    }
}

}  // namespace
}  // namespace kelvane::testing
