/*
 * Runs whole answers through RAGEngine::answer against a store that each test fills, with the
 * models replaced by CoreServices hooks. A photo may first be described and a follow-up question
 * rewritten, both through chatHandler; then the search question is embedded and searched, and
 * detailedChatHandler gets the finished prompt. The records detailedCalls, chatCalls, embedded and
 * log show what a step saw, and an empty one proves that the step was not reached. They grow
 * within a test, so some cases clear them first or look at back().
 */
#include "KelvaneCore/answers/EngineText.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/searchpriority/KBSearchPriority.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/KelvaneCore/answers/EngineTestSupport.h"
#include "tests/KelvaneCore/store/VaultTestSupport.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using AnswerTest = EngineFixture;

const LocalizedDefaultsTable& english() {
    static const LocalizedDefaultsTable table = LocalizedContent::table(AppLanguage::en);
    return table;
}

// Returns the kind of the RAGError the body throws. Without one the test is already marked as
// failed, and the returned indexStale merely satisfies the return type; other exceptions pass
// through.
template <typename F>
RAGError::Case ragError(F&& body) {
    try {
        body();
    } catch (const RAGError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no RAGError";
    return RAGError::Case::indexStale;
}

void useProvider(CoreLLMProvider provider, bool images = false) {
    // The lambda copies its values because the hook outlives this call. The one flag fills both
    // image fields of the settings.
    CoreServices::settings = [=] { return CoreAnswerSettings{provider, images, images}; };
}

TEST_F(AnswerTest, AnEmptyQuestionWithoutMediaTouchesNothing) {
    // The model id would be asked for before a search, so a count of zero shows that the engine
    // returned before it even looked at the index.
    int idCalls = 0;
    CoreServices::embeddingModelId = [&] {
        ++idCalls;
        return std::string("m");
    };
    // The history is there on purpose: a question of blanks must not become a follow-up that
    // earlier turns complete.
    auto request = ask("  \n\t ");
    request.history = {turn(ChatRole::user, "earlier")};
    const auto answer = RAGEngine::answer(request, environment());
    EXPECT_EQ(answer, RAGEngine::Answer{});
    EXPECT_FALSE(answer.trace.has_value());
    EXPECT_EQ(idCalls, 0);
    EXPECT_TRUE(chatCalls.empty());
    EXPECT_TRUE(detailedCalls.empty());
    EXPECT_TRUE(embedded.empty());
    EXPECT_TRUE(log.empty());

    // With attachment text the same question is answered, without excerpts if need be.
    request.attachmentText = "Invoice 42 total 17 EUR";
    const auto withText = RAGEngine::answer(request, environment());
    EXPECT_TRUE(withText.trace.has_value());
    EXPECT_EQ(detailedCalls.size(), 1u);
    // rfind with position 0 can match just at the start, so a result of 0 means that the system
    // prompt begins with the note.
    EXPECT_EQ(detailedCalls[0].system.value().rfind(english().chatAttachmentSystemNote, 0), 0u);
}

TEST_F(AnswerTest, IndexEmbeddedWithAnotherModelIsStale) {
    document("d", storeA, {{"text", 0.9f}});
    // The fixture's model id is "m". A different recorded id means that the stored vectors and a
    // new query vector are not comparable, so the engine stops before it embeds the question.
    store->setIndexedEmbeddingModel("other-model");
    EXPECT_EQ(ragError([&] { RAGEngine::answer(ask("What is it?"), environment()); }), RAGError::Case::indexStale);
    EXPECT_TRUE(embedded.empty());
    store->setIndexedEmbeddingModel("m");
    EXPECT_NO_THROW(RAGEngine::answer(ask("What is it?"), environment()));
}

TEST_F(AnswerTest, PhotoWithoutImageModelNeedsRecognisedText) {
    document("d", storeA, {{"text", 0.9f}});
    // Recognised text of nothing but white space counts as no text, so a model without image input
    // has nothing to go on.
    CoreServices::imageTextHandler = [](const Data&) { return std::optional<std::string>("  \n"); };
    auto request = ask("What is on it?");
    request.imageData = Data{1, 2, 3};
    EXPECT_EQ(ragError([&] { RAGEngine::answer(request, environment()); }), RAGError::Case::imagesNotSupported);
    EXPECT_TRUE(embedded.empty());  // before any search
    EXPECT_TRUE(chatCalls.empty());

    CoreServices::imageTextHandler = [](const Data&) { return std::optional<std::string>(" MENU 12 EUR "); };
    const auto answer = RAGEngine::answer(request, environment());
    EXPECT_EQ(answer.imageDescription, "MENU 12 EUR");
    // The text read from the photo joins the search question on a line of its own, so the photo's
    // words can find sections too.
    EXPECT_EQ(embedded.back(), "What is on it?\nMENU 12 EUR");
    EXPECT_FALSE(detailedCalls.back().withImage);

    // A model that sees images describes the photo and gets it with the prompt.
    useProvider(CoreLLMProvider::openai, true);
    chatReplies = {"  A menu card  "};
    const auto seen = RAGEngine::answer(request, environment());
    // The description and the recognised text are both trimmed and then joined under a label; the
    // text read from the photo is kept even when a model can see it.
    EXPECT_EQ(seen.imageDescription, "A menu card\n\n" + english().chatImageRecognizedTextLabel + "\nMENU 12 EUR");
    EXPECT_TRUE(chatCalls.back().withImage);
    EXPECT_TRUE(detailedCalls.back().withImage);
    EXPECT_EQ(seen.usedContext.front().document, english().chatImageContextIntro);

    // The model's reasoning before its description is none of it.
    chatReplies = {"<think>A card with prices; the user wants it described.</think>\nA menu card"};
    EXPECT_EQ(RAGEngine::answer(request, environment()).imageDescription,
              "A menu card\n\n" + english().chatImageRecognizedTextLabel + "\nMENU 12 EUR");

    // Nothing described and nothing recognised: present but empty, no error.
    CoreServices::imageTextHandler = nullptr;
    chatReplies = {""};
    EXPECT_EQ(RAGEngine::answer(request, environment()).imageDescription, "");
}

TEST_F(AnswerTest, RequestedKFollowsItsPrecedence) {
    std::vector<std::pair<std::string, float>> sections;
    for (int i = 0; i < 25; ++i) sections.push_back({"section " + std::to_string(i), 0.95f - 0.01f * i});
    // Twenty-five sections, with scores from 0.95 down to 0.71, are more than the highest allowed
    // count of 20, so the number of hits is set by the request and not by the store.
    document("d", storeA, sections);
    struct Case {
        std::string name;
        CoreLLMProvider provider;
        std::optional<int> setting, storeK, callerK, overrideK;
        int requestedK;
    };
    const auto apple = CoreLLMProvider::appleIntelligence;
    const auto openai = CoreLLMProvider::openai;
    // An override wins over the caller, the caller over the store, and the provider's default
    // comes last. The result is held between 1 and 20: -3 and 0 become 1, and 30 and 50 become 20.
    // On the device the store's value is passed over and 3 stays.
    const std::vector<Case> cases = {
        {"on-device default", apple, {}, {}, {}, {}, 3},
        {"on-device store 10", apple, {}, 10, {}, {}, 3},
        {"on-device override 50", apple, {}, {}, {}, 50, 20},
        {"kbTopK -3", openai, -3, {}, {}, {}, 1},
        {"default", openai, {}, {}, {}, {}, 6},
        {"store 10", openai, {}, 10, {}, {}, 10},
        {"caller 0 over store", openai, {}, 10, 0, {}, 1},
        {"caller 30", openai, {}, {}, 30, {}, 20},
        {"override over caller", openai, {}, {}, 4, 2, 2},
    };
    for (const auto& c : cases) {
        useProvider(c.provider);
        // The cases share one settings object and one store. Removing the key, and clearing the
        // store's value below, keeps the -3 of one case out of the next.
        if (c.setting)
            settings.set("kbTopK", *c.setting);
        else
            settings.remove("kbTopK");
        store->setProjectTopK(storeA, c.storeK ? std::optional<std::int64_t>(*c.storeK) : std::nullopt);
        auto request = ask("Which section?");
        request.topK = c.callerK;
        request.overrides->topK = c.overrideK;
        const auto answer = RAGEngine::answer(request, environment());
        EXPECT_EQ(answer.trace->requestedK, c.requestedK) << c.name;
        // No document or tag filter is set, so no extra candidates are fetched; the filter tests
        // further down expect more.
        EXPECT_EQ(answer.trace->fetchedK, c.requestedK) << c.name;
        EXPECT_EQ(static_cast<int>(answer.trace->hits.size()), c.requestedK) << c.name;
    }
}

TEST_F(AnswerTest, EmptyStoreAndIrrelevantExcerptsAreTwoErrors) {
    EXPECT_EQ(ragError([&] { RAGEngine::answer(ask("Anything?"), environment()); }),
              RAGError::Case::emptyKnowledgeBase);

    document("d", storeA, {{"unrelated words", 0.1f}});
    // The store now has content but its one section scores 0.1, below the similarity filter. That
    // is a different error from an empty store, because the user can act on it differently.
    EXPECT_EQ(ragError([&] { RAGEngine::answer(ask("Anything?"), environment()); }), RAGError::Case::nothingRelevant);
    EXPECT_TRUE(logged("RAG FILTER"));

    // Writing mode carries on without excerpts.
    auto writing = ask("Anything?");
    writing.writing = true;
    const auto draft = RAGEngine::answer(writing, environment());
    EXPECT_TRUE(draft.sources.empty());
    // The trace still lists the section that was filtered out, while the sources and the prompt go
    // without it.
    EXPECT_EQ(draft.trace->hits.size(), 1u);
    EXPECT_TRUE(draft.trace->hits[0].filtered);
    EXPECT_EQ(draft.trace->filteredCount, 1);
    EXPECT_EQ(detailedCalls.back().system.value().rfind(english().draftWritingSystem, 0), 0u);
    EXPECT_EQ(detailedCalls.back().user.find(english().chatContextIntro), std::string::npos);

    // A threshold of 0 keeps everything and logs no filtering.
    log.clear();
    auto open = ask("Anything?");
    open.overrides->minSimilarity = 0.0f;
    EXPECT_EQ(RAGEngine::answer(open, environment()).sources.size(), 1u);
    EXPECT_FALSE(logged("RAG FILTER"));

    // Keyword hits survive the threshold.
    document("k", storeA, {{"Kuendigungsfrist drei Monate", 0.05f}});
    // This section scores 0.05, less than the 0.1 of the dropped one, and stays because the
    // question's word occurs in it.
    const auto keyword = RAGEngine::answer(ask("Kuendigungsfrist?"), environment());
    ASSERT_EQ(keyword.sources.size(), 1u);
    EXPECT_EQ(keyword.sources[0].docId, "k");
}

TEST_F(AnswerTest, FollowUpRewrite) {
    document("d", storeA, {{"text", 0.9f}});
    // Eight turns, two more than the rewrite reads. The last one is over 500 characters long to
    // show the cut, and turn 6 holds the words that the accepted rewrites below are made of.
    std::vector<RAGEngine::HistoryTurn> history;
    // The rewrite is made of the conversation's words: the last question asked is among them.
    for (int i = 0; i < 8; ++i)
        history.push_back(turn(i % 2 ? ChatRole::assistant : ChatRole::user,
                               "turn " + std::to_string(i) + std::string(i == 7 ? 500 : 0, 'x') +
                                   (i == 6 ? " What is the full question on the gross rent of the flat?" : "")));
    struct Case {
        std::string question;
        bool withHistory;
        bool rewritten;
    };
    // Eight words still count as a follow-up and nine do not. Without history there is nothing to
    // complete a short question from, so no model call is made.
    const std::vector<Case> cases = {
        {"one two three four five six seven eight", true, true},
        {"one two three four five six seven eight nine", true, false},
        {"short", false, false},
    };
    for (const auto& c : cases) {
        chatCalls.clear();
        chatReplies = {"What is the full question?"};
        auto request = ask(c.question);
        if (c.withHistory) request.history = history;
        const auto answer = RAGEngine::answer(request, environment());
        EXPECT_EQ(chatCalls.size(), c.rewritten ? 1u : 0u) << c.question;
        EXPECT_EQ(answer.trace->retrievalQuestion, c.rewritten ? "What is the full question?" : c.question);
        EXPECT_EQ(answer.usedContext.front().document == "Rewritten search question", c.rewritten);
        if (c.rewritten) {
            const auto& user = chatCalls[0].user;
            EXPECT_EQ(user.find("turn 1"), std::string::npos);  // only the last six turns
            EXPECT_NE(user.find("User: turn 2\nAssistant: turn 3"), std::string::npos);
            // The cut is at 400 characters with the turn's own words included: "turn 7" takes 6
            // and leaves room for 394 of the 500 letters.
            EXPECT_NE(user.find("Assistant: turn 7" + std::string(394, 'x') + "\xE2\x80\xA6"), std::string::npos);
            EXPECT_EQ(chatCalls[0].system, english().chatRewriteSystemMessage);
        }
    }
    // A reply of 400 characters, an empty one, one that answers instead of asking (the
    // no-information sentence, a statement for a question) or a failed call leave the question
    // as typed.
    for (const auto& ignored : {std::string(400, 'r'), std::string("  "), english().chatNoInfoAnswer,
                                "\"" + english().chatNoInfoAnswer + "\"", std::string("The rent is 900 euros."),
                                "What else? " + english().chatNoInfoAnswer,
                                // A refusal, a placeholder or a question of other words than the
                                // conversation's, in any language, is no rewrite of it.
                                std::string("Unknown"), std::string("N/A"),
                                std::string("Przepraszam, nie mog\u0119 pom\u00f3c w tej sprawie?"),
                                std::string("Omlouv\u00e1m se, s t\u00edmto v\u00e1m nemohu pomoci?"),
                                std::string("\u039b\u03c5\u03c0\u03ac\u03bc\u03b1\u03b9, \u03b4\u03b5\u03bd "
                                            "\u03bc\u03c0\u03bf\u03c1\u03ce \u03bd\u03b1 "
                                            "\u03b2\u03bf\u03b7\u03b8\u03ae\u03c3\u03c9?"),
                                std::string("\u62b1\u6b49\uff0c\u6211\u65e0\u6cd5\u56de\u7b54\uff1f"),
                                std::string("Which film won the prize in Cannes?")}) {
        // These replies come back from a call that worked, so the engine has to judge the text
        // itself. A wrongly accepted one would be searched instead of what the user typed.
        chatReplies = {ignored};
        auto request = ask("and then?");
        request.history = history;
        EXPECT_EQ(RAGEngine::answer(request, environment()).trace->retrievalQuestion, "and then?");
    }
    // Without a question mark typed, a reply that is no question of the conversation is still
    // none: the follow-up is searched as typed.
    for (const std::string ignored :
         {"Unknown", "Unbekannt", "Ismeretlen", "Nie wiem", "\u0e44\u0e21\u0e48\u0e17\u0e23\u0e32\u0e1a",
          "I'm sorry, I can't help with that.", "Przepraszam, nie mog\u0119 pom\u00f3c w tej sprawie.",
          "Samahani, siwezi kusaidia na hilo.",
          "\u0995\u09cd\u09b7\u09ae\u09be \u0995\u09b0\u09ac\u09c7\u09a8, "
          "\u0986\u09ae\u09bf \u09b8\u09be\u09b9\u09be\u09af\u09cd\u09af \u0995\u09b0\u09a4\u09c7 "
          "\u09aa\u09be\u09b0\u09ac \u09a8\u09be\u0964"}) {
        chatReplies = {ignored};
        auto request = ask("and gross");
        request.history = history;
        EXPECT_EQ(RAGEngine::answer(request, environment()).trace->retrievalQuestion, "and gross") << ignored;
    }
    // A follow-up typed without a question mark may be rewritten without one.
    chatReplies = {"Gross rent of the flat"};
    {
        // The reply shares its words with turn 6, and the typed text has no question mark either,
        // so the missing mark does not count against it.
        auto request = ask("and gross");
        request.history = history;
        EXPECT_EQ(RAGEngine::answer(request, environment()).trace->retrievalQuestion, "Gross rent of the flat");
    }
    // A missing handler makes the rewrite fail. The answer goes on with the typed question, since
    // the rewrite is a help and not a condition.
    CoreServices::chatHandler = nullptr;
    auto request = ask("and then?");
    request.history = history;
    EXPECT_EQ(RAGEngine::answer(request, environment()).trace->retrievalQuestion, "and then?");
}

TEST_F(AnswerTest, TraceSourcesAndStreaming) {
    useProvider(CoreLLMProvider::openai, true);
    document("lease", storeA, {{"Rent is due monthly", 0.9f}, {"The deposit is three months", 0.8f}}, {1, 2});
    store->setProjectCustomPrompt(storeA, "Be brief.");
    // One token per byte, so that token counts in the trace can be worked out from the texts.
    CoreServices::tokenCounter = [](const std::string& text) -> std::optional<int> {
        return static_cast<int>(text.size());
    };
    detailedReply = reply("\nSee [1] for the rent.\n", 1234);
    // The order matters: the first chat call describes the photo and the second rewrites the
    // question.
    chatReplies = {"A receipt", "How much is the rent per month?"};

    std::vector<std::string> pieces;
    auto request = ask("And the rent?");
    request.history = {turn(ChatRole::user, "Tell me about the lease"), turn(ChatRole::assistant, "It is a lease.")};
    request.imageData = Data{9};
    request.extraInstructions = "Answer in English.";
    request.onToken = [&](const std::string& piece) { pieces.push_back(piece); };
    const auto answer = RAGEngine::answer(request, environment());

    // The pieces come from the streaming handler and the final text from the reply it returns.
    // They differ here, which shows that the answer is not put together from the pieces.
    EXPECT_EQ(pieces, (std::vector<std::string>{"", "The answer ", "[1]."}));
    EXPECT_EQ(answer.text, "See [1] for the rent.");
    const auto& trace = *answer.trace;
    // Counted on the raw reply: 21 characters plus the two line breaks that the answer's text no
    // longer has.
    EXPECT_EQ(trace.answerChars, 23);
    EXPECT_EQ(trace.model.rawText, detailedReply.text);
    // The count reported with the reply wins over the token counter, which is set and would give
    // another number.
    EXPECT_EQ(trace.promptTokens, 1234);
    EXPECT_FALSE(trace.promptTokensEstimated);
    EXPECT_FALSE(trace.model.tokensEstimated);
    EXPECT_EQ(trace.model.provider, "openai");
    EXPECT_TRUE(trace.model.streaming);

    // Sources numbered by first occurrence; [1] cited, [2] not.
    ASSERT_EQ(answer.sources.size(), 2u);
    EXPECT_EQ(answer.sources[0].page, 1);
    ASSERT_EQ(trace.citations.size(), 2u);
    EXPECT_TRUE(trace.citations[0].cited);
    EXPECT_FALSE(trace.citations[1].cited);

    // Used context: rewritten question, photo, excerpts.
    ASSERT_EQ(answer.usedContext.size(), 4u);
    EXPECT_EQ(answer.usedContext[0].document, "Rewritten search question");
    EXPECT_EQ(answer.usedContext[0].text, "How much is the rent per month?");
    EXPECT_EQ(answer.usedContext[1].document, english().chatImageContextIntro);
    EXPECT_EQ(answer.usedContext[1].text, "A receipt");
    EXPECT_EQ(answer.usedContext[2].text, "Rent is due monthly");
    EXPECT_EQ(answer.usedContext[2].page, 1);

    // Prompt parts and the system prompt as sent.
    std::vector<std::string> names;
    for (const auto& p : trace.promptParts) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"system", "instructions", "extraInstructions", "image", "excerpts",
                                               "history", "question"}));
    const std::string base = english().chatAttachmentSystemNote + " " + english().chatNoSourceListInstruction;
    EXPECT_EQ(trace.promptParts[0].text, base);
    // The store's own prompt and the request's extra instructions follow the base text, separated
    // by empty lines. The trace lists them as parts of their own, so a change to the joining shows
    // up here and not in the parts.
    EXPECT_EQ(detailedCalls.back().system, base + "\n\nBe brief.\n\nAnswer in English.");
    EXPECT_EQ(trace.promptChars,
              EngineText::length(*detailedCalls.back().system) + EngineText::length(detailedCalls.back().user));
    EXPECT_EQ(trace.historyTurns.size(), 2u);
    // "Tell me about the lease" has 23 characters, one token each with the counter above.
    EXPECT_EQ(trace.historyTurns[0].tokens, 23);
    EXPECT_EQ(trace.historyAvailable, 2);
    EXPECT_EQ(trace.answerReserveTokens, 1024);
    EXPECT_EQ(trace.contextBudgetChars, 6000);
    EXPECT_EQ(trace.embeddingModel, "m");
    EXPECT_EQ(trace.rankingEnabled, KBSearchPriority::rankingEnabled());
    EXPECT_EQ(trace.companionsEnabled, true);
    EXPECT_TRUE(logged("RAG TRACE"));

    // Without a reported count the parts are summed.
    detailedReply.tokensIn.reset();
    CoreServices::tokenCounter = nullptr;
    const auto estimated = RAGEngine::answer(ask("Rent?"), environment());
    int sum = 0;
    for (const auto& p : estimated.trace->promptParts) sum += p.tokens.value_or(0);
    EXPECT_EQ(estimated.trace->promptTokens, sum);
    EXPECT_TRUE(estimated.trace->promptTokensEstimated);
    EXPECT_EQ(estimated.trace->model.provider, "openai");
}

TEST_F(AnswerTest, FocusedDocumentIsReadWholeWhenItFits) {
    useProvider(CoreLLMProvider::appleIntelligence);
    // 1500 + 1500 is exactly the 3000 characters that this provider reads whole; "long" has one
    // more and is searched. The low scores would not pass the similarity filter, so the unfiltered
    // hits below show that no search took place.
    document("fits", storeA, {{std::string(1500, 'a'), 0.01f}, {std::string(1500, 'b'), 0.02f}});
    document("long", storeA, {{std::string(1500, 'c'), 0.9f}, {std::string(1501, 'd'), 0.02f}});
    document("other", storeA, {{"other text", 0.99f}});

    auto request = ask("Summarise it");
    request.docFilterIds = std::set<std::string>{"fits"};
    const auto whole = RAGEngine::answer(request, environment());
    EXPECT_TRUE(whole.trace->usedFullDocument);
    // Nothing is fetched from the index when the document is read whole.
    EXPECT_EQ(whole.trace->fetchedK, 0);
    ASSERT_EQ(whole.trace->hits.size(), 2u);
    EXPECT_FALSE(whole.trace->hits[0].filtered);
    EXPECT_EQ(whole.trace->hits[0].priority, "normal");
    EXPECT_EQ(whole.trace->hits[0].seq, 0);
    EXPECT_TRUE(logged("RAG FOCUS"));

    request.docFilterIds = std::set<std::string>{"long"};
    const auto searched = RAGEngine::answer(request, environment());
    EXPECT_FALSE(searched.trace->usedFullDocument);
    EXPECT_EQ(searched.trace->fetchedK, 18);  // 6 × 3
    // "other" has the best score of the store, so its absence shows that the filter holds inside
    // the search.
    for (const auto& hit : searched.trace->hits) EXPECT_EQ(hit.docId, "long");
}

TEST_F(AnswerTest, FiltersOnlyAcceptDocumentsOfTheSearchScope) {
    store->createProject(parentP, kelvane::testing::storeName("Parent"));
    store->setProjectCanBeParent(parentP, true);
    // The first argument names the parents and the second the store that gets them: storeA now
    // also searches parentP.
    store->setParentProjectIds({parentP}, storeA);
    document("own", storeA, {{"own text", 0.9f}});
    document("inherited", parentP, {{"parent text", 0.8f}});
    document("foreign", storeB, {{"foreign secret", 0.99f}});

    // A document of another store is neither read whole nor allowed; the filter stays.
    auto request = ask("What does it say?");
    request.docFilterIds = std::set<std::string>{"foreign"};
    // A filter left without a permitted document stays a filter that matches nothing. If it were
    // dropped, "own" would answer a question that was meant for another document.
    EXPECT_EQ(ragError([&] { RAGEngine::answer(request, environment()); }), RAGError::Case::emptyKnowledgeBase);
    EXPECT_FALSE(logged("RAG FOCUS"));
    // The id of a document outside the scope must not appear in the log either.
    EXPECT_FALSE(logMentions("foreign"));
    EXPECT_TRUE(detailedCalls.empty());

    request.docFilterIds = std::set<std::string>{"foreign", "own"};
    const auto mixed = RAGEngine::answer(request, environment());
    ASSERT_EQ(mixed.sources.size(), 1u);
    // The foreign section scores higher than "own", so a filter that let it through would show at
    // once.
    EXPECT_EQ(mixed.sources[0].docId, "own");
    EXPECT_EQ(detailedCalls.back().user.find("foreign secret"), std::string::npos);

    // A parent store is part of the scope.
    request.docFilterIds = std::set<std::string>{"inherited"};
    const auto parent = RAGEngine::answer(request, environment());
    EXPECT_TRUE(parent.trace->usedFullDocument);

    // Every store at once: any document of an open database may be named.
    auto all = ask("What does it say?", std::string(RAGEngine::allProjectsID));
    all.docFilterIds = std::set<std::string>{"foreign"};
    EXPECT_TRUE(RAGEngine::answer(all, environment()).trace->usedFullDocument);
}

TEST_F(AnswerTest, TagFilters) {
    document("tagged", storeA, {{"tagged text", 0.5f}});
    document("plain", storeA, {{"plain text", 0.9f}});
    // Carries the same tag and has the best score, but belongs to another store: a tag narrows the
    // scope and never widens it.
    document("elsewhere", storeB, {{"tagged elsewhere", 0.99f}});
    const auto tag = store->createTag(kelvane::testing::tagName("Invoices"), std::nullopt);
    const auto unused = store->createTag(kelvane::testing::tagName("Unused"), std::nullopt);
    store->setTag("tagged", tag.id, true);
    store->setTag("elsewhere", tag.id, true);

    auto request = ask("Which?");
    request.tagFilterIds = std::set<std::string>{tag.id};
    const auto answer = RAGEngine::answer(request, environment());
    ASSERT_EQ(answer.sources.size(), 1u);
    EXPECT_EQ(answer.sources[0].docId, "tagged");
    // Counts the tags in the request, not the documents that carry them.
    EXPECT_EQ(answer.trace->tagFilterCount, 1);
    EXPECT_EQ(answer.trace->fetchedK, 36);  // six excerpts of the local model, six candidates each

    // A single document with tags is searched, not read whole, and must carry a tag.
    request.docFilterIds = std::set<std::string>{"plain"};
    EXPECT_EQ(ragError([&] { RAGEngine::answer(request, environment()); }), RAGError::Case::emptyKnowledgeBase);
    request.docFilterIds = std::set<std::string>{"tagged"};
    EXPECT_FALSE(RAGEngine::answer(request, environment()).trace->usedFullDocument);

    // A tag that no document carries leaves nothing.
    request.docFilterIds.reset();
    request.tagFilterIds = std::set<std::string>{unused.id};
    EXPECT_EQ(ragError([&] { RAGEngine::answer(request, environment()); }), RAGError::Case::emptyKnowledgeBase);
}

TEST_F(AnswerTest, VaultStoresLogIdsAndSizesOnly) {
    document("sealed", storeB, {{"Zanzibarquelle liegt im Norden", 0.9f}});
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    // The section, the answer, the rewrite, the history and the question each hold one of the
    // words looked for below, so a leak from any of these steps into the log is found.
    detailedReply.text = "Die Quelle liegt im Norden [1].";
    chatReplies = {"Wo liegt die Zanzibarquelle genau?"};
    auto request = ask("Und die Quelle?", storeB);
    request.history = {turn(ChatRole::user, "Erzaehl von Zanzibar")};
    const auto answer = RAGEngine::answer(request, environment());
    ASSERT_EQ(answer.sources.size(), 1u);
    EXPECT_TRUE(logged("RAG TRACE"));
    EXPECT_TRUE(logged("RAG HITS"));
    // The file name counts as content of the vault, while the bare id may be logged, as the check
    // after this loop expects.
    for (const std::string secret : {"Zanzibar", "Quelle", "Norden", "sealed.pdf"})
        EXPECT_FALSE(logMentions(secret)) << secret;
    EXPECT_TRUE(logMentions("sealed"));  // the document id

    // A plain store logs its texts.
    document("open", storeA, {{"Offene Quelle", 0.9f}});
    RAGEngine::answer(ask("Wo ist die Quelle?"), environment());
    EXPECT_TRUE(logMentions("question: Wo ist die Quelle?"));
}

TEST_F(AnswerTest, ModelCallsOfAVaultScopeAreMarkedConfidential) {
    document("open", storeA, {{"Offene Quelle", 0.9f}});
    document("sealed", storeB, {{"Versiegelte Quelle", 0.9f}});
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    std::vector<bool> marks;
    // Reads the context that is bound while a model call runs, which is where a handler would look
    // for the mark. With no context bound it records false.
    auto mark = [&] {
        std::lock_guard lock(mutex);
        marks.push_back(RequestContext::bound() && RequestContext::bound()->confidential);
    };
    CoreServices::chatHandler = [&](const std::optional<std::string>&, const std::string&, const std::optional<Data>&,
                                    const std::string&, const TokenCallback&) {
        mark();
        return std::string("Wo ist die Quelle genau?");
    };
    CoreServices::detailedChatHandler = [&](const std::optional<std::string>&, const std::string&,
                                            const std::optional<Data>&, const std::string&, const TokenCallback&) {
        mark();
        return detailedReply;
    };
    struct Case {
        std::string projectId;
        bool confidential;
    };
    // Searching all stores takes in the vault, so those calls are marked as well, although a plain
    // store is read beside it.
    for (const auto& c : {Case{storeA, false}, Case{storeB, true}, Case{std::string(RAGEngine::allProjectsID), true}}) {
        SCOPED_TRACE(c.projectId);
        marks.clear();
        RequestContext caller;
        RequestContext::Binding binding(caller);
        auto request = ask("Und die Quelle?", c.projectId);
        request.readsEveryUnlockedVault = true;  // all stores read the vault only so
        // One earlier turn and a short question set off the rewrite, so that both handlers are
        // called.
        request.history = {turn(ChatRole::user, "Erzaehl")};
        RAGEngine::answer(request, environment());
        EXPECT_EQ(marks, std::vector<bool>(2, c.confidential));  // the rewrite and the answer
        // The mark belongs to this answer alone. If it stayed on the caller's context, later calls
        // for plain stores would count as confidential; the next check makes sure that the
        // caller's context is bound again.
        EXPECT_FALSE(caller.confidential);
        EXPECT_EQ(RequestContext::bound(), &caller);
    }
}

// A chat of a plain store or of all stores lives in the main file, which is not
// encrypted: what it keeps may not quote a vault. The owner's API keeps nothing.
TEST_F(AnswerTest, AnAnswerKeptOutsideAVaultQuotesNoVault) {
    document("open", storeA, {{"Quelle offen", 0.9f}});
    // The vault's section has the better score, so when it is missing below, its rank is not the
    // reason.
    document("sealed", storeB, {{"Quelle versiegelt", 0.95f}});
    store->setProjectCanBeParent(storeB, true);
    store->setParentProjectIds({storeB}, storeA);
    // From here on storeB is a vault and also the parent of the plain storeA, so a question to
    // storeA could reach it by inheritance.
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    struct Case {
        std::string name;
        std::string projectId;
        bool everyVault;
        std::optional<std::set<std::string>> docs;
        std::set<std::string> found;
    };
    const std::string all(RAGEngine::allProjectsID);
    const std::vector<Case> cases = {
        {"all stores", all, false, {}, {"open"}},
        {"all stores, the owner's API", all, true, {}, {"open", "sealed"}},
        {"a plain store with a vault parent", storeA, false, {}, {"open"}},
        {"the same over the owner's API", storeA, true, {}, {"open", "sealed"}},
        {"the vault itself", storeB, false, {}, {"sealed"}},
        {"all stores, the vault's document named", all, false, std::set<std::string>{"sealed", "open"}, {"open"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detailedCalls.clear();
        auto request = ask("Wo ist die Quelle?", c.projectId);
        request.readsEveryUnlockedVault = c.everyVault;
        request.docFilterIds = c.docs;
        const auto answer = RAGEngine::answer(request, environment());
        std::set<std::string> found;
        for (const auto& source : answer.sources) found.insert(source.docId);
        EXPECT_EQ(found, c.found);
        ASSERT_EQ(detailedCalls.size(), 1u);
        // The sources alone would not show a quote that reached the model, so the prompt is
        // searched for the vault's text as well.
        EXPECT_EQ(detailedCalls[0].user.find("versiegelt") != std::string::npos, c.found.count("sealed") > 0);
    }

    // The vault's document named alone is not read whole into a chat of all stores.
    detailedCalls.clear();
    auto alone = ask("Wo ist die Quelle?", all);
    alone.docFilterIds = std::set<std::string>{"sealed"};
    // Either outcome is accepted here, an error or an answer without the document. What counts is
    // that no prompt sent to the model holds its text.
    try {
        RAGEngine::answer(alone, environment());
    } catch (const RAGError&) {
    }
    for (const auto& call : detailedCalls) EXPECT_EQ(call.user.find("versiegelt"), std::string::npos);

    // With the vault's documents the only ones, the chat says why it has nothing to read.
    store->deleteDocument("open");
    for (const auto& projectId : {all, storeA}) {
        SCOPED_TRACE(projectId);
        EXPECT_EQ(ragError([&] { RAGEngine::answer(ask("Wo ist die Quelle?", projectId), environment()); }),
                  RAGError::Case::vaultsLeftOut);
    }
}

TEST_F(AnswerTest, AStopDuringTheFollowUpRewriteEndsTheAnswer) {
    document("d", storeA, {{"text", 0.9f}});
    // A type of its own shows that the handler's exception comes out of the engine unchanged and
    // is not replaced by an engine error.
    struct Stopped : std::runtime_error {
        Stopped() : std::runtime_error("The answer was stopped.") {}
    };
    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "stop of the bound context" : "stop of the environment's context");
        std::stop_source stop;
        CoreServices::chatHandler = [&](const std::optional<std::string>&, const std::string&,
                                        const std::optional<Data>&, const std::string&,
                                        const TokenCallback&) -> std::string {
            // The stop request is what sets this apart from a rewrite that simply fails: a failed
            // call falls back to the typed question, whereas a stopped one has to end the answer.
            stop.request_stop();  // the user stops while the rewrite runs
            throw Stopped();
        };
        detailedCalls.clear();
        embedded.clear();
        auto request = ask("and then?");
        request.history = {turn(ChatRole::user, "tell me about the text")};
        RequestContext caller;
        caller.stop = stop.get_token();
        auto env = environment();
        // A context can reach the engine bound by the caller or through the environment, and a
        // stop has to be noticed in both.
        if (!bound) env.context = caller;
        // The optional binds in one of the two rounds and keeps the binding until the round ends.
        // It is declared after caller, so it is released before the context it refers to.
        std::optional<RequestContext::Binding> binding;
        if (bound) binding.emplace(caller);
        EXPECT_THROW(RAGEngine::answer(request, env), Stopped);
        // Neither the search nor the answer may start after the stop, so nothing was embedded and
        // no prompt was sent.
        EXPECT_TRUE(detailedCalls.empty());
        EXPECT_TRUE(embedded.empty());
    }
}

}  // namespace
}  // namespace kelvane::testing
