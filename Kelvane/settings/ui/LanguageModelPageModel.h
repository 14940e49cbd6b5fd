// The language-model page without its widgets: the provider and its rows, the images and
// text-recognition switches with their guard, the on-device hint and its link, the model
// name and list, the extra parameters, the context-window field and the connection test.
// Everything it shows is read from the window's settings at each call; the test and the
// model list run on the worker and come back on the main executor while the page lives.
#pragma once

#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/CuratedMLXModel.h"
#include "Kelvane/ui/KeyedTask.h"
#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/LLMProvider.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class LogManager;
class SettingsViewState;

class LanguageModelPageModel final : public QObject {
    Q_OBJECT
public:
    struct Services {
        LogManager& log;
        //! One chat call with the stored settings; runs on the worker.
        std::function<CoreChatResult(const std::string& user)> chat;
        //! The model list for a fresh snapshot of the stored settings; runs on the worker.
        std::function<std::vector<std::string>(const AppSettings& snapshot)> fetchModels;
        //! Asks the local model picker to filter by these capabilities.
        std::function<void(std::set<ModellEigenschaft>)> setCapabilityFilter;
        //! A catalogue vision model downloaded without its projector.
        std::function<bool(const std::string& modelID)> visionFilesMissing;
        std::function<void(const QUrl&)> openInBrowser;
        Executor& worker;
        Executor& main;
    };
    //! The application's: the shared chat client, the model list service, the local model
    //! manager, the shared pool and main executor.
    static Services standardServices();

    static constexpr std::string_view testPrompt = "Respond only with the word OK.";
    static constexpr std::size_t resultCharacters = 60;

    LanguageModelPageModel(SettingsViewState& view, Services services, QObject* parent = nullptr);
    ~LanguageModelPageModel() override;
    Q_DISABLE_COPY_MOVE(LanguageModelPageModel)

    SettingsViewState& view() { return view_; }

    //! The page came on screen: the images guard and the context window load, and from
    //! now on every change of the connection settings marks the test pending.
    void shown();

    // Provider.
    LLMProvider provider() const;
    //! The on-device value is stored: the picker shows it, selected and disabled.
    bool onDeviceStored() const;
    struct ProviderEntry {
        std::string raw;
        QString label;
        bool enabled;
    };
    std::vector<ProviderEntry> providerEntries() const;
    void setProvider(LLMProvider provider);

    // The provider's rows.
    static QString onDeviceStatusText();
    std::optional<std::string> serverURLKey() const;
    QString serverURLPrompt() const;
    std::optional<std::string> apiKeyKey() const;
    QString apiKeyLabel() const;
    QString apiKeyPrompt() const;
    QString modelPlaceholder() const;
    //! The footer under the provider's rows; empty for most providers.
    QString providerFooter() const;
    bool showsExtraParameters() const;

    // Images and text recognition.
    bool imagesUnavailable() const;
    enum class ImagesFooter { onDeviceHint, textOnly, projectorMissing, plain };
    ImagesFooter imagesFooter() const;
    QString imagesFooterText() const;
    //! The hint with its one link as rich text (the plain text when it has no link).
    QString onDeviceHintRichText() const;
    //! A link of the page: "kelvane" switches to the local model filtered to images, http(s)
    //! goes to the browser, anything else does nothing. True when it was handled here.
    bool handleLink(const QUrl& url);
    bool sendImages() const;
    void setSendImages(bool on);
    bool refineOCR() const;
    void setRefineOCR(bool on);
    bool refineOCREnabled() const;
    bool showsNeedsSwitchLine() const;
    static QStringList ocrFooterLines();

    // Model name and list.
    QString currentModel() const;
    //! Dropped for the on-device model.
    void setCurrentModel(const QString& model);
    void loadModels();

    // Extra parameters.
    std::optional<std::string> extraParamsKey() const;
    QString extraParams() const;
    void setExtraParams(const QString& text);
    bool fallbacksSwitchEnabled() const;
    std::optional<QString> extraParamsError() const;
    std::optional<QString> extraParamsPreview() const;

    // Context window.
    QString contextWindowText() const { return contextWindowText_; }
    //! Fills the field from the stored override of the current provider.
    void loadContextWindow();
    //! Stores or removes the override; the field keeps what was typed.
    void setContextWindowText(const QString& text);

    // Connection test.
    //! The connection settings as one text; kept only as its digest.
    QByteArray connectionFingerprintDigest() const;
    void testConnection();
    bool testSucceeded() const;

Q_SIGNALS:
    void changed();
    void modelSheetRequested();

private:
    void settingChanged(const QString& key);
    void enforceImagesGuard();
    AppSettings validationSnapshot() const;

    SettingsViewState& view_;
    Services services_;
    bool shown_ = false;
    QByteArray lastDigest_;
    LLMProvider contextWindowProvider_ = LLMProvider::localMLX;
    QString contextWindowText_;
    KeyedTask test_;
    KeyedTask models_;
    int runs_ = 0;
};

}  // namespace kelvane
