/*
 * Turns results and request members into the words an answer carries, and checks the JSON types of
 * members before they are used. The functions keep no state, so they need no order among
 * themselves. The checks and lookups report through an optional: for a refusal, nullopt means
 * nothing is wrong, while for a text lookup it means there is no text to use.
 */
#include "Kelvane/api/AdminText.h"
#include "Kelvane/api/BodySchemas.h"

#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/storeerrors/DiskFullSentence.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kelvane::admintext {

// A missing key and a value of another type, null included, both give nullopt; an empty string is
// still returned as a text.
std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// The words differ from the enumerator names in places, for example newVersion gives "versioned",
// so renaming an enumerator must not change them.
std::string ingestOutcomeText(KnowledgeBaseManager::IngestOutcome outcome) {
    switch (outcome) {
        case KnowledgeBaseManager::IngestOutcome::added: return "added";
        case KnowledgeBaseManager::IngestOutcome::replaced: return "replaced";
        case KnowledgeBaseManager::IngestOutcome::newVersion: return "versioned";
        case KnowledgeBaseManager::IngestOutcome::unchanged: return "skippedIdentical";
        case KnowledgeBaseManager::IngestOutcome::skipped: return "skippedName";
    }
    // Reached only by a value outside the cases above; with no default label, compilers can still
    // warn of an enumerator left out.
    return "added";
}

// The full stop is added only when the reason lacks one: "disk full" and "disk full." end alike.
std::string failureSentence(std::string_view start, const std::string& reason) {
    std::string sentence = std::string(start) + reason;
    if (!sentence.empty() && sentence.back() != '.') sentence += '.';
    return sentence;
}

bool tellsFullDisk(const std::string& sentence) {
    return tellsDiskFull(sentence);
}

std::string noteFailure(const std::string& reason) {
    return failureSentence("The note could not be saved: ", reason);
}

// Stops at the first refusal, in the order of `kinds`, so that order decides which sentence a body
// with several wrong members gets. Members not listed are ignored.
std::optional<std::string> memberTypeRefusal(const nlohmann::json& object,
                                             std::initializer_list<std::pair<const char*, MemberKind>> kinds) {
    for (const auto& [key, kind] : kinds) {
        auto it = object.find(key);
        // An absent member passes for every kind; a required one has to be checked by the caller.
        // A present null is not absent and goes on to the switch.
        if (it == object.end()) continue;
        const nlohmann::json& value = *it;
        const std::string name = std::string("\"") + key + "\"";
        switch (kind) {
            case MemberKind::text:
                if (!value.is_string()) return name + " must be a text that is not empty.";
                if (givenname::isBlank(value.get<std::string>())) return givenname::blankRefusal(key);
                break;
            case MemberKind::textOrNull:
                if (!value.is_string() && !value.is_null()) return name + " must be a text or null.";
                break;
            case MemberKind::flag:
                // 0 and 1 count as flags, but 2 and 1.0 do not: the latter is a floating-point
                // number in the JSON library. The integer test comes first so that get is called
                // on integers only.
                if (!value.is_boolean() &&
                    !(value.is_number_integer() && (value.get<std::int64_t>() == 0 || value.get<std::int64_t>() == 1)))
                    return name + " must be true or false.";
                break;
            case MemberKind::boolean:
                if (!value.is_boolean()) return name + " must be true or false.";
                break;
            case MemberKind::wholeOrNull: {
                if (!value.is_null() && !BodySchemas::wholeNumber(value))
                    return name + " must be a whole number or null.";
                break;
            }
            case MemberKind::textListOrNull: {
                // The array test matters because iterating an object visits its values, so {"a":
                // "b"} would otherwise pass. An empty array passes, as all_of holds for no
                // elements.
                const bool texts = value.is_array() &&
                                   std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_string(); });
                if (!value.is_null() && !value.is_string() && !texts)
                    return name + " must be a list of texts, one comma-separated text, or null.";
                break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace kelvane::admintext
