/*
 * Converts the enumerations of drafts and templates to their stored words and back, answers small
 * yes-or-no questions about sections, fields and checklist items, and gives three of the template
 * records a JSON form. Both directions of a word go through one name table whose index is the
 * number of the case. The nlohmann library finds the JSON functions by argument type, so a
 * template field's type is converted by the pair in KBRecords.cpp. Writing leaves absent optionals
 * out, and reading throws on a missing required key or an unknown word.
 */
#include "KelvaneCore/store/KBDraftRecords.h"

#include "KelvaneCore/services/TextEnds.h"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kelvane {
namespace {

// Casts the index of the matching name to E, so a table must list its names in the declaration
// order of the enumeration. "locker" sits at index 3 and becomes DraftTone::locker. The whole text
// must match, case included, so "Locker" gives nothing.
template <typename E, std::size_t N>
std::optional<E> fromTable(const std::array<std::string_view, N>& names, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i)
        if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

// A new case needs its name at the same position in its table, because rawValue uses the number of
// the case as the index. Changing a name makes text stored under the old one unreadable.
constexpr std::array<std::string_view, 5> toneNames{"sachlich", "professionell", "freundlich", "locker", "bestimmt"};
constexpr std::array<std::string_view, 4> originNames{"erzeugt", "vorlage", "bearbeitet", "vonHand"};
constexpr std::array<std::string_view, 4> stateNames{"leer", "laeuft", "fertig", "uebernommen"};
constexpr std::array<std::string_view, 2> statusNames{"inArbeit", "endgueltig"};
constexpr std::array<std::string_view, 3> turnKindNames{"frage", "antwort", "vorschlag"};
constexpr std::array<std::string_view, 4> outcomeNames{"offen", "uebernommen", "verworfen", "verschoben"};
// Used directly by the JSON form of a checklist result. "unknown" is an ordinary outcome here, not
// a fallback for words that cannot be read.
constexpr std::array<std::string_view, 3> resultNames{"passed", "failed", "unknown"};

// The platform coder's default date form: seconds since 2001-01-01 00:00 UTC.
constexpr double referenceDate = 978307200.0;

}  // namespace

std::string_view rawValue(DraftTone v) {
    return toneNames[static_cast<std::size_t>(v)];
}
std::string_view rawValue(DraftOrigin v) {
    return originNames[static_cast<std::size_t>(v)];
}
std::string_view rawValue(DraftSectionState v) {
    return stateNames[static_cast<std::size_t>(v)];
}
std::string_view rawValue(DraftStatus v) {
    return statusNames[static_cast<std::size_t>(v)];
}
std::string_view rawValue(KBDraftTurn::Kind v) {
    return turnKindNames[static_cast<std::size_t>(v)];
}
std::string_view rawValue(KBDraftTurn::Outcome v) {
    return outcomeNames[static_cast<std::size_t>(v)];
}
std::optional<DraftTone> draftToneFromRaw(std::string_view t) {
    return fromTable<DraftTone>(toneNames, t);
}
std::optional<DraftOrigin> draftOriginFromRaw(std::string_view t) {
    return fromTable<DraftOrigin>(originNames, t);
}
std::optional<DraftSectionState> draftSectionStateFromRaw(std::string_view t) {
    return fromTable<DraftSectionState>(stateNames, t);
}
std::optional<DraftStatus> draftStatusFromRaw(std::string_view t) {
    return fromTable<DraftStatus>(statusNames, t);
}
std::optional<KBDraftTurn::Kind> draftTurnKindFromRaw(std::string_view t) {
    return fromTable<KBDraftTurn::Kind>(turnKindNames, t);
}
std::optional<KBDraftTurn::Outcome> draftTurnOutcomeFromRaw(std::string_view t) {
    return fromTable<KBDraftTurn::Outcome>(outcomeNames, t);
}

// The list is built on the first call and shared afterwards, so the returned reference stays
// valid. It is written out by hand, so a new tone has to be added here as well as to toneNames.
const std::vector<DraftTone>& draftToneAllCases() {
    static const std::vector<DraftTone> all{DraftTone::sachlich, DraftTone::professionell, DraftTone::freundlich,
                                            DraftTone::locker, DraftTone::bestimmt};
    return all;
}
const std::vector<DraftOrigin>& draftOriginAllCases() {
    static const std::vector<DraftOrigin> all{DraftOrigin::erzeugt, DraftOrigin::vorlage, DraftOrigin::bearbeitet,
                                              DraftOrigin::vonHand};
    return all;
}

// All three conditions must hold. A generated section in state fertig with no source ids needs
// review; a single source id, or the state uebernommen, ends that. Text of origin bearbeitet or
// vonHand does not qualify, whatever its sources.
bool KBDraftSection::needsReview() const {
    return (origin == DraftOrigin::erzeugt || origin == DraftOrigin::vorlage) &&
           state != DraftSectionState::uebernommen && sourceIds.empty();
}

// A suggested field is left out even when it has a value. A value of spaces only counts as blank.
bool KBDraftField::countsForModel() const {
    return !suggested && !trimmedEnds(value, textends::asciiWhiteSpace).empty();
}

bool KBTemplateField::asksAQuestion() const {
    return question && !trimmedEndsView(*question, textends::asciiWhiteSpace).empty();
}

// An item whose mustContain is present but blank is treated like one without it.
bool KBChecklistItem::isMechanical() const {
    return mustContain && !trimmedEndsView(*mustContain, textends::asciiWhiteSpace).empty();
}

std::vector<std::string> KBDocTemplate::fieldNames() const {
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.name);
    return names;
}

// The new list follows the order of the names. With fields A and B, the names B and C give B with
// its type, hint and question intact, then a fresh string field C; A is dropped. A name given
// twice yields two copies of the same field.
void KBDocTemplate::setFieldNames(const std::vector<std::string>& names) {
    std::vector<KBTemplateField> rebuilt;
    for (const auto& name : names) {
        // Points into `fields`, so that vector must stay unchanged until the loop over the names
        // is done.
        const KBTemplateField* kept = nullptr;
        for (const auto& f : fields) {
            if (f.name == name) {
                // Stopping at the first match decides which field wins when several share a name.
                kept = &f;
                break;
            }
        }
        rebuilt.push_back(kept ? *kept : KBTemplateField::named(name));
    }
    // Replaced only now, because the lookups above still read the old list.
    fields = std::move(rebuilt);
}

std::vector<KBTemplateField> KBDocTemplate::questions() const {
    std::vector<KBTemplateField> out;
    for (const auto& f : fields)
        if (f.asksAQuestion()) out.push_back(f);
    return out;
}

std::optional<std::string> KBDocTemplate::structureInstruction() const {
    std::string t = trimmedEnds(structure, textends::asciiWhiteSpace);
    if (t.empty()) return std::nullopt;
    return t;
}

// ---- JSON ----

namespace {
// An absent value writes no key at all, not a null. An empty string is a value and is written.
void putOptional(nlohmann::json& j, const char* key, const std::optional<std::string>& value) {
    if (value) j[key] = *value;
}
// Only a missing key reads as absent. A key that holds null or a number makes get throw, which
// keeps decoding strict.
std::optional<std::string> getOptional(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

void to_json(nlohmann::json& j, const KBTemplateField& v) {
    j = nlohmann::json{{"name", v.name}, {"type", v.type}};
    putOptional(j, "hint", v.hint);
    putOptional(j, "question", v.question);
    putOptional(j, "defaultAnswer", v.defaultAnswer);
}

// Members are assigned one after another, so when a later key throws, `v` may already hold the new
// values of the earlier ones.
void from_json(const nlohmann::json& j, KBTemplateField& v) {
    v.name = j.at("name").get<std::string>();
    v.type = j.at("type").get<KBFieldType>();
    v.hint = getOptional(j, "hint");
    v.question = getOptional(j, "question");
    v.defaultAnswer = getOptional(j, "defaultAnswer");
}

void to_json(nlohmann::json& j, const KBChecklistItem& v) {
    j = nlohmann::json{{"id", v.id}, {"text", v.text}};
    putOptional(j, "mustContain", v.mustContain);
}

void from_json(const nlohmann::json& j, KBChecklistItem& v) {
    v.id = j.at("id").get<std::string>();
    v.text = j.at("text").get<std::string>();
    v.mustContain = getOptional(j, "mustContain");
}

// The date is written as seconds from the reference date: one minute after it is stored as 60, and
// a moment before it as a negative number.
void to_json(nlohmann::json& j, const KBChecklistResult& v) {
    j = nlohmann::json{{"id", v.id},
                       {"text", v.text},
                       {"outcome", resultNames[static_cast<std::size_t>(v.outcome)]},
                       {"mechanical", v.mechanical},
                       {"checkedAt", secondsSince1970(v.checkedAt) - referenceDate}};
    putOptional(j, "note", v.note);
}

void from_json(const nlohmann::json& j, KBChecklistResult& v) {
    v.id = j.at("id").get<std::string>();
    v.text = j.at("text").get<std::string>();
    auto outcome = fromTable<KBChecklistResult::Outcome>(resultNames, j.at("outcome").get<std::string>());
    // A word outside the table is an error; it is not mapped to Outcome::unknown, which has its
    // own word.
    if (!outcome) throw std::invalid_argument("unknown checklist outcome");
    v.outcome = *outcome;
    v.note = getOptional(j, "note");
    const auto& mechanical = j.at("mechanical");
    if (!mechanical.is_boolean()) throw std::invalid_argument("mechanical is not a Boolean");
    v.mechanical = mechanical.get<bool>();
    const auto& checked = j.at("checkedAt");
    // Integers and fractions both pass; null and text do not.
    if (!checked.is_number()) throw std::invalid_argument("checkedAt is not a number");
    // Adds back what to_json subtracted, so 60 becomes 978307260 seconds since 1970. The range is
    // checked before the value becomes a Date, as the JSON number may be far larger than a Date
    // can hold.
    const std::optional<Date> checkedAt = representableDate(checked.get<double>() + referenceDate);
    if (!checkedAt) throw std::invalid_argument("checkedAt is outside what the clock holds");
    v.checkedAt = *checkedAt;
}

}  // namespace kelvane
