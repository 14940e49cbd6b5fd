/*
 * Turns selections, window targets and trace targets into JSON and back, and hashes the same three
 * types. Each decoder first checks that it was given an object, then reads the fields through
 * small helpers that throw a WindowCodingError when a value has the wrong kind. A window target
 * nests a selection, so its encoder, decoder and hash each call their counterpart for selections.
 * The functions share no state beyond the constant table of case names, which serves writing and
 * reading alike.
 */
#include "Kelvane/targets/WindowCoding.h"

#include <array>
#include <cctype>
#include <functional>
#include <string_view>
#include <utility>

namespace kelvane {

namespace {

using Kind = ChatAreaSelection::Kind;
using json = nlohmann::json;

// The case names in case order: the order of hashing and of the keys read.
constexpr std::array<std::pair<std::string_view, Kind>, 7> caseNames{{
    {"overview", Kind::overview},
    {"project", Kind::project},
    {"knowledgeBase", Kind::knowledgeBase},
    {"smartFolder", Kind::smartFolder},
    {"chat", Kind::chat},
    {"draft", Kind::draft},
    {"requests", Kind::requests},
}};

// A linear search of the table, so a kind is written under the same name decodeSelection looks
// for.
std::string_view caseName(Kind kind) {
    for (const auto& [name, k] : caseNames)
        if (k == kind) return name;
    // Reached only by a kind the table lacks: one added to the enum alone would be written as an
    // overview.
    return "overview";
}

// Does not return, so a caller's code after the check can rely on the value having the right kind.
[[noreturn]] void mismatch(const std::string& sentence) {
    throw WindowCodingError(WindowCodingError::Case::typeMismatch, sentence);
}

[[noreturn]] void missing(std::string_view key) {
    throw WindowCodingError(WindowCodingError::Case::keyNotFound,
                            "No value associated with key \"" + std::string(key) + "\".");
}

// Has to run before keys are looked up: find() on a JSON array or number just reports "not found",
// so a trace target read from [] would pass as one with no fields.
const json& requireObject(const json& value, std::string_view what) {
    if (!value.is_object()) mismatch("Expected to decode " + std::string(what) + " but found another kind of value.");
    return value;
}

// Stricter than optionalString about null: a missing "draftId" gives keyNotFound, while "draftId":
// null is found, is no string and gives typeMismatch.
std::string requireString(const json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) missing(key);
    if (!found->is_string()) mismatch("Expected a string under \"" + std::string(key) + "\".");
    return found->get<std::string>();
}

// A key that is absent or null reads as none.
const json* present(const json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    // Points into the object passed in, so it is valid only while that object lives and is not
    // changed.
    return &*found;
}

// Only absence and null are forgiven; a number or an object under the key still throws.
std::optional<std::string> optionalString(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) mismatch("Expected a string under \"" + std::string(key) + "\".");
    return value->get<std::string>();
}

// An empty array comes back as a present, empty list, which differs from none. One element that is
// not a string, null included, fails the whole list.
std::optional<std::vector<std::string>> optionalStrings(const json& object, std::string_view key) {
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_array()) mismatch("Expected an array under \"" + std::string(key) + "\".");
    std::vector<std::string> items;
    for (const auto& item : *value) {
        if (!item.is_string()) mismatch("Expected strings in \"" + std::string(key) + "\".");
        items.push_back(item.get<std::string>());
    }
    return items;
}

// Folds a value into the seed. The shifted copies of the old seed make the result depend on order,
// so callers must combine the fields in the same sequence each time.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashText(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

// Absent and present values hash apart, as they compare apart.
template <typename T, typename F>
void combineOptional(std::size_t& seed, const std::optional<T>& value, F&& hashValue) {
    combine(seed, value ? 1 : 0);
    if (value) combine(seed, hashValue(*value));
}

std::size_t hashStrings(const std::vector<std::string>& items) {
    // An empty list hashes to 0; the presence flag from combineOptional is what tells it from an
    // absent list.
    std::size_t seed = items.size();
    for (const auto& item : items) combine(seed, hashText(item));
    return seed;
}

}  // namespace

// Checks the form only: either letter case passes, and the version digit is not looked at.
bool isUUIDText(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit is undefined for a negative char, which a byte of non-ASCII
        // text can be.
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

json encodeSelection(const ChatAreaSelection& selection) {
    json payload = json::object();
    switch (selection.kind) {
        // The payload stays an empty object, giving {"overview":{}}, because decodeSelection
        // insists on an object under the case name.
        case Kind::overview: break;
        case Kind::draft:
            payload["draftId"] = selection.id;
            payload["projectId"] = selection.projectId;
            break;
        case Kind::smartFolder:
            payload["_0"] = selection.id;
            // An empty store id is left out, and decodeSelection turns the missing key back into
            // an empty one, so the value survives the round trip.
            if (!selection.projectId.empty()) payload["projectId"] = selection.projectId;
            break;
        // Covers project, knowledgeBase, chat and requests, for which the id alone is stored.
        default: payload["_0"] = selection.id; break;
    }
    json object = json::object();
    object[std::string(caseName(selection.kind))] = std::move(payload);
    return object;
}

ChatAreaSelection decodeSelection(const json& value) {
    requireObject(value, "ChatAreaSelection");
    const json* payload = nullptr;
    Kind kind = Kind::overview;
    int found = 0;
    // Looks up each known name instead of walking the object's members, which is why foreign keys
    // go unnoticed. {"chat":{…},"x":1} counts one and reads as a chat; {"chat":{…},"draft":{…}}
    // counts two and {} counts none, and both are refused.
    for (const auto& [name, k] : caseNames) {
        auto member = value.find(name);
        if (member == value.end()) continue;
        ++found;
        payload = &*member;
        kind = k;
    }
    // Also guards the dereference below: payload is set exactly when a name was found.
    if (found != 1) mismatch("Invalid number of keys found, expected one.");
    requireObject(*payload, "a dictionary");
    switch (kind) {
        case Kind::overview: return ChatAreaSelection::overview();
        case Kind::draft: {
            // Read into a local first because C++ leaves the order of evaluating arguments open;
            // with both keys missing, the error thus names draftId.
            std::string draftId = requireString(*payload, "draftId");
            return ChatAreaSelection::draft(std::move(draftId), requireString(*payload, "projectId"));
        }
        // Coded without its store before the store was kept: known again once it is listed.
        case Kind::smartFolder:
            return ChatAreaSelection::smartFolder(requireString(*payload, "_0"),
                                                  optionalString(*payload, "projectId").value_or(""));
        default: return {kind, requireString(*payload, "_0"), {}};
    }
}

// Presence decides, not content: an empty folderPath that is set is written as [] and is read back
// as set.
json encodeTarget(const WindowTarget& target) {
    json object = json::object();
    object["id"] = target.id;
    if (target.scopeProjectId) object["scopeProjectId"] = *target.scopeProjectId;
    if (target.selection) object["selection"] = encodeSelection(*target.selection);
    if (target.tab) object["tab"] = std::string(rawValue(*target.tab));
    if (target.folderPath) object["folderPath"] = *target.folderPath;
    if (target.subTab) object["subTab"] = *target.subTab;
    if (target.viewMode) object["viewMode"] = *target.viewMode;
    if (target.collapsedSections) object["collapsedSections"] = *target.collapsedSections;
    if (target.sidebarVisible) object["sidebarVisible"] = *target.sidebarVisible;
    return object;
}

WindowTarget decodeTarget(const json& value) {
    requireObject(value, "WindowTarget");
    WindowTarget target;
    auto id = value.find("id");
    // Checked here and not through requireString so that a null id is reported as missing, not as
    // a wrong type.
    if (id == value.end() || id->is_null()) missing("id");
    if (!id->is_string()) mismatch("Expected a string under \"id\".");
    target.id = id->get<std::string>();
    if (!isUUIDText(target.id))
        throw WindowCodingError(WindowCodingError::Case::dataCorrupted,
                                "Attempted to decode UUID from invalid UUID string.");
    // Ids are compared and hashed as plain text, so one spelling is needed; makeWindowId also
    // yields upper case. A stored "ab…" becomes "AB…".
    for (auto& c : target.id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    target.scopeProjectId = optionalString(value, "scopeProjectId");
    if (const json* selection = present(value, "selection")) target.selection = decodeSelection(*selection);
    if (auto tab = optionalString(value, "tab")) {
        // Has to come before mainTabFromRaw, which would quietly turn an unknown text into
        // processing.
        if (*tab != "processing" && *tab != "chat")
            throw WindowCodingError(WindowCodingError::Case::dataCorrupted,
                                    "Cannot initialize Tab from invalid String value " + *tab);
        target.tab = mainTabFromRaw(*tab);
    }
    target.folderPath = optionalStrings(value, "folderPath");
    target.subTab = optionalString(value, "subTab");
    target.viewMode = optionalString(value, "viewMode");
    target.collapsedSections = optionalStrings(value, "collapsedSections");
    if (const json* visible = present(value, "sidebarVisible")) {
        if (!visible->is_boolean()) mismatch("Expected a Boolean under \"sidebarVisible\".");
        target.sidebarVisible = visible->get<bool>();
    }
    return target;
}

// A target with no ids becomes {}, which decodeTraceTarget accepts and reads back as the same
// empty target.
json encodeTraceTarget(const AnswerTraceTarget& target) {
    json object = json::object();
    if (target.sessionId) object["sessionId"] = *target.sessionId;
    if (target.messageId) object["messageId"] = *target.messageId;
    if (target.requestId) object["requestId"] = *target.requestId;
    return object;
}

AnswerTraceTarget decodeTraceTarget(const json& value) {
    requireObject(value, "AnswerTraceTarget");
    AnswerTraceTarget target;
    target.sessionId = optionalString(value, "sessionId");
    target.messageId = optionalString(value, "messageId");
    target.requestId = optionalString(value, "requestId");
    return target;
}

}  // namespace kelvane

// The fields go in by fixed position, each with its presence flag, so the same text as a session
// id or as a message id leads to different steps.
std::size_t std::hash<kelvane::AnswerTraceTarget>::operator()(const kelvane::AnswerTraceTarget& target) const noexcept {
    using namespace kelvane;
    std::size_t seed = 0;
    auto text = [](const std::string& s) { return hashText(s); };
    combineOptional(seed, target.sessionId, text);
    combineOptional(seed, target.messageId, text);
    combineOptional(seed, target.requestId, text);
    return seed;
}

std::size_t std::hash<kelvane::ChatAreaSelection>::operator()(
    const kelvane::ChatAreaSelection& selection) const noexcept {
    using Kind = kelvane::ChatAreaSelection::Kind;
    std::size_t seed = 0;
    kelvane::combine(seed, static_cast<std::size_t>(selection.kind));
    // Hashed in NFC, as equality compares canonically.
    if (selection.kind != Kind::overview)
        kelvane::combine(seed, kelvane::hashText(kelvane::canonicalSelectionText(selection.id)));
    // Only a draft adds its store id. Two smart folders that differ just in the store get the same
    // hash, which costs a collision at most and is allowed whether or not they compare equal.
    if (selection.kind == Kind::draft)
        kelvane::combine(seed, kelvane::hashText(kelvane::canonicalSelectionText(selection.projectId)));
    return seed;
}

// Takes in each field that equality compares. A new field left out here would only cause more
// collisions, but anything hashed must be equal for equal targets, or lookups in unordered
// containers fail.
std::size_t std::hash<kelvane::WindowTarget>::operator()(const kelvane::WindowTarget& target) const noexcept {
    using namespace kelvane;
    std::size_t seed = hashText(target.id);
    auto text = [](const std::string& s) { return hashText(s); };
    combineOptional(seed, target.scopeProjectId, text);
    combineOptional(seed, target.selection, std::hash<ChatAreaSelection>{});
    combineOptional(seed, target.tab, [](MainTab tab) { return static_cast<std::size_t>(tab); });
    combineOptional(seed, target.folderPath, hashStrings);
    combineOptional(seed, target.subTab, text);
    combineOptional(seed, target.viewMode, text);
    combineOptional(seed, target.collapsedSections, hashStrings);
    combineOptional(seed, target.sidebarVisible, [](bool b) { return static_cast<std::size_t>(b); });
    return seed;
}
