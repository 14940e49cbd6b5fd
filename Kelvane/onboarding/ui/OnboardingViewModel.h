// The first-run assistant's state, rules and texts: its three pages, the model choice with the
// recommended model card, the REST API switch and the sample offer. Settings are written the
// moment a control changes; only the finishing buttons end the assistant.
#pragma once

#include "Kelvane/models/CuratedMLXModel.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "content/demo/DemoRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class LocalModelManager;
class SettingsStore;

class OnboardingViewModel final : public QObject {
    Q_OBJECT
public:
    enum class Step { welcome = 0, model = 1, api = 2 };
    //! The model choices; there is no on-device model on this platform.
    enum class Category { localMLX, server, openrouter, openai, anthropic };
    enum class CardForm { download, select };

    struct Services {
        SettingsStore& settings;
        LocalModelManager& models;
        //! Marks the assistant as finished and closes it (the host's closure).
        std::function<void()> onComplete;
        //! Opens the settings window without choosing a page.
        std::function<void()> openSettings;
        //! Applies the stored REST API settings at once (starts or stops the server).
        std::function<void()> applyServerSettings;
        std::function<std::string()> generateAPIKey;
        //! Whether the database holds no document yet. Blocks; worker.
        std::function<bool()> storeIsFresh;
        //! Starts the sample stores of an audience, without a parent (main executor).
        std::function<void(DemoAudience)> createSamples;
        //! The model names a server offers at its models address, with its key if any.
        //! Blocks; worker. Throws when the server does not answer.
        std::function<std::vector<std::string>(const std::string&, const std::optional<std::string>&)> listModels{};
        Executor& worker = ThreadPool::shared();
        Executor& main = MainExecutor::shared();
    };

    static constexpr const char* ollamaDefaultURL = "http://localhost:11434";
    static constexpr const char* lmstudioDefaultURL = "http://localhost:1234";

    //! The first catalogue entry marked as recommended, else the fourth.
    static const CuratedMLXModel& recommendedModel();

    explicit OnboardingViewModel(Services services, QObject* parent = nullptr);

    //! The sheet came on screen: asks once whether samples can be offered.
    void shown();

    Step step() const { return step_; }
    Category category() const { return category_; }
    void setCategory(Category category);
    bool useOllama() const { return useOllama_; }
    void setUseOllama(bool ollama);
    bool showMoreOptions() const { return showMoreOptions_; }
    void setShowMoreOptions(bool shown);

    // ---- Navigation ----
    void getStarted();
    void backToWelcome();
    void continueWithoutModel();
    void continueWithModel();
    void finishAndOpenSettings();
    void backToModel();
    void startUsing();

    // ---- Model page ----
    //! The provider value of the current choice, as "llmProvider" stores it.
    std::string providerValue() const;
    void saveProvider();
    bool showsServerConfig() const { return category_ == Category::server; }
    bool showsKeyField() const;
    //! The settings hand-off under what the choice needs; none for the local model.
    bool showsSettingsHint() const { return category_ != Category::localMLX; }
    //! The URL of the chosen server as stored ("" when cleared), or its default while none is.
    QString serverURL() const;
    void setServerURL(const QString& url);
    QString serverPlaceholder() const;
    //! The model the chosen server is asked for, as stored, or the program's default name.
    QString serverModel() const;
    //! A name typed or picked by the user; a name the user gave is never replaced by a lookup.
    void setServerModel(const QString& name);
    //! The names the chosen server offered at the last lookup (empty while it did not answer).
    const QStringList& serverModels() const { return serverModels_; }
    //! Asks the chosen server for its models, a moment after the last change of its address.
    void lookUpServerModels();
    QString apiKey() const;
    //! Stores the typed key; a key the secret store refuses leaves keyNotKept set until one is kept.
    void setAPIKey(const QString& key);
    //! Why the typed key is not saved, while the secret store refuses it.
    const std::optional<QString>& keyNotKept() const { return keyNotKept_; }
    QString apiKeyPlaceholder() const;

    // ---- Recommended model card ----
    bool modelDownloaded() const;
    CardForm cardForm() const { return modelDownloaded() ? CardForm::select : CardForm::download; }
    bool cardSelected() const { return category_ == Category::localMLX; }
    //! "Qwen3-VL – 8B (≈5 GB) – …".
    QString cardDetail() const;
    QString downloadButtonText() const;
    bool downloadEnabled() const;
    //! The progress of this model's download, while it runs and has one.
    std::optional<double> progress() const;
    std::optional<QString> progressText() const;
    void selectRecommended();
    void downloadRecommended();

    // ---- Interface page ----
    bool apiServerEnabled() const;
    //! A change of the toggle: a key when none is stored and the API goes on, then apply. When the
    //! secret store refuses the new key, the API stays off and serverKeyNotKept says why.
    void setApiServerEnabled(bool enabled);
    const std::optional<QString>& serverKeyNotKept() const { return serverKeyNotKept_; }
    QString portText() const;
    QString apiServerKey() const;
    bool samplesAvailable() const { return samplesAvailable_; }
    bool createSamples() const { return createSamples_; }
    void setCreateSamples(bool create);
    DemoAudience sampleAudience() const { return sampleAudience_; }
    void setSampleAudience(DemoAudience audience);
    QString sampleDescription() const;

Q_SIGNALS:
    void changed();
    void stepChanged();

private:
    void setStep(Step step);
    std::string_view keyName() const;
    std::string_view serverModelKey() const;
    void askServer();

    Services services_;
    Step step_ = Step::welcome;
    Category category_ = Category::localMLX;
    bool useOllama_ = true;
    std::optional<QString> keyNotKept_;
    std::optional<QString> serverKeyNotKept_;
    bool showMoreOptions_ = false;
    bool createSamples_ = true;
    DemoAudience sampleAudience_ = DemoAudience::business;
    bool samplesAvailable_ = false;
    bool asked_ = false;
    KeyedTask fresh_;
    KeyedTask lookup_;
    QTimer lookupDelay_;
    QStringList serverModels_;
    //! Per server (Ollama, LM Studio): the user chose the model name here.
    bool modelChosen_[2] = {false, false};
    ScopedConnection modelsConnection_;
    ScopedConnection settingsConnection_;
};

}  // namespace kelvane
