/*
 * Starts from JSON readings of a form and checks each stage on the way to a new document type: the
 * names of header and row fields, the example object made from them, the prompt around that
 * example, and the finished type. The prompt's wording is pinned in full in two tests. Later tests
 * compare against prompt and beispiel themselves, so they check how the stages fit together and
 * not the wording again.
 */
#include "KelvaneCore/documents/Dokumenttypvorschlag.h"

#include <gtest/gtest.h>

#include <cctype>

namespace kelvane {
namespace {

using J = nlohmann::json;
using Names = std::vector<std::string>;

TEST(Dokumenttypvorschlag, HeaderAndRowFields) {
    struct Case {
        const char* reading;
        Names header;
        // Empty means that the reading has no usable table, in which case the prompt leaves out
        // "rows" and the sentence about reading line by line.
        std::optional<Names> rows;
    };
    // Names come out sorted because nlohmann::json keeps object keys in order. Row names are taken
    // from the first row: "c" from the second object is missing in {"a", "b"}.
    const std::vector<Case> cases = {
        {R"({"date":1,"place":"x","total":2,"sections":[1],"rows":[{"amount":1,"item":"a","checkFailed":true}]})",
         {"date", "place", "total"},
         Names{"amount", "item"}},
        // "rows" that is no list of objects gives way to "zeilen".
        {R"({"rows":"none","zeilen":[{"b":1,"a":2},{"c":3}]})", {"rows"}, Names{"a", "b"}},
        {R"({"rows":[{"a":1},5],"zeilen":[{"z":1}]})", {}, Names{"z"}},
        {R"({"rows":[],"n":1})", {"n"}, std::nullopt},
        {R"({"rows":[{"rowsMatch":true,"computedField":"x"}]})", {}, std::nullopt},
        // A nested object is a header field, a list is not; computed keys never are.
        {R"({"issuer":{"name":"A"},"vat":[1,2],"checkFailed":false,"rowsToCheck":2})", {"issuer"}, std::nullopt},
        {R"({})", {}, std::nullopt},
        // The program's own notes and checks' results beside a form's fields are none of them.
        {R"({"Name":"Anna Berg","Kurs":"Yoga","imageIgnored":"The selected model cannot see images.",
             "notInOCR":["Kurs"],"correctedFromOCR":{"Name":"Anna Berg"},"duplicateRowsRemoved":1,
             "balancesMatch":true})",
         {"Kurs", "Name"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        J reading = J::parse(c.reading);
        EXPECT_EQ(Dokumenttypvorschlag::kopffelder(reading), c.header) << c.reading;
        EXPECT_EQ(Dokumenttypvorschlag::zeilenfelder(reading), c.rows) << c.reading;
    }
}

TEST(Dokumenttypvorschlag, PromptWithRowsAndName) {
    // The extra braces around the item make "zeilen" an array holding one object. In the prompt
    // the table is called "rows" whatever its key was in the reading.
    J reading = {{"place", "Hall 2"}, {"date", "2024-05-02"}, {"zeilen", {{{"item", "Box"}, {"amount", 3}}}}};
    // The reading's values must not show up here: names keep their place, and each value becomes
    // null.
    EXPECT_EQ(Dokumenttypvorschlag::prompt(reading, "sorting protocol"),
              "Read the data from this sorting protocol.\n"
              "Answer with JSON only, exactly in this shape, with exactly these field names:\n"
              "\n"
              "{\n"
              "  \"date\": null,\n"
              "  \"place\": null,\n"
              "  \"rows\": [\n"
              "    {\n"
              "      \"amount\": null,\n"
              "      \"item\": null\n"
              "    }\n"
              "  ]\n"
              "}\n"
              "\n"
              "Where a field is empty on the sheet, write null \xE2\x80\x93 do not leave the field out and do not "
              "invent a value.\n"
              "Read the table line by line: one object per filled line, in the order they appear on the sheet.\n"
              "\n"
              "{{DOKUMENTTEXT}}");
}

TEST(Dokumenttypvorschlag, PromptWithoutRowsOrName) {
    // Without a name the text speaks of "this form", and without fields the braces enclose one
    // empty line.
    EXPECT_EQ(Dokumenttypvorschlag::prompt(J::object(), ""),
              "Read the data from this form.\n"
              "Answer with JSON only, exactly in this shape, with exactly these field names:\n"
              "\n"
              "{\n\n}\n"
              "\n"
              "Where a field is empty on the sheet, write null \xE2\x80\x93 do not leave the field out and do not "
              "invent a value.\n"
              "\n"
              "{{DOKUMENTTEXT}}");
}

TEST(Dokumenttypvorschlag, NamesWithQuotesStillGiveValidJSON) {
    J reading = {{"size \"XL\"", 1}, {"path\\to", 2}, {"rows", {{{"say \"hi\"", 1}}}}};
    // With exceptions switched off, broken JSON gives a discarded value. The assertion then fails
    // and prints the text instead of the parser throwing.
    J example = J::parse(Dokumenttypvorschlag::beispiel(reading), nullptr, false);
    ASSERT_TRUE(example.is_object()) << Dokumenttypvorschlag::beispiel(reading);
    EXPECT_EQ(example, J::parse(R"({"size \"XL\"":null,"path\\to":null,"rows":[{"say \"hi\"":null}]})"));
    // The example inside the prompt is the same text.
    EXPECT_NE(Dokumenttypvorschlag::prompt(reading, "").find(Dokumenttypvorschlag::beispiel(reading)),
              std::string::npos);
}

TEST(Dokumenttypvorschlag, ANewTypeFromAReading) {
    const auto daten = J::parse(R"({"date": "2024-01-02", "total": 3, "rows": [{"item": "a"}]})");
    const auto a = Dokumenttypvorschlag::typ(daten, "  Sorting protocol \n");
    EXPECT_EQ(a.displayName, "Sorting protocol");
    EXPECT_EQ(a.keywords, Names{"Sorting protocol"});
    EXPECT_TRUE(a.tags.empty());
    EXPECT_FALSE(a.isFallback);
    EXPECT_EQ(a.extractionPrompt, Dokumenttypvorschlag::prompt(daten, "Sorting protocol"));
    // A UUID in text form: 32 hexadecimal digits and four hyphens, with upper-case letters as the
    // loop below checks.
    ASSERT_EQ(a.id.size(), 36u);
    // The cast is needed because std::isdigit is undefined for negative char values.
    for (char c : a.id) EXPECT_TRUE(c == '-' || std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));

    // A blank name gets a display name but no keyword, and the prompt is built from the empty
    // name, so the fallback title appears in neither.
    const auto b = Dokumenttypvorschlag::typ(daten, "   ");
    EXPECT_EQ(b.displayName, "New Document Type");
    EXPECT_TRUE(b.keywords.empty());
    EXPECT_EQ(b.extractionPrompt, Dokumenttypvorschlag::prompt(daten, ""));
    EXPECT_NE(a.id, b.id);
}

}  // namespace
}  // namespace kelvane
