// The Markdown report against golden files, also under a decimal-comma locale, and the
// atomic write of an export.
#include "Kelvane/trace/AnswerTraceMarkdown.h"
#include "Kelvane/trace/TraceValues.h"
#include "tests/Kelvane/trace/FullTraceFixture.h"
#include "tests/support/TempHome.h"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::testing {
namespace {

// Checks the Markdown report of two traces, one full and one nearly empty, first whole against the
// files in TRACE_GOLDEN_DIR and then by single phrases. The golden comparison runs again under a
// decimal-comma locale against the same files, so both runs must give equal text. This fixed date
// is handed to the report as finished text, which keeps the golden files independent of the
// machine's locale and time zone. The date formatting has its own test, and the last test covers
// saving a report to disk.
const std::string recorded = "Jan 1, 2026, 1:00:00 AM";

std::string golden(const std::string& name) {
    // Read as binary so that line endings are compared byte for byte. A file that can't be opened
    // gives an empty string, which then fails against a non-empty report.
    std::ifstream in(std::filesystem::path(TRACE_GOLDEN_DIR) / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// KELVANE_UPDATE_GOLDEN=1 writes the files anew; read the diff before committing them.
void expectGolden(const std::string& name, const std::string& text) {
    // The variable only has to exist: even the value 0 switches to writing, and then nothing is
    // compared.
    if (std::getenv("KELVANE_UPDATE_GOLDEN")) {
        std::ofstream(std::filesystem::path(TRACE_GOLDEN_DIR) / name, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(text, golden(name)) << name;
}

AnswerTrace bareTrace() {
    AnswerTrace t;
    t.question = "What is due?";
    // Differs from the question in its capital and question mark, yet the report of this trace
    // must show no separate search question.
    t.retrievalQuestion = "what is due";
    t.embeddingModel = "nomic-embed-text";
    t.requestedK = 8;
    t.fetchedK = 8;
    t.minSimilarity = 0.3f;
    t.promptChars = 1200;
    t.contextBudgetChars = 6000;
    t.model.provider = "local";
    return t;
}

// Switches the process-wide number format for the guard's lifetime. The old name is copied into a
// string because a later setlocale call may overwrite the buffer it returns.
struct NumericLocale {
    std::string before = std::setlocale(LC_NUMERIC, nullptr);
    bool comma = false;
    NumericLocale() {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"}) {
            // An uninstalled locale returns null and changes nothing. The decimal point is tested
            // too, since C.UTF-8 can be set but uses a full stop.
            if (std::setlocale(LC_NUMERIC, name) && *std::localeconv()->decimal_point == ',') {
                comma = true;
                return;
            }
        }
        // The loop may have left a full-stop locale set, so it is undone before the guard reports
        // comma as false.
        std::setlocale(LC_NUMERIC, before.c_str());
    }
    ~NumericLocale() { std::setlocale(LC_NUMERIC, before.c_str()); }
};

TEST(AnswerTraceMarkdownTest, GoldenReports) {
    struct Case {
        const char* file;
        AnswerTrace trace;
        std::string answer;
    };
    const std::vector<Case> cases{
        {"full.md", fullTrace(), "The gross amount is 1,190 EUR."},
        {"bare.md", bareTrace(), ""},
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Built only in the second pass and destroyed when that pass ends, also through continue,
        // so the old locale returns either way.
        std::optional<NumericLocale> locale;
        if (pass == 1) {
            locale.emplace();
            if (!locale->comma) continue;
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.file) + (pass == 1 ? " with a decimal comma" : ""));
            expectGolden(c.file, AnswerTraceMarkdown::markdown(c.trace, c.answer, recorded));
        }
    }
}

TEST(AnswerTraceMarkdownTest, TheRulesTheGoldenFilesShow) {
    const std::string full = AnswerTraceMarkdown::markdown(fullTrace(), "x", recorded);
    // A bare pipe in a file name would start another table column.
    EXPECT_NE(full.find("| a\\|b.pdf |"), std::string::npos);
    EXPECT_NE(full.find(" | high \u00D71.5 | "), std::string::npos);
    // The score 0.81234 is cut to three decimals, while the small fused score 0.0327868 needs four
    // to stay readable.
    EXPECT_NE(full.find(" | 0.812 | "), std::string::npos);
    EXPECT_NE(full.find(" | 0.0328 | "), std::string::npos);
    EXPECT_NE(full.find("min. similarity 0.30,"), std::string::npos);
    EXPECT_NE(full.find("**Search question:** "), std::string::npos);
    EXPECT_NE(full.find("1200 characters, \u2248 310 tokens, excerpt budget 6000 characters\n"), std::string::npos);
    // The fixture has 4 turns available and 2 dropped, which leaves the 2 listed ones as sent.
    EXPECT_NE(full.find("**History budget:** 2000 tokens \u00B7 2 of 4 turns sent \u00B7 2 left out \u00B7 pinned 1\n"),
              std::string::npos);
    // An excerpt row right before the model heading: one blank line.
    EXPECT_NE(full.find("| 0\u201380 |\n\n## Model\n"), std::string::npos);

    const std::string bare = AnswerTraceMarkdown::markdown(bareTrace(), "", recorded);
    EXPECT_EQ(bare.find("**Search question:**"), std::string::npos);
    EXPECT_EQ(bare.find("History budget"), std::string::npos);
    // Without a token count the token part disappears, and without excerpt rows two blank lines
    // stand before the heading instead of one.
    EXPECT_NE(bare.find("1200 characters, excerpt budget 6000 characters\n\n\n## Model\n"), std::string::npos);
    // Values that were not recorded appear as a dash, so they can't be mistaken for a measured 0.
    EXPECT_NE(
        bare.find("first token \u2013, waited \u2013, tokens in/out \u2013/\u2013 (estimated), stop reason \u2013\n"),
        std::string::npos);
    EXPECT_TRUE(bare.ends_with("## Shown answer\n\n\n"));

    // No embedding model: the search went by words, and nothing was embedded.
    AnswerTrace byWords = bareTrace();
    byWords.embeddingModel.clear();
    const std::string words = AnswerTraceMarkdown::markdown(byWords, "", recorded);
    EXPECT_NE(words.find("\nEmbedding none (by words), search 0 ms, k 8"), std::string::npos) << words;
    EXPECT_EQ(words.find("Embedding ,"), std::string::npos);

    AnswerTrace budget = bareTrace();
    budget.historyBudgetTokens = 500;
    // One turn has no pinned value and the other has false; neither counts as pinned. With
    // historyAvailable unset, the expected total is the 2 listed turns.
    budget.historyTurns = {{"user", 5, std::nullopt, false, std::nullopt, std::nullopt},
                           {"assistant", 5, std::nullopt, false, false, std::nullopt}};
    EXPECT_NE(
        AnswerTraceMarkdown::markdown(budget, "", recorded)
            .find("**History budget:** 500 tokens \u00B7 2 of 2 turns sent \u00B7 0 left out \u00B7 pinned 0\n\n"),
        std::string::npos);
}

TEST(AnswerTraceMarkdownTest, TheRecordedDateInTheUsersLocale) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    // createDefault hands over a copy that the caller must delete, whereas the GMT zone below
    // belongs to ICU.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::TimeZone::setDefault(*icu::TimeZone::getGMT());
    // 1767225600 is midnight UTC on 1 January 2026. In a zone west of Greenwich it would still be
    // 31 December, hence the fixed GMT.
    const std::string shown = TraceValues::recorded(std::chrono::sys_seconds{std::chrono::seconds{1767225600}});
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const std::string german = TraceValues::recorded(std::chrono::sys_seconds{std::chrono::seconds{1767225600}});
    // ICU's defaults hold for the whole process, so they are put back for the tests that follow.
    icu::TimeZone::setDefault(*zone);
    icu::Locale::setDefault(before, status);
    EXPECT_NE(shown.find("Jan 1, 2026"), std::string::npos) << shown;
    EXPECT_NE(shown.find("12:00:00"), std::string::npos) << shown;
    EXPECT_NE(german.find("1. Jan. 2026"), std::string::npos) << german;
    EXPECT_NE(german.find("00:00:00"), std::string::npos) << german;
}

TEST(AnswerTraceMarkdownTest, WritingReplacesTheFileOrSaysWhy) {
    TempHome home;
    const auto target = home.path() / "answer-trace.md";
    { std::ofstream(target) << "old"; }
    EXPECT_EQ(AnswerTraceMarkdown::write(target, "# Answer trace\n\u00D7"), std::nullopt);
    std::ifstream in(target, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "# Answer trace\n\u00D7");
    // No partial file may remain beside the target after a successful write.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "answer-trace.md.partial"));

    const auto locked = home.path() / "locked";
    std::filesystem::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    // Mode 0500 lets the directory be read and entered, but no file can be created in it.
    const auto error = AnswerTraceMarkdown::write(locked / "answer-trace.json", "{}");
    ::chmod(locked.c_str(), 0700);
    // Root is not bound by the permission bits, so the write need not fail there. The mode is
    // already restored, so a failing ASSERT can't leave the directory locked.
    if (::geteuid() != 0) {
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, "\u201Canswer-trace.json\u201D could not be saved: Permission denied.");
        EXPECT_TRUE(std::filesystem::is_empty(locked));
    }
    // A missing parent directory is reported as an error, not created.
    EXPECT_TRUE(AnswerTraceMarkdown::write(home.path() / "missing" / "answer-trace.md", "x"));
}

}  // namespace
}  // namespace kelvane::testing
