#include "KelvaneCore/records/TagSuggestionRules.h"

#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/ReplyGround.h"
#include "tests/support/ReplyTable.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <iostream>
#include <random>

using namespace kelvane;

namespace {

using Names = std::vector<std::string>;

Names texts(const std::vector<JudgedValue>& names) {
    Names out;
    for (const auto& name : names) out.push_back(name.text());
    return out;
}

TEST(TagSuggestionRulesTest, NamesFromModelAnswers) {
    struct Case {
        std::string answer;
        std::size_t limit;
        Names names;
    };
    const std::vector<Case> cases = {
        {"```json\n[\"Rechnung\", \"Strom\"]\n```", 5, {"Rechnung", "Strom"}},
        {R"({"tags": ["A", "B"], "note": "N"})", 5, {"N", "A", "B"}},
        {"invoice, electricity, 2024", 5, {"invoice", "electricity", "2024"}},
        {"Tags: Rechnung, Strom", 5, {"Tags: Rechnung", "Strom"}},
        {R"(["a,b"])", 5, {"a", "b"}},
        // A decimal comma belongs to its number: no "00 EUR" out of an amount.
        {R"(["99,00 EUR", "Strom,Gas"])", 5, {"99,00 EUR", "Strom", "Gas"}},
        {"Gewicht 1,5 kg, Paket,2024", 5, {"Gewicht 1,5 kg", "Paket", "2024"}},
        {R"([["x", 1, true], ["y"]])", 5, {"x", "y"}},
        {"[\"lease\", \"has \\\"quote\\\" inside\", \"tab\\there\", \"br]acket\"]", 5, {"lease"}},
        // A stand-in is no tag.
        {R"(["n/a", "[OK]", "Strom", "none", "keine Angabe"])", 5, {"Strom"}},
        {"[\"" + std::string(40, 'x') + "\", \"" + std::string(41, 'y') + "\"]", 5, {std::string(40, 'x')}},
        {R"(["Strom", "strom", "STROM"])", 5, {"Strom"}},
        {"[]", 5, {}},
        {"[Rechnung, Strom]", 5, {"Rechnung", "Strom"}},
        {R"(["a", "b", "c", "d", "e"])", 3, {"a", "b", "c"}},
        // A sentence is no tag, nor are the pieces it falls into at its commas.
        {R"({"tags": ["The answer.", "no puedo hacer eso."]})", 5, {}},
        {R"({"tags": ["Lamentablemente, no puedo hacer eso."]})", 5, {}},
        {"Lamentablemente, no puedo hacer eso.", 5, {}},
        // Prose is no list, its first line neither: a letter, an introduction, a list explained.
        {"Dear Sir or Madam,\n\nthank you for your letter of 3 May. We will reply within a week.\n\nYours "
         "faithfully,\nA. Hansen",
         5,
         {}},
        {"Here are the tags:\nInvoice, Electricity", 5, {}},
        {"Invoice, Electricity\n\nThese tags describe the document best.", 5, {}},
        {"\n  Invoice, Electricity  \n\n", 5, {"Invoice", "Electricity"}},
        // The commas of other scripts part a list too.
        {"\u0641\u0627\u062A\u0648\u0631\u0629\u060C \u0643\u0647\u0631\u0628\u0627\u0621",
         5,
         {"\u0641\u0627\u062A\u0648\u0631\u0629", "\u0643\u0647\u0631\u0628\u0627\u0621"}},
        {"[\"\u8BF7\u6C42\u4E66\uFF0C\u7535\u8D39\u30012024\"]", 5, {"\u8BF7\u6C42\u4E66", "\u7535\u8D39", "2024"}},
        {R"(["Strom", "Das ist alles!", "Miete"])", 5, {"Strom", "Miete"}},
        {R"(["请求书", "无法处理。"])", 5, {"请求书"}},
        // A name's abbreviation ends in a full stop too.
        {R"(["Sorry Ltd.", "Verein e.V.", "Co."])", 5, {"Sorry Ltd.", "Verein e.V.", "Co."}},
        {"\xC2\xAB"
         "Zitat"
         "\xC2\xBB, \xE2\x80\x9E"
         "Miete"
         "\xE2\x80\x9C",
         5,
         {"Zitat", "Miete"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(TagSuggestionRules::names(c.answer, c.limit, {}, ReplyGround::none())), c.names) << c.answer;
}

TEST(TagSuggestionRulesTest, FirstJSONFragment) {
    const std::string reply = "Here is {not json} and then {\"a\": \"}\", \"b\": [1, 2]} done";
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment(reply, '{'),
              std::optional<std::string>("{\"a\": \"}\", \"b\": [1, 2]}"));
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment("x \\{ {\"k\": 1}", '{'), std::optional<std::string>("{\"k\": 1}"));
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment("```\n{\"k\": true}\n```", '{'),
              std::optional<std::string>("{\"k\": true}"));
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment("no braces", '{'), std::nullopt);
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment("{ unclosed", '{'), std::nullopt);
    EXPECT_EQ(TagSuggestionRules::strippedCodeFences("a\r\n  ```x\nb"), "a\n\nb");
}

// The ends of all brackets at once are those of one walk from each bracket, in texts of
// brackets, quotes, backslashes and letters in every order.
TEST(TagSuggestionRulesTest, BalancedEndsAreThoseOfTheWalk) {
    std::vector<std::string> texts = {"", "[", "[]", "[[]", "\\[[]]", "[\"]\"]", "\"[\"]", "[\\\"]\"]", "{[}]", "[{]}"};
    std::mt19937 random(129);
    const std::string alphabet = "[]{}\"\\a";
    for (int n = 0; n < 4000; ++n) {
        std::string text(random() % 24, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        texts.push_back(text);
    }
    for (const auto& text : texts) {
        for (const char opening : {'[', '{'}) {
            const auto ends = TagSuggestionRules::balancedEnds(text, opening);
            ASSERT_EQ(ends.size(), text.size());
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] != opening) continue;
                const auto walked = TagSuggestionRules::balancedEnd(text, i);
                EXPECT_EQ(ends[i], walked.value_or(std::string_view::npos)) << text << " at " << i;
            }
        }
    }
}

// A reply decides how deep it nests and how many brackets stay open: read within the
// core's nesting limit, without recursion, and without walking the rest of the reply
// again from every bracket.
TEST(TagSuggestionRulesTest, DeepAndUnbalancedReplies) {
    const std::string deep = std::string(60000, '[') + "\"Strom\"" + std::string(60000, ']');
    EXPECT_EQ(texts(TagSuggestionRules::names(deep, 5, {}, ReplyGround::none())), Names{"Strom"});
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment(deep, '['),
              std::string(CoreJSON::maxNesting, '[') + "\"Strom\"" + std::string(CoreJSON::maxNesting, ']'));
    const std::string deepObjects = [] {
        std::string text;
        for (int i = 0; i < 30000; ++i) text += "{\"a\":";
        text += "\"Miete\"";
        return text + std::string(30000, '}');
    }();
    EXPECT_EQ(texts(TagSuggestionRules::names(deepObjects, 5, {}, ReplyGround::none())), Names{"Miete"});
    // At the limit exactly: after an escape, after a string, and both kinds of bracket.
    const std::string limit = std::string(CoreJSON::maxNesting, '[') + std::string(CoreJSON::maxNesting, ']');
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment("\\[" + limit + "]", '['), limit);
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment("\"a\" [" + limit + "]", '['), limit);
    std::string mixed;
    for (std::size_t i = 0; i < CoreJSON::maxNesting / 2 + 1; ++i) mixed += "[{\"k\":";
    mixed += "1";
    for (std::size_t i = 0; i < CoreJSON::maxNesting / 2 + 1; ++i) mixed += "}]";
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment(mixed, '['), mixed.substr(6, mixed.size() - 8));

    EXPECT_EQ(texts(TagSuggestionRules::names(std::string(100000, '['), 5, {}, ReplyGround::none())), Names{});
    EXPECT_EQ(TagSuggestionRules::firstJSONFragment(std::string(100000, '{'), '{'), std::nullopt);
    EXPECT_EQ(texts(TagSuggestionRules::names(std::string(50000, '[') + "[\"a\", \"b\"]", 5, {}, ReplyGround::none())),
              (Names{"a", "b"}));

    // A value built deeper than any reply may be.
    nlohmann::json value = "tief";
    for (int i = 0; i < 100000; ++i) {
        nlohmann::json outer = nlohmann::json::array();
        outer.push_back(std::move(value));
        if (i % 2) {
            nlohmann::json object = nlohmann::json::object();
            object["k"] = std::move(outer);
            outer = std::move(object);
        }
        value = std::move(outer);
    }
    EXPECT_EQ(TagSuggestionRules::strings(value), std::vector<std::string>{"tief"});
    EXPECT_EQ(TagSuggestionRules::strings(nlohmann::json::parse(R"({"b": ["2", {"z": "4", "a": "3"}], "a": "1"})")),
              (std::vector<std::string>{"1", "2", "3", "4"}));
}

// The first fragment is the one a parse from every opening in turn finds, also in replies
// where brackets sit inside strings, after escapes, inside broken literals and numbers, or
// right after the token a longer fragment fails at.
TEST(TagSuggestionRulesTest, FirstFragmentAsAParseFromEveryOpeningFindsIt) {
    auto fromEveryOpening = [](const std::string& text, char opening) -> std::optional<std::string> {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != opening) continue;
            const auto end = TagSuggestionRules::balancedEnd(text, i);
            if (!end) continue;
            const std::string fragment = text.substr(i, *end - i + 1);
            if (!nlohmann::json::parse(fragment, nullptr, false).is_discarded()) return fragment;
        }
        return std::nullopt;
    };
    const std::string fixed[] = {
        "[1 [2]]",    "[tru[1]]", "[1e[2]]",       "[\"a\" [\"b\"]]", "{\"a\":{\"b\" 1}}{\"c\":2}",
        "[[1,]] [3]", "[\"[1]\"", "\"[\"[1]\"]\"", "[{]}[]",          "[1e999,[2]]"};
    for (const auto& text : fixed)
        for (char opening : {'[', '{'})
            EXPECT_EQ(TagSuggestionRules::firstJSONFragment(text, opening), fromEveryOpening(text, opening)) << text;
    std::mt19937 random(7);
    const std::string alphabet = "[]{}\"\\,: 1tx";
    for (int round = 0; round < 20000; ++round) {
        std::string text(1 + random() % 24, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        for (char opening : {'[', '{'})
            ASSERT_EQ(TagSuggestionRules::firstJSONFragment(text, opening), fromEveryOpening(text, opening)) << text;
    }
}

}  // namespace

// Tags over the table of bad replies in every language documents come in: a refusal, a hedge,
// a placeholder never becomes a tag, nor do the pieces of one split at its commas, in a plain
// reply or as one item of a JSON list beside a real tag; a tag its document holds is kept
// whatever it looks like.
TEST(TagSuggestionRulesTest, ABadReplyIsNoTagAndWhatTheDocumentHoldsIsOne) {
    using kelvane::testing::badReplies;
    using kelvane::testing::realValues;
    const std::string document = "Mietvertrag f\u00FCr die Wohnung in Berlin, Miete 900 Euro.";
    std::size_t plainOut = 0, listOut = 0, kept = 0, tried = 0;
    for (const auto& bad : badReplies()) {
        const auto plain = texts(TagSuggestionRules::names(bad.text, 3, {}, ReplyGround(document)));
        plainOut += plain.empty();
        EXPECT_TRUE(plain.empty()) << bad.language << " " << bad.kind << ": " << bad.text;
        const auto listed =
            texts(TagSuggestionRules::names(nlohmann::json({bad.text, "miete"}).dump(), 3, {}, ReplyGround(document)));
        listOut += listed == Names{"miete"};
        EXPECT_EQ(listed, Names{"miete"}) << bad.language << " " << bad.kind << ": " << bad.text;
    }
    for (const auto& real : realValues()) {
        if (real.value.size() > TagSuggestionRules::maxLength) continue;
        ++tried;
        const auto listed =
            texts(TagSuggestionRules::names(nlohmann::json({real.value}).dump(), 3, {}, ReplyGround(real.document)));
        kept += listed == Names{real.value};
        EXPECT_EQ(listed, Names{real.value}) << real.language << ": " << real.value;
    }
    std::cout << "tags: plain bad kept out " << plainOut << "/" << badReplies().size() << ", in a list " << listOut
              << "/" << badReplies().size() << ", real kept " << kept << "/" << tried << "\n";
}
