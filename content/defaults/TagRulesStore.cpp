/*
 * Turns what is stored under the rules key into a usable list of types and finds the type whose
 * keyword occurs in a text. Loading tries the JSON list first, then the older object of ids and
 * tags, and otherwise gives the built-in list; a list that could be read then passes through the
 * version steps and is written back if they changed it. Edits run load, change and save under one
 * mutex shared by all store objects. Matching works on a list handed in by the caller and touches
 * neither the settings nor the mutex.
 */
#include "content/defaults/TagRulesStore.h"

#include "content/defaults/LocalizedContent.h"
#include "content/defaults/PhotoTypeDefaults.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace kelvane {
namespace {

// Ids of the German types before they were renamed to the English ids of every language.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> oldGermanIds = {{
    {"rechnung", "invoice"},
    {"lieferschein", "deliveryNote"},
    {"kontoauszug", "bankStatement"},
    {"polizze", "insurancePolicy"},
    {"angebot", "quote"},
    {"vertrag", "contract"},
    {"mahnung", "reminder"},
    {"kuendigung", "termination"},
    {"handbuch", "manual"},
    {"immatrikulation", "enrollment"},
    {"schulbestaetigung", "schoolEnrollment"},
    {"sonstiges", "other"},
}};

bool hasPhotoType(const std::vector<TagRule>& rules) {
    return std::any_of(rules.begin(), rules.end(), [](const TagRule& r) { return r.id == PhotoTypeDefaults::id; });
}

// The earliest stored form: an object from type id to its tags, applied to the built list.
std::optional<std::vector<TagRule>> fromIdToTags(const nlohmann::json& json, std::vector<TagRule> built) {
    // The whole object is checked before the built list is touched: one value that is not an array
    // of strings rejects it all, and the conversion further down cannot throw on a wrong type.
    if (!json.is_object()) return std::nullopt;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_array()) return std::nullopt;
        for (const auto& tag : value)
            if (!tag.is_string()) return std::nullopt;
    }
    for (auto& rule : built) {
        // Clearing first means that a type the object does not name ends with no tags instead of
        // its built-in ones. With {"invoice": ["Tax"]} the type "invoice" gets Tax and the other
        // types get empty lists; a key that matches no built-in id is dropped.
        rule.tags.clear();
        if (auto it = json.find(rule.id); it != json.end()) rule.tags = it->get<std::vector<std::string>>();
    }
    return built;
}

// One for the process: every store object over any settings suite shares it.
std::mutex& updateLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

// The settings are held by reference and must outlive the store. An empty function is replaced by
// the default lookup, because calling an empty std::function throws.
TagRulesStore::TagRulesStore(SettingsStore& settings, std::function<AppLanguage()> language)
    : settings_(settings),
      language_(language ? std::move(language) : std::function<AppLanguage()>(&AppLanguage::current)) {}

std::vector<TagRule> TagRulesStore::addingPhotoType(std::vector<TagRule> rules, AppLanguage language) {
    if (hasPhotoType(rules)) return rules;
    // Without an "other" the search yields end(), and inserting there appends.
    auto other = std::find_if(rules.begin(), rules.end(), [](const TagRule& r) { return r.id == "other"; });
    rules.insert(other, PhotoTypeDefaults::rule(language));
    return rules;
}

std::vector<TagRule> TagRulesStore::builtInRules(AppLanguage language) {
    return addingPhotoType(LocalizedContent::table(language).defaultTagRules, language);
}

std::vector<TagRule> TagRulesStore::defaultRules() const {
    // The language is asked for on each call, so a switch shows in the next built-in list.
    return builtInRules(language_());
}

std::vector<TagRule> TagRulesStore::load() {
    auto stored = settings_.object(rulesKey);
    if (!stored) return defaultRules();

    nlohmann::json json;
    if (stored->is_string()) {
        // The last argument turns parse exceptions off; malformed text comes back as a discarded
        // value instead.
        json = nlohmann::json::parse(stored->get<std::string>(), nullptr, false);
        if (json.is_discarded()) return defaultRules();
    } else {
        json = std::move(*stored);
    }

    std::vector<TagRule> rules;
    if (auto list = TagRule::listFromJSON(json)) {
        rules = std::move(*list);
    } else if (auto converted = fromIdToTags(json, defaultRules())) {
        rules = std::move(*converted);
    } else {
        // Unreadable data stays where it is; the user still gets working types.
        return defaultRules();
    }
    if (upgrade(rules)) save(rules);
    return rules;
}

bool TagRulesStore::upgrade(std::vector<TagRule>& rules) {
    const std::int64_t version = settings_.integerValue(versionKey);
    // The steps build on each other: version 1 or lower runs all three, 2 starts at the renaming,
    // 3 gets only the photo type, and 4 returns here. A photo type that the user deletes from a
    // version 4 list therefore stays deleted.
    if (version >= currentVersion) return false;
    bool changed = false;

    if (version <= 1) {
        // Lists from before the built-in prompts existed get the German prompts, matched
        // by the current ids, before the old ids are renamed below.
        for (const auto& german : LocalizedDefaultsTable::de().defaultTagRules) {
            if (!german.extractionPrompt) continue;
            auto stored = std::find_if(rules.begin(), rules.end(), [&](const TagRule& r) { return r.id == german.id; });
            if (stored != rules.end() && !stored->extractionPrompt) {
                stored->extractionPrompt = german.extractionPrompt;
                changed = true;
            }
        }
    }
    if (version <= 2) {
        for (auto& rule : rules) {
            for (const auto& [oldId, newId] : oldGermanIds) {
                if (rule.id == oldId) {
                    rule.id = std::string(newId);
                    changed = true;
                    break;
                }
            }
        }
    }
    // This has to follow the renaming: a list whose last type was "sonstiges" now has "other", and
    // the photo type goes in front of it instead of at the end.
    if (!hasPhotoType(rules)) {
        rules = addingPhotoType(std::move(rules), language_());
        changed = true;
    }
    settings_.set(versionKey, currentVersion);
    return changed;
}

bool TagRulesStore::save(const std::vector<TagRule>& rules) {
    std::string data;
    try {
        data = TagRule::listToJSON(rules).dump();
    } catch (const nlohmann::json::exception&) {
        return false;  // text that is not valid UTF-8 cannot be encoded; keep what is stored
    }
    return settings_.set(rulesKey, std::move(data));
}

std::vector<TagRule> TagRulesStore::update(const std::function<void(std::vector<TagRule>&)>& edit, bool* saved) {
    // The mutex is not recursive, hence the ban on nested calls. If the edit throws, the guard
    // releases the mutex and the edited list is not saved.
    std::lock_guard<std::mutex> hold(updateLock());
    std::vector<TagRule> rules = load();
    edit(rules);
    const bool written = save(rules);
    // The edited list is returned even when writing failed, so a caller that needs to know must
    // pass the pointer.
    if (saved) *saved = written;
    return rules;
}

std::optional<TagRule> TagRulesStore::fallbackRule(const std::vector<TagRule>& rules) {
    auto it = std::find_if(rules.begin(), rules.end(), [](const TagRule& r) { return r.isFallback; });
    if (it == rules.end()) return std::nullopt;
    return *it;
}

std::optional<TagRule> TagRulesStore::matchRule(std::optional<std::string_view> text,
                                                const std::vector<TagRule>& rules) {
    if (!text) return fallbackRule(rules);
    if (auto rule = keywordRule(*text, rules)) return rule;
    return fallbackRule(rules);
}

std::optional<TagRule> TagRulesStore::keywordRule(std::string_view text, const std::vector<TagRule>& rules) {
    const std::string haystack = textFolding::folded(text);
    if (haystack.empty()) return std::nullopt;
    // List order decides, not the length or number of matching keywords: if an earlier type has
    // "rechnung" and a later one "abrechnung", a text with "Abrechnung" gets the earlier type.
    for (const auto& rule : rules) {
        for (const auto& keyword : rule.keywords) {
            if (keyword.empty()) continue;
            const std::string needle = textFolding::folded(keyword);
            // The folded keyword is tested again because find() with an empty needle succeeds at
            // position 0 and would match every text.
            if (!needle.empty() && haystack.find(needle) != std::string::npos) return rule;
        }
    }
    return std::nullopt;
}

}  // namespace kelvane
