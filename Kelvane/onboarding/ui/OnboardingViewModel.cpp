#include "Kelvane/onboarding/ui/OnboardingViewModel.h"

#include "Kelvane/localmodels/LocalModelManager.h"
#include "Kelvane/localmodels/ui/PickerTexts.h"
#include "Kelvane/models/AppSettings.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

namespace kelvane {

using K = SettingsKeys;

const CuratedMLXModel& OnboardingViewModel::recommendedModel() {
    static const CuratedMLXModel& model = []() -> const CuratedMLXModel& {
        const auto& all = CuratedMLXModel::all();
        for (const auto& entry : all)
            if (entry.isRecommended) return entry;
        return all.at(3);
    }();
    return model;
}

OnboardingViewModel::OnboardingViewModel(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      fresh_(services_.worker, services_.main),
      lookup_(services_.worker, services_.main) {
    // Typing an address asks once it rests, not for every partial address.
    lookupDelay_.setSingleShot(true);
    lookupDelay_.setInterval(400);
    connect(&lookupDelay_, &QTimer::timeout, this, &OnboardingViewModel::askServer);
    // Opened again, the assistant starts over on its marked choice, whatever provider is
    // stored: the stored one stays until "Continue" stores what the page shows marked.
    modelsConnection_ = ScopedConnection(services_.models.changed, [this] { Q_EMIT changed(); });
    settingsConnection_ =
        ScopedConnection(services_.settings.changed, [this](const std::string&) { Q_EMIT changed(); });
}

void OnboardingViewModel::shown() {
    if (asked_ || !services_.storeIsFresh) return;
    asked_ = true;
    auto fresh = services_.storeIsFresh;
    fresh_.run(
        "fresh", [fresh] { return fresh(); },
        [this](bool answer) {
            samplesAvailable_ = answer;
            Q_EMIT changed();
        });
}

void OnboardingViewModel::setStep(Step step) {
    if (step_ == step) return;
    step_ = step;
    // A server chosen from the start lists its models once its step shows.
    if (step_ == Step::model && category_ == Category::server && serverModels_.empty()) askServer();
    Q_EMIT stepChanged();
    Q_EMIT changed();
}

void OnboardingViewModel::setCategory(Category category) {
    if (category_ == category) return;
    category_ = category;
    keyNotKept_.reset();  // each key field shows its own stored key
    if (category_ == Category::server) askServer();
    Q_EMIT changed();
}

void OnboardingViewModel::setUseOllama(bool ollama) {
    if (useOllama_ == ollama) return;
    useOllama_ = ollama;
    serverModels_.clear();
    if (category_ == Category::server) askServer();
    Q_EMIT changed();
}

void OnboardingViewModel::setShowMoreOptions(bool shown) {
    if (showMoreOptions_ == shown) return;
    showMoreOptions_ = shown;
    Q_EMIT changed();
}

// ---- Navigation ----

void OnboardingViewModel::getStarted() {
    setStep(Step::model);
}

void OnboardingViewModel::backToWelcome() {
    setStep(Step::welcome);
}

void OnboardingViewModel::continueWithoutModel() {
    setStep(Step::api);
}

void OnboardingViewModel::continueWithModel() {
    saveProvider();
    setStep(Step::api);
}

void OnboardingViewModel::finishAndOpenSettings() {
    saveProvider();
    if (services_.onComplete) services_.onComplete();
    if (services_.openSettings) services_.openSettings();
}

void OnboardingViewModel::backToModel() {
    setStep(Step::model);
}

void OnboardingViewModel::startUsing() {
    if (createSamples_ && samplesAvailable_ && services_.createSamples) {
        // Its own task after this action, so the sheet has closed when the folder is asked for.
        auto create = services_.createSamples;
        const DemoAudience audience = sampleAudience_;
        services_.main.post([create, audience] { create(audience); });
    }
    if (services_.onComplete) services_.onComplete();
}

// ---- Model page ----

std::string OnboardingViewModel::providerValue() const {
    switch (category_) {
        case Category::localMLX: return "localMLX";
        case Category::server: return useOllama_ ? "ollama" : "lmstudio";
        case Category::openrouter: return "openrouter";
        case Category::openai: return "openai";
        case Category::anthropic: return "anthropic";
    }
    return "localMLX";
}

void OnboardingViewModel::saveProvider() {
    // The local choice means the card that shows it marked: with no local model set before,
    // the program then names and loads that model, not another one the page never showed.
    if (category_ == Category::localMLX && !services_.settings.persisted(K::mlxModelID) &&
        !services_.settings.persisted(K::mlxModelSource))
        chooseCuratedModel(recommendedModel(), services_.settings);
    services_.settings.set(K::provider, providerValue());
}

bool OnboardingViewModel::showsKeyField() const {
    return category_ == Category::openrouter || category_ == Category::openai || category_ == Category::anthropic;
}

QString OnboardingViewModel::serverURL() const {
    const auto key = useOllama_ ? K::ollamaURL : K::lmstudioURL;
    if (auto stored = services_.settings.persisted(key); stored && stored->is_string())
        return QString::fromStdString(stored->get<std::string>());
    return serverPlaceholder();
}

void OnboardingViewModel::setServerURL(const QString& url) {
    services_.settings.set(useOllama_ ? K::ollamaURL : K::lmstudioURL, url.toStdString());
    lookUpServerModels();
}

std::string_view OnboardingViewModel::serverModelKey() const {
    return useOllama_ ? K::ollamaModel : K::lmstudioModel;
}

QString OnboardingViewModel::serverModel() const {
    if (auto stored = services_.settings.persisted(serverModelKey()); stored && stored->is_string())
        return QString::fromStdString(stored->get<std::string>());
    const AppSettings defaults;
    return QString::fromStdString(useOllama_ ? defaults.ollamaModel : defaults.lmstudioModel);
}

void OnboardingViewModel::setServerModel(const QString& name) {
    modelChosen_[useOllama_ ? 0 : 1] = true;
    services_.settings.set(serverModelKey(), name.trimmed().toStdString());
}

void OnboardingViewModel::lookUpServerModels() {
    if (category_ != Category::server || !services_.listModels) return;
    lookupDelay_.start();
}

void OnboardingViewModel::askServer() {
    lookupDelay_.stop();
    if (category_ != Category::server || !services_.listModels) return;
    AppSettings snapshot = AppSettings::current(services_.settings, RequestContext{});
    snapshot.provider = useOllama_ ? LLMProvider::ollama : LLMProvider::lmstudio;
    const auto address = snapshot.modelsURL();
    if (!address) {
        lookup_.cancel();
        serverModels_.clear();
        Q_EMIT changed();
        return;
    }
    const bool ollama = useOllama_;
    auto list = services_.listModels;
    const auto key = snapshot.apiKey();
    lookup_.run(
        *address, [list, url = *address, key] { return list(url, key); },
        [this, ollama](std::vector<std::string> names) {
            if (ollama != useOllama_) return;
            serverModels_.clear();
            for (const auto& name : names) serverModels_.push_back(QString::fromStdString(name));
            // A name the server does not have would fail the first question: the first one
            // it offers stands in until the user picks another.
            if (!modelChosen_[ollama ? 0 : 1] && !serverModels_.isEmpty() && !serverModels_.contains(serverModel()))
                services_.settings.set(serverModelKey(), names.front());
            Q_EMIT changed();
        },
        [this](std::exception_ptr) {
            serverModels_.clear();
            Q_EMIT changed();
        });
}

QString OnboardingViewModel::serverPlaceholder() const {
    return QString::fromLatin1(useOllama_ ? ollamaDefaultURL : lmstudioDefaultURL);
}

std::string_view OnboardingViewModel::keyName() const {
    switch (category_) {
        case Category::openrouter: return K::openrouterAPIKey;
        case Category::openai: return K::openaiAPIKey;
        case Category::anthropic: return K::anthropicAPIKey;
        default: return {};
    }
}

QString OnboardingViewModel::apiKey() const {
    const auto key = keyName();
    if (key.empty()) return {};
    return QString::fromStdString(services_.settings.secret(key).value_or(""));
}

namespace {

QString secretNotKept() {
    return QString::fromUtf8(SettingsStore::secretNotKeptSentence.data(),
                             static_cast<qsizetype>(SettingsStore::secretNotKeptSentence.size()));
}

}  // namespace

void OnboardingViewModel::setAPIKey(const QString& text) {
    const auto key = keyName();
    if (key.empty()) return;
    const bool kept = services_.settings.setSecret(key, text.toStdString());
    if (kept == !keyNotKept_) return;
    keyNotKept_ = kept ? std::nullopt : std::optional(secretNotKept());
    Q_EMIT changed();
}

QString OnboardingViewModel::apiKeyPlaceholder() const {
    switch (category_) {
        case Category::openrouter: return QStringLiteral("sk-or-\u2026");
        case Category::openai: return QStringLiteral("sk-\u2026");
        case Category::anthropic: return QStringLiteral("sk-ant-\u2026");
        default: return {};
    }
}

// ---- Recommended model card ----

bool OnboardingViewModel::modelDownloaded() const {
    return services_.models.downloadedModelIDs().contains(recommendedModel().id);
}

QString OnboardingViewModel::cardDetail() const {
    const auto& model = recommendedModel();
    return tr("%1 (%2) \u2013 %3")
        .arg(QString::fromStdString(model.displayName), QString::fromStdString(model.sizeDescription),
             tr(model.tagline.c_str()));
}

QString OnboardingViewModel::downloadButtonText() const {
    return tr("Download now") + QStringLiteral(" (") + QString::fromStdString(recommendedModel().sizeDescription) +
           QStringLiteral(")");
}

bool OnboardingViewModel::downloadEnabled() const {
    return !services_.models.isDownloading();
}

std::optional<double> OnboardingViewModel::progress() const {
    const auto& models = services_.models;
    if (models.downloadingModelID() != recommendedModel().id) return std::nullopt;
    return models.downloadProgress();
}

std::optional<QString> OnboardingViewModel::progressText() const {
    const auto fraction = progress();
    if (!fraction) return std::nullopt;
    std::optional<std::int64_t> completed, total;
    if (auto bytes = services_.models.downloadBytes()) {
        completed = bytes->completed;
        total = bytes->total;
    }
    return inlineProgressText(*fraction, completed, total);
}

void OnboardingViewModel::selectRecommended() {
    chooseCuratedModel(recommendedModel(), services_.settings);
    setCategory(Category::localMLX);
}

void OnboardingViewModel::downloadRecommended() {
    selectRecommended();
    services_.models.download(recommendedModel().id);
}

// ---- Interface page ----

bool OnboardingViewModel::apiServerEnabled() const {
    return services_.settings.boolValue(K::apiServerEnabled);
}

void OnboardingViewModel::setApiServerEnabled(bool enabled) {
    if (enabled == apiServerEnabled()) return;
    serverKeyNotKept_.reset();
    if (enabled && services_.settings.secret(K::apiServerKey).value_or("").empty() && services_.generateAPIKey &&
        !services_.settings.setSecret(K::apiServerKey, services_.generateAPIKey())) {
        // No key, no API: it stays off, and the panel says why.
        serverKeyNotKept_ = secretNotKept();
        Q_EMIT changed();
        return;
    }
    services_.settings.set(K::apiServerEnabled, enabled);
    if (services_.applyServerSettings) services_.applyServerSettings();
    Q_EMIT changed();
}

QString OnboardingViewModel::portText() const {
    const auto stored = services_.settings.persisted(K::apiServerPort);
    const std::int64_t port = stored && stored->is_number() ? stored->get<std::int64_t>() : 8787;
    return QString::number(port);
}

QString OnboardingViewModel::apiServerKey() const {
    return QString::fromStdString(services_.settings.secret(K::apiServerKey).value_or(""));
}

void OnboardingViewModel::setCreateSamples(bool create) {
    if (createSamples_ == create) return;
    createSamples_ = create;
    Q_EMIT changed();
}

void OnboardingViewModel::setSampleAudience(DemoAudience audience) {
    if (sampleAudience_ == audience) return;
    sampleAudience_ = audience;
    Q_EMIT changed();
}

QString OnboardingViewModel::sampleDescription() const {
    if (sampleAudience_ == DemoAudience::law)
        return tr(
            "Four invented knowledge stores: the firm basics \u2013 deadlines, standard clauses, fees \u2013 and "
            "three matters in construction, corporate and employment law. Each matter reads the basics as "
            "well; that is what the chain symbol in the sidebar means.");
    return tr(
        "Two invented business knowledge stores \u2013 customers and orders, plus bookkeeping \u2013 with "
        "documents, folders, versions and a chat.");
}

}  // namespace kelvane
