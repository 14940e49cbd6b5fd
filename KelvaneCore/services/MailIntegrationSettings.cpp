/*
 * Keeps three mail settings per store in memory and writes them through to the settings suites.
 * The registry hands out one object per store id; building it loads the values and saves them
 * straight back, which fills both suites. Each setter replaces a value, emits the signal and then
 * saves all three. Loading reads only the standard settings, so the group's dictionaries are a
 * copy that is written from here but never read back into an object.
 */
#include "KelvaneCore/services/MailIntegrationSettings.h"

#include "platform/paths/NewUUID.h"

#include <cctype>

namespace kelvane {
namespace {

// The first three names are used in two ways: with "." and the store id for a store's own value,
// and bare as the fallback that load reads. The last three each name one dictionary in the group,
// with store ids as its keys.
const std::string summarizeKey = "mailSummarizeFirst";
const std::string profileKey = "mailSenderProfile";
const std::string promptsKey = "mailReplyPrompts";
const std::string summarizeShared = "mailSummarizeFirstByProject";
const std::string profileShared = "mailSenderProfileByProject";
const std::string promptsShared = "mailReplyPromptsByProject";

// Accepts the 8-4-4-4-12 form in either letter case: 32 hexadecimal digits with hyphens at indexes
// 8, 13, 18 and 23. The cast keeps bytes above 127 from reaching isxdigit as negative values,
// which would be undefined behaviour.
bool isUUID(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

std::string uppercased(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The prompt list is stored as the JSON array itself; its text form (the bytes of the
// array) is read too.
std::optional<std::vector<MailReplyPrompt>> decodePrompts(const nlohmann::json& stored) {
    nlohmann::json array = stored;
    // Parsing runs with exceptions off: malformed text gives a discarded value, which is no array
    // and so ends in the next check.
    if (stored.is_string()) array = nlohmann::json::parse(stored.get<std::string>(), nullptr, false);
    if (!array.is_array()) return std::nullopt;
    std::vector<MailReplyPrompt> prompts;
    for (const auto& element : array) {
        auto prompt = MailReplyPrompt::fromJSON(element);
        // One bad element rejects the whole list, so a partly read list never replaces the stored
        // one.
        if (!prompt) return std::nullopt;
        prompts.push_back(std::move(*prompt));
    }
    return prompts;
}

bool holdsPromptData(const nlohmann::json& value) {
    return value.is_array() || value.is_string();
}

// Returns the stored dictionary only if every value in it has the expected shape; otherwise the
// caller starts from an empty object. It always returns an object, so callers can assign by store
// id without a check.
nlohmann::json sharedDictionary(SettingsStore& group, const std::string& key,
                                bool (*valueFits)(const nlohmann::json&)) {
    auto stored = group.object(key);
    if (!stored || !stored->is_object()) return nlohmann::json::object();
    for (const auto& [id, value] : stored->items())
        if (!valueFits(value)) return nlohmann::json::object();
    return *stored;
}

bool isBool(const nlohmann::json& v) {
    return v.is_boolean();
}
bool isText(const nlohmann::json& v) {
    return v.is_string();
}
// Fits a list such as [["Title", "Prompt"]]; an empty list fits too.
bool isPairList(const nlohmann::json& v) {
    if (!v.is_array()) return false;
    for (const auto& pair : v)
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return false;
    return true;
}

}  // namespace

MailReplyPrompt::MailReplyPrompt(std::string title, std::string prompt)
    : id(newId()), title(std::move(title)), prompt(std::move(prompt)) {}

// Upper-casing the id makes two spellings of the same UUID compare equal.
MailReplyPrompt::MailReplyPrompt(std::string id, std::string title, std::string prompt)
    : id(uppercased(std::move(id))), title(std::move(title)), prompt(std::move(prompt)) {}

std::string MailReplyPrompt::newId() {
    return platform::newUUID();
}

nlohmann::json MailReplyPrompt::toJSON() const {
    // The JSON library reads a brace list of pairs that each begin with a string as an object, so
    // this gives {"id": …, "title": …, "prompt": …}.
    return {{"id", id}, {"title", title}, {"prompt", prompt}};
}

// Every field is checked for presence and type before get is called, since get throws on a wrong
// type. Other fields are ignored, and empty titles or prompts are accepted.
std::optional<MailReplyPrompt> MailReplyPrompt::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    auto id = object.find("id");
    auto title = object.find("title");
    auto prompt = object.find("prompt");
    if (id == object.end() || title == object.end() || prompt == object.end()) return std::nullopt;
    if (!id->is_string() || !title->is_string() || !prompt->is_string()) return std::nullopt;
    if (!isUUID(id->get<std::string>())) return std::nullopt;
    return MailReplyPrompt(id->get<std::string>(), title->get<std::string>(), prompt->get<std::string>());
}

// Equality includes the id, so lists from two calls differ although their texts are the same.
std::vector<MailReplyPrompt> MailIntegrationSettings::defaultPrompts() {
    return {
        {"Reply positively (formal)",
         "Reply positively and agree to the request. Formal address, friendly and complete."},
        {"Reply positively (informal)",
         "Reply positively and agree to the request. Informal, personal address, friendly and complete."},
        {"Decline politely",
         "Decline the request politely, give a short reason and, where possible, offer an alternative."},
        {"Ask for details",
         "Do not commit yet – ask precise follow-up questions about the details that are still missing."},
        {"Confirm receipt briefly",
         "Confirm receipt in two or three sentences and announce a substantive reply shortly."},
        {"Propose a meeting", "Suggest a short call or meeting to discuss the matter, offer two time windows."},
    };
}

MailIntegrationSettings::Registry::Registry(SettingsStore& standard, SettingsStore* group)
    : standard_(standard), group_(group) {}

MailIntegrationSettings::Registry& MailIntegrationSettings::Registry::shared() {
    static Registry registry(SettingsStore::standard(), &SettingsStore::group());
    return registry;
}

std::shared_ptr<MailIntegrationSettings> MailIntegrationSettings::Registry::forProject(const std::string& projectId) {
    // The lock is held while a new object loads and saves, so two callers cannot build two objects
    // for one id. The mutex is not recursive: the constructor must not call back into the
    // registry.
    std::lock_guard lock(mutex_);
    auto& slot = instances_[projectId];
    if (!slot) slot = std::make_shared<MailIntegrationSettings>(projectId, standard_, group_);
    return slot;
}

// Removes the store's own entries but leaves the bare fallback keys, so a later forProject starts
// from those or from the built-in values.
void MailIntegrationSettings::Registry::removeSettings(const std::string& projectId) {
    standard_.remove(summarizeKey + "." + projectId);
    standard_.remove(profileKey + "." + projectId);
    standard_.remove(promptsKey + "." + projectId);
    if (group_) {
        for (const auto& key : {summarizeShared, profileShared, promptsShared}) {
            auto stored = group_->object(key);
            nlohmann::json dictionary = stored && stored->is_object() ? *stored : nlohmann::json::object();
            dictionary.erase(projectId);
            group_->set(key, dictionary);
        }
    }
    std::lock_guard lock(mutex_);
    // This drops only the registry's reference. An object still held elsewhere lives on, and
    // calling a setter on it stores the entries again.
    instances_.erase(projectId);
}

MailIntegrationSettings::MailIntegrationSettings(std::string projectId, SettingsStore& standard, SettingsStore* group)
    : projectId_(std::move(projectId)), standard_(standard), group_(group) {
    load();
    // Saving at once also stores the new ids of default prompts, so the next load finds the same
    // ids.
    save();
}

void MailIntegrationSettings::load() {
    const std::string& s = projectId_;
    auto boolAt = [&](const std::string& key) -> std::optional<bool> {
        auto v = standard_.object(key);
        if (v && v->is_boolean()) return v->get<bool>();
        return std::nullopt;
    };
    auto textAt = [&](const std::string& key) -> std::optional<std::string> {
        auto v = standard_.object(key);
        if (v && v->is_string()) return v->get<std::string>();
        return std::nullopt;
    };
    // The store's own value wins, then the bare key, then true. A value of another type counts as
    // absent: the text "false" under the store's key is skipped.
    summarizeFirst_ = boolAt(summarizeKey + "." + s).value_or(boolAt(summarizeKey).value_or(true));
    senderProfile_ = textAt(profileKey + "." + s).value_or(textAt(profileKey).value_or(""));

    std::optional<nlohmann::json> data = standard_.object(promptsKey + "." + s);
    // The bare key is tried only when the store's entry is missing or neither array nor text. An
    // entry of the right type that fails to decode leads directly to the defaults.
    if (!data || !holdsPromptData(*data)) data = standard_.object(promptsKey);
    std::optional<std::vector<MailReplyPrompt>> decoded;
    if (data && holdsPromptData(*data)) decoded = decodePrompts(*data);
    // An empty list also gives way to the defaults, so a list saved empty comes back as the
    // built-in one on the next load.
    prompts_ = decoded && !decoded->empty() ? std::move(*decoded) : defaultPrompts();
}

// Writes the prompts in two shapes: objects with ids for the standard settings, and [title,
// prompt] pairs without ids for the group.
void MailIntegrationSettings::save() {
    const std::string& s = projectId_;
    nlohmann::json prompts = nlohmann::json::array();
    nlohmann::json pairs = nlohmann::json::array();
    for (const auto& prompt : prompts_) {
        prompts.push_back(prompt.toJSON());
        pairs.push_back(nlohmann::json::array({prompt.title, prompt.prompt}));
    }
    standard_.set(summarizeKey + "." + s, summarizeFirst_);
    standard_.set(profileKey + "." + s, senderProfile_);
    standard_.set(promptsKey + "." + s, prompts);
    if (!group_) return;

    // Each dictionary is read, changed at this store's key and written back whole, which carries
    // over the other stores' entries.
    nlohmann::json summarize = sharedDictionary(*group_, summarizeShared, isBool);
    summarize[s] = summarizeFirst_;
    group_->set(summarizeShared, summarize);
    nlohmann::json profile = sharedDictionary(*group_, profileShared, isText);
    profile[s] = senderProfile_;
    group_->set(profileShared, profile);
    nlohmann::json promptPairs = sharedDictionary(*group_, promptsShared, isPairList);
    promptPairs[s] = pairs;
    group_->set(promptsShared, promptPairs);
}

// The signal is emitted before the save, so a listener should take the new value from this object:
// the settings may still hold the old one. No lock guards the values.
void MailIntegrationSettings::setSummarizeFirst(bool value) {
    summarizeFirst_ = value;
    changed.emit();
    save();
}

void MailIntegrationSettings::setSenderProfile(std::string value) {
    senderProfile_ = std::move(value);
    changed.emit();
    save();
}

void MailIntegrationSettings::setPrompts(std::vector<MailReplyPrompt> value) {
    prompts_ = std::move(value);
    changed.emit();
    save();
}

// Resets the prompts only; the summarise flag and the sender profile keep their values.
void MailIntegrationSettings::resetToDefaults() {
    setPrompts(defaultPrompts());
}

}  // namespace kelvane
