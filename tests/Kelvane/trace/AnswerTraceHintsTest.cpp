// The hint rules with their exact thresholds, the no-answer test and the question's
// comparison form; the summary line and the Hints tab title built on them.
#include "Kelvane/trace/AnswerTraceHints.h"
#include "Kelvane/trace/AnswerTraceSummary.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <functional>
#include <string>
#include <vector>

namespace kelvane::testing {
namespace {

using Severity = AnswerTraceHints::Severity;
using Action = AnswerTraceHints::Action;

// A trace that gives no hint at all.
AnswerTrace quiet() {
    // A default trace already gives hint 8, because it marks its token counts as estimated; both
    // flags are cleared for that reason. The retrieval question has to match the question, since
    // an empty one would count as rewritten.
    AnswerTrace trace;
    trace.question = "When is the rent due?";
    trace.retrievalQuestion = trace.question;
    trace.promptTokensEstimated = false;
    trace.model.tokensEstimated = false;
    return trace;
}

// The defaults describe a kept hit with a keyword match, which sets off neither rule 1 nor rule 6.
AnswerTrace::Hit hit(bool filtered = false, bool keyword = true) {
    AnswerTrace::Hit h;
    h.filtered = filtered;
    h.keywordMatch = keyword;
    return h;
}

// The flag and the lengths are independent, so a case can have a short excerpt that was not
// trimmed.
AnswerTrace::ExcerptInfo excerpt(bool trimmed, int original, int used) {
    AnswerTrace::ExcerptInfo e;
    e.trimmed = trimmed;
    e.originalChars = original;
    e.usedChars = used;
    return e;
}

AnswerTrace::Citation citation(bool cited) {
    AnswerTrace::Citation c;
    c.cited = cited;
    return c;
}

std::string asciiUpper(std::string text) {
    // toupper accepts the values of unsigned char and EOF; passing another negative char is
    // undefined, hence the cast.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string english() {
    // Read from the content table, so the tests follow a change of the wording.
    return LocalizedContent::table(AppLanguage::en).chatNoInfoAnswer;
}

// Names each hint by its rule and severity ("1w", "8i", …), read from its opening words.
std::string rules(const std::vector<AnswerTraceHints::Hint>& hints) {
    // These phrases may stand anywhere in the hint's text. A hint that matches none of them comes
    // out as "?", so a reworded or new hint fails the comparison. If several match, the last in
    // this list wins.
    const std::vector<std::pair<std::string, std::string>> openings = {{"excerpts were dropped", "1"},
                                                                       {"The model found no answer", "2"},
                                                                       {"The model cited no source", "3"},
                                                                       {"trimmed to under 60", "4"},
                                                                       {"The answer hit", "5"},
                                                                       {"No keyword hit", "6"},
                                                                       {"companion excerpts", "7"},
                                                                       {"Token counts", "8"},
                                                                       {"The request waited", "9"},
                                                                       {"The model read the prompt", "10"},
                                                                       {"This was a follow-up", "11"},
                                                                       {"earlier turns did not fit", "12a"},
                                                                       {"Six conversation turns", "12b"},
                                                                       {"The whole focused document", "13"}};
    std::string out;
    for (const auto& h : hints) {
        std::string name = "?";
        for (const auto& [opening, rule] : openings)
            if (h.text.find(opening) != std::string::npos) name = rule;
        if (!out.empty()) out += ' ';
        out += name + (h.severity == Severity::warning ? "w" : "i");
    }
    return out;
}

TEST(AnswerTraceHints, RulesAndThresholds) {
    struct Case {
        const char* name;
        // Receives a new quiet() trace and may also replace it whole, as the second case does.
        std::function<void(AnswerTrace&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"nothing stands out", [](AnswerTrace&) {}, ""},
        {"a fresh trace estimates its tokens", [](AnswerTrace& t) { t = AnswerTrace{}; }, "8i"},
        {"only the model's count estimated", [](AnswerTrace& t) { t.model.tokensEstimated = true; }, "8i"},
        {"2 of 4 filtered",
         [](AnswerTrace& t) {
             // A half is already a warning: 2 of 4 gives "1w", while 1 of 4 in the next case gives
             // "1i".
             t.hits = {hit(), hit(), hit(true), hit(true)};
             t.filteredCount = 2;
         },
         "1w"},
        {"1 of 4 filtered",
         [](AnswerTrace& t) {
             t.hits = {hit(), hit(), hit(), hit(true)};
             t.filteredCount = 1;
         },
         "1i"},
        {"flags without a count",
         [](AnswerTrace& t) {
             // Rule 1 goes by filteredCount and not by the flags of the hits, so a flagged hit
             // without a count stays silent.
             t.hits = {hit(), hit(true)};
         },
         ""},
        {"no answer in the excerpts",
         [](AnswerTrace& t) {
             t.hits = {hit(), hit()};
             t.model.rawText = "\n  " + english() + " \n";
         },
         "2w"},
        {"no answer with the whole document",
         [](AnswerTrace& t) {
             // With the whole document in use, rule 13 speaks in place of rule 2. Rule 3 is silent
             // as well, although the one citation was not cited.
             t.hits = {hit()};
             t.usedFullDocument = true;
             t.model.rawText = english();
             t.citations = {citation(false)};
         },
         "13i"},
        {"nothing cited",
         [](AnswerTrace& t) {
             t.hits = {hit(), hit()};
             t.model.rawText = "It is due on the first.";
             t.citations = {citation(false), citation(false)};
         },
         "3w"},
        {"all cited",
         [](AnswerTrace& t) {
             t.hits = {hit()};
             t.model.rawText = "Due on the first [1].";
             t.citations = {citation(true)};
         },
         ""},
        {"no citations at all",
         [](AnswerTrace& t) {
             // Rule 3 needs at least one listed source; an empty list does not count as nothing
             // cited.
             t.hits = {hit()};
             t.model.rawText = "Due on the first.";
         },
         ""},
        {"exactly 60 percent kept", [](AnswerTrace& t) { t.excerpts = {excerpt(true, 1000, 600)}; }, ""},
        {"599 of 1000 kept", [](AnswerTrace& t) { t.excerpts = {excerpt(true, 1000, 599)}; }, "4w"},
        {"one hard-trimmed of two",
         [](AnswerTrace& t) {
             // An excerpt counts for rule 4 when it is marked as trimmed and keeps less than 60
             // percent: 600 of 1000 passes, 599 does not. One such excerpt of two, a half, makes a
             // warning.
             t.excerpts = {excerpt(true, 1000, 100), excerpt(false, 1000, 1000)};
         },
         "4w"},
        {"one hard-trimmed of three",
         [](AnswerTrace& t) {
             // One of three is less than a half and gives an info. The third excerpt is trimmed
             // too but keeps 90 percent, so it is not counted.
             t.excerpts = {excerpt(true, 1000, 100), excerpt(false, 1000, 1000), excerpt(true, 1000, 900)};
         },
         "4i"},
        {"short but not trimmed", [](AnswerTrace& t) { t.excerpts = {excerpt(false, 1000, 10)}; }, ""},
        {"stop reason LENGTH", [](AnswerTrace& t) { t.model.stopReason = "LENGTH"; }, "5w"},
        {"stop reason token_Limit", [](AnswerTrace& t) { t.model.stopReason = "token_Limit"; }, "5w"},
        {"stop reason max_tokens", [](AnswerTrace& t) { t.model.stopReason = "max_tokens"; }, ""},
        {"no keyword hit among the kept",
         [](AnswerTrace& t) {
             // The keyword match belongs to a filtered hit and does not help; the one kept hit has
             // none.
             t.hits = {hit(false, false), hit(true, true)};
         },
         "6i"},
        {"companions", [](AnswerTrace& t) { t.companionCount = 2; }, "7i"},
        {"queue 5000", [](AnswerTrace& t) { t.model.queueMs = 5000; }, ""},
        {"queue 5001", [](AnswerTrace& t) { t.model.queueMs = 5001; }, "9i"},
        {"first token 5001", [](AnswerTrace& t) { t.model.firstTokenMs = 5001; }, "10i"},
        {"rewritten", [](AnswerTrace& t) { t.retrievalQuestion = "When is the rent for May due?"; }, "11i"},
        {"dropped turns beat the fallback",
         [](AnswerTrace& t) {
             // The conditions of 12a and 12b both hold here, and 12a shuts out 12b.
             t.historyDropped = 2;
             t.historyTurnsUsed = 6;
         },
         "12ai"},
        {"fallback of six turns",
         [](AnswerTrace& t) {
             t.historyDropped = 0;
             t.historyTurnsUsed = 6;
         },
         "12bi"},
        {"five turns", [](AnswerTrace& t) { t.historyTurnsUsed = 5; }, ""},
        {"a history budget",
         [](AnswerTrace& t) {
             // Six turns give hint 12b when no history budget is set; with a budget the same
             // number says nothing.
             t.historyTurnsUsed = 6;
             t.historyBudgetTokens = 2048;
         },
         ""},
        {"rule order",
         [](AnswerTrace& t) {
             // The fields are set in another order than the hints come out in. One of one filtered
             // makes rule 1 a warning, rule 6 is silent because no hit was kept, and rule 13
             // speaks without a no-answer text.
             t.usedFullDocument = true;
             t.companionCount = 1;
             t.model.stopReason = "length";
             t.filteredCount = 1;
             t.hits = {hit(true)};
         },
         "1w 5w 7i 13i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerTrace trace = quiet();
        c.change(trace);
        EXPECT_EQ(rules(AnswerTraceHints::hints(trace, AppLanguage::en)), c.expected);
    }
}

TEST(AnswerTraceHints, TextsFillTheirNumbersWithAFullStop) {
    AnswerTrace trace = quiet();
    // Three rules fire on this trace: half of the hits are filtered, the one excerpt keeps 10
    // percent, and the wait is over 5000 ms.
    trace.hits = {hit(), hit(), hit(true), hit(true)};
    trace.filteredCount = 2;
    trace.minSimilarity = 0.3f;
    trace.model.queueMs = 12345;
    trace.excerpts = {excerpt(true, 1000, 100)};
    trace.contextBudgetChars = 6000;
    auto hints = AnswerTraceHints::hints(trace, AppLanguage::en);
    ASSERT_EQ(hints.size(), 3u);
    // The 62 characters end right after "0.30", so this pins the two decimals.
    EXPECT_EQ(hints[0].text.substr(0, 62), "2 of 4 excerpts were dropped below the minimum similarity 0.30");
    EXPECT_EQ(hints[0].action, Action::projectExpert);
    EXPECT_NE(hints[1].text.find("1 excerpt was trimmed to under 60 % of its length (fair share of the "
                                 "6000-character budget)"),
              std::string::npos);
    EXPECT_EQ(hints[2].text.substr(0, 24), "The request waited 12.3 ");
    // The action is optional: rule 9 carries none, while rule 1 points to a place to change the
    // setting.
    EXPECT_EQ(hints[2].action, std::nullopt);
    trace = quiet();
    // The shortest wait that gives the hint. It prints as 5.0 s, as the text has one decimal.
    trace.model.queueMs = 5001;
    EXPECT_NE(AnswerTraceHints::hints(trace, AppLanguage::en)[0].text.find("waited 5.0 s"), std::string::npos);
}

TEST(AnswerTraceHints, NoAnswerVariants) {
    const std::string sentence = english();
    // For a shorter sentence substr would return less without an error, and the cases below are
    // meant for an opening of 20.
    ASSERT_GE(sentence.size(), 20u);
    const std::string start = sentence.substr(0, 20);
    struct Case {
        std::string answer;
        bool noAnswer;
    };
    // The sentence's first 20 characters are enough, in upper or lower case and anywhere in the
    // text, as long as the answer has fewer than 90 characters: 70 x and 20 make 90 and fail, 69
    // and 20 make 89 and pass. An empty or blank answer is not a no-answer.
    const std::vector<Case> cases = {
        {"", false},
        {"  \n", false},
        {" " + sentence + "\n\n", true},
        {"Sorry. " + start + " here.", true},
        {asciiUpper("Sorry. " + start), true},
        {std::string(90 - start.size(), 'x') + start, false},
        {std::string(89 - start.size(), 'x') + start, true},
        {"The rent is due on the first.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(AnswerTraceHints::isNoAnswer(c.answer, sentence), c.noAnswer);
    }
    // User-perceived characters: "é" written as e and a combining accent counts once.
    std::string combined;
    // With an opening of 20 ASCII characters this gives 69 pairs and 89 perceived characters, but
    // 158 code points and 227 bytes in UTF-8. Counting either of those would put the answer over
    // the limit.
    for (int i = 0; i < 89 - static_cast<int>(start.size()); ++i) combined += "e\u0301";
    EXPECT_TRUE(AnswerTraceHints::isNoAnswer(combined + start, sentence));
}

TEST(AnswerTraceHints, TheContentLanguageGivesTheNoInformationSentence) {
    const std::string german = LocalizedContent::table(AppLanguage::de).chatNoInfoAnswer;
    // If both languages had the same sentence, the checks below could not tell which one was used.
    ASSERT_NE(german, english());
    AnswerTrace trace = quiet();
    trace.hits = {hit()};
    trace.model.rawText = german;
    // rules() looks for English phrases, so a match here shows that the language picks the
    // sentence to compare with while the hint itself stays English.
    EXPECT_EQ(rules(AnswerTraceHints::hints(trace, AppLanguage::de)), "2w");
    trace.model.rawText = english();
    // The sentence of the other language is taken as an ordinary answer, and without citations
    // rule 3 is silent too.
    EXPECT_EQ(rules(AnswerTraceHints::hints(trace, AppLanguage::de)), "");
}

TEST(AnswerTraceHints, ComparisonFormOfAQuestion) {
    struct Case {
        const char* text;
        const char* normal;
    };
    // Outer whitespace goes first, then the marks ? ! . at both ends, with no second trim after
    // that; so "due ?" keeps a space at its end. Whitespace runs inside shrink to one space, and
    // lower-casing reaches beyond ASCII.
    const Case cases[] = {
        {"  When is the RENT due?? ", "when is the rent due"},
        {"When  is\tthe\nrent due", "when is the rent due"},
        {"When is the rent due ?", "when is the rent due "},
        {"?!.Due.?!", "due"},
        {"\u00C4RGER?", "\u00E4rger"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AnswerTraceHints::normal(c.text), c.normal);
    }
    AnswerTrace trace = quiet();
    trace.retrievalQuestion = " when IS the  rent due?? ";
    EXPECT_FALSE(AnswerTraceHints::isRewritten(trace));
    // The space before the mark survives in the comparison form, so this differs from the question
    // although the words are the same.
    trace.retrievalQuestion = "When is the rent due ?";
    EXPECT_TRUE(AnswerTraceHints::isRewritten(trace));
    trace.retrievalQuestion = "";
    EXPECT_TRUE(AnswerTraceHints::isRewritten(trace));
}

TEST(AnswerTraceSummary, SummaryLineAndTabTitle) {
    using Hint = AnswerTraceHints::Hint;
    // The summary goes by severity, so one-letter texts are enough.
    const Hint warning{Severity::warning, "w", std::nullopt};
    const Hint info{Severity::info, "i", std::nullopt};
    AnswerTrace trace = quiet();
    trace.hits = {hit(), hit(), hit(true)};
    trace.filteredCount = 1;
    trace.companionCount = 1;
    trace.promptChars = 1200;
    trace.model.totalMs = 0;
    trace.answerChars = 42;
    // Without promptTokens the token part is left out altogether, and zero milliseconds still
    // print as "0.0 s".
    EXPECT_EQ(AnswerTraceSummary::summaryLine(trace, {}),
              "3 hits, 1 filtered, 1 companions \u00B7 prompt 1200 characters \u00B7 answer 0.0 s, 42 characters "
              "\u00B7 0 of 0 sources cited \u00B7 0 hints");
    EXPECT_EQ(AnswerTraceSummary::hintsTabTitle({}), "Hints");
    {
        // Counts of one keep the line's one wording.
        AnswerTrace one = quiet();
        one.hits = {hit()};
        one.companionCount = 1;
        one.promptChars = 1;
        one.promptTokens = 1;
        one.promptTokensEstimated = false;
        one.answerChars = 1;
        one.citations = {citation(true)};
        EXPECT_EQ(AnswerTraceSummary::summaryLine(one, {warning}),
                  "1 hits, 0 filtered, 1 companions \u00B7 prompt 1 characters 1 tokens \u00B7 answer 0.0 s, 1 "
                  "characters \u00B7 1 of 1 sources cited \u00B7 1 warnings");
        // Seven is the length of "1 hints". With an info in place of the warning, the line ends in
        // the number of hints.
        EXPECT_EQ(AnswerTraceSummary::summaryLine(one, {info})
                      .substr(AnswerTraceSummary::summaryLine(one, {info}).size() - 7),
                  "1 hints");
    }

    trace.promptTokens = 310;
    trace.promptTokensEstimated = true;
    trace.model.totalMs = 4321;
    trace.citations = {citation(true), citation(false)};
    const std::string line = AnswerTraceSummary::summaryLine(trace, {info, info, info});
    EXPECT_NE(line.find("prompt 1200 characters \u2248 310 tokens \u00B7"), std::string::npos);
    EXPECT_NE(line.find("answer 4.3 s, 42 characters"), std::string::npos);
    EXPECT_NE(line.find("1 of 2 sources cited"), std::string::npos);
    EXPECT_EQ(line.substr(line.size() - 7), "3 hints");
    EXPECT_EQ(AnswerTraceSummary::hintsTabTitle({info, info, info}), "Hints");

    trace.promptTokensEstimated = false;
    // As soon as there is a warning, infos drop out of both numbers: two warnings and three infos
    // give "2 warnings" and "Hints (2)", not five. Infos alone are counted in the line but add no
    // number to the title.
    const std::vector<Hint> mixed{warning, info, warning, info, info};
    const std::string exact = AnswerTraceSummary::summaryLine(trace, mixed);
    EXPECT_NE(exact.find("prompt 1200 characters 310 tokens \u00B7"), std::string::npos);
    EXPECT_EQ(exact.substr(exact.size() - 10), "2 warnings");
    EXPECT_EQ(AnswerTraceSummary::hintsTabTitle(mixed), "Hints (2)");
}

TEST(AnswerTraceSummary, NumbersKeepTheirFullStopInADecimalCommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = kelvane::testing::decimalCommaLocale();
    // A failed setlocale returns null and changes nothing, so the skip has no locale to restore.
    if (!comma || !std::setlocale(LC_NUMERIC, comma)) GTEST_SKIP() << "no decimal-comma locale could be made";
    AnswerTrace trace = quiet();
    trace.model.totalMs = 4321;
    // One of two hits filtered brings up rule 1, whose text carries the similarity.
    trace.hits = {hit(true), hit()};
    trace.filteredCount = 1;
    trace.minSimilarity = 0.3f;
    const std::string line = AnswerTraceSummary::summaryLine(trace, {});
    const auto hints = AnswerTraceHints::hints(trace, AppLanguage::en);
    // The locale holds for the whole process. It is restored before the checks because a failing
    // ASSERT_FALSE leaves the function, and the comma would stay in force for the tests that
    // follow.
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_NE(line.find("answer 4.3 s"), std::string::npos) << comma;
    ASSERT_FALSE(hints.empty());
    EXPECT_NE(hints[0].text.find("similarity 0.30."), std::string::npos) << comma;
}

}  // namespace
}  // namespace kelvane::testing
