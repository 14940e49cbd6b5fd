// The smart-folder editor's model: a list of conditions written as query text and query
// text read back into conditions, the text that a save stores, and the rules of loading a
// folder, switching between the conditions and the text mode and saving. Display texts are
// English keys; the GUI looks them up each time it shows them. No Qt, no I/O.
#pragma once

#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/store/KBRecords.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

namespace smartfolder {

enum class RowKind { text, phrase, tag };

//! The kinds in the order the editor offers them.
inline constexpr RowKind allRowKinds[] = {RowKind::text, RowKind::phrase, RowKind::tag};

std::string_view rawValue(RowKind kind);
//! None for any text but "text", "phrase" and "tag".
std::optional<RowKind> rowKindFromRaw(std::string_view raw);
//! "Text", "Exact phrase", "Tag" (English keys).
std::string_view label(RowKind kind);

struct Condition {
    std::string id;  // fixed for the life of the row
    RowKind kind = RowKind::text;
    bool negated = false;
    std::string value;  // as typed, untrimmed

    //! A fresh id, a text kind, not negated, no value.
    static Condition empty();
    bool operator==(const Condition&) const = default;
};

//! Tabs and space separators off both ends; line breaks stay.
std::string trimmed(std::string_view text);

}  // namespace smartfolder

class SmartFolderEditorState {
public:
    std::string name;
    std::optional<std::string> colorHex;
    bool matchAll = true;
    std::string rawQuery;

    SmartFolderEditorState();

    bool useBuilder() const { return useBuilder_; }
    //! The mode change: to conditions reads rawQuery and falls back to the text mode at
    //! once when it cannot be shown as conditions; to text writes compiledQuery over
    //! rawQuery, whatever it held before.
    void setUseBuilder(bool on);

    //! Never empty.
    const std::vector<smartfolder::Condition>& conditions() const { return conditions_; }
    //! An empty list becomes one empty condition.
    void setConditions(std::vector<smartfolder::Condition> conditions);
    //! Every condition with this id goes; an emptied list becomes one empty condition.
    void removeCondition(const std::string& id);
    //! A new empty condition right after the first one with this id; none found: nothing.
    void insertConditionAfter(const std::string& id);
    //! Changes of one row's fields; the id stays.
    void setKind(const std::string& id, smartfolder::RowKind kind);
    void setNegated(const std::string& id, bool negated);
    void setValue(const std::string& id, std::string value);

    //! The conditions as query text: blank values skipped, joined by AND or OR.
    std::string compiledQuery() const;
    //! Reads a query text into conditions and match mode; false (nothing changed) when
    //! it cannot be shown as conditions, also when the parser left part of it unread.
    bool decompose(std::string_view text);
    //! The trimmed compiled query in conditions mode, the trimmed raw query otherwise.
    std::string effectiveQuery() const;

    //! A stored folder, or the record a caller prepared for a new one: its name, colour
    //! and query; the mode is the conditions mode when the query reads as conditions.
    void load(const KBSmartSearch& search);

    //! The name as the name rule keeps it; empty when blank.
    std::string trimmedName() const { return givenname::keptName(name, "name", givenname::NameKind::smartFolder); }
    //! Why the name is refused; empty while it is blank or taken.
    std::string nameRefusal() const { return givenname::refusalShown(name, "name", givenname::NameKind::smartFolder); }
    bool canSave() const { return !trimmedName().empty() && !effectiveQuery().empty(); }

    struct Result {
        std::string name;
        std::string query;
        std::optional<std::string> colorHex;
        bool operator==(const Result&) const = default;
    };
    //! What a save hands over; none while the name or the query is blank.
    std::optional<Result> save() const;

private:
    bool useBuilder_ = true;
    std::vector<smartfolder::Condition> conditions_;
};

}  // namespace kelvane
