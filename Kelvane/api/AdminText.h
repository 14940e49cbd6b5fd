// Text and body helpers the admin handlers share.
#pragma once

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/Foundation.h"

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvane::admintext {

//! Trims white space and line breaks (Unicode's) at both ends.
std::string trimmed(std::string_view text);
//! Trims spaces and tabs only; line breaks stay.
std::string trimmedBlanks(std::string_view text);
//! Unicode lower case (root locale).
std::string lowercased(std::string_view text);
//! The member when it is a string, else none.
std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key);
//! The import's outcome as the API names it ("added", "replaced", "versioned", …).
std::string ingestOutcomeText(KnowledgeBaseManager::IngestOutcome outcome);
//! Why a change of the settings or document types did not last.
inline constexpr const char* settingsFileNotWritten = "the settings file could not be written";
//! One sentence for a failed change: a fixed start, then the reason, ending in a full stop.
std::string failureSentence(std::string_view start, const std::string& reason);
//! The answer's sentence for a note that could not be stored: the reason after a fixed start.
std::string noteFailure(const std::string& reason);

}  // namespace kelvane::admintext
