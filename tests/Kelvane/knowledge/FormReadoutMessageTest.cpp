// The read-out chat message: its heading, tables and check lines, and reading the data
// and the document type back out of the text.
#include "Kelvane/knowledge/Formularauslesung.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane::testing {
namespace {

using nlohmann::json;

// Splits at each line feed and keeps empty lines. The result is never empty: an empty text gives
// one empty string, so `back()` on it is valid. A text that ends in a line feed gives a last
// element "", which is how a check of `back()` against the closing fence also shows that nothing
// follows the fence.
std::vector<std::string> zeilenVon(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const auto ende = text.find('\n', start);
        out.push_back(text.substr(start, ende == std::string::npos ? std::string::npos : ende - start));
        if (ende == std::string::npos) break;
        start = ende + 1;
    }
    return out;
}

//! The lines between the heading and the data block.
std::vector<std::string> middle(const std::string& text) {
    // Starts at index 1 to skip the heading and stops at the first opening fence. A message whose
    // data block follows the heading directly gives an empty vector; one without a data block
    // gives all lines after the heading.
    auto zeilen = zeilenVon(text);
    std::vector<std::string> out;
    for (std::size_t i = 1; i < zeilen.size() && zeilen[i] != "```json"; ++i) out.push_back(zeilen[i]);
    return out;
}

// Row A-1 has no `notes`, while A-2 has it empty and lacks `colour`, so the missing and the empty
// cell are both covered. `checkFailed` and `computedField` must end up in the Check column and not
// as columns of their own.
json deliveryNote() {
    return json::parse(R"({
        "supplier": "Depot | Hall 2",
        "date": "2024-03-01",
        "paid": true,
        "delivery": [
            {"article": "A-1", "quantity": 10, "colour": "red", "checkFailed": true, "computedField": "quantity"},
            {"article": "A-2", "quantity": 5, "notes": ""}
        ],
        "rowsToCheck": 1,
        "notInOCR": ["A-2"]
    })");
}

TEST(FormReadoutMessage, DeliveryNoteGivesTheTablesAndTheDataBlock) {
    const std::string nachricht = Formularauslesung::alsNachricht(deliveryNote(), std::string("Delivery note"));
    const auto zeilen = zeilenVon(nachricht);
    // Each table brings an empty line before and after itself, so two tables in a row are parted
    // by two empty lines. The bar in the supplier has to be escaped, otherwise it would open a
    // third column.
    const std::vector<std::string> erwartet = {
        "Read as **Delivery note**.",
        "",
        "| Field | Value |",
        "| --- | --- |",
        "| date | 2024-03-01 |",
        "| paid | yes |",
        "| supplier | Depot \\| Hall 2 |",
        "",
        "",
        "| article | quantity | colour | notes | Check |",
        "| --- | --- | --- | --- | --- |",
        "| A-1 | 10 | red | \xE2\x80\x93 | \xE2\x9A\xA0\xEF\xB8\x8E quantity computed |",
        "| A-2 | 5 | \xE2\x80\x93 | \xE2\x80\x93 | \xE2\x9C\x93 |",
        "",
        "1 line did not add up or was incomplete \xE2\x80\x93 marked above.",
        "Not found verbatim in the recognized text: A-2",
        "```json",
    };
    // Has to stop the test when it fails: the range built below from `begin() + erwartet.size()`
    // would otherwise run past the end.
    ASSERT_GT(zeilen.size(), erwartet.size());
    EXPECT_EQ(std::vector<std::string>(zeilen.begin(), zeilen.begin() + erwartet.size()), erwartet);
    EXPECT_EQ(zeilen.back(), "```");
    EXPECT_EQ(nachricht.find('\r'), std::string::npos);
    // Pretty-printed with sorted keys.
    EXPECT_EQ(zeilen[erwartet.size()], "{");
    EXPECT_EQ(zeilen[erwartet.size() + 1], "  \"date\": \"2024-03-01\",");

    const auto read = Formularauslesung::auslesung(nachricht);
    ASSERT_TRUE(read.has_value());
    // The data comes from the JSON block and not from the tables, so the supplier has its plain
    // bar again although the table shows it escaped.
    EXPECT_EQ(read->daten, deliveryNote());
    EXPECT_EQ(read->dokumenttyp, "Delivery note");
}

TEST(FormReadoutMessage, ReadingBackGivesTheSameData) {
    // The values are picked to break a careless round trip. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, and `text` contains three backticks that must not be taken for the end
    // of the block. In the written JSON its line feed is escaped, so those backticks never start a
    // line.
    const json daten = json::parse(R"({
        "int": 42, "negative": -7, "big": 9007199254740993, "fraction": 12.5, "tiny": 1e-7,
        "text": "a \"quoted\" | text\nwith a line feed and ``` fences", "umlaut": "Gr\u00fc\u00dfe",
        "yes": true, "no": false, "nothing": null,
        "list": [1, "two", [3, {"four": 4}], null],
        "nested": {"inner": {"deep": [true, false]}, "empty": {}}
    })");
    struct Fall {
        const char* name;
        std::optional<std::string> typ;
    };
    // No type and an empty type are different inputs and must come back as different results:
    // `nullopt` stays `nullopt`, and "" stays "".
    const Fall cases[] = {
        {"with a type", std::string("Invoice")}, {"without a type", std::nullopt}, {"an empty type", std::string()}};
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        const auto read = Formularauslesung::auslesung(Formularauslesung::alsNachricht(daten, f.typ));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->daten, daten);
        // The comparison of the whole object is not enough here. The JSON library compares an
        // integer with a floating-point number as doubles, so a value rounded to
        // 9007199254740992.0 would still count as equal; reading it as a 64-bit integer shows the
        // loss.
        EXPECT_EQ(read->daten["big"].get<std::int64_t>(), 9007199254740993);
        EXPECT_EQ(read->dokumenttyp, f.typ);
    }
}

TEST(FormReadoutMessage, TextsThatAreNoReadOut) {
    // A valid block, so that in the cases using it the heading alone is the reason for the
    // refusal. The cases with a good heading spoil the block instead.
    const std::string block = "\n```json\n{\"a\": 1}\n```";
    struct Fall {
        const char* name;
        std::string text;
    };
    // "a list as data" is valid JSON but no object, and only an object counts as data. The last
    // case nests 60000 lists; the reader has to answer it with no value instead of running out of
    // stack.
    const Fall cases[] = {
        {"a German heading", "Gelesen als **Lieferschein**." + block},
        {"no heading", "Here is your data:" + block},
        {"heading without its end", "Read as **Invoice" + block},
        {"no data block", "Read as **Invoice**.\n| Field | Value |"},
        {"unclosed data block", "Read as **Invoice**.\n```json\n{\"a\": 1}"},
        {"a list as data", "Read as **Invoice**.\n```json\n[1, 2]\n```"},
        {"broken JSON", "Read as **Invoice**.\n```json\n{\"a\": }\n```"},
        {"a block of another language", "Read as **Invoice**.\n```text\n{\"a\": 1}\n```"},
        {"empty", ""},
        {"deeper than the core reads",
         "Read as **Invoice**.\n```json\n{\"a\": " + std::string(60000, '[') + std::string(60000, ']') + "}\n```"},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(Formularauslesung::auslesung(f.text).has_value());
    }
}

TEST(FormReadoutMessage, ADisplayNameWithTheHeadingsEndIsCutThere) {
    // The name contains "**.", the same characters that close the heading. The reader stops at the
    // first of them, so "Bill **.of** sale" comes back as "Bill " with its trailing space, and the
    // rest of the heading does not keep the data from being read.
    const auto read =
        Formularauslesung::auslesung(Formularauslesung::alsNachricht(json::object(), std::string("Bill **.of** sale")));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->dokumenttyp, "Bill ");
    EXPECT_EQ(read->daten, json::object());
}

TEST(FormReadoutMessage, HeadingWithoutAType) {
    // This heading is the second one the reader accepts, and it gives a result without a type. An
    // empty object yields neither tables nor empty lines, so the block follows the heading
    // directly.
    const std::string nachricht = Formularauslesung::alsNachricht(json::object(), std::nullopt);
    EXPECT_EQ(nachricht,
              "**No document type matched** \xE2\x80\x93 the form was read by its own labels. Setting up a document "
              "type gives better and repeatable results.\n```json\n{}\n```");
    const auto read = Formularauslesung::auslesung(nachricht);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->dokumenttyp.has_value());
}

TEST(FormReadoutMessage, TablesAndCheckLines) {
    // The end of a row whose check passed. It opens with its own bar, so "| 2 " + addsUp is a full
    // row of two cells, and alone it is the row of an object without cells.
    const std::string addsUp = "| \xE2\x9C\x93 |";
    struct Fall {
        const char* name;
        const char* daten;
        std::vector<std::string> middle;
    };
    // The JSON library keeps object keys sorted, so "first key" means first by name: `a` wins over
    // `b` although `b` is written first. Length counts before that, so two rows under `b` beat one
    // under `a`. In the column case the known names lead, `alpha` and `zebra` follow by name, and
    // `notes` goes last.
    const Fall cases[] = {
        {"two row lists of equal length: the first key's",
         R"({"b": [{"x": 1}], "a": [{"y": 2}]})",
         {"", "| y | Check |", "| --- | --- |", "| 2 " + addsUp, ""}},
        {"the longer row list wins over the first key",
         R"({"a": [{"y": 2}], "b": [{"x": 1}, {"x": 3}]})",
         {"", "| x | Check |", "| --- | --- |", "| 1 " + addsUp, "| 3 " + addsUp, ""}},
        {"rows of empty objects: only the check column",
         R"({"rows": [{}, {}]})",
         {"", "| Check |", "| --- |", addsUp, addsUp, ""}},
        {"a list mixing objects and numbers is no row list", R"({"rows": [{"x": 1}, 2]})", {}},
        {"rows under a technical key still are rows",
         R"({"sections": [{"x": 1}]})",
         {"", "| x | Check |", "| --- | --- |", "| 1 " + addsUp, ""}},
        {"rowsToCheck 2 beats rowsMatch",
         R"({"rowsToCheck": 2, "rowsMatch": true})",
         {"2 lines did not add up or were incomplete \xE2\x80\x93 marked above."}},
        {"rowsToCheck 0 with rowsMatch", R"({"rowsToCheck": 0, "rowsMatch": true})", {"All lines add up."}},
        {"rowsMatch false says nothing", R"({"rowsMatch": false})", {}},
        {"rowsMatch as a text says nothing", R"({"rowsMatch": "true"})", {}},
        {"nine entries not found: six named",
         R"({"notInOCR": ["1", "2", "3", "4", "5", "6", "7", "8", "9"]})",
         {"Not found verbatim in the recognized text: 1, 2, 3, 4, 5, 6"}},
        {"not found with a number in it says nothing", R"({"notInOCR": ["1", 2]})", {}},
        {"a nested header object only in the data block",
         R"({"header": {"a": 1}, "total": 3})",
         {"", "| Field | Value |", "| --- | --- |", "| total | 3 |", ""}},
        {"technical keys are no header fields", R"({"imageIgnored": "x", "duplicateRowsRemoved": 1})", {}},
        {"cells: a bar, empty, missing, null, Booleans and numbers",
         R"({"rows": [{"a": "a|b", "b": "", "c": null, "d": false, "e": 12.5},
                      {"a": 1e2, "e": -0.25, "f": [1, 2], "checkFailed": true, "computedField": 3}]})",
         {"", "| a | b | c | d | e | f | Check |", "| --- | --- | --- | --- | --- | --- | --- |",
          "| a\\|b | \xE2\x80\x93 | \xE2\x80\x93 | no | 12.5 | \xE2\x80\x93 " + addsUp,
          "| 100 | \xE2\x80\x93 | \xE2\x80\x93 | \xE2\x80\x93 | -0.25 | [1,2] | \xE2\x9A\xA0\xEF\xB8\x8E check |", ""}},
        {"columns by quantity rank, then by name",
         R"({"rows": [{"zebra": 1, "notes": 2, "ok": 3, "menge": 4, "nok": 5, "article": 6, "alpha": 7}]})",
         {"", "| article | menge | ok | nok | alpha | zebra | notes | Check |",
          "| --- | --- | --- | --- | --- | --- | --- | --- |", "| 6 | 4 | 3 | 5 | 7 | 1 | 2 " + addsUp, ""}},
        {"header fields in byte order",
         R"({"b": "2", "B": "1", "a": null})",
         {"", "| Field | Value |", "| --- | --- |", "| B | 1 |", "| a | \xE2\x80\x93 |", "| b | 2 |", ""}},
    };
    for (const auto& f : cases) {
        SCOPED_TRACE(f.name);
        const json daten = json::parse(f.daten);
        const std::string nachricht = Formularauslesung::alsNachricht(daten, std::string("T"));
        EXPECT_EQ(middle(nachricht), f.middle) << nachricht;
        const auto read = Formularauslesung::auslesung(nachricht);
        ASSERT_TRUE(read.has_value());
        // Run for each case, this shows that whatever the tables leave out is still in the block,
        // such as entries 7 to 9 of the nine not found, or the nested header object.
        EXPECT_EQ(read->daten, daten);
    }
}

TEST(FormReadoutMessage, DataThatCannotBeWrittenLeavesTheBlockOut) {
    // The two bytes are not valid UTF-8, and the JSON library throws when it has to write such a
    // string. The message must then come out without a block, and so it cannot be read back.
    const json daten = {{"bad", std::string("\xFF\xFE")}};
    const std::string nachricht = Formularauslesung::alsNachricht(daten, std::string("T"));
    EXPECT_EQ(nachricht.find("```"), std::string::npos);
    EXPECT_FALSE(Formularauslesung::auslesung(nachricht).has_value());
}

}  // namespace
}  // namespace kelvane::testing
