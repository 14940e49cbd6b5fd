// The one judge of a stored value, over the table of bad replies in every language documents
// come in and of real values that look like them: a value its document holds is kept whatever
// it looks like, another only when it is no speech and no placeholder; inside a JSON reply each
// field is judged by itself. It prints the figure per step.
#include "KelvaneCore/services/JudgedFields.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/ReplyGround.h"
#include "tests/support/ReplyTable.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <iostream>
#include <map>
#include <sstream>

namespace kelvane {
namespace {

using testing::badReplies;
using testing::realValues;

std::string documentIn(const std::string& language, const std::string& reply) {
    return testing::documentWithout(language, reply);
}

struct Step {
    std::string name;
    //! Whether the step keeps `value` for a document of `text`.
    std::function<bool(const std::string& value, const std::string& text)> keeps;
    bool realValues = true;
};

TEST(GroundedJudgeTest, EveryStepKeepsOutTheBadAndKeepsWhatTheDocumentHolds) {
    const std::vector<Step> steps = {
        {"name part",
         [](const std::string& value, const std::string& text) {
             return ModelReply::grounded(value, ReplyField::name, ReplyGround(text), "", "details").has_value();
         }},
        {"field value",
         [](const std::string& value, const std::string& text) {
             return ModelReply::grounded(value, ReplyField::value, ReplyGround(text), "", "vendor").has_value();
         }},
        {"JSON field beside a real one",
         [](const std::string& value, const std::string& text) {
             const auto fields =
                 JudgedFields::judge({{"vendor", value}, {"total", "120"}}, "", ReplyGround(text)).json();
             // The other field stays whatever the first one was.
             EXPECT_EQ(fields.value("total", ""), "120") << value;
             return fields["vendor"].is_string();
         }},
        // A real value stands in a summary that retells its document.
        {"summary",
         [](const std::string& value, const std::string& text) {
             const bool real = text.find(value) != std::string::npos;
             return ModelReply::usableSummary(real ? text : value, text).has_value();
         }},
        // A draft's text offered for what it was written from.
        {"offered text",
         [](const std::string& value, const std::string& text) {
             const bool real = text.find(value) != std::string::npos;
             return ModelReply::grounded(real ? text : value, ReplyField::text, ReplyGround(text)).has_value();
         }},
    };
    for (const auto& step : steps) {
        std::size_t keptOut = 0, kept = 0;
        for (const auto& bad : badReplies()) {
            if (!step.keeps(bad.text, documentIn(bad.language, bad.text)))
                ++keptOut;
            else
                ADD_FAILURE() << step.name << " kept " << bad.language << " " << bad.kind << ": " << bad.text;
        }
        if (step.realValues)
            for (const auto& real : realValues()) {
                if (step.keeps(real.value, real.document))
                    ++kept;
                else
                    ADD_FAILURE() << step.name << " lost " << real.language << ": " << real.value;
            }
        std::cout << step.name << ": bad kept out " << keptOut << "/" << badReplies().size();
        if (step.realValues) std::cout << ", real kept " << kept << "/" << realValues().size();
        std::cout << "\n";
    }
}

// The canonical form: composed and case-folded, words of a script without spaces found
// inside the text's runs, two words as one phrase.
TEST(GroundedJudgeTest, ATextGroundsWhatItHoldsInAnyScript) {
    struct Case {
        std::string text, value;
        bool grounds;
    };
    const std::vector<Case> cases = {
        {"Rechnung der KEIN PROBLEM GMBH", "Kein Problem GmbH", true},
        {"Stra\u00DFe 5", "STRASSE 5", true},
        {"Cafe\u0301 Lumie\u0300re", "Caf\u00E9 Lumi\u00E8re", true},
        {"No parking. Name: Berg", "No Name", false},
        {"\u9818\u53CE\u66F8 \u540D\u7121\u3057\u30AB\u30D5\u30A7\u6771\u4EAC", "\u540D\u7121\u3057\u30AB\u30D5\u30A7",
         true},
        {"\u9818\u53CE\u66F8", "\u4E0D\u660E", false},
        {"", "OK", false},
        {"Remark: OK", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplyGround(c.text).grounds(c.value), c.grounds) << c.text << " / " << c.value;
}

// A declined field does not carry the reply's other fields away; a reply of only declined
// fields is the model's refusal.
TEST(GroundedJudgeTest, AFieldThatDeclinesLeavesTheOthers) {
    const auto fields = JudgedFields::judge({{"vendor", "Omlouvám se, s tímto vám nemohu pomoci."},
                                             {"total", "3 200 Kč"},
                                             {"title", "I Cannot Tell a Lie"}},
                                            "", ReplyGround("Faktura: I Cannot Tell a Lie, celkem 3 200 Kč."));
    EXPECT_TRUE(fields.json()["vendor"].is_null());
    EXPECT_EQ(fields.json()["total"], "3 200 Kč");
    EXPECT_EQ(fields.json()["title"], "I Cannot Tell a Lie");
    try {
        JudgedFields::judge({{"vendor", "Omlouvám se, s tímto vám nemohu pomoci."}}, {}, ReplyGround::none());
        ADD_FAILURE() << "a reply of only a refusal was kept";
    } catch (const ModelReplyError& error) {
        EXPECT_EQ(error.kind(), ModelReplyError::Case::refusal);
    }
}

// A long document may hold every word of a refusal, each somewhere else ("I", "cannot",
// "find" …): words it holds apart are no value it holds, so the refusal is still kept out.
TEST(GroundedJudgeTest, ARefusalWhoseWordsALongDocumentHoldsApartIsKeptOut) {
    std::size_t tried = 0;
    for (const auto& bad : badReplies()) {
        std::vector<std::string> words;
        std::istringstream in(bad.text);
        for (std::string word; in >> word;) words.push_back(word);
        if (words.size() < 3) continue;
        // Each word inside a sentence of its own, last word first.
        std::string text = documentIn(bad.language, bad.text);
        for (auto word = words.rbegin(); word != words.rend(); ++word)
            text += "\nClause 7 says that " + *word + " applies to the tenant of the mill, as agreed.";
        ++tried;
        EXPECT_FALSE(ModelReply::grounded(bad.text, ReplyField::name, ReplyGround(text), "", "details"))
            << bad.language << ": " << bad.text;
        EXPECT_FALSE(ModelReply::grounded(bad.text, ReplyField::value, ReplyGround(text), "", "vendor"))
            << bad.language << ": " << bad.text;
    }
    EXPECT_GT(tried, 0u);
}

TEST(GroundedJudgeTest, AValueFromAClosedListIsOneOfIts) {
    const std::vector<std::string> types = {"Invoice", "Rechnung", "\u8ACB\u6C42\u66F8"};
    EXPECT_EQ(JudgedValue::textOr(ModelReply::chosen("invoice", types), ""), "Invoice");
    EXPECT_EQ(JudgedValue::textOr(ModelReply::chosen(" RECHNUNG ", types), ""), "Rechnung");
    EXPECT_EQ(JudgedValue::textOr(ModelReply::chosen("\u8ACB\u6C42\u66F8", types), ""), "\u8ACB\u6C42\u66F8");
    for (const std::string other : {"Probably an invoice", "Ismeretlen", "Letter", "", "N/A"})
        EXPECT_FALSE(ModelReply::chosen(other, types)) << other;
}

}  // namespace
}  // namespace kelvane
