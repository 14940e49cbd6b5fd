/*
 * Stands between the settings widgets and the store. A read takes the stored value, else this
 * window's default; a write goes through at once and is announced by settingChanged. Access keys
 * take a separate path: they are cached when the window is made, read from that cache, and
 * reloaded when the store reports a change. Failed writes are tracked twice, by notSaved_ to keep
 * the log short and by notSavedLine_ for the sentence shown to the user.
 */
#include "Kelvane/settings/ui/SettingsViewState.h"

#include "Kelvane/models/CuratedMLXModel.h"
#include "KelvaneCore/prompts/PromptDefaults.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SettingsWriteFailure.h"
#include "content/defaults/TagRulesStore.h"

namespace kelvane {

namespace {

using K = SettingsKeys;

// This list alone decides which keys go to the secret store. A new access key must be added here,
// or it would be read from and written to the ordinary settings.
constexpr std::string_view secretKeys[] = {K::lmstudioAPIKey,  K::openrouterAPIKey, K::openaiAPIKey,
                                           K::anthropicAPIKey, K::apiServerKey,     K::apiServerAdminKey};

bool isSecret(std::string_view key) {
    for (auto secret : secretKeys)
        if (secret == key) return true;
    return false;
}

// A free function has no tr of its own; the class's tr keeps both sentences in its translation
// context.
QString notWrittenLine(bool diskFull) {
    return diskFull ? SettingsViewState::tr("The disk is full: your last change to the settings was not saved.")
                    : SettingsViewState::tr("The settings file could not be written: your last change was not saved.");
}

}  // namespace

// The JSON type of a default matters, because the typed readers accept only a matching one. The
// port default is the number 8787; as the text "8787" it would make integer() return 0 while
// nothing is stored.
SettingsViewState::SettingsViewState(SettingsStore& settings, QObject* parent) : QObject(parent), settings_(settings) {
    using J = nlohmann::json;
    // No on-device model here: an unset provider is the local model, as the model settings
    // read it.
    defaults_ = {
        {std::string(K::provider), J("localMLX")},
        {std::string(K::ollamaURL), J("http://localhost:11434")},
        {std::string(K::ollamaModel), J("llama3")},
        {std::string(K::lmstudioURL), J("http://localhost:1234")},
        {std::string(K::lmstudioModel), J("local-model")},
        {std::string(K::lmstudioAPIKey), J("")},
        {std::string(K::openrouterAPIKey), J("")},
        {std::string(K::openrouterModel), J("meta-llama/llama-3.3-70b-instruct")},
        {std::string(K::openrouterProviderOnly), J("")},
        {std::string(K::openrouterAllowFallbacks), J(true)},
        {std::string(K::ollamaExtraParams), J("")},
        {std::string(K::lmstudioExtraParams), J("")},
        {std::string(K::openrouterExtraParams), J("")},
        {std::string(K::openaiAPIKey), J("")},
        {std::string(K::openaiModel), J("gpt-5")},
        {std::string(K::openaiExtraParams), J("")},
        {std::string(K::anthropicAPIKey), J("")},
        {std::string(K::anthropicModel), J("claude-sonnet-5-5")},
        {std::string(K::anthropicExtraParams), J("")},
        {std::string(K::sendImageToLLM), J(false)},
        {std::string(K::refineOCRWithModel), J(false)},
        {std::string(K::sidecarFormat), J("none")},
        {std::string(K::notificationsEnabled), J(true)},
        {std::string(K::debugLogEnabled), J(false)},
        {std::string(K::crashReportsEnabled), J(false)},
        {std::string(K::pdfPromptTemplate), J(PromptDefaults::defaultPDFPromptTemplate())},
        {std::string(K::apiServerEnabled), J(false)},
        {std::string(K::apiServerPort), J(8787)},
        {std::string(K::apiServerKey), J("")},
        {std::string(K::apiServerAdminKey), J("")},
        {std::string(K::apiServerWebEnabled), J(false)},
        {std::string(K::apiServerWebSharedProjects), J("")},
        {std::string(K::apiServerAllowNetworkAccess), J(false)},
        {std::string(K::preventSleep), J(false)},
        {std::string(K::apiLogRetentionDays), J(30)},
        {std::string(K::apiLogRetentionCount), J(5000)},
        {std::string(K::kbEmbeddingModel), J("multilingualE5Small")},
        {std::string(K::kbTopK), J(6)},
        {std::string(K::kbMinSimilarity), J(0.3)},
        {std::string(K::kbAnalysisBudget), J(0)},
        {std::string(K::chatShowContextBar), J(true)},
        {std::string(K::chatShowContextMarks), J(true)},
        {std::string(K::chatShowTraceButton), J(true)},
        {std::string(K::chatShowSources), J(true)},
        {std::string(K::mlxModelID), J(CuratedMLXModel::defaultText().id)},
        {std::string(K::mlxModelIsVision), J(false)},
        {std::string(K::menuBarIconEnabled), J(false)},
        {std::string(K::menuBarOnlyMode), J(false)},
    };
    // An unset key is cached as an empty text, so every listed key has an entry.
    for (auto key : secretKeys) secrets_[std::string(key)] = settings_.secret(key).value_or("");
    transient_.tagRules = TagRulesStore(settings_).load();
    // Both handlers capture this. Their connections are the last members declared and so the first
    // destroyed, before the caches and the line that the handlers change.
    storeConnection_ = ScopedConnection(settings_.changed, [this](const std::string& key) { storeChanged(key); });
    notSavedConnection_ = ScopedConnection(
        settings_.notSaved, [this](const std::string&, bool diskFull) { showNotSaved(notWrittenLine(diskFull)); });
}

SettingsViewState::~SettingsViewState() = default;

// A stored value wins even when its type is wrong; text, flag and integer sort that out. The maps
// compare with std::less<>, so a string_view is looked up without building a string.
nlohmann::json SettingsViewState::value(std::string_view key) const {
    if (isSecret(key)) {
        auto found = secrets_.find(key);
        return found == secrets_.end() ? nlohmann::json("") : nlohmann::json(found->second);
    }
    if (auto stored = settings_.object(key)) return *stored;
    auto fallback = defaults_.find(key);
    return fallback == defaults_.end() ? nlohmann::json() : fallback->second;
}

// With no port stored, value() gives the number 8787 and this returns "8787". A stored true under
// a text key reads as that key's default, and as an empty text if the default is no text either.
std::string SettingsViewState::text(std::string_view key) const {
    const nlohmann::json v = value(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    auto fallback = defaults_.find(key);
    return fallback != defaults_.end() && fallback->second.is_string() ? fallback->second.get<std::string>() : "";
}

// The text "false" stored under chatShowSources is not a Boolean, so the result is that key's
// default, true.
bool SettingsViewState::flag(std::string_view key) const {
    const nlohmann::json v = value(key);
    if (v.is_boolean()) return v.get<bool>();
    auto fallback = defaults_.find(key);
    return fallback != defaults_.end() && fallback->second.is_boolean() && fallback->second.get<bool>();
}

// A fraction is cut off: the default 0.3 of kbMinimumSimilarity reads as 0 here. A number stored
// as text is not parsed; the default counts instead.
std::int64_t SettingsViewState::integer(std::string_view key) const {
    const nlohmann::json v = value(key);
    if (v.is_number()) return v.get<std::int64_t>();
    auto fallback = defaults_.find(key);
    return fallback != defaults_.end() && fallback->second.is_number() ? fallback->second.get<std::int64_t>() : 0;
}

void SettingsViewState::set(std::string_view key, nlohmann::json value) {
    bool saved = true;
    if (isSecret(key)) {
        // A value that is not text is kept as its JSON text, so 42 becomes "42".
        const std::string secret = value.is_string() ? value.get<std::string>() : value.dump();
        // Reads of a secret use only this copy, so it has to change together with the store.
        secrets_[std::string(key)] = secret;
        saved = settings_.setSecret(key, secret);
        if (!saved && !notSaved_)
            LogManager::shared().log(std::string(SettingsStore::secretNotKeptSentence), LogLevel::error);
        if (!saved)
            showNotSaved(QString::fromUtf8(SettingsStore::secretNotKeptSentence.data(),
                                           static_cast<qsizetype>(SettingsStore::secretNotKeptSentence.size())));
    } else {
        saved = settings_.set(key, std::move(value));
        if (!saved && !notSaved_)
            LogManager::shared().log(
                tr("The settings could not be saved: the settings file could not be written.").toStdString(),
                LogLevel::error);
        if (!saved) showNotSaved(notWrittenLine(lastSettingsWriteFoundDiskFull()));
    }
    // Said once until a write succeeds again: a text field writes at every key press.
    notSaved_ = !saved;
    if (saved) showNotSaved({});
    // Sent after a failed write too. The store's own signal can announce the same key through
    // storeChanged, so listeners must bear repeated calls, as PromptPage::refresh does by
    // comparing first.
    Q_EMIT settingChanged(QString::fromUtf8(key.data(), static_cast<int>(key.size())));
}

// Several fields changed in one call give a single signal. It is sent even if nothing changed, so
// a listener that calls update unconditionally would recurse without end.
void SettingsViewState::update(const std::function<void(Transient&)>& change) {
    change(transient_);
    Q_EMIT transientChanged();
}

void SettingsViewState::storeChanged(const std::string& key) {
    // The cache is reloaded before the signal goes out; otherwise listeners would read the old
    // secret.
    if (isSecret(key)) secrets_[key] = settings_.secret(key).value_or("");
    // A write that found room again (this thread's last one: a change told late must not
    // clear the line of a failure since).
    if (!isSecret(key) && lastSettingsWriteError() == 0) showNotSaved({});
    Q_EMIT settingChanged(QString::fromStdString(key));
}

// Repeated failures while typing give the same sentence and therefore one signal, not one per key
// press. An empty line clears the message.
void SettingsViewState::showNotSaved(const QString& line) {
    if (line == notSavedLine_) return;
    notSavedLine_ = line;
    Q_EMIT notSavedLineChanged();
}

}  // namespace kelvane
