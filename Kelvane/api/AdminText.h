// Text and body helpers the admin handlers share.
#pragma once

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/TextFolding.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvane::admintext {

//! Unicode lower case (root locale).
using textFolding::lowercased;
//! The member when it is a string, else none.
std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key);
//! The import's outcome as the API names it ("added", "replaced", "versioned", …).
std::string ingestOutcomeText(KnowledgeBaseManager::IngestOutcome outcome);
//! Why a change of the settings or document types did not last.
inline constexpr const char* settingsFileNotWritten = "the settings file could not be written";
//! One sentence for a failed change: a fixed start, then the reason, ending in a full stop.
std::string failureSentence(std::string_view start, const std::string& reason);
//! Whether a failure's sentence gives a full disk as its reason: the store's own sentence of
//! it, or the system's for a write that found no room.
bool tellsFullDisk(const std::string& sentence);
//! The answer's sentence for a note that could not be stored: the reason after a fixed start.
std::string noteFailure(const std::string& reason);

//! What a change body's member must be for the change to apply it.
enum class MemberKind {
    text,           // a string that is not blank
    textOrNull,     // a string (blank allowed) or null
    flag,           // true or false (0 and 1 count)
    boolean,        // true or false
    wholeOrNull,    // a whole number or null
    textListOrNull  // an array of strings, one comma-separated string, or null
};
//! The sentence refusing the first present member of `kinds` (in order) whose value is not
//! of its kind, naming it; none when all present members fit. Checked before anything is
//! written, so a refused body changes nothing.
std::optional<std::string> memberTypeRefusal(const nlohmann::json& object,
                                             std::initializer_list<std::pair<const char*, MemberKind>> kinds);

}  // namespace kelvane::admintext
