/*
 * Maps the enumerations of the store's records to their stored words and back, compares documents,
 * and normalizes the names of quick commands. Each word is looked up in a name table indexed by
 * the number of the case. Reading comes in two strengths: the FromRaw functions return nothing for
 * an unknown word, and the FromStored functions build on them and put a default case in its place.
 * The JSON reader of field types uses the strict form and throws.
 */
#include "KelvaneCore/store/KBRecords.h"

#include "KelvaneCore/services/TextEnds.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kelvane {
namespace {

// E cannot be deduced from the arguments, so callers name it, while N comes from the table. Since
// the index becomes the case, reordering a table would change the meaning of words already stored.
template <typename E, std::size_t N>
std::optional<E> fromTable(const std::array<std::string_view, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

constexpr std::array<std::string_view, 2> sourceTypeNames{"document", "qa"};
constexpr std::array<std::string_view, 11> fieldTypeNames{"string",  "number", "date",  "currency", "url",     "stars",
                                                          "contact", "email",  "phone", "password", "location"};
// Parallel to fieldTypeNames: both are indexed by the same case, so an entry added to one needs
// its partner at the same position in the other. These texts are for display and are not accepted
// when reading.
constexpr std::array<std::string_view, 11> fieldTypeDisplay{
    "Text", "Number", "Date", "Currency", "URL", "Stars", "Contact", "Email", "Phone", "Password", "Location"};
constexpr std::array<std::string_view, 3> annotationNames{"highlight", "underline", "strikeout"};
constexpr std::array<std::string_view, 2> roleNames{"user", "assistant"};
constexpr std::array<std::string_view, 2> deadlineNames{"event", "reminder"};

}  // namespace

std::string_view rawValue(KBSourceType value) {
    return sourceTypeNames[static_cast<std::size_t>(value)];
}
std::optional<KBSourceType> kbSourceTypeFromRaw(std::string_view text) {
    return fromTable<KBSourceType>(sourceTypeNames, text);
}
// Keeps a row readable whatever its text. The fallback loses the original word: writing the record
// back would store "document".
KBSourceType kbSourceTypeFromStored(std::string_view text) {
    return kbSourceTypeFromRaw(text).value_or(KBSourceType::document);
}

std::string_view rawValue(KBFieldType value) {
    return fieldTypeNames[static_cast<std::size_t>(value)];
}
std::optional<KBFieldType> kbFieldTypeFromRaw(std::string_view text) {
    return fromTable<KBFieldType>(fieldTypeNames, text);
}
KBFieldType kbFieldTypeFromStored(std::string_view text) {
    return kbFieldTypeFromRaw(text).value_or(KBFieldType::string);
}
// Built from the size of the name table, so a case added there appears here without further work.
const std::vector<KBFieldType>& kbFieldTypeAllCases() {
    static const std::vector<KBFieldType> all = [] {
        std::vector<KBFieldType> v;
        for (std::size_t i = 0; i < fieldTypeNames.size(); ++i) v.push_back(static_cast<KBFieldType>(i));
        return v;
    }();
    return all;
}
std::string displayName(KBFieldType value) {
    // The interface has no translation table yet; the keys are the English names.
    return std::string(fieldTypeDisplay[static_cast<std::size_t>(value)]);
}
void to_json(nlohmann::json& j, KBFieldType value) {
    j = std::string(rawValue(value));
}
// Strict, unlike kbFieldTypeFromStored: "currency" is read, while "Currency" throws. One unknown
// type therefore stops the decoding of the whole template field around it.
void from_json(const nlohmann::json& j, KBFieldType& value) {
    auto parsed = kbFieldTypeFromRaw(j.get<std::string>());
    if (!parsed) throw std::invalid_argument("unknown field type");
    value = *parsed;
}

std::string_view rawValue(KBAnnotationKind value) {
    return annotationNames[static_cast<std::size_t>(value)];
}
std::optional<KBAnnotationKind> kbAnnotationKindFromRaw(std::string_view text) {
    return fromTable<KBAnnotationKind>(annotationNames, text);
}
const std::vector<KBAnnotationKind>& kbAnnotationKindAllCases() {
    static const std::vector<KBAnnotationKind> all{KBAnnotationKind::highlight, KBAnnotationKind::underline,
                                                   KBAnnotationKind::strikeout};
    return all;
}
// Tests for the one excluded kind, so a kind added later would feed retrieval unless it is
// excluded here too.
bool feedsRetrieval(KBAnnotationKind value) {
    return value != KBAnnotationKind::strikeout;
}

std::string_view rawValue(ChatRole value) {
    return roleNames[static_cast<std::size_t>(value)];
}
std::optional<ChatRole> chatRoleFromRaw(std::string_view text) {
    return fromTable<ChatRole>(roleNames, text);
}
ChatRole chatRoleFromStored(std::string_view text) {
    return chatRoleFromRaw(text).value_or(ChatRole::user);
}

std::string_view rawValue(KBDeadline::Kind value) {
    return deadlineNames[static_cast<std::size_t>(value)];
}
std::optional<KBDeadline::Kind> kbDeadlineKindFromRaw(std::string_view text) {
    return fromTable<KBDeadline::Kind>(deadlineNames, text);
}
KBDeadline::Kind kbDeadlineKindFromStored(std::string_view text) {
    return kbDeadlineKindFromRaw(text).value_or(KBDeadline::Kind::event);
}

// Written out by hand, so a new field takes no part until it is added here. Two snapshots that
// differ only in contentHash are equal; a different chunkCount makes them unequal. Equality is
// thus no proof that the content is the same.
bool KBDocument::operator==(const KBDocument& o) const {
    return id == o.id && filename == o.filename && byteSize == o.byteSize && chunkCount == o.chunkCount &&
           folderId == o.folderId && summary == o.summary && sourceURL == o.sourceURL &&
           autoAttributes == o.autoAttributes && storedName == o.storedName && docType == o.docType && kind == o.kind &&
           pageCount == o.pageCount && extractedFieldsJSON == o.extractedFieldsJSON && status == o.status &&
           creatorName == o.creatorName && suggestionDismissed == o.suggestionDismissed && belegJSON == o.belegJSON;
}

// " /Über Blick! " becomes "überblick": the ends are trimmed, the case is lowered, the slash goes,
// and the filter drops the inner space and the exclamation mark. A name with nothing to keep, such
// as "/!", gives an empty string.
std::string KBCustomCommand::normalizedName(std::string_view name) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    // Trimming comes before the slash test, since a leading space would otherwise hide the slash.
    // The Unicode property also covers spaces outside ASCII, such as the no-break space.
    icu::UnicodeString trimmed = trimmedEnds(u, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would not become "i".
    trimmed.toLower(icu::Locale::getRoot());
    if (trimmed.startsWith(icu::UnicodeString(u'/'))) trimmed.remove(0, 1);
    icu::UnicodeString kept;
    // Steps by code point, not by 16-bit unit, so a letter stored as a surrogate pair is tested
    // and kept whole.
    for (std::int32_t i = 0; i < trimmed.length(); i = trimmed.moveIndex32(i, 1)) {
        UChar32 c = trimmed.char32At(i);
        auto mask = U_GET_GC_MASK(c);
        // Combining marks belong to neither group: a precomposed "ü" stays, but "u" followed by a
        // separate diaeresis is reduced to "u".
        if ((mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0 || c == '-' || c == '_') kept.append(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

}  // namespace kelvane
