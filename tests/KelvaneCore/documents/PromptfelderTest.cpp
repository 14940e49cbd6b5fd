/*
 * Exercises the reading of a JSON-like skeleton out of free prompt text, the editing of its fields
 * by path, and its writing back into the prompt. The parser hands over ordered name/value pairs
 * together with the byte range they were read from. The editing calls change that pair vector in
 * place, flattening turns it into a list of fields with kinds and hints, and the writer renders it
 * again. The range belongs to the exact prompt that was parsed, so after a write-back the new
 * prompt has to be parsed again before the next edit. Within a test the steps mostly build on one
 * shared vector, so their order matters.
 */
#include "KelvaneCore/documents/Promptfelder.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>

namespace kelvane {

// GoogleTest finds this through argument-dependent lookup, so it has to sit directly in kelvane.
// Moved into the unnamed namespace below, it would no longer be found and failures would print the
// value in some other form.
void PrintTo(const Promptfelder::Wert& wert, std::ostream* os) {
    *os << Promptfelder::text(wert, 0, false);
}

namespace {

using P = Promptfelder;
using Art = P::Art;
using Typ = P::Wert::Typ;
using Pfad = std::vector<std::string>;

// The ellipsis character in UTF-8. As a text value it means that no hint was given: felder reports
// an empty hinweis for it, and hinweisSetzen stores it when the hint is blank.
const std::string ell = "\xE2\x80\xA6";

// Uses EXPECT because the ASSERT macros return without a value and so don't compile in a function
// that returns one. On failed parsing the caller gets an empty vector and the test is already
// marked as failed.
std::vector<P::Paar> wurzel(std::string_view prompt) {
    auto g = P::geruest(prompt);
    EXPECT_TRUE(g.has_value()) << prompt;
    return g ? g->wurzel : std::vector<P::Paar>{};
}

// Wraps the pairs in an object, since the writer takes a single value. Passing true selects the
// layout that puts each root field on its own line.
std::string written(const std::vector<P::Paar>& pairs) {
    return P::text(P::Wert::asObject(pairs), 0, true);
}

// Reduces the flattened fields to their ids, so one comparison covers both order and nesting.
Pfad names(const std::vector<P::Feld>& felder) {
    Pfad out;
    for (const auto& f : felder) out.push_back(f.id());
    return out;
}

// The search doesn't give up at the first brace. A brace that starts no readable object, or an
// empty one, is passed over and a later one is tried, which is how the double braces of the
// placeholder are skipped.
TEST(Promptfelder, FindsTheSkeleton) {
    struct Case {
        const char* titel;
        std::string prompt;
        std::optional<std::string> bereich;  // the skeleton's text, none when no skeleton
    };
    // In the "broken outer" row the outer object fails at `word`, so the inner {"b": 1} is the
    // result. In the "trueish" row the literal true is read, but `ish` stands where a comma or
    // closing brace is needed. Text behind the closing brace has no influence, even unbalanced
    // brackets.
    const std::vector<Case> cases = {
        {"after the placeholder", "Read.\n{{DOKUMENTTEXT}}\nas JSON {\"a\": 1} thanks", "{\"a\": 1}"},
        {"empty object first", "e.g. {} then {\"b\": \"x\"}", "{\"b\": \"x\"}"},
        {"empty object alone", "only {} here", std::nullopt},
        {"no brace", "nothing", std::nullopt},
        {"inner object of a broken outer", "{\"a\": {\"b\": 1}, word}", "{\"b\": 1}"},
        {"trailing comma", "{\"a\": 1,}", std::nullopt},
        {"trailing comma in a list", "{\"a\": [1,]}", std::nullopt},
        {"comment", "{\"a\": 1 // n\n}", std::nullopt},
        {"single quotes", "{'a': 1}", std::nullopt},
        {"unquoted key", "{a: 1}", std::nullopt},
        {"literal prefix leaves the rest", "{\"a\": trueish}", std::nullopt},
        {"hex number", "{\"a\": 0x10}", std::nullopt},
        {"unterminated", "{\"a\": \"x", std::nullopt},
        {"trailing backslash", "{\"a\": \"x\\", std::nullopt},
        {"text after is not read", "{\"a\": null} ]]] {", "{\"a\": null}"},
        {"unicode white space between tokens", "{\xC2\xA0\"a\"\xE2\x80\x83:\t1\r\n}",
         "{\xC2\xA0\"a\"\xE2\x80\x83:\t1\r\n}"},
        // A brace with a combining mark is no brace.
        {"combining mark on the brace", "{\xCC\x81\"a\": 1}", std::nullopt},
        {"combining mark on the quote", "{\"a\"\xCC\x81: 1}", std::nullopt},
        {"non-ASCII before the skeleton",
         "Gr\xC3\xBC\xC3\x9F"
         "e {\"\xC3\xA9\": [\"\xF0\x9F\x98\x80\"]}",
         "{\"\xC3\xA9\": [\"\xF0\x9F\x98\x80\"]}"},
    };
    for (const auto& c : cases) {
        auto g = P::geruest(c.prompt);
        // Comparing both has_value results first means that past the next line c.bereich is known
        // to hold a value as well.
        ASSERT_EQ(g.has_value(), c.bereich.has_value()) << c.titel;
        if (!g) continue;
        // bereich is a half-open range of byte offsets, not characters. In the non-ASCII row the
        // text before the skeleton has 6 characters but 8 bytes, because ü and ß take two each, so
        // the range is 8 to 24.
        EXPECT_EQ(c.prompt.substr(g->bereich.first, g->bereich.second - g->bereich.first), *c.bereich) << c.titel;
    }

    auto g = P::geruest("\n{{DOKUMENTTEXT}}\nas JSON {\"a\": 1}");
    ASSERT_TRUE(g);
    ASSERT_EQ(g->wurzel.size(), 1u);
    EXPECT_EQ(g->wurzel[0].name, "a");
    EXPECT_EQ(g->wurzel[0].wert, P::Wert::zahl("1"));
}

TEST(Promptfelder, NestingDeeperThanTheLimitFailsWithoutCrashing) {
    // The brackets are balanced, so nothing but the depth can make this input fail.
    std::string deep = "{\"a\": " + std::string(300, '[') + std::string(300, ']') + "}";
    EXPECT_FALSE(P::geruest(deep));
    // The root object is a level of its own: 1 + (maxDepth - 1) lists reach the limit exactly and
    // must still be read.
    std::string grenze = "{\"a\": " + std::string(P::maxDepth - 1, '[') + std::string(P::maxDepth - 1, ']') + "}";
    EXPECT_TRUE(P::geruest(grenze));
    // Thousands of opening braces must end at the depth limit instead of using up the call stack.
    EXPECT_FALSE(P::geruest(std::string(5000, '{')));
}

// The accepted numbers go beyond strict JSON: one leading plus or minus, leading zeros and a
// missing digit group on one side of the point are fine. A second sign, a second point, an
// exponent without digits or a sign alone makes the whole skeleton unreadable.
TEST(Promptfelder, Numbers) {
    struct Case {
        const char* zahl;
        bool reading;
    };
    const std::vector<Case> cases = {
        {"0.50", true}, {"+1", true},    {".5", true},   {"5.", true},     {"1e3", true}, {"-2E-2", true},
        {"007", true},  {"1e400", true}, {"1e", false},  {"1.2.3", false}, {"e5", false}, {"-", false},
        {"+", false},   {"++1", false},  {"+-1", false}, {"--1", false},
    };
    for (const auto& c : cases) {
        auto g = P::geruest(std::string("{\"n\": ") + c.zahl + "}");
        ASSERT_EQ(g.has_value(), c.reading) << c.zahl;
        if (!g) continue;
        EXPECT_EQ(g->wurzel[0].wert, P::Wert::zahl(c.zahl)) << c.zahl;
        // The spelling survives the round trip: 0.50 comes out as 0.50 and not 0.5, and 1e400,
        // which is beyond the range of a double, comes out unchanged.
        EXPECT_EQ(written(g->wurzel), std::string("{\n  \"n\": ") + c.zahl + "\n}") << c.zahl;
    }
}

TEST(Promptfelder, NumbersReadTheSameUnderAGermanLocale) {
    const char* vorher = std::setlocale(LC_NUMERIC, nullptr);
    // Copied into a string because a later setlocale call may overwrite the buffer that the
    // returned pointer refers to.
    std::string remembered = vorher ? vorher : "C";
    const char* comma = kelvane::testing::decimalCommaLocale();
    // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
    if (!comma || !std::setlocale(LC_NUMERIC, comma)) GTEST_SKIP() << "no decimal-comma locale could be made";
    auto g = P::geruest("{\"n\": 0.5}");
    // Restored before the first assertion: a failing ASSERT leaves the test at once, and later
    // tests would then run with a decimal comma.
    std::setlocale(LC_NUMERIC, remembered.c_str());
    ASSERT_TRUE(g);
    EXPECT_EQ(g->wurzel[0].wert, P::Wert::zahl("0.5"));
}

TEST(Promptfelder, StringEscapes) {
    struct Case {
        const char* roh;  // between the quotes
        std::string read;
    };
    const std::vector<Case> cases = {
        {R"(a\rb)", "a\rb"},
        {R"(\u00e9)", "\xC3\xA9"},
        {R"(\u00E9x)", "\xC3\xA9x"},
        {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
        {R"(\ud83dabc)", "abc"},  // a lone high surrogate adds nothing, the text goes on
        {R"(\ud83d x)", " x"},
        {R"(\ud83d\u0041)", "A"},  // a high surrogate without its low half adds nothing
        {R"(\ude00z)", "z"},
        {R"(\uzzzzq)", "q"},
        {R"(\q)", "q"},
        {R"(\/\"\\)", "/\"\\"},
        {R"(\n\t\b\f)", "\n\t\b\f"},
        {"raw\nline\tbreak", "raw\nline\tbreak"},
        {"\\\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        auto g = P::geruest(std::string("{\"s\": \"") + c.roh + "\"}");
        ASSERT_TRUE(g) << c.roh;
        EXPECT_EQ(g->wurzel[0].wert, P::Wert::text(c.read)) << c.roh;
    }
    // A malformed escape can swallow the closing quote.
    EXPECT_FALSE(P::geruest("{\"s\": \"\\u12\"}"));
}

TEST(Promptfelder, WriterEscapesOnlyQuoteBackslashLineFeedAndTab) {
    // Carriage return and the byte 0x01 pass through unchanged. In the \r\n at the end, just the
    // line feed becomes a two-character escape.
    EXPECT_EQ(P::escape("a\"b\\c\nd\te\rf\x01g\r\n"), "a\\\"b\\\\c\\nd\\te\rf\x01g\r\\n");
    // The reader takes a raw line feed inside a string and the writer turns it into an escape, so
    // writing back can change the spelling but not the value.
    auto g = P::geruest("{\"s\": \"one\ntwo\"}");
    ASSERT_TRUE(g);
    EXPECT_EQ(written(g->wurzel), "{\n  \"s\": \"one\\ntwo\"\n}");
}

TEST(Promptfelder, WriterExample) {
    std::vector<P::Paar> w{
        {"a", P::Wert::text(ell)},
        {"issuer", P::Wert::asObject({{"name", P::Wert::text(ell)}, {"address", P::Wert::text(ell)}})},
        {"ibans", P::Wert::asList({P::Wert::text(ell)})},
        {"vatRates",
         P::Wert::asList({P::Wert::asObject({{"rate", P::Wert::zahl("0.0")}, {"net", P::Wert::zahl("0.0")}})})},
    };
    // The root is spread over lines. A group of plain values and a list of plain values stay on
    // one line, while a list of groups puts each group on its own line, indented by two more
    // spaces.
    EXPECT_EQ(written(w),
              "{\n"
              "  \"a\": \"" +
                  ell +
                  "\",\n"
                  "  \"issuer\": {\"name\": \"" +
                  ell + "\", \"address\": \"" + ell +
                  "\"},\n"
                  "  \"ibans\": [\"" +
                  ell +
                  "\"],\n"
                  "  \"vatRates\": [\n"
                  "    {\"rate\": 0.0, \"net\": 0.0}\n"
                  "  ]\n"
                  "}");

    // A group holding a group is spread; empty containers and the literals stay short.
    std::vector<P::Paar> v{
        {"g", P::Wert::asObject({{"h", P::Wert::asObject({{"x", P::Wert::nichts()}})}, {"e", P::Wert::asObject({})}})},
        {"l", P::Wert::asList({})},
        {"b", P::Wert::yesNo(true)},
    };
    // "g" is spread because it contains groups, while "h" has just a null inside and stays on one
    // line.
    EXPECT_EQ(written(v),
              "{\n"
              "  \"g\": {\n"
              "    \"h\": {\"x\": null},\n"
              "    \"e\": {}\n"
              "  },\n"
              "  \"l\": [],\n"
              "  \"b\": true\n"
              "}");
    // The spread layout doesn't apply to an empty root, which is written without a line break.
    EXPECT_EQ(P::text(P::Wert::asObject({}), 0, true), "{}");
}

TEST(Promptfelder, KindsAndPlaceholders) {
    for (Art art : P::allKinds()) {
        // A kind is recognised from the value alone, so the placeholder of each kind has to be
        // recognised as that same kind. Otherwise a newly set kind would change on the next
        // reading.
        EXPECT_EQ(P::erkannt(P::platzhalter(art)), art) << P::rawValue(art);
        EXPECT_EQ(P::artAusRawValue(P::rawValue(art)), art);
    }
    EXPECT_EQ(P::allKinds().size(), 7u);
    EXPECT_EQ(P::titel(Art::gruppenliste), "List of groups");
    EXPECT_EQ(P::titel(Art::janein), "Yes/No");
    EXPECT_TRUE(P::hatKinder(Art::gruppe));
    EXPECT_FALSE(P::hatKinder(Art::liste));

    struct Case {
        P::Wert wert;
        Art art;
    };
    // A date is the digit pattern 4-2-2 and nothing around it, so a one-digit month or a trailing
    // space makes it plain text. Null counts as text. A list whose first element is a number stays
    // a plain list even when a group follows.
    const std::vector<Case> cases = {
        {P::Wert::text("2024-03-31"), Art::datum},
        {P::Wert::text("\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4-\xD9\xA0\xD9\xA3-\xD9\xA3\xD9\xA1"),
         Art::datum},  // Arabic-Indic digits
        {P::Wert::text("2024-3-31"), Art::text},
        {P::Wert::text("2024-03-31 "), Art::text},
        {P::Wert::nichts(), Art::text},
        {P::Wert::asList({}), Art::liste},
        {P::Wert::asList({P::Wert::asList({})}), Art::liste},
        {P::Wert::asList({P::Wert::zahl("1"), P::Wert::asObject({})}), Art::liste},
    };
    for (const auto& c : cases) EXPECT_EQ(P::erkannt(c.wert), c.art) << P::text(c.wert, 0, false);
}

TEST(Promptfelder, FlatteningListsOnlyTheFirstGroupOfAList) {
    auto w = wurzel(R"({"a": "hint", "b": "…", "g": {"x": 1, "y": {"z": null}},
                        "l": [{"r": 1}, {"s": 2}], "e": [{}, {"q": 1}], "a": 2})");
    auto f = P::felder(w);
    // The unit separator joins the names of a path into an id, so a dot or slash within a name
    // can't be mistaken for a path step.
    const std::string us = "\x1F";
    // A parent comes before its children. From "l" just `r` of the first group is listed, and "e"
    // has no children here because its first group is empty, although the second has `q`. The
    // duplicate "a" appears twice with the same id.
    EXPECT_EQ(names(f), (Pfad{"a", "b", "g", "g" + us + "x", "g" + us + "y", "g" + us + "y" + us + "z", "l",
                              "l" + us + "r", "e", "a"}));
    EXPECT_EQ(f[0].hinweis, "hint");
    EXPECT_EQ(f[1].hinweis, "");
    EXPECT_EQ(f[6].art, Art::gruppenliste);
    EXPECT_EQ(f[8].art, Art::gruppenliste);
    EXPECT_EQ(f[9].art, Art::zahl);

    // Edits leave the later elements of a list of groups untouched.
    P::hinzufuegen(w, {"e"}, "neu", Art::text);
    // The path runs through the list straight into its first group, with no index in between,
    // matching the ids that felder produces.
    P::umbenennen(w, {"l", "r"}, "rr");
    auto text = written(w);
    EXPECT_NE(text.find(R"({"q": 1})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"s": 2})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"({"rr": 1})"), std::string::npos) << text;

    // Duplicates are both kept and written in order; a path reaches the first.
    P::umbenennen(w, {"a"}, "first");
    // Of the two fields named "a" the first was renamed, and the one at the end keeps its name.
    EXPECT_EQ(w.front().name, "first");
    EXPECT_EQ(w.back().name, "a");
}

// The steps run on one vector whose positions start as t, n, d, g, l, and the indexes below follow
// from that order.
TEST(Promptfelder, Edits) {
    auto w = wurzel(R"({"t": "hint", "n": 1, "d": "2024-01-02", "g": {"c": "…"}, "l": ["…"]})");

    // Setting the kind a field already has keeps its content, here the hint. The same holds below
    // for the group and the date.
    P::artSetzen(w, {"t"}, Art::text);
    EXPECT_EQ(w[0].wert, P::Wert::text("hint"));
    P::artSetzen(w, {"g"}, Art::gruppe);
    EXPECT_EQ(w[3].wert.objekt.size(), 1u);
    P::artSetzen(w, {"d"}, Art::datum);
    EXPECT_EQ(w[2].wert, P::Wert::text("2024-01-02"));
    P::artSetzen(w, {"t"}, Art::datum);
    EXPECT_EQ(w[0].wert, P::Wert::text("YYYY-MM-DD"));
    // A real change of kind discards the old content. Going back to a group two lines on yields an
    // empty one; the child "c" is not brought back.
    P::artSetzen(w, {"g"}, Art::text);
    EXPECT_EQ(w[3].wert, P::Wert::text(ell));
    P::artSetzen(w, {"g"}, Art::gruppe);
    EXPECT_EQ(w[3].wert, P::Wert::asObject({}));

    P::artSetzen(w, {"t"}, Art::text);
    // A hint of white space counts as none, so the ellipsis is stored. Other hints are trimmed at
    // both ends.
    P::hinweisSetzen(w, {"t"}, "  \n ");
    EXPECT_EQ(w[0].wert, P::Wert::text(ell));
    P::hinweisSetzen(w, {"t"}, "  the number\n");
    EXPECT_EQ(w[0].wert, P::Wert::text("the number"));
    // A number has no place for a hint, so its value stays as it is.
    P::hinweisSetzen(w, {"n"}, "x");
    EXPECT_EQ(w[1].wert, P::Wert::zahl("1"));
    // A path that leads nowhere is ignored. The count of four at the end shows that no field was
    // created: five at the start less the removed "n".
    P::hinweisSetzen(w, {"missing"}, "x");

    // At the top there is nothing to swap with, so the order stays. The same holds for "l" at the
    // bottom further down.
    P::verschieben(w, {"t"}, true);
    EXPECT_EQ(w[0].name, "t");
    // Swaps "t" with its neighbour, giving n, t, d, g, l.
    P::verschieben(w, {"t"}, false);
    EXPECT_EQ(w[1].name, "t");
    P::verschieben(w, {"l"}, false);
    EXPECT_EQ(w.back().name, "l");

    P::entfernen(w, {"n"});
    EXPECT_EQ(w[0].name, "t");
    P::entfernen(w, {"nope"});
    EXPECT_EQ(w.size(), 4u);
}

TEST(Promptfelder, Adding) {
    auto w = wurzel(R"({"t": "…", "l": ["a", "b"], "g": {"x": 1}})");
    // An empty parent path means the root, where a new field goes to the front. In an existing
    // group it goes to the end, as "y" shows below.
    EXPECT_EQ(P::hinzufuegen(w, {}, "f", Art::zahl), (Pfad{"f"}));
    EXPECT_EQ(w.front().name, "f");

    // A plain field can't hold children, so it becomes a group and its former text is dropped,
    // leaving "c" as the single entry.
    EXPECT_EQ(P::hinzufuegen(w, {"t"}, "c", Art::text), (Pfad{"t", "c"}));
    EXPECT_EQ(P::erkannt(w[1].wert), Art::gruppe);
    EXPECT_EQ(w[1].wert.objekt.size(), 1u);

    // The plain list becomes a list with one group holding the new field; the texts "a" and "b"
    // are gone.
    P::hinzufuegen(w, {"l"}, "c", Art::text);
    EXPECT_EQ(P::erkannt(w[2].wert), Art::gruppenliste);
    EXPECT_EQ(w[2].wert.liste.size(), 1u);
    EXPECT_EQ(w[2].wert.liste[0].objekt[0].name, "c");

    P::hinzufuegen(w, {"g"}, "y", Art::datum);
    EXPECT_EQ(w[3].wert.objekt.back().name, "y");

    auto vorher = w;
    // The path is returned even though the parent doesn't exist and nothing was added, so the
    // return value is no proof of success.
    EXPECT_EQ(P::hinzufuegen(w, {"nope"}, "z", Art::text), (Pfad{"nope", "z"}));
    EXPECT_EQ(w, vorher);
}

TEST(Promptfelder, MovingIntoGroups) {
    auto w = wurzel(R"({"a": 1, "g": {"c": {"d": 1}}, "b": 2})");
    auto vorher = w;
    // Moving a group into its own descendant would cut the whole branch off from the root, so
    // nothing happens.
    P::inGruppe(w, {"g"}, {"g", "c"});
    EXPECT_EQ(w, vorher);
    P::inGruppe(w, {"g"}, {"g"});
    EXPECT_EQ(w, vorher);

    // An empty target is the root, and the field lands at its end: g, b, a.
    P::inGruppe(w, {"a"}, {});
    EXPECT_EQ(w.back().name, "a");
    // Moving a field up one level leaves "c" as an empty group, which then takes in "b".
    P::inGruppe(w, {"g", "c", "d"}, {"g"});
    EXPECT_EQ(w[0].wert.objekt.back().name, "d");
    P::inGruppe(w, {"b"}, {"g", "c"});
    ASSERT_EQ(w[0].wert.objekt[0].wert.objekt.size(), 1u);
    EXPECT_EQ(w[0].wert.objekt[0].wert.objekt[0].name, "b");

    // A target that does not resolve keeps the field where it was.
    vorher = w;
    P::inGruppe(w, {"a"}, {"nope"});
    EXPECT_EQ(w, vorher);
    P::inGruppe(w, {"nope"}, {});
    EXPECT_EQ(w, vorher);

    // Into a plain field: it becomes a group holding the field.
    P::inGruppe(w, {"g", "d"}, {"a"});
    // The number that "a" held is dropped when it becomes a group.
    EXPECT_EQ(P::erkannt(w.back().wert), Art::gruppe);
    EXPECT_EQ(w.back().wert.objekt[0].name, "d");
}

TEST(Promptfelder, FreeNamesTemplatesAndNameEquality) {
    auto w = wurzel(R"({"field1": 1, "g": {"field1": 1, "field3": 2}, "l": [{"field2": 1}]})");
    // The lowest unused number is taken among the direct children of the given parent. In "g" that
    // fills the gap between field1 and field3, and for the list "l" the names in its first group
    // count.
    EXPECT_EQ(P::freierName(w, {}), "field2");
    EXPECT_EQ(P::freierName(w, {"g"}), "field2");
    EXPECT_EQ(P::freierName(w, {"l"}), "field1");

    const auto& vatRates = P::vorlagen().back();
    ASSERT_EQ(P::vorlagen().size(), 15u);
    EXPECT_EQ(vatRates.name, "vatRates");
    EXPECT_TRUE(P::vorlageEinfuegen(vatRates, w));
    // A template whose name is already there is refused, so it can't be inserted twice.
    EXPECT_FALSE(P::vorlageEinfuegen(vatRates, w));
    EXPECT_EQ(written({w.back()}),
              "{\n  \"vatRates\": [\n    {\"rate\": 0.0, \"net\": 0.0, \"vat\": 0.0, "
              "\"gross\": 0.0}\n  ]\n}");
    EXPECT_TRUE(P::vorlageEinfuegen(P::vorlagen()[10], w));
    // The count includes the container itself: one row for it and three beneath it.
    EXPECT_EQ(P::felder({w.back()}).size(), 4u);

    // A composed and a decomposed é are one name.
    auto e = wurzel("{\"caf\xC3\xA9\": 1}");
    P::umbenennen(e, {"cafe\xCC\x81"}, "x");
    EXPECT_EQ(e[0].name, "x");
    // Names are compared by canonical equivalence, but letter case still tells them apart.
    EXPECT_FALSE(P::sameName("A", "a"));
}

TEST(Promptfelder, CreatingASkeleton) {
    const std::string start = "{\n  \"field1\": \"" + ell + "\"\n}";
    // An empty prompt gets no blank lines in front, just the skeleton and a final line feed.
    EXPECT_EQ(P::geruestAnlegen(""), start + "\n");
    EXPECT_EQ(P::geruestAnlegen("  Read this.  \n"), "Read this.\n\n" + start + "\n");
    // The skeleton goes before the placeholder, separated by blank lines and without an added line
    // feed at the end. With two placeholders, as below, the first one decides the position.
    EXPECT_EQ(P::geruestAnlegen("Text\n\n{{DOKUMENTTEXT}}"), "Text\n\n" + start + "\n\n{{DOKUMENTTEXT}}");
    EXPECT_EQ(P::geruestAnlegen("{{DOKUMENTTEXT}} and {{DOKUMENTTEXT}}"),
              "\n\n" + start + "\n\n{{DOKUMENTTEXT}} and {{DOKUMENTTEXT}}");
    auto g = P::geruest(P::geruestAnlegen("x"));
    ASSERT_TRUE(g);
    EXPECT_EQ(P::felder(g->wurzel).front().name, "field1");
}

TEST(Promptfelder, WriteBackKeepsTheTextAroundTheSkeleton) {
    const std::string vor = "Read the invoice.\n{{DOKUMENTTEXT}}\nAnswer as:\n    ";
    // The no-break space and the \r\n at the end would reveal any trimming or line-ending
    // conversion of the surrounding text.
    const std::string nach = "\n  Nothing else.\xC2\xA0\r\n";
    std::string prompt = vor + "{\"a\":1,\"g\":{\"x\":\"…\"}}" + nach;
    // The edits depend on each other. "a" becomes "b", "g" gains field1 and moves to the front,
    // "b" becomes a list and moves into "g", and removing "g" then empties the root.
    const std::vector<std::function<void(std::vector<P::Paar>&)>> edits = {
        [](auto& w) { P::umbenennen(w, {"a"}, "b"); },
        [](auto& w) { P::hinzufuegen(w, {"g"}, P::freierName(w, {"g"}), Art::text); },
        [](auto& w) { P::verschieben(w, {"g"}, true); },
        [](auto& w) { P::artSetzen(w, {"b"}, Art::liste); },
        [](auto& w) { P::inGruppe(w, {"b"}, {"g"}); },
        [](auto& w) { P::entfernen(w, {"g"}); },
    };
    for (const auto& edit : edits) {
        // Parsed anew in each round because the previous write-back changed the length of the
        // skeleton, which makes the old range stale.
        auto g = P::geruest(prompt);
        ASSERT_TRUE(g);
        edit(g->wurzel);
        prompt = P::writtenBack(prompt, *g);
        EXPECT_EQ(prompt.substr(0, vor.size()), vor);
        EXPECT_EQ(prompt.substr(prompt.size() - nach.size()), nach);
    }
    // The last field removed: an empty root, and no skeleton any more.
    EXPECT_EQ(prompt, vor + "{}" + nach);
    EXPECT_FALSE(P::geruest(prompt));
}

}  // namespace
}  // namespace kelvane
