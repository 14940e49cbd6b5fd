// The API documentation window's one view-model, on QtCore, living for the run: it owns the
// window state, reads the window's settings and the server's, reacts to showing, to a page
// change and to a store change, loads the chosen store's entries off the GUI thread, runs the
// try-it requests and keeps the copy and help feedback. Widgets draw `state()` and the cards
// the registered builders make of it, and forward intent here.
#pragma once

#include "Kelvane/apidocs/APIDocumentationState.h"
#include "Kelvane/apidocs/AssistantText.h"
#include "Kelvane/apidocs/DocCards.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/services/Executors.h"
#include "platform/http/HttpClient.h"

#include <QObject>

#include <QStringList>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

class APIServer;
class SettingsStore;
template <typename T>
class Published;
struct KBProject;
namespace platform {
class Clipboard;
}

namespace apidocs {

class APIDocumentationViewModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(APIDocumentationViewModel)

public:
    static constexpr std::chrono::milliseconds copiedFeedback{1500};
    static constexpr std::chrono::seconds requestTimeout{300};
    //! Models may think long: the assistant waits this long for the next byte.
    static constexpr std::chrono::seconds assistantTimeout{600};

    struct Services {
        SettingsStore& settings;
        APIServer& server;
        Published<std::vector<KBProject>>& projects;
        //! A store's entries of one kind, newest first; blocking, called off the GUI thread.
        std::function<std::vector<KBDocument>(const std::string& projectId, KBSourceType type)> listDocuments;
        platform::Clipboard& clipboard;
        //! A blocking request, called off the GUI thread.
        std::function<platform::HttpResponse(const platform::HttpRequest&)> send;
        MainExecutor& main;
        Executor& worker;
        //! Reloads the store list (the store manager's refresh); none leaves it as published.
        std::function<void()> refreshProjects = {};
        //! Opens an address in the browser; the desktop's opener when unset.
        std::function<void(const std::string&)> openURL{};
    };
    //! The application's settings, server, store list and database, Qt's clipboard.
    static Services standardServices();

    explicit APIDocumentationViewModel(Services services, QObject* parent = nullptr);
    ~APIDocumentationViewModel() override;

    const APIDocumentationState& state() const { return state_; }
    //! For page actions that write drafts or lists; call changed() afterwards.
    APIDocumentationState& mutableState() { return state_; }
    ExampleContext kontext() const { return ExampleContext::of(state_); }
    std::vector<DocCard> cards() const;
    std::string introText() const;

    // Reactions of the window.
    //! Each show: the first store, missing keys, the server when enabled but stopped, a load.
    void appeared();
    void setSelection(Endpoint page);
    void setSelectedProjectId(const std::string& id);
    void setDraft(const std::string& field, const std::string& text);

    // Sidebar sections, read from the setting on every query.
    std::set<std::string> eingeklappt() const;
    bool bereichOffen(Bereich section) const;
    void setBereichOffen(Bereich section, bool open);

    // Header and status row.
    void setExampleMode(const std::string& mode);
    void setAssistantShown(bool shown);
    //! Missing keys generated, the server switched on and started.
    void enableServer();

    // Store choice.
    void loadProjectEntries();

    // Try-it requests: one request helper under both runners; path already encoded where it
    // carries ids or query values. `then` runs on the GUI thread once the reply is shown, told
    // whether the server took the request (a 2xx answer): only then may what was typed for it go.
    using AfterReply = std::function<void(bool taken)>;
    void runRequest(const std::string& method, const std::string& path, const std::string& key,
                    const std::string& contentType, std::optional<std::string> body, AfterReply then = {});
    void runGET(const std::string& path, const std::string& key, AfterReply then = {});
    void runJSONPost(const std::string& path, const std::string& key, const nlohmann::json& body, AfterReply then = {});

    // The admin pages' try-its.
    //! The store list reloaded, then the chosen store's entries.
    void reloadStores();
    void runAdminCreateProject();
    void runAdminPatchProject();
    void runAdminAddQA();
    //! Chooses a PDF or text file and uploads it to the chosen store, then reloads the entries.
    void runAdminAddDocumentWithFile();
    //! A delete button's record, held until the window's confirmation answers.
    void setPendingDeletion(PendingDeletion deletion);
    //! Sends the pending DELETE with the admin key, then reloads the stores and entries.
    void confirmDeletion();
    void cancelDeletion();

    //! One file for a try-it, through the file chooser; none when cancelled.
    std::optional<std::filesystem::path> chooseFile(const QString& title, const QStringList& nameFilters);
    //! Reads a try-it's file on the worker, then hands its bytes (and their Base64 when asked)
    //! to `then` on the GUI thread. Meanwhile the run buttons wait; a file past the server's
    //! request limit is not read and the response area says so. An unreadable one is said so
    //! too for a run (`aRun`), so an earlier reply is not taken for it; an attachment ends silently.
    void withFile(const std::filesystem::path& path, bool asBase64,
                  std::function<void(std::string bytes, std::string base64)> then, bool aRun = true);

    // The document pages' file runs.
    void chooseProcessFile();
    void runProcess();
    void runOCRWithFile();
    void runMetadataWithFile();

    // The prompt card: the attachment through the chooser, read off the GUI thread; the run
    // sends JSON without one and the file as the raw body with one.
    void choosePromptFile();
    void removePromptFile();
    void runPrompt();

    // Cards.
    void copyExample(const DocCard& card);
    //! An address row's buttons: the plain address on the clipboard, without feedback; the
    //! address in the browser.
    void copyAddress(const std::string& address);
    void openAddress(const std::string& address);
    void toggleParameterHilfe(const std::string& name);
    void parameterHilfeDismissed(const std::string& name);

    //! One question to the assistant through the server's "/prompt", with the recent history:
    //! nothing happens for a blank text, while a question is on its way or while the server
    //! is stopped. The answer, or an error line, lands in the conversation; never cancelled.
    void assistantSend(const std::string& text);
    //! The input field's text, as typed.
    void setAssistantInput(const std::string& text);
    //! Empties the conversation and keeps the input; refused while a question is on its way.
    void newAssistantConversation();
    //! The send button: a non-blank input and no question on its way.
    bool assistantCanSend() const;
    //! The suggestion buttons: the server runs and no question is on its way.
    bool assistantSuggestionsEnabled() const;
    //! An answer's code block on the clipboard as plain text, in the form it is shown.
    void copyAssistantCode(const AnswerSegment& segment);

    //! What a control's action id starts; the ping run is registered by the view-model.
    using Action = std::function<void(APIDocumentationViewModel&)>;
    static void registerAction(const std::string& actionId, Action action);
    void trigger(const std::string& actionId);

Q_SIGNALS:
    //! Any field of the state changed (texts, enabled states, lists).
    void changed();
    //! The page changed: the detail column is rebuilt.
    void selectionChanged();
    void assistantShownChanged(bool shown);

private:
    void readSettings();
    void readServer();
    void readProjects();
    void fillMissingKeys();
    void publish() { Q_EMIT changed(); }

    Services services_;
    APIDocumentationState state_;
    KeyedTask entries_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    ScopedConnection settingsConnection_;
    ScopedConnection serverConnection_;
    ScopedConnection projectsConnection_;
};

}  // namespace apidocs
}  // namespace kelvane
