#include "KelvaneCore/records/TagSuggestionRules.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

using Names = std::vector<std::string>;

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
        {R"([["x", 1, true], ["y"]])", 5, {"x", "y"}},
        {"[\"ok\", \"has \\\"quote\\\" inside\", \"tab\\there\", \"br]acket\"]", 5, {"ok"}},
        {"[\"" + std::string(40, 'x') + "\", \"" + std::string(41, 'y') + "\"]", 5, {std::string(40, 'x')}},
        {R"(["Strom", "strom", "STROM"])", 5, {"Strom"}},
        {"[]", 5, {}},
        {"[Rechnung, Strom]", 5, {"Rechnung", "Strom"}},
        {R"(["a", "b", "c", "d", "e"])", 3, {"a", "b", "c"}},
        {"\xC2\xAB"
         "Zitat"
         "\xC2\xBB, \xE2\x80\x9E"
         "Miete"
         "\xE2\x80\x9C",
         5,
         {"Zitat", "Miete"}},
    };
    for (const auto& c : cases) EXPECT_EQ(TagSuggestionRules::names(c.answer, c.limit), c.names) << c.answer;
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

}  // namespace
