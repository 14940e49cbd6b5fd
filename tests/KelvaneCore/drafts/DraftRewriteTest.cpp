/*
 * Checks DraftEngine::rewrite, which has a chat model reword a selected passage of a draft
 * section, together with its text helpers. The fixture replaces the model with a queue of prepared
 * answers and records each prompt. A rewrite checks the selection and the model, builds the prompt
 * from the text around the passage, cleans the answer, cuts repeated context, and asks a second
 * time when the result is empty or far too long. The tests follow that path and its errors.
 */
#include "KelvaneCore/drafts/DraftEngine.h"
#include "KelvaneCore/services/CoreServices.h"
#include "content/defaults/LocalizedContent.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace kelvane {
namespace {

struct Call {
    // Kept optional so that a call without a system prompt differs from one with an empty prompt.
    std::optional<std::string> system;
    std::string user;
};

// Stub chat and log hooks: answers are handed out in order; a missing answer throws.
class DraftRewrite : public ::testing::Test {
protected:
    void SetUp() override {
        CoreServices::reset();
        CoreServices::chatHandler = [this](const std::optional<std::string>& system, const std::string& user,
                                           const std::optional<Data>&, const std::string&, const TokenCallback&) {
            // Recorded before the queue is checked, so a call that throws is counted too; the
            // tests of failing calls rely on that.
            calls.push_back({system, user});
            if (answers.empty()) throw std::runtime_error("The model is unreachable.");
            std::string next = answers.front();
            answers.pop_front();
            return next;
        };
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            log.push_back(tag + "|" + message);
        };
    }
    void TearDown() override { CoreServices::reset(); }

    // The instruction is padded on purpose, since the prompt is expected to hold it trimmed.
    // Leaving out `settings` skips the check whether the model is suitable.
    std::string rewrite(const std::string& text, const std::string& selection,
                        std::optional<CoreAnswerSettings> settings = std::nullopt,
                        std::optional<std::int64_t> window = std::nullopt, std::string heading = "Heading") {
        KBDraftSection section;
        section.heading = std::move(heading);
        section.text = text;
        return DraftEngine::rewrite(section, selection, "  Shorter, please \n", "Name: Anna", settings, std::nullopt,
                                    window, AppLanguage(AppLanguage::en));
    }

    std::deque<std::string> answers;
    std::vector<Call> calls;
    std::vector<std::string> log;
    LocalizedDefaultsTable table = LocalizedContent::table(AppLanguage(AppLanguage::en));
};

// Fills the real template the way the engine is expected to. Each marker is replaced once, at its
// first place, and a marker the template lacks is passed over.
std::string expectedUser(const LocalizedDefaultsTable& table, const std::string& heading, const std::string& before,
                         const std::string& selection, const std::string& after) {
    std::string user = table.draftRewriteUser;
    auto put = [&](const std::string& token, const std::string& value) {
        auto at = user.find(token);
        if (at != std::string::npos) user.replace(at, token.size(), value);
    };
    put("{{HEADING}}", heading);
    put("{{FACTS}}", "Name: Anna");
    put("{{BEFORE}}", before);
    put("{{SELECTION}}", selection);
    put("{{AFTER}}", after);
    put("{{INSTRUCTION}}", "Shorter, please");
    return user;
}

TEST_F(DraftRewrite, BlankSelectionFailsBeforeAnyCall) {
    try {
        rewrite("text", " \n\t ");
        // FAIL returns from the test and throws nothing, so it cannot end up in the catch below.
        FAIL() << "no error";
    } catch (const DraftEngine::DraftError& e) {
        EXPECT_EQ(e.kind(), DraftEngine::DraftError::Case::emptySelection);
        EXPECT_STREQ(e.what(), "Select a passage first.");
    }
    EXPECT_TRUE(calls.empty());
}

// The same window of 4096 is refused when settings are given and accepted without them. The error
// carries the reason "contextTooSmall", while its message stays general.
TEST_F(DraftRewrite, BlockedModelFailsWithItsReasonAndNoSettingsSkipTheTest) {
    try {
        rewrite("some text", "some", CoreAnswerSettings{}, 4096);
        FAIL() << "no error";
    } catch (const DraftEngine::DraftError& e) {
        EXPECT_EQ(e, DraftEngine::DraftError::modelNotSuitable("contextTooSmall"));
        EXPECT_STREQ(e.what(), "The selected AI model cannot write documents.");
    }
    // The refusal comes before the chat hook is used.
    EXPECT_TRUE(calls.empty());
    answers = {"new"};
    EXPECT_EQ(rewrite("some text", "some", std::nullopt, 4096), "new");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].system, table.draftRewriteSystem);
}

// The prompt gets at most 500 characters from either side of the passage, and a dash stands for an
// empty heading or side. A selection that is not in the text still goes through: 500 characters of
// the section serve as the text before and nothing as the text after.
TEST_F(DraftRewrite, ContextAroundThePassage) {
    struct Case {
        std::string text, selection, heading, before, after;
    };
    const std::string longText = std::string(600, 'a') + "PASSAGE" + std::string(600, 'b');
    for (const auto& c : std::vector<Case>{
             {"Whole section.", " Whole section.\n", "", "-", "-"},
             {"Start here, then more.", "Start here", "H", "-", ", then more."},
             {longText, "PASSAGE", "H", std::string(500, 'a'), std::string(500, 'b')},
             {std::string(600, 'c'), "not there", "H", std::string(500, 'c'), "-"},
         }) {
        calls.clear();
        answers = {"x"};
        rewrite(c.text, c.selection, std::nullopt, std::nullopt, c.heading);
        ASSERT_EQ(calls.size(), 1u);
        // The first row selects with a blank and a line break around it; the prompt holds it
        // trimmed, and it is still recognised as the whole section.
        EXPECT_EQ(
            calls[0].user,
            expectedUser(table, c.heading.empty() ? "-" : c.heading, c.before,
                         std::string(c.selection == " Whole section.\n" ? "Whole section." : c.selection), c.after))
            << c.text.substr(0, 30);
    }
}

// Cleaning removes a code fence, even an unclosed one, a short first line ending in a colon, and
// one pair of quotes. Each step leaves something behind: "Intro:" stays when no text follows and
// an empty pair of quotes is kept. A first line of 81 letters and a colon is too long for a
// lead-in, and of three nested pairs one is removed.
TEST_F(DraftRewrite, CleanedAnswers) {
    struct Case {
        std::string answer, expected;
    };
    for (const auto& c : std::vector<Case>{
             {"```markdown\nFirst line\nSecond\n```\n", "First line\nSecond"},
             {"```\nonly\n", "only"},
             {"Here is the rewrite:\nThe new text.", "The new text."},
             {std::string(81, 'x') + ":\nThe new text.", std::string(81, 'x') + ":\nThe new text."},
             {"Intro:\n  \n", "Intro:"},
             {"\xE2\x80\x9E Inner text \xE2\x80\x9C", "Inner text"},
             {"\"quoted\"", "quoted"},
             {"\xC2\xABguillemets\xC2\xBB", "guillemets"},
             {"\"\"", "\"\""},
             {"\"\"\"x\"\"\"", "\"\"x\"\""},
             {"plain", "plain"},
         })
        EXPECT_EQ(DraftEngine::cleanedRewrite(c.answer), c.expected) << c.answer;
}

TEST_F(DraftRewrite, RepeatedContextIsCut) {
    // The result is the length of the longest end of the first text that also starts the second,
    // here "def". The last row compares a composed é with e plus a combining accent, which do not
    // count as equal.
    EXPECT_EQ(DraftEngine::ueberlapp("abcdef", "defgh"), 3);
    EXPECT_EQ(DraftEngine::ueberlapp("abc", "xyz"), 0);
    EXPECT_EQ(DraftEngine::ueberlapp("", "xyz"), 0);
    EXPECT_EQ(DraftEngine::ueberlapp("a\xC3\xA9", "e\xCC\x81x"), 0);

    const std::string sixty(60, 'p');
    const std::string before = "Earlier text. " + sixty;
    // The last argument is the shortest repeat that gets cut. All 60 letters match the end of
    // `before` and go, with the blank after them; 59 stay, since so short a match could be chance.
    EXPECT_EQ(DraftEngine::ohneUmgebung(sixty + " New text.", before, "", 60), "New text.");
    EXPECT_EQ(DraftEngine::ohneUmgebung(sixty.substr(1) + " New text.", before, "", 60),
              sixty.substr(1) + " New text.");
    const std::string tail = std::string(60, 't') + " and the rest.";
    // The same at the other end: the answer runs into the text after the passage.
    EXPECT_EQ(DraftEngine::ohneUmgebung("New text. " + std::string(60, 't'), "", tail, 60), "New text.");
    // Cutting that would leave nothing keeps the answer.
    EXPECT_EQ(DraftEngine::ohneUmgebung(sixty, before, "", 60), sixty);

    // Through the rewrite: the text before the passage is repeated at the answer's start.
    answers = {sixty + " Better."};
    EXPECT_EQ(rewrite(before + " PASSAGE here", "PASSAGE"), "Better.");
}

// For a passage of 20 characters an answer of 260 is accepted and one of 261 is not. The second
// try may improve the result but not worsen it: a longer second answer loses to the first.
TEST_F(DraftRewrite, TooLongAnswersGetASecondStricterTry) {
    const std::string passage(20, 's');
    const std::string text = "Intro. " + passage + " Outro.";
    answers = {std::string(260, 'a')};
    EXPECT_EQ(rewrite(text, passage), std::string(260, 'a'));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_TRUE(log.empty());

    // Calls pile up over the rounds, so they are cleared before each count.
    calls.clear();
    answers = {std::string(261, 'a'), std::string(300, 'b')};
    EXPECT_EQ(rewrite(text, passage), std::string(261, 'a'));
    ASSERT_EQ(calls.size(), 2u);
    // The retry sends the same user prompt and tightens the system prompt alone.
    EXPECT_EQ(calls[1].system, table.draftRewriteSystem + "\n\n" + table.draftRewriteStrictSuffix);
    EXPECT_EQ(calls[1].user, calls[0].user);
    EXPECT_EQ(log,
              std::vector<std::string>{
                  "DRAFT REWRITE|Antwort war 261 Zeichen auf 20 markierte \xE2\x80\x93 zweiter, strengerer Anlauf"});

    calls.clear();
    answers = {std::string(261, 'a'), std::string(30, 'b')};
    EXPECT_EQ(rewrite(text, passage), std::string(30, 'b'));

    // Still too long but shorter than the first: the shorter one.
    calls.clear();
    answers = {std::string(300, 'a'), std::string(290, 'b')};
    EXPECT_EQ(rewrite(text, passage), std::string(290, 'b'));

    calls.clear();
    answers = {std::string(261, 'a')};  // the second call throws
    // An error on the second try is swallowed because the first answer, though too long, is still
    // usable.
    EXPECT_EQ(rewrite(text, passage), std::string(261, 'a'));
    EXPECT_EQ(calls.size(), 2u);

    calls.clear();
    // An empty first answer also leads to the second try.
    answers = {"", "Good."};
    EXPECT_EQ(rewrite(text, passage), "Good.");
}

// Blanks and an empty fence both clean down to nothing, and after two such answers the rewrite
// gives up with emptyAnswer.
TEST_F(DraftRewrite, NothingUsableTwiceOrNoHook) {
    answers = {"  ", "```\n```"};
    try {
        rewrite("text", "text");
        FAIL() << "no error";
    } catch (const DraftEngine::DraftError& e) {
        EXPECT_EQ(e.kind(), DraftEngine::DraftError::Case::emptyAnswer);
        EXPECT_STREQ(e.what(), "The model returned nothing.");
    }
    EXPECT_EQ(calls.size(), 2u);

    // A failing first call reaches the caller unchanged.
    calls.clear();
    answers.clear();
    EXPECT_THROW(rewrite("text", "text"), std::runtime_error);
    // A single call shows that the retry is for poor answers and not for errors.
    EXPECT_EQ(calls.size(), 1u);

    // A missing hook has its own error type, so a caller can tell a model that is not set up from
    // one that fails.
    CoreServices::chatHandler = nullptr;
    try {
        rewrite("text", "text");
        FAIL() << "no error";
    } catch (const CoreServiceError& e) {
        EXPECT_EQ(e.kind(), CoreServiceError::Case::notConfigured);
        EXPECT_EQ(e.payload(), "LLM");
    }
}

}  // namespace
}  // namespace kelvane
