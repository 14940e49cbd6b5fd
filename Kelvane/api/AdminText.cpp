#include "Kelvane/api/AdminText.h"

#include "KelvaneCore/services/TextEnds.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kelvane::admintext {

std::string trimmed(std::string_view text) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    trimmedEnds(u, textends::whiteSpace).toUTF8String(out);
    return out;
}

std::string trimmedBlanks(std::string_view text) {
    return trimmedEnds(text, textends::spacesAndTabs);
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string ingestOutcomeText(KnowledgeBaseManager::IngestOutcome outcome) {
    switch (outcome) {
        case KnowledgeBaseManager::IngestOutcome::added: return "added";
        case KnowledgeBaseManager::IngestOutcome::replaced: return "replaced";
        case KnowledgeBaseManager::IngestOutcome::newVersion: return "versioned";
        case KnowledgeBaseManager::IngestOutcome::unchanged: return "skippedIdentical";
        case KnowledgeBaseManager::IngestOutcome::skipped: return "skippedName";
    }
    return "added";
}

std::string failureSentence(std::string_view start, const std::string& reason) {
    std::string sentence = std::string(start) + reason;
    if (!sentence.empty() && sentence.back() != '.') sentence += '.';
    return sentence;
}

std::string noteFailure(const std::string& reason) {
    return failureSentence("The note could not be saved: ", reason);
}

}  // namespace kelvane::admintext
