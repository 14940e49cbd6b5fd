/*
 * Checks how a typed smart folder query becomes a tree of terms, phrases, tags, negations and
 * groups, and what is then read out of that tree. The parser is forgiving: it keeps what it could
 * read before a misplaced bracket or a dangling operator, and gives no tree only when nothing
 * usable came first or the nesting is too deep. A second entry point returns the same tree and
 * also tells whether input was left unread. The last test follows required tags from the tree to
 * the ids of stored tags.
 */
#include "KelvaneCore/records/SmartFolderQuery.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

using N = SmartQueryNode;

// A plain local type is enough for the tag lookup, which needs only an id and a name.
struct Tag {
    std::string id;
    std::string name;
};

TEST(SmartQueryParserTest, QueryTable) {
    struct Case {
        std::string query;
        std::optional<N> tree;
    };
    // AND binds tighter than OR, and words side by side are joined by AND. A leading OR group
    // merges into the OR after it, but a bracketed AND group stays nested. A minus negates only at
    // the start of a word, so "e-mail" is one term. A plus in front or a star behind turns an
    // operator word such as "and" into an ordinary term, and the sign itself is dropped.
    const std::vector<Case> cases = {
        {"rechnung 2024", N::allOf({N::term("rechnung"), N::term("2024")})},
        {"rechnung AND 2024", N::allOf({N::term("rechnung"), N::term("2024")})},
        {"rechnung && 2024", N::allOf({N::term("rechnung"), N::term("2024")})},
        {"rechnung und 2024", N::allOf({N::term("rechnung"), N::term("2024")})},
        {"a OR b c", N::anyOf({N::term("a"), N::allOf({N::term("b"), N::term("c")})})},
        {"a | b", N::anyOf({N::term("a"), N::term("b")})},
        {"a oder b", N::anyOf({N::term("a"), N::term("b")})},
        {"a OR b OR c", N::anyOf({N::term("a"), N::term("b"), N::term("c")})},
        {"(a OR b) OR c", N::anyOf({N::term("a"), N::term("b"), N::term("c")})},
        {"(a b) c", N::allOf({N::allOf({N::term("a"), N::term("b")}), N::term("c")})},
        {"-entwurf", N::negation(N::term("entwurf"))},
        {"!entwurf", N::negation(N::term("entwurf"))},
        {"NOT entwurf", N::negation(N::term("entwurf"))},
        {"nicht entwurf", N::negation(N::term("entwurf"))},
        {"e-mail", N::term("e-mail")},
        {"#Steuer", N::tag("Steuer")},
        {"Tag:Steuer", N::tag("Steuer")},
        {"#", N::term("#")},
        {"tag:", N::term("tag:")},
        // A quoted name right after "tag:" or "#" is one tag, blanks and operators included.
        {"tag:\"Name\"", N::tag("Name")},
        {"TAG:\"Tax return\" x", N::allOf({N::tag("Tax return"), N::term("x")})},
        {"#\"R&D\" OR #\u201Ca|b (c)\u201D", N::anyOf({N::tag("R&D"), N::tag("a|b (c)")})},
        {"tag: \"Name\"", N::allOf({N::term("tag:"), N::phrase("Name")})},
        {"tag:\"  \"", std::nullopt},
        {"\xE2\x80\x9EVertrag Miete\xE2\x80\x9C", N::phrase("Vertrag Miete")},  // „…“
        {"\"  Vertrag \"", N::phrase("Vertrag")},
        {"\"offen bis zum Ende", N::phrase("offen bis zum Ende")},
        {"a \"  \" b", N::allOf({N::term("a"), N::term("b")})},
        {"+and", N::term("and")},
        {"and*", N::term("and")},
        {"versicher*", N::term("versicher")},
        {"a (b OR c", N::allOf({N::term("a"), N::anyOf({N::term("b"), N::term("c")})})},
        {"a ) b", N::term("a")},
        {"a () b", N::term("a")},
        {"a OR", N::term("a")},
        {"a AND", N::term("a")},
        {"OR a", std::nullopt},
        {")", std::nullopt},
        {"NOT", std::nullopt},
        {"", std::nullopt},
        {"   \n ", std::nullopt},
        {"+", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SmartQueryParser::parse(c.query), c.tree) << "query: " << c.query;
}

TEST(SmartQueryParserTest, ParseWholeTellsWhetherTokensWereLeft) {
    struct Case {
        std::string query;
        bool tree;
        bool tokensLeft;
    };
    // Separates "a ) b", where reading stopped early, from "a OR" and an unclosed bracket, which
    // are read to the end although incomplete. "OR a" leaves tokens and gives no tree, while an
    // empty query has neither.
    const std::vector<Case> cases = {
        {"a ) b", true, true}, {"a () b", true, true}, {"(a OR b)) c", true, true}, {"a (b OR c", true, false},
        {"(a))", true, true},  {"a OR", true, false},  {"a AND", true, false},      {"a b", true, false},
        {"OR a", false, true}, {"", false, false},
    };
    for (const auto& c : cases) {
        const auto whole = SmartQueryParser::parseWhole(c.query);
        EXPECT_EQ(whole.tree.has_value(), c.tree) << c.query;
        EXPECT_EQ(whole.tokensLeft, c.tokensLeft) << c.query;
        // Both entry points must agree on the tree, or the flag would describe a different
        // reading.
        EXPECT_EQ(whole.tree, SmartQueryParser::parse(c.query)) << c.query;
    }
}

TEST(SmartQueryParserTest, AbsurdNestingEndsInAParseFailure) {
    // Far beyond the nesting bound. A recursive parser without one would run out of stack here, so
    // brackets, NOT and the minus sign are each tried.
    const std::size_t depth = 100000;
    EXPECT_EQ(SmartQueryParser::parse(std::string(depth, '(') + "a"), std::nullopt);
    std::string nots;
    for (std::size_t i = 0; i < depth; ++i) nots += "NOT ";
    EXPECT_EQ(SmartQueryParser::parse(nots + "a"), std::nullopt);
    EXPECT_EQ(SmartQueryParser::parse(std::string(depth, '-') + "a"), std::nullopt);
    // Within the bound nesting still parses.
    EXPECT_EQ(SmartQueryParser::parse("((((a))))"), N::term("a"));
    // Double negation is kept as written, not simplified away.
    EXPECT_EQ(SmartQueryParser::parse("NOT NOT a"), N::negation(N::negation(N::term("a"))));
}

TEST(SmartQueryParserTest, LongOrChainsAreOneFlatNode) {
    const std::size_t terms = 20000;
    std::string query = "(w0 OR w1)";
    std::vector<N> expected = {N::term("w0"), N::term("w1")};
    // Starts at 2 because the leading group already supplied w0 and w1, which are expected in the
    // same flat node. Odd numbers are joined by "|" and even ones by "OR", so mixing the spellings
    // must not split the chain.
    for (std::size_t i = 2; i < terms; ++i) {
        query += (i % 2 ? " | w" : " OR w") + std::to_string(i);
        expected.push_back(N::term("w" + std::to_string(i)));
    }
    query += " OR (x OR y) OR";  // a later group stays nested; a dangling OR is dropped
    expected.push_back(N::anyOf({N::term("x"), N::term("y")}));
    EXPECT_EQ(SmartQueryParser::parse(query), N::anyOf(expected));
}

TEST(SmartQueryParserTest, RequiredTagsAndPositiveLeaves) {
    // Dereferences the result unchecked, so it may only be given queries that yield a tree.
    auto names = [](const std::string& q) { return SmartQueryParser::parse(q)->requiredTagNames(); };
    EXPECT_EQ(names("#a #b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(names("#a OR #b").empty());
    EXPECT_TRUE(names("-#a").empty());
    // Only tags that every match must carry are required. One side of an OR or a negated tag is
    // not, so "b" is missing here, while a repeated tag is listed twice.
    EXPECT_EQ(names("#a (#b OR x)"), (std::vector<std::string>{"a"}));
    EXPECT_EQ(names("#a #a"), (std::vector<std::string>{"a", "a"}));

    // Leaves come in reading order from every group, OR included; the negated one is left out.
    EXPECT_EQ(SmartQueryParser::parse("a (#b OR \"c d\") -e")->positiveLeaves(),
              (std::vector<N>{N::term("a"), N::tag("b"), N::phrase("c d")}));

    const std::vector<Tag> tags{{"1", "Rechnung"}, {"2", "rechnung"}, {"3", "Steuer"}};
    // Names match regardless of letter case, and of two stored tags that differ only in case the
    // first wins.
    EXPECT_EQ(SmartFolderTags::requiredTagIds("#rechnung", tags), (std::vector<std::string>{"1"}));
    // An unknown tag is skipped without failing the lookup, and repeats are kept.
    EXPECT_EQ(SmartFolderTags::requiredTagIds("#steuer #fehlt #Steuer", tags), (std::vector<std::string>{"3", "3"}));
    EXPECT_TRUE(SmartFolderTags::requiredTagIds("OR", tags).empty());
    // A tag typed with its accent decomposed is the tag the store holds composed.
    const std::vector<Tag> accented{{"7", "Caf\xc3\xa9"}};
    // Letter case and composition differ at once here, so both have to be evened out before
    // comparing.
    EXPECT_EQ(SmartFolderTags::requiredTagIds("#CAFE\xcc\x81", accented), (std::vector<std::string>{"7"}));
}

}  // namespace
