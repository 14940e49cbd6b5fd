// The re-run against a real store with stub embedding and chat hooks: the settings it
// applies, what it leaves out, the settings copy only its own call sees, its errors, and
// that it stores nothing.
#include "Kelvane/trace/AnswerTraceTools.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/KelvaneCore/answers/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace kelvane::testing {
namespace {

struct SeenSettings {
    LLMProvider provider;
    std::string model;
};

struct AnswerTraceToolsTest : EngineFixture {
    std::vector<SeenSettings> seen;
    //! When set, every detailed chat call waits here, so two calls are provably under way together.
    std::latch* together = nullptr;

    void SetUp() override {
        EngineFixture::SetUp();
        settings.set(SettingsKeys::provider, "ollama");
        settings.set(SettingsKeys::ollamaModel, "stored-model");
        // The hooks read the settings the way the application's do: the bound context first.
        CoreServices::modelDisplayName = [this] {
            RequestContext none;
            return AppSettings::current(settings, RequestContext::boundOr(none)).displayModelName();
        };
        CoreServices::detailedChatHandler = [this](const std::optional<std::string>&, const std::string&,
                                                   const std::optional<Data>&, const std::string&,
                                                   const TokenCallback&) {
            RequestContext none;
            const AppSettings current = AppSettings::current(settings, RequestContext::boundOr(none));
            {
                std::lock_guard lock(mutex);
                seen.push_back({current.provider, current.configuredModel()});
            }
            if (together) together->arrive_and_wait();
            auto r = reply("Rent is due on the first [1].");
            r.model = current.configuredModel();
            return r;
        };
        document("lease", storeA, {{"Rent is due on the first", 0.9f}, {"Pets are allowed", 0.5f}});
        document("rules", storeA, {{"Quiet after ten", 0.4f}});
    }

    AnswerTraceTools::Services services() { return {*store, settings}; }

    static RerunSettings sheet() {
        return RerunSettings{2, 0.6, 0, false, false, LLMProvider::lmstudio, "sheet-model"};
    }

    std::size_t storedRecords() {
        std::size_t count = store->listAPIRequests(storeA, 100).size();
        for (const auto& session : store->listSessions(std::nullopt))
            count += 1 + store->listMessages(session.id).size();
        return count;
    }
};

TEST_F(AnswerTraceToolsTest, TheTraceRecordsTheSheetsSettingsAndNothingIsStored) {
    const std::size_t before = storedRecords();
    const TraceComparison result = AnswerTraceTools::rerun("When is rent due?", storeA, sheet(), services());
    const AnswerTrace& trace = result.trace;
    EXPECT_EQ(trace.requestedK, 2);
    EXPECT_FLOAT_EQ(trace.minSimilarity, 0.6f);
    EXPECT_EQ(trace.neighborChars, 0);
    EXPECT_EQ(trace.rankingEnabled, false);
    EXPECT_EQ(trace.companionsEnabled, false);
    // Asked as typed: no history, so no rewrite of the question, no filter, no photo.
    EXPECT_EQ(trace.question, "When is rent due?");
    EXPECT_EQ(trace.retrievalQuestion, "When is rent due?");
    EXPECT_EQ(trace.historyTurnsUsed, 0);
    EXPECT_EQ(trace.tagFilterCount, 0);
    EXPECT_EQ(trace.docFilterCount, 0);
    EXPECT_FALSE(trace.imageDescription.has_value());
    EXPECT_TRUE(chatCalls.empty());
    ASSERT_EQ(seen.size(), 1u);
    // Two hits asked for; the section below the sheet's threshold is filtered.
    ASSERT_EQ(trace.hits.size(), 2u);
    EXPECT_FALSE(trace.hits[0].filtered);
    EXPECT_TRUE(trace.hits[1].filtered);
    EXPECT_EQ(trace.filteredCount, 1);

    EXPECT_EQ(trace.model.model, "sheet-model");
    EXPECT_EQ(result.answer, "Rent is due on the first [1].");
    EXPECT_EQ(result.label, "Re-run \u00B7 " + sheet().summary());
    EXPECT_EQ(result.label.rfind("Re-run \u00B7 ", 0), 0u);
    EXPECT_EQ(storedRecords(), before);
    EXPECT_EQ(settings.string(SettingsKeys::provider), "ollama");
    EXPECT_EQ(settings.string(SettingsKeys::ollamaModel), "stored-model");
}

TEST_F(AnswerTraceToolsTest, OnlyTheReRunSeesItsModelWhileAnotherCallRunsBesideIt) {
    std::latch both(2);
    together = &both;
    std::optional<TraceComparison> rerun;
    std::optional<RAGEngine::Answer> plain;
    std::thread first([&] { rerun = AnswerTraceTools::rerun("When is rent due?", storeA, sheet(), services()); });
    std::thread second([&] { plain = RAGEngine::answer(ask("When is rent due?"), environment()); });
    first.join();
    second.join();
    ASSERT_TRUE(rerun && plain);
    ASSERT_EQ(seen.size(), 2u);
    int sheetSeen = 0, storedSeen = 0;
    for (const auto& s : seen) {
        if (s.provider == LLMProvider::lmstudio && s.model == "sheet-model") ++sheetSeen;
        if (s.provider == LLMProvider::ollama && s.model == "stored-model") ++storedSeen;
    }
    EXPECT_EQ(sheetSeen, 1);
    EXPECT_EQ(storedSeen, 1);
    EXPECT_EQ(rerun->trace.model.model, "sheet-model");
    EXPECT_EQ(plain->trace->model.model, "stored-model");
}

TEST_F(AnswerTraceToolsTest, FailuresPassThroughOrSayThereIsNoTrace) {
    // The engine's own error, unchanged.
    try {
        AnswerTraceTools::rerun("When is rent due?", storeB, sheet(), services());
        FAIL() << "an empty store answers";
    } catch (const RAGError& e) {
        EXPECT_EQ(e.kind(), RAGError::Case::emptyKnowledgeBase);
    }
    // The engine answers an empty question without a trace.
    try {
        AnswerTraceTools::rerun("", storeA, sheet(), services());
        FAIL() << "an answer without trace gave a comparison";
    } catch (const AnswerTraceToolsError& e) {
        EXPECT_STREQ(e.what(), "The run produced no trace.");
        EXPECT_STREQ(AnswerTraceToolsError::domain, "AnswerTraceTools");
        EXPECT_EQ(e.code(), 1);
    }
}

}  // namespace
}  // namespace kelvane::testing
