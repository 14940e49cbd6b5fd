/*
 * Converts a smart-folder query between an editable list of conditions and query text, and picks
 * the text that a save stores. Loading a folder or switching to conditions parses the query into a
 * tree and maps the root's children to rows; compiling goes the other way, one part per row joined
 * by a single operator. Query forms the rows cannot express stay in text mode, where rawQuery
 * counts instead of conditions_. The edit methods find their row by id and keep at least one row
 * in the list.
 */
#include "KelvaneCore/views/SmartFolderConditions.h"

#include "KelvaneCore/documents/TextTrim.h"
#include "KelvaneCore/records/SmartFolderQuery.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>

namespace kelvane {

namespace smartfolder {

std::string_view rawValue(RowKind kind) {
    switch (kind) {
        case RowKind::text: return "text";
        case RowKind::phrase: return "phrase";
        case RowKind::tag: return "tag";
    }
    return "text";
}

std::optional<RowKind> rowKindFromRaw(std::string_view raw) {
    // Searches through rawValue, so both directions share one set of texts. The match is exact and
    // case-sensitive: "tag" is found, "Tag" is not.
    for (RowKind kind : allRowKinds)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string_view label(RowKind kind) {
    switch (kind) {
        case RowKind::text: return "Text";
        case RowKind::phrase: return "Exact phrase";
        case RowKind::tag: return "Tag";
    }
    return "Text";
}

Condition Condition::empty() {
    return Condition{KnowledgeBaseStore::makeUUID(), RowKind::text, false, {}};
}

std::string trimmed(std::string_view text) {
    return textTrim::trimmedSpaces(text);
}

}  // namespace smartfolder

using smartfolder::Condition;
using smartfolder::RowKind;

SmartFolderEditorState::SmartFolderEditorState() : conditions_{Condition::empty()} {}

void SmartFolderEditorState::setConditions(std::vector<Condition> conditions) {
    conditions_ = std::move(conditions);
    if (conditions_.empty()) conditions_.push_back(Condition::empty());
}

void SmartFolderEditorState::removeCondition(const std::string& id) {
    std::erase_if(conditions_, [&](const Condition& c) { return c.id == id; });
    if (conditions_.empty()) conditions_.push_back(Condition::empty());
}

void SmartFolderEditorState::insertConditionAfter(const std::string& id) {
    auto it = std::find_if(conditions_.begin(), conditions_.end(), [&](const Condition& c) { return c.id == id; });
    // When the match is the last row, it + 1 is end() and the new row is appended.
    if (it != conditions_.end()) conditions_.insert(it + 1, Condition::empty());
}

void SmartFolderEditorState::setKind(const std::string& id, RowKind kind) {
    for (auto& c : conditions_)
        if (c.id == id) c.kind = kind;
}

void SmartFolderEditorState::setNegated(const std::string& id, bool negated) {
    for (auto& c : conditions_)
        if (c.id == id) c.negated = negated;
}

void SmartFolderEditorState::setValue(const std::string& id, std::string value) {
    // Copied, not moved, because the loop goes on after a match and a second row with the same id
    // must get the full value too.
    for (auto& c : conditions_)
        if (c.id == id) c.value = value;
}

std::string SmartFolderEditorState::compiledQuery() const {
    std::vector<std::string> parts;
    for (const auto& c : conditions_) {
        std::string v = smartfolder::trimmed(c.value);
        if (v.empty()) continue;
        std::string part;
        switch (c.kind) {
            // Several words are grouped so that a NOT or a joining OR applies to all of them: red
            // car becomes (red car), while red stays bare.
            case RowKind::text: part = v.find(' ') == std::string::npos ? v : "(" + v + ")"; break;
            case RowKind::phrase:
                // A quote inside the value would end the phrase early, so say "hi" is written as
                // "say hi".
                std::erase(v, '"');
                part = "\"" + v + "\"";
                break;
            case RowKind::tag: part = SmartQueryParser::tagText(v); break;
        }
        if (c.negated) part = "NOT " + part;
        parts.push_back(std::move(part));
    }
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += matchAll ? " AND " : " OR ";
        out += parts[i];
    }
    return out;
}

namespace {

//! One item of the root as a condition; none when it is no plain condition.
std::optional<Condition> conditionOf(const SmartQueryNode& item) {
    using K = SmartQueryNode::Kind;
    bool negated = false;
    const SmartQueryNode* node = &item;
    // Only one NOT is taken off, as a row has a single negated flag; a NOT directly under it
    // reaches the not_ case and is refused.
    if (node->kind() == K::not_) {
        negated = true;
        node = &node->children().front();
    }
    Condition c{KnowledgeBaseStore::makeUUID(), RowKind::text, negated, {}};
    switch (node->kind()) {
        case K::term: c.value = node->text(); return c;
        case K::phrase:
            c.kind = RowKind::phrase;
            c.value = node->text();
            return c;
        case K::tag:
            c.kind = RowKind::tag;
            c.value = node->text();
            return c;
        // The counterpart of the parentheses in compiledQuery: a nested AND of the terms red and
        // car becomes one text row "red car". A phrase, tag or deeper group inside it cannot be
        // held in a text value.
        case K::and_:
            for (const auto& child : node->children()) {
                if (child.kind() != K::term) return std::nullopt;
                if (!c.value.empty()) c.value += ' ';
                c.value += child.text();
            }
            return c;
        case K::or_:
        case K::not_: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool SmartFolderEditorState::decompose(std::string_view text) {
    const auto parsed = SmartQueryParser::parseWhole(text);
    if (!parsed.tree) {
        // A blank text is an empty condition list; any other text without a tree would be
        // lost by showing it as conditions.
        if (!trimmedWhiteSpace(text).empty()) return false;
        matchAll = true;
        setConditions({});
        return true;
    }
    if (parsed.tokensLeft) return false;
    using K = SmartQueryNode::Kind;
    const SmartQueryNode& root = *parsed.tree;
    std::vector<SmartQueryNode> items;
    bool all = true;
    if (root.kind() == K::or_) {
        items = root.children();
        all = false;
    } else if (root.kind() == K::and_) {
        // Each child of a root AND gets its own row, so the terms red and car give two rows here,
        // but one row when their AND sits under an OR.
        items = root.children();
    } else {
        items.push_back(root);
    }
    std::vector<Condition> made;
    for (const auto& item : items) {
        auto c = conditionOf(item);
        if (!c) return false;
        made.push_back(std::move(*c));
    }
    // Members are written only after every item has converted, so a refusal midway leaves the
    // earlier rows and match mode intact.
    matchAll = all;
    setConditions(std::move(made));
    return true;
}

void SmartFolderEditorState::setUseBuilder(bool on) {
    if (on) {
        useBuilder_ = decompose(rawQuery);
    } else {
        rawQuery = compiledQuery();
        useBuilder_ = false;
    }
}

std::string SmartFolderEditorState::effectiveQuery() const {
    return smartfolder::trimmed(useBuilder_ ? compiledQuery() : rawQuery);
}

void SmartFolderEditorState::load(const KBSmartSearch& search) {
    name = search.name;
    colorHex = search.colorHex;
    rawQuery = search.query;
    // On false, conditions_ and matchAll keep their previous contents, but effectiveQuery then
    // reads rawQuery, which was set just above.
    useBuilder_ = decompose(search.query);
}

std::optional<SmartFolderEditorState::Result> SmartFolderEditorState::save() const {
    // canSave tests the same two derived texts that fill the result, so a returned name and query
    // are not empty.
    if (!canSave()) return std::nullopt;
    return Result{trimmedName(), effectiveQuery(), colorHex};
}

}  // namespace kelvane
