// The smart-folder query language: one line of query text becomes a tree of conditions
// (SmartQueryNode). The database evaluates the tree; this file only parses it and
// answers which tags every hit must carry and which leaves are positive.
//
// Grammar (loosest first): or-expression = and-group { OR and-group }; and-group =
// unary { [AND] unary }; unary = NOT unary | "(" or-expression [")"] | phrase | tag |
// word, where a tag is "tag:" or "#" before a word or, for a name holding blanks or
// operator characters, right before a quoted text. Stray operators and unbalanced
// parentheses never fail; nesting deeper than SmartQueryParser::maxDepth gives no tree at
// all, so absurd input cannot exhaust the stack. Pure code: no state, no I/O, nothing throws.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

//! One condition of a smart-folder query; a value type with deep equality.
class SmartQueryNode {
public:
    enum class Kind { term, phrase, tag, and_, or_, not_ };

    static SmartQueryNode term(std::string text) { return SmartQueryNode(Kind::term, std::move(text), {}); }
    static SmartQueryNode phrase(std::string text) { return SmartQueryNode(Kind::phrase, std::move(text), {}); }
    static SmartQueryNode tag(std::string name) { return SmartQueryNode(Kind::tag, std::move(name), {}); }
    static SmartQueryNode allOf(std::vector<SmartQueryNode> children) {
        return SmartQueryNode(Kind::and_, {}, std::move(children));
    }
    static SmartQueryNode anyOf(std::vector<SmartQueryNode> children) {
        return SmartQueryNode(Kind::or_, {}, std::move(children));
    }
    static SmartQueryNode negation(SmartQueryNode child) {
        std::vector<SmartQueryNode> one;
        one.push_back(std::move(child));
        return SmartQueryNode(Kind::not_, {}, std::move(one));
    }

    Kind kind() const { return kind_; }
    //! The word, phrase or tag name; empty for the operators.
    const std::string& text() const { return text_; }
    //! The operands of `and`/`or` in query order; the one child of `not`.
    const std::vector<SmartQueryNode>& children() const { return children_; }

    //! Tag names every hit must carry: a tag itself, the children of an `and` in order;
    //! nothing under `or` or `not`. Duplicates stay.
    std::vector<std::string> requiredTagNames() const;
    //! The term, phrase and tag leaves not under a `not`, in order.
    std::vector<SmartQueryNode> positiveLeaves() const;

    bool operator==(const SmartQueryNode&) const = default;

private:
    SmartQueryNode(Kind kind, std::string text, std::vector<SmartQueryNode> children)
        : kind_(kind), text_(std::move(text)), children_(std::move(children)) {}
    Kind kind_;
    std::string text_;
    std::vector<SmartQueryNode> children_;
};

//! One document matched by a smart folder, with its relevance (higher is better).
struct SmartScopeHit {
    std::string docId;
    double score = 0;
    bool operator==(const SmartScopeHit&) const = default;
};

struct SmartQueryParser {
    //! Deeper nesting of "(" and NOT than this makes the whole query unusable (nil).
    static constexpr int maxDepth = 200;
    //! The tree of a query text; nothing when it yields no tokens, no first operand, or
    //! nests deeper than maxDepth. Tokens left after the top-level expression are dropped.
    static std::optional<SmartQueryNode> parse(std::string_view query);

    struct Whole {
        std::optional<SmartQueryNode> tree;
        //! True when tokens after the top-level expression were dropped.
        bool tokensLeft = false;
    };
    //! parse, and whether it left part of the text unread (a stray ")" in the middle).
    static Whole parseWhole(std::string_view query);

    //! A tag as query text that parses back as that one tag: "tag:" and the name, in quotes
    //! when the name holds a blank, a line break, a parenthesis, "&" or "|", which would end
    //! the word. A name with a quotation mark cannot be quoted and stays as it is.
    static std::string tagText(std::string_view name);
};

struct SmartFolderTags {
    //! Localized, case-insensitive equality of two tag names.
    static bool sameName(std::string_view a, std::string_view b);

    //! The ids of the tags the query requires, in the order of requiredTagNames: for
    //! each name the first of `tags` (in order) with that name; not made unique. `Tag`
    //! has `id` and `name` (KBTag).
    template <typename Tag>
    static std::vector<std::string> requiredTagIds(std::string_view query, const std::vector<Tag>& tags) {
        std::vector<std::string> ids;
        auto tree = SmartQueryParser::parse(query);
        if (!tree) return ids;
        for (const auto& name : tree->requiredTagNames()) {
            for (const auto& tag : tags) {
                if (sameName(tag.name, name)) {
                    ids.push_back(tag.id);
                    break;
                }
            }
        }
        return ids;
    }
};

}  // namespace kelvane
