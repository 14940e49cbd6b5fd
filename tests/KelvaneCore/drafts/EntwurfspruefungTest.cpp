/*
 * Runs a checklist over a draft through Entwurfspruefung::pruefe and compares the outcomes, notes
 * and order of the results. A point whose third value holds text is settled by searching the draft
 * for it; points where it is missing or blank are numbered and put to the model in a single call.
 * The fixture stands in for the model and the log: a test sets answer or fails, calls check, then
 * looks at the recorded calls and messages. A draft that is not blank gets one more result at the
 * end, about unfilled {{...}} placeholders.
 */
#include "KelvaneCore/drafts/Entwurfspruefung.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvane {
namespace {

using O = KBChecklistResult::Outcome;

struct Call {
    std::string system, user;
};

// The two callbacks are initialised before answer, fails, calls and messages exist, but they just
// capture this. The members are read when a callback runs, so a test can still change them after
// construction.
class Checklist : public ::testing::Test {
protected:
    Entwurfspruefung::Modell modell = [this](const std::string& system, const std::string& user) {
        // Recorded before the throw, so a failing request is counted too.
        calls.push_back({system, user});
        if (fails) throw std::runtime_error("The server is unreachable.");
        return answer;
    };
    Entwurfspruefung::Protokoll protokoll = [this](const std::string& message, bool isError) {
        // Folding the error flag into the string lets one comparison check severity, wording and
        // number of messages.
        messages.push_back((isError ? "error|" : "info|") + message);
    };
    std::vector<KBChecklistResult> check(const std::vector<KBChecklistItem>& items, const std::string& text) {
        return Entwurfspruefung::pruefe(items, text, modell, protokoll);
    }

    std::string answer;
    bool fails = false;
    std::vector<Call> calls;
    std::vector<std::string> messages;
};

TEST_F(Checklist, BlankDraftChecksNothing) {
    // This point would need the model, yet a draft of white space alone gives no results, not even
    // the placeholder one.
    EXPECT_TRUE(check({{"a", "Point", std::nullopt}}, " \n\t").empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(Checklist, MechanicalPointsOnlyNeverAskTheModel) {
    // " cafe " is trimmed and matches "Café" regardless of case and accent. The results keep the
    // order of the items, b, a, c, and are not sorted by id.
    auto results = check({{"b", "Has a heading", "##"}, {"a", "Names the café", " cafe "}, {"c", "Names x", "xyz"}},
                         "## Title\nWe met at the Caf\xC3\xA9.");
    EXPECT_TRUE(calls.empty());
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].id, "b");
    EXPECT_EQ(results[0].outcome, O::passed);
    EXPECT_EQ(results[0].note, "\xE2\x80\x9C##\xE2\x80\x9D found in the text");
    EXPECT_TRUE(results[0].mechanical);
    EXPECT_EQ(results[1].id, "a");
    EXPECT_EQ(results[1].outcome, O::passed);
    // The literal is split because a hex escape takes in each hex digit that follows: joined up,
    // the letters of "cafe" would become part of \x9C.
    EXPECT_EQ(results[1].note,
              "\xE2\x80\x9C"
              "cafe\xE2\x80\x9D found in the text");
    EXPECT_EQ(results[2].outcome, O::failed);
    EXPECT_EQ(results[2].note, "\xE2\x80\x9Cxyz\xE2\x80\x9D does not appear in the text");
    EXPECT_EQ(results[3].id, "_platzhalter");
    EXPECT_EQ(results[3].text, "No unfilled placeholders left");
    EXPECT_EQ(results[3].outcome, O::passed);
    EXPECT_FALSE(results[3].note);
    EXPECT_TRUE(results[3].mechanical);
}

TEST_F(Checklist, PlaceholdersLeftAreReportedOnceSorted) {
    // {{Name}} occurs twice but is listed once, {{}} has nothing inside and is ignored, and a
    // single brace within a placeholder is allowed, as in {{x{y}}. With no items at all the
    // placeholder result is still made.
    auto results = check({}, "Dear {{Name}}, on {{Date}} we ... {{Name}}. {{}} {{x{y}}");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, O::failed);
    EXPECT_EQ(results[0].note, "Still in the text: {{Date}}, {{Name}}, {{x{y}}");
    EXPECT_TRUE(calls.empty());
}

TEST_F(Checklist, ModelPointsAskOnceAndReadTheAnswer) {
    // The JSON is found between the surrounding prose. Entries numbered 0 and 4 lie outside the
    // three questions and {} has no number, so they are ignored. Entry 2 lacks "ok" and entry 3
    // has a string there instead of a boolean, so both points stay unknown.
    answer =
        "Sure:\n{\"results\":[{\"n\":1,\"ok\":true,\"note\":\" Fine. \"},{\"n\":0,\"ok\":false},"
        "{\"n\":4,\"ok\":false},{\"n\":2,\"note\":\"Cannot tell.\"},{},{\"n\":3,\"ok\":\"yes\",\"note\":\" \"}]}"
        " and more";
    // Question numbers count model points alone: m3 is the fourth item but question 3, because k
    // is settled by its search text. The blank search text of m2 counts as none.
    auto results = check({{"m1", "Is there a subject?", std::nullopt},
                          {"k", "Mechanical", "subject"},
                          {"m2", "Is it polite?", "  "},
                          {"m3", "Is it short?", std::nullopt}},
                         "  Subject: rent\nThank you.  ");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(
        calls[0].user,
        "Questions:\n1. Is there a subject?\n2. Is it polite?\n3. Is it short?\n\nDocument:\nSubject: rent\nThank "
        "you.");
    EXPECT_EQ(calls[0].system,
              "You check a finished document against a list of questions. Answer ONLY with JSON, no explanation around "
              "it:\n\n{\"results\":[{\"n\":1,\"ok\":true,\"note\":\"\xE2\x80\xA6\"}]}\n\nOne entry per question, "
              "\"n\" is its number. \"ok\" is true only if the document really satisfies the point. \"note\" is one "
              "short sentence saying why \xE2\x80\x93 for a failed point, what is missing. Judge only by the document "
              "in front of you. If a point cannot be judged from it, leave \"ok\" out entirely instead of guessing.");
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(results[0].id, "m1");
    EXPECT_EQ(results[0].outcome, O::passed);
    EXPECT_EQ(results[0].note, "Fine.");
    EXPECT_FALSE(results[0].mechanical);
    EXPECT_EQ(results[1].id, "k");
    EXPECT_EQ(results[1].outcome, O::passed);
    EXPECT_EQ(results[2].id, "m2");
    EXPECT_EQ(results[2].outcome, O::unknown);
    EXPECT_EQ(results[2].note, "Cannot tell.");
    EXPECT_EQ(results[3].id, "m3");
    EXPECT_EQ(results[3].outcome, O::unknown);
    // A blank note comes out as no note. The point was answered, so the text for unanswered points
    // does not appear either.
    EXPECT_FALSE(results[3].note);
    EXPECT_EQ(results[4].id, "_platzhalter");
    EXPECT_TRUE(messages.empty());
}

TEST_F(Checklist, LongDraftIsShortenedOnce) {
    answer = "{\"results\":[]}";
    // 11999 + 1 + 1 = 12001 characters, but 12002 bytes because "ä" takes two. The limit counts
    // characters, so "ä" is kept whole and just "b" is dropped.
    const std::string text = std::string(11999, 'a') + "\xC3\xA4" + "b";
    auto results = check({{"m", "Point", std::nullopt}}, text);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].user.ends_with("Document:\n" + std::string(11999, 'a') + "\xC3\xA4"));
    EXPECT_EQ(messages,
              std::vector<std::string>{"info|Check: the draft was shortened to 12000 characters for the model."});
    // An empty results list is readable JSON, so nothing is logged about it, but the point remains
    // unanswered.
    EXPECT_EQ(results[0].outcome, O::unknown);
    EXPECT_EQ(results[0].note, "The model did not answer this point.");
}

TEST_F(Checklist, UnreadableAnswersAndFailuresLeaveModelPointsUnknown) {
    struct Case {
        std::string answer;
        bool fails;
        std::string message;
    };
    // No JSON, a wrong key and an entry that is no object are all reported alike, as information.
    // An exception from the model is caught, and its text is logged as an error.
    for (const auto& c : std::vector<Case>{
             {"I think it is fine.", false, "info|Check: the model did not return readable JSON."},
             {"{\"result\": []}", false, "info|Check: the model did not return readable JSON."},
             {"{\"results\": [1]}", false, "info|Check: the model did not return readable JSON."},
             {"", true, "error|Check failed: The server is unreachable."},
         }) {
        answer = c.answer;
        fails = c.fails;
        // The fixture lives through the whole loop, so messages of the previous case would
        // otherwise be compared again.
        messages.clear();
        auto results = check({{"m", "Point", std::nullopt}, {"k", "Has x", "x"}}, "text with x");
        EXPECT_EQ(messages, std::vector<std::string>{c.message});
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(results[0].outcome, O::unknown);
        EXPECT_EQ(results[0].note, "The model did not answer this point.");
        // The search for "x" does not depend on the model and passes in each case.
        EXPECT_EQ(results[1].outcome, O::passed);
    }
}

}  // namespace
}  // namespace kelvane
