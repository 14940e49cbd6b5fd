/*
 * Pins the editor state behind smart folders, which holds a search either as a list of conditions
 * or as raw query text. Switching to text compiles the conditions into a query, and switching back
 * or loading parses the query into conditions. Queries that the conditions cannot express keep the
 * editor in text mode with the text untouched. Saving takes the query of the current mode, trims
 * it and the name, and gives nothing if either is empty.
 */
#include "KelvaneCore/views/SmartFolderConditions.h"

#include <gtest/gtest.h>

#include <set>

using namespace kelvane;
using smartfolder::Condition;
using smartfolder::RowKind;

namespace {

// Starting from Condition::empty() supplies the id. Later tests address a condition by its id, so
// the ids within one list have to differ.
Condition cond(RowKind kind, std::string value, bool negated = false) {
    Condition c = Condition::empty();
    c.kind = kind;
    c.value = std::move(value);
    c.negated = negated;
    return c;
}

// What the conditions say, without their ids.
struct Shown {
    RowKind kind;
    bool negated;
    std::string value;
    bool operator==(const Shown&) const = default;
};

std::vector<Shown> shown(const SmartFolderEditorState& state) {
    std::vector<Shown> out;
    for (const auto& c : state.conditions()) out.push_back({c.kind, c.negated, c.value});
    return out;
}

// Raw values must survive a round trip. Reading one is exact: other letter case or a trailing
// space gives no kind, not a default.
TEST(SmartFolderConditionsTest, RowKindsRoundTripTheirRawValues) {
    for (RowKind kind : smartfolder::allRowKinds)
        EXPECT_EQ(smartfolder::rowKindFromRaw(smartfolder::rawValue(kind)), kind);
    EXPECT_EQ(smartfolder::label(RowKind::phrase), "Exact phrase");
    for (const char* raw : {"", "Text", "TAG", "text ", "word"})
        EXPECT_EQ(smartfolder::rowKindFromRaw(raw), std::nullopt) << raw;
}

// A new editor already shows one blank text row, but a blank row compiles to nothing, so it cannot
// be saved.
TEST(SmartFolderConditionsTest, StartsWithOneEmptyCondition) {
    SmartFolderEditorState state;
    EXPECT_TRUE(state.useBuilder());
    EXPECT_TRUE(state.matchAll);
    EXPECT_EQ(shown(state), (std::vector<Shown>{{RowKind::text, false, ""}}));
    EXPECT_FALSE(state.conditions().front().id.empty());
    EXPECT_EQ(state.rawQuery, "");
    EXPECT_EQ(state.colorHex, std::nullopt);
    EXPECT_FALSE(state.canSave());
}

// Blank conditions drop out before joining, so no operator is left dangling: "a", blank and tag
// "b" give "a AND tag:b". Blank includes Unicode spaces such as the em space in the first row.
// Text containing a space goes in parentheses so that NOT and OR apply to all of it; a tab or line
// break alone does not cause that. Straight quotes are removed from a phrase, since they would end
// it, while curly ones stay. A tag that holds a straight quote is written without surrounding
// quotes.
TEST(SmartFolderConditionsTest, CompiledQueryTable) {
    struct Case {
        std::vector<Condition> conditions;
        bool matchAll;
        std::string query;
    };
    const std::vector<Case> cases = {
        {{cond(RowKind::text, ""), cond(RowKind::text, " \t ", true), cond(RowKind::tag, "\xE2\x80\x83")}, true, ""},
        {{cond(RowKind::text, "invoice")}, false, "invoice"},
        {{cond(RowKind::text, "invoice"), cond(RowKind::text, "receipt")}, false, "invoice OR receipt"},
        {{cond(RowKind::text, "a"), cond(RowKind::text, "  "), cond(RowKind::tag, "b")}, true, "a AND tag:b"},
        {{cond(RowKind::text, " tax return ")}, true, "(tax return)"},
        {{cond(RowKind::text, "tax\treturn")}, true, "tax\treturn"},
        {{cond(RowKind::text, "tax return", true)}, true, "NOT (tax return)"},
        {{cond(RowKind::phrase, "say \"hi\"")}, true, "\"say hi\""},
        {{cond(RowKind::phrase, "\xE2\x80\x9Chi\xE2\x80\x9D")}, true, "\"\xE2\x80\x9Chi\xE2\x80\x9D\""},
        // A tag the word would end early goes in quotes, so it reads back as that one tag.
        {{cond(RowKind::tag, "Steuer 2026")}, true, "tag:\"Steuer 2026\""},
        {{cond(RowKind::tag, "R&D"), cond(RowKind::tag, "a|b", true)}, false, "tag:\"R&D\" OR NOT tag:\"a|b\""},
        {{cond(RowKind::tag, "(draft)")}, true, "tag:\"(draft)\""},
        {{cond(RowKind::tag, "say \"hi\"")}, true, "tag:say \"hi\""},
        {{cond(RowKind::tag, "Steuer", true)}, true, "NOT tag:Steuer"},
        {{cond(RowKind::text, "-tag:Name")}, true, "-tag:Name"},
        {{cond(RowKind::text, "line\nbreak")}, true, "line\nbreak"},
    };
    for (const auto& c : cases) {
        SmartFolderEditorState state;
        state.setConditions(c.conditions);
        state.matchAll = c.matchAll;
        EXPECT_EQ(state.compiledQuery(), c.query);
        // With a fixed name, canSave depends on the query alone.
        state.name = "Folder";
        EXPECT_EQ(state.canSave(), !c.query.empty()) << c.query;
    }
}

// A row with builder false shows the fallback: match all and a single blank condition, with the
// query kept as raw text. "(a OR b) OR c" flattens to three conditions, but "a OR (b OR c)" does
// not. Parentheses around the whole query vanish and leave two texts, whereas a group beside
// another term stays one text with its spaces collapsed to one. Mixing AND with an OR group cannot
// be shown, as one matchAll flag covers the whole list.
TEST(SmartFolderConditionsTest, LoadTable) {
    struct Case {
        std::string query;
        bool builder;
        bool matchAll;
        std::vector<Shown> conditions;
    };
    // The single blank condition that stands in whenever there is nothing to show.
    const std::vector<Shown> none = {{RowKind::text, false, ""}};
    const std::vector<Case> cases = {
        {"invoice OR receipt", true, false, {{RowKind::text, false, "invoice"}, {RowKind::text, false, "receipt"}}},
        {"a OR b OR c",
         true,
         false,
         {{RowKind::text, false, "a"}, {RowKind::text, false, "b"}, {RowKind::text, false, "c"}}},
        {"(a OR b) OR c",
         true,
         false,
         {{RowKind::text, false, "a"}, {RowKind::text, false, "b"}, {RowKind::text, false, "c"}}},
        {"a OR (b OR c)", false, true, none},
        {"(invoice OR receipt) AND tag:2026 NOT draft", false, true, none},
        {"(tax return)", true, true, {{RowKind::text, false, "tax"}, {RowKind::text, false, "return"}}},
        {"x (tax   return)", true, true, {{RowKind::text, false, "x"}, {RowKind::text, false, "tax return"}}},
        {"NOT (tax return)", true, true, {{RowKind::text, true, "tax return"}}},
        {"-tag:Name", true, true, {{RowKind::tag, true, "Name"}}},
        {"tag:Steuer 2026", true, true, {{RowKind::tag, false, "Steuer"}, {RowKind::text, false, "2026"}}},
        {"tag:\"Steuer 2026\" OR -#\"R&D\"",
         true,
         false,
         {{RowKind::tag, false, "Steuer 2026"}, {RowKind::tag, true, "R&D"}}},
        {"\"say hi\" OR -x", true, false, {{RowKind::phrase, false, "say hi"}, {RowKind::text, true, "x"}}},
        {"NOT NOT a", false, true, none},
        {"a (b (c d))", false, true, none},
        {"", true, true, none},
        {"   ", true, true, none},
        // Texts the parser would read only in part, or not at all, stay text.
        {"OR foo", false, true, none},
        {"NOT", false, true, none},
        {"a ) b", false, true, none},
        {"\"\"", false, true, none},
    };
    for (const auto& c : cases) {
        SmartFolderEditorState state;
        state.load(KBSmartSearch{"id", "p", " Name ", c.query, {}, "#2563eb"});
        EXPECT_EQ(state.useBuilder(), c.builder) << c.query;
        EXPECT_EQ(state.matchAll, c.matchAll) << c.query;
        EXPECT_EQ(shown(state), c.conditions) << c.query;
        // The stored text is kept exactly even when the conditions could be built, and the name is
        // not trimmed until saving.
        EXPECT_EQ(state.rawQuery, c.query);
        EXPECT_EQ(state.name, " Name ");
        EXPECT_EQ(state.colorHex, "#2563eb");
    }
}

// Reading is all or nothing. "a ) b" starts with a usable word, yet neither the conditions nor
// matchAll may change when the rest fails. Comparing complete conditions covers their ids as well.
TEST(SmartFolderConditionsTest, AFailedReadChangesNothing) {
    SmartFolderEditorState state;
    state.setConditions({cond(RowKind::tag, "x"), cond(RowKind::text, "y")});
    state.matchAll = false;
    const auto before = state.conditions();
    for (const char* text : {"a OR (b OR c)", "a ) b", "NOT", "OR foo"}) {
        EXPECT_FALSE(state.decompose(text)) << text;
        EXPECT_EQ(state.conditions(), before);
        EXPECT_FALSE(state.matchAll);
    }
}

TEST(SmartFolderConditionsTest, SwitchingToConditionsFallsBackForTextItCannotShow) {
    SmartFolderEditorState state;
    state.load(KBSmartSearch{"id", "p", "N", "(invoice OR receipt) AND tag:2026 NOT draft", {}, {}});
    ASSERT_FALSE(state.useBuilder());
    // The request is refused because the text cannot be parsed into conditions, so the mode stays
    // on text and effectiveQuery still returns the raw query.
    state.setUseBuilder(true);
    EXPECT_FALSE(state.useBuilder());
    EXPECT_EQ(state.rawQuery, "(invoice OR receipt) AND tag:2026 NOT draft");
    EXPECT_EQ(state.effectiveQuery(), "(invoice OR receipt) AND tag:2026 NOT draft");

    // An unchanged save of a text the parser reads only in part keeps all of it.
    state.load(KBSmartSearch{"id", "p", "N", "a ) b", {}, {}});
    state.setUseBuilder(true);
    EXPECT_FALSE(state.useBuilder());
    state.colorHex = "#16A34A";
    EXPECT_EQ(state.save(), (SmartFolderEditorState::Result{"N", "a ) b", "#16A34A"}));
}

// Going to text and back rebuilds the list from the parsed query "a AND b", so the old conditions
// are gone and none of their ids may reappear. An id held from before the switch no longer finds a
// row.
TEST(SmartFolderConditionsTest, ASuccessfulSwitchGivesEveryConditionANewId) {
    SmartFolderEditorState state;
    state.setConditions({cond(RowKind::text, "a"), cond(RowKind::text, "b")});
    std::set<std::string> before;
    for (const auto& c : state.conditions()) before.insert(c.id);
    state.setUseBuilder(false);
    EXPECT_EQ(state.rawQuery, "a AND b");
    state.setUseBuilder(true);
    ASSERT_TRUE(state.useBuilder());
    ASSERT_EQ(state.conditions().size(), 2u);
    for (const auto& c : state.conditions()) EXPECT_FALSE(before.count(c.id)) << c.value;
    EXPECT_NE(state.conditions()[0].id, state.conditions()[1].id);
}

TEST(SmartFolderConditionsTest, SwitchingToTextReplacesEarlierText) {
    SmartFolderEditorState state;
    state.setConditions({cond(RowKind::tag, "Bill")});
    state.rawQuery = "typed before";  // nothing changed in the conditions since
    // Leaving the builder always compiles again, even if no condition was edited, so text set
    // while the builder was active is overwritten.
    state.setUseBuilder(false);
    EXPECT_EQ(state.rawQuery, "tag:Bill");
}

// The list must never become empty, since the editor needs at least one row to show.
TEST(SmartFolderConditionsTest, RemovingAndInsertingKeepTheListNonEmpty) {
    SmartFolderEditorState state;
    state.setConditions({cond(RowKind::text, "a"), cond(RowKind::text, "b"), cond(RowKind::text, "c")});
    const std::string second = state.conditions()[1].id;
    // The new blank condition lands directly behind the named one: inserting after index 1 puts it
    // at 2 and moves "c" to 3. An unknown id changes nothing.
    state.insertConditionAfter(second);
    ASSERT_EQ(state.conditions().size(), 4u);
    EXPECT_EQ(state.conditions()[2].value, "");
    EXPECT_EQ(state.conditions()[3].value, "c");
    state.insertConditionAfter("no such id");
    EXPECT_EQ(state.conditions().size(), 4u);

    state.setConditions({cond(RowKind::tag, "only", true)});
    const std::string only = state.conditions()[0].id;
    // Removing the last condition replaces it with a new blank text condition. The tag kind, the
    // negation and the id do not carry over.
    state.removeCondition(only);
    EXPECT_EQ(shown(state), (std::vector<Shown>{{RowKind::text, false, ""}}));
    EXPECT_NE(state.conditions()[0].id, only);
    state.setConditions({});
    EXPECT_EQ(state.conditions().size(), 1u);
}

// The condition is changed in place, so its id stays valid and what was typed is not lost when the
// kind is switched.
TEST(SmartFolderConditionsTest, AKindChangeKeepsValueAndNegation) {
    SmartFolderEditorState state;
    state.setConditions({cond(RowKind::text, "Bill", true)});
    const std::string id = state.conditions()[0].id;
    state.setKind(id, RowKind::tag);
    EXPECT_EQ(shown(state), (std::vector<Shown>{{RowKind::tag, true, "Bill"}}));
    EXPECT_EQ(state.conditions()[0].id, id);
}

// Name and query are both trimmed, and either one being blank prevents a save. In text mode the
// conditions have no say: "Bills" with a raw query of one tab gives nothing, although the row
// names "invoice" as its condition.
TEST(SmartFolderConditionsTest, SaveTable) {
    struct Case {
        std::string name;
        bool builder;
        std::string conditionValue;
        std::string rawQuery;
        std::optional<SmartFolderEditorState::Result> result;
    };
    const std::vector<Case> cases = {
        {" Bills\t", true, "invoice", "", SmartFolderEditorState::Result{"Bills", "invoice", std::nullopt}},
        {"  ", true, "invoice", "", std::nullopt},
        {"Bills", true, " ", "ignored", std::nullopt},
        {"Bills", false, "ignored", " invoice ", SmartFolderEditorState::Result{"Bills", "invoice", std::nullopt}},
        {"Bills", false, "invoice", "\t", std::nullopt},
    };
    for (const auto& c : cases) {
        SmartFolderEditorState state;
        state.name = c.name;
        state.setValue(state.conditions()[0].id, c.conditionValue);
        if (!c.builder) {
            // Loading a query that the conditions cannot express is what puts the state in text
            // mode here. It also resets the conditions and the raw text, so the row's own raw
            // query has to be set afterwards.
            state.load(KBSmartSearch{"id", "p", c.name, "a OR (b OR c)", {}, {}});
            ASSERT_FALSE(state.useBuilder());
            state.rawQuery = c.rawQuery;
        }
        EXPECT_EQ(state.save(), c.result) << c.name << "|" << c.rawQuery;
    }
}

}  // namespace
