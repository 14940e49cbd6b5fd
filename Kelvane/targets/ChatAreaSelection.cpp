/*
 * Compares sidebar selections by the canonical form of their ids and tells which store a selection
 * lies in.
 */
#include "Kelvane/targets/ChatAreaSelection.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace kelvane {

std::string canonicalSelectionText(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

namespace {

bool canonicallyEqual(const std::string& a, const std::string& b) {
    // Identical bytes skip the normalising. Otherwise "é" as U+00E9 equals "e" followed by U+0301,
    // since both normalise to U+00E9.
    return a == b || canonicalSelectionText(a) == canonicalSelectionText(b);
}

}  // namespace

bool ChatAreaSelection::operator==(const ChatAreaSelection& other) const {
    // For a smart folder projectId is ignored, so two selections can be equal and still give
    // different results from insideStore().
    return kind == other.kind && canonicallyEqual(id, other.id) &&
           (kind == Kind::smartFolder || canonicallyEqual(projectId, other.projectId));
}

std::optional<std::string> ChatAreaSelection::insideStore() const {
    switch (kind) {
        case Kind::project:
        case Kind::knowledgeBase: return id;
        case Kind::smartFolder:
        case Kind::draft:
            // An empty projectId means the store isn't known, so callers get no value instead of
            // an empty id.
            if (projectId.empty()) return std::nullopt;
            return projectId;
        case Kind::overview:
        case Kind::chat:
        case Kind::requests: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kelvane
