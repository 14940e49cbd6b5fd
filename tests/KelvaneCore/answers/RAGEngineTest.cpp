/*
 * Pins down the engine behaviour that needs no document store or model: labels of history turns,
 * limits per provider, error texts, and the JSON form of sources and used context. Values are
 * built in place and compared with exact literals, so wording and key order count as part of the
 * contract. The tests share no state and can run in any order.
 */
#include "KelvaneCore/answers/RAGEngine.h"

#include "KelvaneCore/answers/AntwortJSON.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Fills only the two fields that decoding requires and leaves the others at their defaults, which
// gives the smallest valid source.
RAGSource source(std::string document, std::string docId) {
    RAGSource s;
    s.document = std::move(document);
    s.docId = std::move(docId);
    return s;
}

TEST(RAGEngineTest, InternalLabelOfAHistoryTurn) {
    struct Case {
        std::optional<std::string> kind;
        std::optional<std::string> label;
    };
    // Matching ignores case and skips surrounding spaces and a leading tab, but a trailing newline
    // is not stripped: "summary" is labelled, "summary\n" is not. Unknown and empty kinds give no
    // label, just like an absent one.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {" Notiz ", "Internal note"},
        {"\tMEMO", "Internal note"},
        {"internal", "Internal note"},
        {"Zusammenfassung", "Internal summary"},
        {"summary", "Internal summary"},
        {"Problem", "Case description"},
        {"problembeschreibung", "Case description"},
        {"summary\n", std::nullopt},
        {"", std::nullopt},
        {"compact", std::nullopt},
    };
    for (const auto& c : cases) {
        RAGEngine::HistoryTurn turn;
        turn.text = "t";
        turn.kind = c.kind;
        EXPECT_EQ(turn.internalLabel(), c.label) << c.kind.value_or("<none>");
        // The flag follows the presence of a label, so summaries and case descriptions count as
        // internal notes too.
        EXPECT_EQ(turn.isInternalNote(), c.label.has_value());
    }
}

TEST(RAGEngineTest, ProviderBudgetsAndImages) {
    using P = CoreLLMProvider;
    EXPECT_EQ(RAGEngine::contextCharBudget(P::appleIntelligence), 3000);
    for (auto p : {P::localMLX, P::ollama, P::lmstudio, P::openrouter, P::openai, P::anthropic})
        EXPECT_EQ(RAGEngine::contextCharBudget(p), 6000);

    // Which flag counts depends on the provider: the first decides for localMLX, the second for
    // the remaining ones, and Apple Intelligence refuses images even when both are set.
    EXPECT_FALSE(RAGEngine::providerSupportsImages({P::appleIntelligence, true, true}));
    EXPECT_TRUE(RAGEngine::providerSupportsImages({P::localMLX, true, false}));
    EXPECT_FALSE(RAGEngine::providerSupportsImages({P::localMLX, false, true}));
    for (auto p : {P::ollama, P::lmstudio, P::openrouter, P::openai, P::anthropic}) {
        EXPECT_TRUE(RAGEngine::providerSupportsImages({p, false, true}));
        EXPECT_FALSE(RAGEngine::providerSupportsImages({p, true, false}));
    }
    EXPECT_EQ(RAGEngine::allProjectsID, "all-projects");
    EXPECT_EQ(RAGEngine::answerReserveTokens, 1024);
}

TEST(RAGEngineTest, ErrorTexts) {
    using C = RAGError::Case;
    // The texts are C strings, so the comparison must be by content; a plain equality check would
    // compare pointers.
    EXPECT_STREQ(RAGError(C::indexStale).what(),
                 "The document store was indexed with a different embedding model. Please re-index in Settings.");
    EXPECT_STREQ(RAGError(C::emptyKnowledgeBase).what(),
                 "This project's document store is empty. Add documents to the project first.");
    EXPECT_STREQ(RAGError(C::nothingRelevant).what(),
                 "No excerpt matched the question closely enough – the documents may not cover it. If matches are "
                 "filtered too strictly, lower the minimum similarity in Settings → Search.");
    EXPECT_STREQ(RAGError(C::imagesNotSupported).what(),
                 "The selected AI model cannot process photos. Choose a local model with image recognition or a cloud "
                 "model in Settings.");
    EXPECT_EQ(RAGError(C::nothingRelevant), RAGError(C::nothingRelevant));
    EXPECT_FALSE(RAGError(C::indexStale) == RAGError(C::nothingRelevant));
}

TEST(RAGEngineTest, SourcesAndUsedContextAsJSON) {
    RAGSource minimal = source("a.pdf", "d1");
    // Fields without a value are left out of the JSON instead of being written as null.
    EXPECT_EQ(RAGSource::encodeList({minimal}), R"([{"document":"a.pdf","docId":"d1"}])");
    RAGSource full{"b.pdf", 3, "d2", "document", "Verträge", "p1", "Kapitel › Abschnitt"};
    // Keys keep this fixed order, and non-ASCII characters are written directly, not as escape
    // sequences.
    EXPECT_EQ(RAGSource::encodeList({full}),
              R"([{"document":"b.pdf","page":3,"docId":"d2","type":"document","projectName":"Verträge",)"
              R"("projectId":"p1","heading":"Kapitel › Abschnitt"}])");
    EXPECT_EQ(RAGSource::decodeList(RAGSource::encodeList({minimal, full})), (std::vector<RAGSource>{minimal, full}));
    // Decoding is more lenient than encoding: a null page reads as absent, and unknown keys are
    // ignored.
    EXPECT_EQ(RAGSource::decodeList(R"([{"document":"a","docId":"d","page":null,"extra":1}])"),
              (std::vector<RAGSource>{source("a", "d")}));
    // Both document and docId are mandatory; a missing one throws and is not replaced by an empty
    // string.
    EXPECT_THROW(RAGSource::decodeList(R"([{"document":"a"}])"), AnswerRecordError);
    EXPECT_THROW(RAGSource::decodeList(R"([{"docId":"d"}])"), AnswerRecordError);
    EXPECT_EQ(RAGSource::encodeList({}), "[]");

    using E = RAGEngine::UsedContextEntry;
    E noPage{"a.pdf", std::nullopt, "excerpt", 0.75f};
    E withPage{"Store › b.pdf", 2, "more", 0.3f};
    // The score has to be written in short float form: 0.3f widened to double would print as
    // 0.30000001192092896 and break the match.
    EXPECT_EQ(E::encodeList({noPage, withPage}), R"([{"document":"a.pdf","text":"excerpt","score":0.75},)"
                                                 R"({"document":"Store › b.pdf","page":2,"text":"more","score":0.3}])");
    EXPECT_EQ(E::decodeList(E::encodeList({noPage, withPage})), (std::vector<E>{noPage, withPage}));
    // The score is mandatory as well, whereas page may be missing, as the first entry above shows.
    EXPECT_THROW(E::decodeList(R"([{"document":"a","text":"t"}])"), AnswerRecordError);
}

TEST(RAGEngineTest, OverridesCompareAllFields) {
    RAGEngine::RetrievalOverrides a, b;
    EXPECT_EQ(a, b);
    // This makes the two differ only because companions does not start out as false.
    b.companions = false;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace kelvane
