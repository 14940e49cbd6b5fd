/*
 * Checks the helpers that turn a template into draft fields and confirmed fields into prompt text.
 * Names come from placeholders in a text or from template fields, get a type guessed from their
 * wording, and end as "name: value" lines whose length is estimated in tokens. The tests are
 * independent tables of inputs and expected results without shared state.
 */
#include "KelvaneCore/drafts/DraftFacts.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Names = std::vector<std::string>;

// Names are compared without case and the first spelling wins, so three forms of "Name" give one
// entry. Sixty characters is the longest name accepted. Trimming covers blanks and tabs but not a
// leading line break, hence "\nName"; a line break inside a name is kept. A brace within the name
// or nothing but blanks makes it no placeholder.
TEST(DraftFacts, PlaceholdersFindDistinctNames) {
    const std::string sixty(60, 'a');
    const std::string sixtyOne(61, 'a');
    struct Case {
        std::string text;
        Names expected;
    };
    for (const auto& c : std::vector<Case>{
             {"{{Name}} and {{ name }} and {{NAME}}, then {{Date}}", {"Name", "Date"}},
             {"{{" + sixty + "}}", {sixty}},
             {"{{" + sixtyOne + "}}", {}},
             {"{{a{b}}", {}},
             {"{{   }}", {}},
             {"{{\tFirst\nline }}", {"First\nline"}},
             {"{{\nName}}", {"\nName"}},
             {"no markers here", {}},
         })
        EXPECT_EQ(DraftFacts::placeholders(c.text), c.expected) << c.text;
}

// A default becomes a trimmed value marked as suggested, so it still waits for confirmation.
// "Deadline", which brings a hint and a question, starts empty in spite of its default, and a
// blank default counts as none.
TEST(DraftFacts, FieldsFromTemplateTakeDefaultsAsSuggestions) {
    const std::vector<KBTemplateField> fields = {
        {"Deadline", KBFieldType::string, "hint", "When?", "in 14 days"},
        {"New deadline", KBFieldType::date, std::nullopt, std::nullopt, "  in 14 days \n"},
        {"Note", KBFieldType::string, std::nullopt, std::nullopt, "   "},
        {"Invoice number", KBFieldType::number, std::nullopt, std::nullopt, std::nullopt},
        {"Due date", KBFieldType::string, std::nullopt, std::nullopt, std::nullopt},
    };
    auto made = DraftFacts::fields(fields, "d1", 5);
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(made[0].value, "");
    EXPECT_FALSE(made[0].suggested);
    EXPECT_EQ(made[0].hint, "hint");
    // The template says text, yet the name turns it into a date. A more specific type is left
    // alone: "Invoice number" stays a number below, although guessedType on that name gives text.
    EXPECT_EQ(made[0].type, KBFieldType::date);
    EXPECT_EQ(made[1].value, "in 14 days");
    EXPECT_TRUE(made[1].suggested);
    EXPECT_EQ(made[2].value, "");
    EXPECT_FALSE(made[2].suggested);
    EXPECT_EQ(made[3].type, KBFieldType::number);
    EXPECT_EQ(made[4].type, KBFieldType::date);
    for (std::size_t i = 0; i < made.size(); ++i) {
        // Numbering goes on from the given start, here 5 to 9, so new fields can follow existing
        // ones.
        EXPECT_EQ(made[i].order, static_cast<std::int64_t>(5 + i));
        EXPECT_EQ(made[i].draftId, "d1");
        EXPECT_EQ(made[i].name, fields[i].name);
        EXPECT_FALSE(made[i].sourceDocId);
        // 36 is the length of a UUID in text form.
        EXPECT_EQ(made[i].id.size(), 36u);
    }
    EXPECT_NE(made[0].id, made[1].id);

    // A reminder's "Invoice number" of type text stays text.
    EXPECT_EQ(DraftFacts::fields({{"Invoice number", KBFieldType::string, {}, "Which invoice is open?", {}}}, "d3", 0)
                  .front()
                  .type,
              KBFieldType::string);

    // With bare names there is no declared type, so the guess from the name decides: "Amount"
    // becomes a currency.
    auto named = DraftFacts::fields(Names{"Amount", "City"}, "d2", 0);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].type, KBFieldType::currency);
    EXPECT_EQ(named[1].type, KBFieldType::string);
    EXPECT_EQ(named[1].order, 1);
    EXPECT_EQ(named[1].value, "");
    EXPECT_FALSE(named[1].hint);
}

// The order of the steps shows where a name fits twice: "Date of the fee" is a date, not a sum.
// Words count inside compounds such as "Gesamtbetrag" and in capitals with an umlaut. "Number of
// pages" is a quantity, but an invoice or customer number is an identifier and stays text, as does
// a name that fits nothing.
TEST(DraftFacts, GuessedTypeWalksTheStepsInOrder) {
    struct Case {
        std::string name;
        KBFieldType expected;
    };
    for (const auto& c : std::vector<Case>{
             {"Due date", KBFieldType::date},
             {"Rechnungsdatum", KBFieldType::date},
             {"Date of the fee", KBFieldType::date},
             {"Gesamtbetrag", KBFieldType::currency},
             {"VERGÜTUNG", KBFieldType::currency},
             {"Valid until", KBFieldType::date},
             {"Start", KBFieldType::date},
             {"E-Mail", KBFieldType::email},
             {"Phone", KBFieldType::phone},
             {"Webseite", KBFieldType::url},
             {"Quantity", KBFieldType::number},
             {"Recipient", KBFieldType::string},
             {"Number of pages", KBFieldType::number},
             {"Invoice number", KBFieldType::string},
             {"Customer number", KBFieldType::string},
         })
        EXPECT_EQ(DraftFacts::guessedType(c.name), c.expected) << c.name;
}

KBDraftField fact(std::int64_t order, std::string name, std::string value, bool suggested = false) {
    // The id reads `name` before it is moved from. That is sound because a braced list is
    // evaluated left to right; a plain function call would not promise this order.
    return {"id" + name, "d", order, std::move(name), std::move(value), KBFieldType::string, suggested, {}, {}};
}

// Fields are sorted by order, and "A" stays before "A2" because equal orders keep their input
// sequence. "S" is an unconfirmed suggestion and "E" is blank, so both are left out. Values are
// trimmed at the ends but keep inner line breaks, and no line break follows the last field.
TEST(DraftFacts, PromptBlockSortsStablyAndKeepsConfirmedValues) {
    std::vector<KBDraftField> fields = {fact(3, "C", " three "),   fact(1, "A", "one\ntwo"), fact(2, "B", "two"),
                                        fact(1, "A2", "also one"), fact(0, "S", "x", true),  fact(0, "E", "  ")};
    EXPECT_EQ(DraftFacts::promptBlock(fields), "A: one\ntwo\nA2: also one\nB: two\nC: three");
    EXPECT_EQ(DraftFacts::promptBlock({}), "");
    EXPECT_EQ(DraftFacts::estimatedTokens({}), 0);
}

// Four characters make a token, rounded up: "N: a" has 4 and gives 1, "N: aa" has 5 and gives 2.
// Umlauts count once each, so six of them make 9 characters and 3 tokens, where 15 bytes would
// give 4.
TEST(DraftFacts, EstimatedTokensCountCharacters) {
    // "N: " is three characters; the value makes up the rest.
    struct Case {
        std::string value;
        int expected;
    };
    for (const auto& c : std::vector<Case>{{"", 0}, {"a", 1}, {"ä", 1}, {"aa", 2}, {"ääääää", 3}}) {
        std::vector<KBDraftField> fields;
        if (!c.value.empty()) fields.push_back(fact(0, "N", c.value));
        EXPECT_EQ(DraftFacts::estimatedTokens(fields), c.expected) << c.value;
    }
}

}  // namespace
}  // namespace kelvane
