// The re-run's start values, its stored models per provider, the settings copy a run uses
// and the one-line summary.
#include "Kelvane/trace/RerunSettings.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>

namespace kelvane::testing {
namespace {

// Supplies settings with a different model for each provider, so that a value taken from the wrong
// provider's field shows up in a comparison. The tests check the way of a re-run: start values are
// taken from a trace and these settings, then written back into a settings copy for the run, and
// summed up in one line. The keys, address and switches set here matter as well, since the copy is
// compared whole and must carry them over unchanged.
AppSettings configured() {
    AppSettings s;
    s.provider = LLMProvider::ollama;
    s.ollamaModel = "qwen3:8b";
    s.ollamaURL = "http://127.0.0.1:4000";
    s.ollamaExtraParams = R"({"temperature":0.1})";
    s.lmstudioModel = "lm-one";
    s.lmstudioAPIKey = "lm-key";
    s.openrouterModel = "router/model";
    s.openrouterProviderOnly = "fast";
    s.openrouterAllowFallbacks = false;
    s.openaiModel = "gpt-x";
    s.openaiAPIKey = "oa-key";
    s.anthropicModel = "claude-x";
    s.mlxModelID = "mlx/local";
    s.mlxModelSource = MLXModelSource::custom;
    s.mlxModelIsVision = true;
    s.sendImageToLLM = true;
    s.refineOCRWithModel = true;
    return s;
}

TEST(RerunSettings, StartValuesComeFromTheTraceAndTheConfiguredModel) {
    struct Case {
        const char* name;
        // Alters the common trace below; expect then makes the matching change to the common
        // result, so a case states only what is special about it.
        std::function<void(AnswerTrace&)> change;
        std::function<void(RerunSettings&)> expect;
    };
    const Case cases[] = {
        {"k 0 is raised to 1", [](AnswerTrace& t) { t.requestedK = 0; }, [](RerunSettings& s) { s.topK = 1; }},
        {"k 50 is lowered to 20", [](AnswerTrace& t) { t.requestedK = 50; }, [](RerunSettings& s) { s.topK = 20; }},
        {"no switches recorded: both on",
         [](AnswerTrace& t) {
             // An absent switch is not the same as false: it starts as on.
             t.rankingEnabled.reset();
             t.companionsEnabled.reset();
         },
         [](RerunSettings& s) { s.ranking = s.companions = true; }},
        {"switches as recorded",
         [](AnswerTrace& t) {
             t.rankingEnabled = false;
             t.companionsEnabled = false;
         },
         [](RerunSettings& s) { s.ranking = s.companions = false; }},
        {"neighbours and threshold beyond the controls are kept",
         [](AnswerTrace& t) {
             // Unlike k, which is held within 1 to 20, these two pass through unchanged.
             t.neighborChars = 3000;
             t.minSimilarity = 0.95f;
         },
         [](RerunSettings& s) {
             s.neighborChars = 3000;
             // The float 0.95f widened to double is slightly below 0.95, so a plain 0.95 here
             // would not compare equal.
             s.minSimilarity = static_cast<double>(0.95f);
         }},
    };
    for (const Case& c : cases) {
        AnswerTrace trace;
        trace.requestedK = 5;
        trace.minSimilarity = 0.25f;
        trace.neighborChars = 300;
        trace.rankingEnabled = true;
        trace.companionsEnabled = true;
        // The recorded provider and model differ from the configured ones on purpose: the start
        // values must take ollama and qwen3:8b from the settings.
        trace.model.provider = "openai";
        trace.model.model = "recorded-model";
        c.change(trace);
        RerunSettings expected{5, static_cast<double>(0.25f), 300, true, true, LLMProvider::ollama, "qwen3:8b"};
        c.expect(expected);
        EXPECT_EQ(RerunSettings::from(trace, configured()), expected) << c.name;
    }
}

TEST(RerunSettings, StoredModelAndTheCopyForTheRunPerProvider) {
    struct Case {
        LLMProvider provider;
        std::string stored;
        // Names the settings field that receives the typed model. It is null for Apple
        // Intelligence, which has no such field, so there only the provider may change.
        std::string AppSettings::*field;
    };
    const Case cases[] = {
        {LLMProvider::appleIntelligence, "Apple Intelligence", nullptr},
        {LLMProvider::localMLX, "mlx/local", &AppSettings::mlxModelID},
        {LLMProvider::ollama, "qwen3:8b", &AppSettings::ollamaModel},
        {LLMProvider::lmstudio, "lm-one", &AppSettings::lmstudioModel},
        {LLMProvider::openrouter, "router/model", &AppSettings::openrouterModel},
        {LLMProvider::openai, "gpt-x", &AppSettings::openaiModel},
        {LLMProvider::anthropic, "claude-x", &AppSettings::anthropicModel},
    };
    const AppSettings fresh = configured();
    for (const Case& c : cases) {
        const std::string name(rawValue(c.provider));
        EXPECT_EQ(RerunSettings::storedModel(c.provider, fresh), c.stored) << name;

        RerunSettings settings;
        settings.provider = c.provider;
        settings.model = "typed-model";
        // The expected copy starts from all the settings and changes the provider and at most one
        // model. Comparing the whole object also catches a lost key or another provider's model
        // being overwritten.
        AppSettings expected = fresh;
        expected.provider = c.provider;
        if (c.field) expected.*c.field = "typed-model";
        EXPECT_EQ(settings.appSettings(fresh), expected) << name;
    }
}

TEST(RerunSettings, Summary) {
    struct Case {
        const char* name;
        RerunSettings settings;
        std::string expected;
    };
    // Switches are mentioned only when off, so a summary with both on goes straight from the
    // neighbors to the model. The threshold has two decimals, 0.3 becoming 0.30, and 12000 gets no
    // thousands separator. An empty model leaves the last separator at the end of the line.
    const Case cases[] = {
        {"on-device model by its display name",
         {3, 0.3, 300, true, false, LLMProvider::appleIntelligence, "Apple Intelligence"},
         "k 3 \u00B7 min 0.30 \u00B7 neighbors 300 \u00B7 no companions \u00B7 " +
             displayName(LLMProvider::appleIntelligence)},
        {"empty model",
         {6, 0.25, 0, true, true, LLMProvider::ollama, ""},
         "k 6 \u00B7 min 0.25 \u00B7 neighbors 0 \u00B7 "},
        {"both switches off",
         {20, 0.9, 2000, false, false, LLMProvider::openai, "gpt-x"},
         "k 20 \u00B7 min 0.90 \u00B7 neighbors 2000 \u00B7 no priorities \u00B7 no companions \u00B7 gpt-x"},
        {"no grouping",
         {1, 0.0, 12000, true, true, LLMProvider::lmstudio, "m"},
         "k 1 \u00B7 min 0.00 \u00B7 neighbors 12000 \u00B7 m"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.settings.summary(), c.expected) << c.name;
}

TEST(RerunSettings, SummaryKeepsTheFullStopInADecimalCommaLocale) {
    // Copied at once, since the next setlocale call may overwrite the returned text.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = kelvane::testing::decimalCommaLocale();
    // Skipping leaves the test here. That needs no restoring, as a failed setlocale keeps the
    // current locale.
    if (!comma || !std::setlocale(LC_NUMERIC, comma)) GTEST_SKIP() << "no decimal-comma locale could be made";
    const RerunSettings settings{3, 0.3, 300, true, true, LLMProvider::ollama, "m"};
    const std::string summary = settings.summary();
    // The locale is process-wide, so it is put back as soon as the summary has been made.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_NE(summary.find("min 0.30"), std::string::npos) << comma << ": " << summary;
}

}  // namespace
}  // namespace kelvane::testing
