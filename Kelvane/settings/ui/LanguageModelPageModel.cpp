#include "Kelvane/settings/ui/LanguageModelPageModel.h"

#include "Kelvane/chat/ContextLengthService.h"
#include "Kelvane/localmodels/LocalModelManager.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/settings/LanguageModelRules.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/ModelListService.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/desktop/Desktop.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace kelvane {

namespace {

using K = SettingsKeys;
using R = LanguageModelRules;

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

std::string description(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

}  // namespace

LanguageModelPageModel::Services LanguageModelPageModel::standardServices() {
    return Services{
        LogManager::shared(),
        [](const std::string& user) {
            RequestContext context;
            return LLMClient::shared().chatDetailed(context, std::nullopt, user);
        },
        [](const AppSettings& snapshot) {
            return ModelListService::fetchModels(snapshot.modelsURL(), snapshot.apiKey(),
                                                 snapshot.provider == LLMProvider::anthropic);
        },
        [](std::set<ModellEigenschaft> filter) { LocalModelManager::shared().setPendingCapabilityFilter(filter); },
        [](const std::string& modelID) { return ModelStorage::visionFilesMissing(modelID); },
        [](const QUrl& url) {
            // xdg-open may take a while to return.
            ThreadPool::shared().post([target = url.toString().toStdString()] { platform::Desktop::open(target); });
        },
        ThreadPool::shared(),
        MainExecutor::shared(),
    };
}

LanguageModelPageModel::LanguageModelPageModel(SettingsViewState& view, Services services, QObject* parent)
    : QObject(parent),
      view_(view),
      services_(std::move(services)),
      test_(services_.worker, services_.main),
      models_(services_.worker, services_.main) {
    connect(&view_, &SettingsViewState::settingChanged, this, &LanguageModelPageModel::settingChanged);
    connect(&view_, &SettingsViewState::transientChanged, this, &LanguageModelPageModel::changed);
}

LanguageModelPageModel::~LanguageModelPageModel() = default;

void LanguageModelPageModel::shown() {
    enforceImagesGuard();
    loadContextWindow();
    if (!shown_) lastDigest_ = connectionFingerprintDigest();
    shown_ = true;
    Q_EMIT changed();
}

void LanguageModelPageModel::settingChanged(const QString& key) {
    if (!shown_) return;
    enforceImagesGuard();
    if (key == q(K::provider) && provider() != contextWindowProvider_) loadContextWindow();
    // A fetch's failure speaks of the server it asked, not of the one now chosen.
    if (key == q(K::provider) && view_.transient().modelLoadError)
        view_.update([](SettingsViewState::Transient& t) { t.modelLoadError.reset(); });
    const QByteArray digest = connectionFingerprintDigest();
    if (digest != lastDigest_) {
        lastDigest_ = digest;
        view_.update([](SettingsViewState::Transient& t) {
            t.connectionCheckPending = true;
            t.testResult.reset();
        });
    }
    Q_EMIT changed();
}

// Whenever images cannot be used, both switches go off; nothing turns them on again.
void LanguageModelPageModel::enforceImagesGuard() {
    if (!imagesUnavailable()) return;
    if (view_.value(K::sendImageToLLM) != nlohmann::json(false)) view_.setFlag(K::sendImageToLLM, false);
    if (view_.value(K::refineOCRWithModel) != nlohmann::json(false)) view_.setFlag(K::refineOCRWithModel, false);
}

LLMProvider LanguageModelPageModel::provider() const {
    return R::provider(view_.text(K::provider));
}

bool LanguageModelPageModel::onDeviceStored() const {
    return provider() == LLMProvider::appleIntelligence;
}

std::vector<LanguageModelPageModel::ProviderEntry> LanguageModelPageModel::providerEntries() const {
    std::vector<ProviderEntry> entries;
    if (onDeviceStored())
        entries.push_back({std::string(rawValue(LLMProvider::appleIntelligence)), tr("On-device model"), false});
    for (auto p : offeredLLMProviders) {
        const std::string name = displayName(p);
        const QString label = p == LLMProvider::localMLX ? tr("Local Model (on-device)") : QString::fromStdString(name);
        entries.push_back({std::string(rawValue(p)), label, true});
    }
    return entries;
}

void LanguageModelPageModel::setProvider(LLMProvider p) {
    view_.setText(K::provider, std::string(rawValue(p)));
}

QString LanguageModelPageModel::onDeviceStatusText() {
    return tr("Not supported on this computer.");
}

std::optional<std::string> LanguageModelPageModel::serverURLKey() const {
    if (auto key = R::serverURLKey(provider())) return std::string(*key);
    return std::nullopt;
}

QString LanguageModelPageModel::serverURLPrompt() const {
    return provider() == LLMProvider::lmstudio ? QStringLiteral("http://localhost:1234")
                                               : QStringLiteral("http://localhost:11434");
}

std::optional<std::string> LanguageModelPageModel::apiKeyKey() const {
    if (auto key = R::apiKeyKey(provider())) return std::string(*key);
    return std::nullopt;
}

QString LanguageModelPageModel::apiKeyLabel() const {
    return provider() == LLMProvider::lmstudio ? tr("API Key (optional)") : tr("API Key");
}

QString LanguageModelPageModel::apiKeyPrompt() const {
    switch (provider()) {
        case LLMProvider::lmstudio: return tr("only if enabled in LM Studio");
        case LLMProvider::openrouter: return QStringLiteral("sk-or-\u2026");
        case LLMProvider::openai: return QStringLiteral("sk-\u2026");
        case LLMProvider::anthropic: return QStringLiteral("sk-ant-\u2026");
        default: return {};
    }
}

QString LanguageModelPageModel::modelPlaceholder() const {
    switch (provider()) {
        case LLMProvider::ollama: return QStringLiteral("llama3");
        case LLMProvider::lmstudio: return tr("e.g. qwen2.5-7b-instruct");
        case LLMProvider::openrouter: return QStringLiteral("meta-llama/llama-3.3-70b-instruct");
        case LLMProvider::openai: return QStringLiteral("gpt-5");
        case LLMProvider::anthropic: return QStringLiteral("claude-sonnet-5-5");
        default: return {};
    }
}

QString LanguageModelPageModel::providerFooter() const {
    switch (provider()) {
        case LLMProvider::lmstudio:
            return tr(
                "The API key is only needed if \"Require API key\" is enabled under LM Studio's server "
                "settings.");
        case LLMProvider::openai:
            return tr("Direct access without OpenRouter. Create the key at %1 \u2013 usage is billed by OpenAI.")
                .arg(QStringLiteral("platform.openai.com"));
        case LLMProvider::anthropic:
            return tr("Direct access without OpenRouter, via Anthropic's OpenAI-compatible interface. Create the key "
                      "at %1 \u2013 usage is billed by Anthropic.")
                .arg(QStringLiteral("console.anthropic.com"));
        default: return {};
    }
}

bool LanguageModelPageModel::showsExtraParameters() const {
    return R::isServer(provider());
}

bool LanguageModelPageModel::imagesUnavailable() const {
    return R::imagesUnavailable(provider(), view_.flag(K::mlxModelIsVision));
}

LanguageModelPageModel::ImagesFooter LanguageModelPageModel::imagesFooter() const {
    if (provider() == LLMProvider::appleIntelligence) return ImagesFooter::onDeviceHint;
    if (imagesUnavailable()) return ImagesFooter::textOnly;
    if (provider() == LLMProvider::localMLX && services_.visionFilesMissing &&
        services_.visionFilesMissing(view_.text(K::mlxModelID)))
        return ImagesFooter::projectorMissing;
    return ImagesFooter::plain;
}

QString LanguageModelPageModel::imagesFooterText() const {
    switch (imagesFooter()) {
        case ImagesFooter::onDeviceHint:
            return tr(
                "The on-device model is not available on this computer. To analyze images, "
                "[click here](kelvane://vision-models) to download a suitable local model.");
        case ImagesFooter::textOnly: return tr("The selected local model is text-only and can't use images.");
        case ImagesFooter::projectorMissing:
            return tr(
                "This download is missing its image projector file (\u201cmmproj\u201d) \u2013 without it the "
                "model is loaded as text-only and images are dropped. Delete it and download it again, or "
                "choose another model.");
        case ImagesFooter::plain:
            return tr(
                "Only enable if the configured model is multimodal (e.g. llava, gpt-4o, llama-3.2-vision). "
                "Otherwise only the OCR-recognized text is sent.");
    }
    return {};
}

QString LanguageModelPageModel::onDeviceHintRichText() const {
    const QString text =
        tr("The on-device model is not available on this computer. To analyze images, "
           "[click here](kelvane://vision-models) to download a suitable local model.");
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\(([^)\\s]+)\\)"));
    const auto match = link.match(text);
    if (!match.hasMatch()) return text.toHtmlEscaped();
    return text.left(match.capturedStart()).toHtmlEscaped() + QStringLiteral("<a href=\"") +
           match.captured(2).toHtmlEscaped() + QStringLiteral("\">") + match.captured(1).toHtmlEscaped() +
           QStringLiteral("</a>") + text.mid(match.capturedEnd()).toHtmlEscaped();
}

bool LanguageModelPageModel::handleLink(const QUrl& url) {
    if (url.scheme() == QLatin1String("kelvane")) {
        if (services_.setCapabilityFilter) services_.setCapabilityFilter({ModellEigenschaft::bilder});
        setProvider(LLMProvider::localMLX);
        return true;
    }
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        if (services_.openInBrowser) services_.openInBrowser(url);
        return true;
    }
    return false;
}

bool LanguageModelPageModel::sendImages() const {
    return view_.flag(K::sendImageToLLM);
}

void LanguageModelPageModel::setSendImages(bool on) {
    if (on && imagesUnavailable()) return;
    view_.setFlag(K::sendImageToLLM, on);
}

bool LanguageModelPageModel::refineOCR() const {
    return view_.flag(K::refineOCRWithModel);
}

void LanguageModelPageModel::setRefineOCR(bool on) {
    if (on && !refineOCREnabled()) return;
    view_.setFlag(K::refineOCRWithModel, on);
}

bool LanguageModelPageModel::refineOCREnabled() const {
    return !imagesUnavailable() && sendImages();
}

bool LanguageModelPageModel::showsNeedsSwitchLine() const {
    return !sendImages() && !imagesUnavailable();
}

QStringList LanguageModelPageModel::ocrFooterLines() {
    return {tr("Text recognition is fast and reproducible, but it tears tables apart and mixes up the reading "
               "order. The model gets the image AND the recognized text and corrects only what is clearly wrong "
               "\u2013 tables become Markdown."),
            tr("Costs one model request per image and takes noticeably longer. If the model's version differs too "
               "much from the recognized text, it is discarded: better a rough text than an invented one. The "
               "answer of the API says which one you got (\u201ctextSource\u201d)."),
            tr("Needs the switch above \u2013 without the image the model has nothing to compare against.")};
}

QString LanguageModelPageModel::currentModel() const {
    if (auto key = R::modelKey(provider())) return QString::fromStdString(view_.text(*key));
    return tr("On-device model");
}

void LanguageModelPageModel::setCurrentModel(const QString& model) {
    if (auto key = R::modelKey(provider())) view_.setText(*key, model.toStdString());
}

void LanguageModelPageModel::loadModels() {
    view_.update([](SettingsViewState::Transient& t) {
        t.isLoadingModels = true;
        t.modelLoadError.reset();
    });
    services_.log.log(tr("Fetching models \u2026").toStdString(), LogLevel::info);
    SettingsStore& store = view_.store();
    auto fetch = services_.fetchModels;
    const LLMProvider asked = provider();
    models_.run(
        "models-" + std::to_string(++runs_), [&store, fetch] { return fetch(AppSettings::read(store)); },
        [this, asked](std::vector<std::string> models) {
            // The list of a server left meanwhile would be picked into the new one's model.
            if (provider() != asked) {
                view_.update([](SettingsViewState::Transient& t) { t.isLoadingModels = false; });
                return;
            }
            const bool any = !models.empty();
            view_.update([&](SettingsViewState::Transient& t) {
                t.availableModels = std::move(models);
                t.isLoadingModels = false;
                if (any)
                    t.showModelSheet = true;
                else
                    t.modelLoadError = tr("The server reported no models.").toStdString();
            });
            if (any) Q_EMIT modelSheetRequested();
        },
        [this, asked](std::exception_ptr error) {
            const std::string text = description(error);
            const bool current = provider() == asked;
            view_.update([&](SettingsViewState::Transient& t) {
                if (current) t.modelLoadError = text;
                t.isLoadingModels = false;
            });
            services_.log.log(tr("Models could not be fetched: %1").arg(QString::fromStdString(text)).toStdString(),
                              LogLevel::error);
        });
}

std::optional<std::string> LanguageModelPageModel::extraParamsKey() const {
    if (auto key = R::extraParamsKey(provider())) return std::string(*key);
    return std::nullopt;
}

QString LanguageModelPageModel::extraParams() const {
    if (auto key = extraParamsKey()) return QString::fromStdString(view_.text(*key));
    return {};
}

void LanguageModelPageModel::setExtraParams(const QString& text) {
    if (auto key = extraParamsKey()) view_.setText(*key, text.toStdString());
}

bool LanguageModelPageModel::fallbacksSwitchEnabled() const {
    return !QString::fromStdString(view_.text(K::openrouterProviderOnly)).trimmed().isEmpty();
}

// The stored settings with the values this window binds, so the verdict is the client's own.
AppSettings LanguageModelPageModel::validationSnapshot() const {
    AppSettings s = AppSettings::read(view_.store());
    s.provider = provider();
    s.ollamaExtraParams = view_.text(K::ollamaExtraParams);
    s.lmstudioExtraParams = view_.text(K::lmstudioExtraParams);
    s.openrouterExtraParams = view_.text(K::openrouterExtraParams);
    s.openaiExtraParams = view_.text(K::openaiExtraParams);
    s.anthropicExtraParams = view_.text(K::anthropicExtraParams);
    s.openrouterProviderOnly = view_.text(K::openrouterProviderOnly);
    s.openrouterAllowFallbacks = view_.flag(K::openrouterAllowFallbacks);
    return s;
}

std::optional<QString> LanguageModelPageModel::extraParamsError() const {
    const Zusatzparameter result = validationSnapshot().zusatzparameter();
    if (result.fehler) return QString::fromStdString(result.fehler->beschreibung());
    return std::nullopt;
}

std::optional<QString> LanguageModelPageModel::extraParamsPreview() const {
    const Zusatzparameter result = validationSnapshot().zusatzparameter();
    if (result.fehler || !result.objekt.is_object() || result.objekt.empty()) return std::nullopt;
    return QString::fromStdString(AppSettings::alsText(result.objekt, 0));
}

void LanguageModelPageModel::loadContextWindow() {
    contextWindowProvider_ = provider();
    const std::string key = ContextLengthService::overrideKey(contextWindowProvider_);
    const auto stored = view_.store().object(key);
    const std::int64_t value = stored && stored->is_number() ? stored->get<std::int64_t>() : 0;
    // The field's change is saved like a typed one: a stored value that is no usable number goes.
    setContextWindowText(value >= 1 ? QString::number(value) : QString());
}

void LanguageModelPageModel::setContextWindowText(const QString& text) {
    contextWindowText_ = text;
    const std::string key = ContextLengthService::overrideKey(contextWindowProvider_);
    if (auto value = R::contextWindowValue(text.toStdString()))
        view_.store().set(key, *value);
    else if (view_.store().persisted(key))
        view_.store().remove(key);
}

QByteArray LanguageModelPageModel::connectionFingerprintDigest() const {
    std::vector<std::string> values;
    for (auto key : R::fingerprintKeys()) {
        if (key == K::openrouterAllowFallbacks || key == K::sendImageToLLM)
            values.push_back(view_.flag(key) ? "true" : "false");
        else
            values.push_back(view_.text(key));
    }
    const std::string joined = R::joinFingerprint(values);
    return QCryptographicHash::hash(QByteArray::fromStdString(joined), QCryptographicHash::Sha256);
}

void LanguageModelPageModel::testConnection() {
    view_.update([](SettingsViewState::Transient& t) {
        t.isTesting = true;
        t.testResult.reset();
    });
    const QByteArray start = connectionFingerprintDigest();
    services_.log.log(tr("Connection test started \u2026").toStdString(), LogLevel::info);
    auto chat = services_.chat;
    auto finish = [this, start](std::string result, bool success, const std::string& error) {
        const bool unchanged = connectionFingerprintDigest() == start;
        view_.update([&](SettingsViewState::Transient& t) {
            t.testResult = std::move(result);
            t.isTesting = false;
            if (unchanged) t.connectionCheckPending = false;
        });
        if (success)
            services_.log.log(tr("Connection test successful.").toStdString(), LogLevel::success);
        else
            services_.log.log(tr("Connection test failed: %1").arg(QString::fromStdString(error)).toStdString(),
                              LogLevel::error);
    };
    test_.run(
        "test-" + std::to_string(++runs_), [chat] { return chat(std::string(testPrompt)); },
        [this, finish](CoreChatResult result) {
            const std::string reply = prefixCharacters(result.text, resultCharacters);
            finish(tr("\u2705 Connection successful. Response: %1").arg(QString::fromStdString(reply)).toStdString(),
                   true, {});
        },
        [finish](std::exception_ptr error) {
            const std::string text = description(error);
            finish("\u274c " + text, false, text);
        });
}

bool LanguageModelPageModel::testSucceeded() const {
    const auto& result = view_.transient().testResult;
    return result && result->rfind("\u2705", 0) == 0;
}

}  // namespace kelvane
