#include "Kelvane/apidocs/ui/APIDocumentationViewModel.h"

#include "Kelvane/api/APIServer.h"
#include "Kelvane/apidocs/AdminCards.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "Kelvane/apidocs/AssistantText.h"
#include "Kelvane/apidocs/ExampleText.h"
#include "Kelvane/apidocs/DocumentCards.h"
#include "Kelvane/apidocs/ResponseDisplay.h"
#include "Kelvane/apidocs/TaskBodies.h"
#include "Kelvane/apidocs/TaskCards.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/QtClipboard.h"
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/FMScriptSnippet.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/desktop/Desktop.h"

#include <QMimeDatabase>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kelvane::apidocs {

namespace {

using K = SettingsKeys;
constexpr std::string_view exampleModeKey = "apiDocsExampleMode";
constexpr std::string_view assistantShownKey = "apiDocsAssistantShown";
constexpr std::string_view collapsedKey = "apiDocsCollapsedSections";

std::map<std::string, APIDocumentationViewModel::Action>& actions() {
    static std::map<std::string, APIDocumentationViewModel::Action> table{
        {"ping", [](APIDocumentationViewModel& model) { model.runGET("/ping", model.state().apiKey); }},
        {"process", [](APIDocumentationViewModel& model) { model.runProcess(); }},
        {"extract",
         [](APIDocumentationViewModel& model) {
             model.runJSONPost("/extract", model.state().apiKey, TaskCards::extractBody(model.state()));
         }},
        {"ask",
         [](APIDocumentationViewModel& model) {
             model.runJSONPost("/ask", model.state().apiKey, TaskCards::askBody(model.state()));
         }},
        {"draft-reply",
         [](APIDocumentationViewModel& model) {
             model.runJSONPost("/draft-reply", model.state().apiKey,
                               TaskBodies::forRunner(TaskBodies::draftReplyBody(model.state())));
         }},
        {"summarize",
         [](APIDocumentationViewModel& model) {
             model.runJSONPost("/summarize", model.state().apiKey, TaskCards::summarizeBody(model.state()));
         }},
        {"translate",
         [](APIDocumentationViewModel& model) {
             model.runJSONPost("/translate", model.state().apiKey, TaskCards::translateBody(model.state()));
         }},
        {"prompt", [](APIDocumentationViewModel& model) { model.runPrompt(); }},
        {"prompt-choose", [](APIDocumentationViewModel& model) { model.choosePromptFile(); }},
        {"prompt-remove", [](APIDocumentationViewModel& model) { model.removePromptFile(); }},
        {"clip",
         [](APIDocumentationViewModel& model) {
             model.runJSONPost("/clip", model.state().apiKey, TaskCards::clipBody(model.state()));
         }},
        {"openai-models", [](APIDocumentationViewModel& model) { model.runGET("/v1/models", model.state().apiKey); }},
        {"openai-chat",
         [](APIDocumentationViewModel& model) {
             model.runJSONPost("/v1/chat/completions", model.state().apiKey, TaskCards::openAIChatBody(model.state()));
         }},
        {"openai-embeddings",
         [](APIDocumentationViewModel& model) {
             model.runJSONPost("/v1/embeddings", model.state().apiKey, TaskCards::openAIEmbeddingsBody(model.state()));
         }},
        {"process-choose", [](APIDocumentationViewModel& model) { model.chooseProcessFile(); }},
        {"ocr-file", [](APIDocumentationViewModel& model) { model.runOCRWithFile(); }},
        {"metadata-file", [](APIDocumentationViewModel& model) { model.runMetadataWithFile(); }},
        {"admin-projects-list",
         [](APIDocumentationViewModel& model) { model.runGET("/admin/projects", model.state().adminKey); }},
        {"admin-projects-create", [](APIDocumentationViewModel& model) { model.runAdminCreateProject(); }},
        {"admin-projects-patch", [](APIDocumentationViewModel& model) { model.runAdminPatchProject(); }},
        {"admin-projects-delete",
         [](APIDocumentationViewModel& model) {
             if (AdminCards::canDeleteProject(model.state()))
                 model.setPendingDeletion(AdminCards::projectDeletion(model.state()));
         }},
        {"admin-documents-list",
         [](APIDocumentationViewModel& model) {
             model.runGET(AdminCards::documentListPath(model.state()), model.state().adminKey);
         }},
        {"admin-documents-add", [](APIDocumentationViewModel& model) { model.runAdminAddDocumentWithFile(); }},
        {"admin-documents-delete",
         [](APIDocumentationViewModel& model) {
             if (!model.state().deleteDocSelection.empty())
                 model.setPendingDeletion(AdminCards::documentDeletion(model.state()));
         }},
        {"admin-qa-list",
         [](APIDocumentationViewModel& model) {
             model.runGET(AdminCards::qaListPath(model.state()), model.state().adminKey);
         }},
        {"admin-qa-add", [](APIDocumentationViewModel& model) { model.runAdminAddQA(); }},
        {"admin-qa-delete",
         [](APIDocumentationViewModel& model) {
             if (!model.state().deleteQASelection.empty())
                 model.setPendingDeletion(AdminCards::qaDeletion(model.state()));
         }},
    };
    return table;
}

std::string textSetting(SettingsStore& settings, std::string_view key, std::string fallback) {
    const auto value = settings.object(key);
    if (value && value->is_string()) return value->get<std::string>();
    return fallback;
}

bool boolSetting(SettingsStore& settings, std::string_view key, bool fallback) {
    return settings.object(key) ? settings.boolValue(key) : fallback;
}

}  // namespace

APIDocumentationViewModel::Services APIDocumentationViewModel::standardServices() {
    static QtClipboard clipboard;
    return {SettingsStore::standard(),
            APIServer::shared(),
            KnowledgeBaseManager::shared().projects,
            [](const std::string& projectId, KBSourceType type) {
                return KnowledgeBaseStore::shared().listDocuments(projectId, type);
            },
            clipboard,
            [](const platform::HttpRequest& request) { return platform::HttpClient::send(request); },
            MainExecutor::shared(),
            ThreadPool::shared(),
            [] { KnowledgeBaseManager::shared().refresh(); }};
}

APIDocumentationViewModel::APIDocumentationViewModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), entries_(services_.worker, services_.main) {
    readSettings();
    readServer();
    readProjects();
    settingsConnection_ = ScopedConnection(services_.settings.changed, [this](const std::string& key) {
        static const std::vector<std::string_view> watched{
            K::apiServerPort,    K::apiServerKey,        K::apiServerAdminKey,
            K::apiServerEnabled, K::apiServerWebEnabled, K::apiServerWebSharedProjects,
            exampleModeKey,      assistantShownKey,      collapsedKey};
        if (std::find(watched.begin(), watched.end(), key) == watched.end()) return;
        const bool shown = state_.assistantShown;
        readSettings();
        if (shown != state_.assistantShown) Q_EMIT assistantShownChanged(state_.assistantShown);
        publish();
    });
    serverConnection_ = ScopedConnection(services_.server.statusChanged, [this] {
        readServer();
        publish();
    });
    projectsConnection_ = ScopedConnection(services_.projects.changed, [this] {
        readProjects();
        publish();
    });
}

APIDocumentationViewModel::~APIDocumentationViewModel() {
    *alive_ = false;
}

void APIDocumentationViewModel::readSettings() {
    auto& s = services_.settings;
    state_.port = s.object(K::apiServerPort) ? s.integerValue(K::apiServerPort) : 8787;
    state_.apiKey = s.secret(K::apiServerKey).value_or("");
    state_.adminKey = s.secret(K::apiServerAdminKey).value_or("");
    state_.webEnabled = boolSetting(s, K::apiServerWebEnabled, false);
    state_.webFreigabenJSON = textSetting(s, K::apiServerWebSharedProjects, "");
    state_.webShares.clear();
    for (const auto& share : WebfreigabeStore::alle(s)) state_.webShares.push_back({share.projectId, share.slug});
    state_.serverEnabled = boolSetting(s, K::apiServerEnabled, false);
    state_.exampleMode = textSetting(s, exampleModeKey, "curl");
    state_.assistantShown = boolSetting(s, assistantShownKey, true);
    state_.eingeklapptRoh = textSetting(s, collapsedKey, "");
}

void APIDocumentationViewModel::readServer() {
    state_.apiServer = {services_.server.isRunning(), services_.server.statusText()};
}

void APIDocumentationViewModel::readProjects() {
    state_.kbManager.clear();
    for (const auto& project : services_.projects.get()) state_.kbManager.push_back({project.id, project.name});
}

std::vector<DocCard> APIDocumentationViewModel::cards() const {
    return DocCards::build(state_.selection, state_, kontext());
}

std::string APIDocumentationViewModel::introText() const {
    return DocCards::introText(state_.selection);
}

void APIDocumentationViewModel::fillMissingKeys() {
    readSettings();
    bool kept = true;
    if (state_.apiKey.empty()) kept = services_.settings.setSecret(K::apiServerKey, APIServer::generateAPIKey());
    if (state_.adminKey.empty())
        kept = services_.settings.setSecret(K::apiServerAdminKey, APIServer::generateAdminAPIKey()) && kept;
    readSettings();
    // A key the secret store refused is shown as missing, with the reason in the status row.
    state_.keyNotKept = kept ? std::nullopt : std::optional<std::string>(SettingsStore::secretNotKeptSentence);
}

void APIDocumentationViewModel::appeared() {
    readSettings();
    readServer();
    readProjects();
    if (state_.selectedProjectId.empty() && !state_.kbManager.empty())
        state_.selectedProjectId = state_.kbManager.front().id;
    fillMissingKeys();
    if (state_.serverEnabled && !services_.server.isRunning()) {
        services_.server.applyCurrentSettings();
        readServer();
    }
    publish();
    loadProjectEntries();
}

void APIDocumentationViewModel::setSelection(Endpoint page) {
    if (page == state_.selection) return;
    state_.selection = page;
    state_.responseText.reset();
    const Bereich section = Pages::bereich(page);
    if (!bereichOffen(section)) setBereichOffen(section, true);
    Q_EMIT selectionChanged();
    publish();
    loadProjectEntries();
}

void APIDocumentationViewModel::setSelectedProjectId(const std::string& id) {
    if (id == state_.selectedProjectId) return;
    state_.selectedProjectId = id;
    publish();
    loadProjectEntries();
}

void APIDocumentationViewModel::setDraft(const std::string& field, const std::string& text) {
    if (field == "selectedProjectId") {
        setSelectedProjectId(text);
        return;
    }
    if (field == "processKind") {
        const auto kind = Pages::processKind(text);
        if (!kind || *kind == state_.processKind) return;
        state_.processKind = *kind;
        publish();
        return;
    }
    if (field == "draftSuggestions") {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc{} || end != text.data() + text.size() || value == state_.draftSuggestions) return;
        state_.draftSuggestions = value;
        publish();
        return;
    }
    std::string* draft = state_.draft(field);
    if (!draft || *draft == text) return;
    *draft = text;
    publish();
}

std::set<std::string> APIDocumentationViewModel::eingeklappt() const {
    return CollapsedSections::read(textSetting(services_.settings, collapsedKey, ""));
}

bool APIDocumentationViewModel::bereichOffen(Bereich section) const {
    return !eingeklappt().contains(std::string(Pages::rawValue(section)));
}

void APIDocumentationViewModel::setBereichOffen(Bereich section, bool open) {
    const std::string stored = textSetting(services_.settings, collapsedKey, "");
    services_.settings.set(collapsedKey, CollapsedSections::written(stored, section, open));
    state_.eingeklapptRoh = textSetting(services_.settings, collapsedKey, "");
    publish();
}

void APIDocumentationViewModel::setExampleMode(const std::string& mode) {
    services_.settings.set(exampleModeKey, mode);
    state_.exampleMode = mode;
    publish();
}

void APIDocumentationViewModel::setAssistantShown(bool shown) {
    services_.settings.set(assistantShownKey, shown);
    if (state_.assistantShown == shown) return;
    state_.assistantShown = shown;
    Q_EMIT assistantShownChanged(shown);
    publish();
}

void APIDocumentationViewModel::enableServer() {
    fillMissingKeys();
    services_.settings.set(K::apiServerEnabled, true);
    state_.serverEnabled = true;
    services_.server.applyCurrentSettings();
    readServer();
    publish();
}

void APIDocumentationViewModel::loadProjectEntries() {
    const std::string id = state_.selectedProjectId;
    if (id.empty()) return;
    struct Lists {
        std::vector<KBDocument> documents;
        std::vector<KBDocument> qa;
    };
    auto list = services_.listDocuments;
    // A failing listing gives an empty list, without a message.
    auto read = [list, id](KBSourceType type) {
        try {
            return list(id, type);
        } catch (...) {
            return std::vector<KBDocument>{};
        }
    };
    entries_.run(
        id,
        [read] {
            return Lists{read(KBSourceType::document), read(KBSourceType::qa)};
        },
        [this, id](Lists lists) {
            // Only while the chosen store is still the one that was read.
            if (state_.selectedProjectId != id) return;
            state_.docsInProject = std::move(lists.documents);
            state_.qaInProject = std::move(lists.qa);
            auto keep = [](const std::vector<KBDocument>& entries, std::string& choice) {
                const bool listed =
                    std::any_of(entries.begin(), entries.end(), [&](const KBDocument& d) { return d.id == choice; });
                if (!listed) choice = entries.empty() ? std::string() : entries.front().id;
            };
            keep(state_.docsInProject, state_.deleteDocSelection);
            keep(state_.qaInProject, state_.deleteQASelection);
            publish();
        });
}

void APIDocumentationViewModel::runRequest(const std::string& method, const std::string& path, const std::string& key,
                                           const std::string& contentType, std::optional<std::string> body,
                                           AfterReply then) {
    readSettings();
    platform::HttpRequest request;
    request.method = method;
    request.url = state_.base() + ExampleText::encodedPath(path);
    request.headers = {{"Authorization", "Bearer " + key}, {"X-API-Key", key}, {"Content-Type", contentType}};
    if (body) request.body = std::move(*body);
    request.timeout = requestTimeout;
    request.followRedirects = false;
    state_.isRunning = true;
    state_.responseText.reset();
    publish();
    std::weak_ptr<bool> alive = alive_;
    auto send = services_.send;
    MainExecutor& main = services_.main;
    services_.worker.post([this, alive, send, request = std::move(request), &main, then = std::move(then)]() mutable {
        std::string text;
        bool taken = false;
        try {
            const auto reply = send(request);
            taken = reply.status >= 200 && reply.status < 300;
            text = ResponseDisplay::prettyPrinted(reply.body);
        } catch (const std::exception& error) {
            text = error.what();
        }
        main.post([this, alive, text = std::move(text), taken, then = std::move(then)] {
            const auto living = alive.lock();
            if (!living || !*living) return;
            state_.responseText = text;
            state_.isRunning = false;
            publish();
            if (then) then(taken);
        });
    });
}

void APIDocumentationViewModel::assistantSend(const std::string& text) {
    const std::string question = trimmedWhiteSpace(text);
    if (question.empty() || state_.assistantBusy) return;
    if (!state_.apiServer.isRunning) return;
    readSettings();
    state_.assistantInput.clear();
    const std::vector<AssistantMessage> earlier = state_.assistantMessages;
    state_.assistantMessages.push_back({KnowledgeBaseStore::makeUUID(), true, question});
    state_.assistantBusy = true;

    platform::HttpRequest request;
    request.method = "POST";
    request.url = state_.base() + "/prompt";
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + state_.apiKey},
                       {"User-Agent", CoreIdentity::displayName() + " API-Doku-Assistent"}};
    try {
        request.body = nlohmann::json{{"prompt", AssistantText::prompt(earlier, question)},
                                      {"system", AssistantText::systemPrompt(state_)},
                                      {"session", "api-docs-assistant"}}
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        // Sent without a body; the server's answer to that lands as the reply.
    }
    request.timeout = assistantTimeout;
    publish();

    std::weak_ptr<bool> alive = alive_;
    auto send = services_.send;
    MainExecutor& main = services_.main;
    services_.worker.post([this, alive, send, request = std::move(request), &main] {
        std::string answer;
        try {
            const auto reply = send(request);
            answer = AssistantText::answerText(reply.status, reply.body);
        } catch (const std::exception& error) {
            answer = AssistantText::failureText(error.what());
        }
        main.post([this, alive, answer = std::move(answer)] {
            const auto living = alive.lock();
            if (!living || !*living) return;
            state_.assistantMessages.push_back({KnowledgeBaseStore::makeUUID(), false, answer});
            state_.assistantBusy = false;
            publish();
        });
    });
}

void APIDocumentationViewModel::setAssistantInput(const std::string& text) {
    if (state_.assistantInput == text) return;
    state_.assistantInput = text;
    publish();
}

void APIDocumentationViewModel::newAssistantConversation() {
    if (state_.assistantBusy || state_.assistantMessages.empty()) return;
    state_.assistantMessages.clear();
    publish();
}

bool APIDocumentationViewModel::assistantCanSend() const {
    return !state_.assistantBusy && !givenname::isBlank(state_.assistantInput);
}

bool APIDocumentationViewModel::assistantSuggestionsEnabled() const {
    return state_.apiServer.isRunning && !state_.assistantBusy;
}

void APIDocumentationViewModel::copyAssistantCode(const AnswerSegment& segment) {
    services_.clipboard.clear();
    services_.clipboard.setText(AssistantText::displayedCode(segment));
}

void APIDocumentationViewModel::runGET(const std::string& path, const std::string& key, AfterReply then) {
    runRequest("GET", path, key, "application/json", std::nullopt, std::move(then));
}

void APIDocumentationViewModel::runJSONPost(const std::string& path, const std::string& key, const nlohmann::json& body,
                                            AfterReply then) {
    std::optional<std::string> written;
    try {
        written = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        // Sent without a body; the server's answer to that is shown.
    }
    runRequest("POST", path, key, "application/json", std::move(written), std::move(then));
}

void APIDocumentationViewModel::reloadStores() {
    if (services_.refreshProjects) services_.refreshProjects();
    readProjects();
    publish();
    loadProjectEntries();
}

void APIDocumentationViewModel::runAdminCreateProject() {
    // The name goes as typed; it stays in its field when the server did not take it.
    runJSONPost("/admin/projects", state_.adminKey, AdminCards::projectCreateBody(state_), [this](bool taken) {
        if (taken) state_.newProjectName.clear();
        publish();
        reloadStores();
    });
}

void APIDocumentationViewModel::runAdminPatchProject() {
    if (state_.selectedProjectId.empty()) return;
    runRequest("PATCH", AdminCards::projectPatchPath(state_), state_.adminKey, "application/json",
               AdminCards::projectPatchBody(state_), [this](bool) {
                   if (services_.refreshProjects) services_.refreshProjects();
                   readProjects();
                   publish();
               });
}

void APIDocumentationViewModel::runAdminAddQA() {
    runJSONPost("/admin/qa", state_.adminKey, AdminCards::qaAddBody(state_), [this](bool taken) {
        if (taken) {
            state_.qaQuestionDraft.clear();
            state_.qaAnswerDraft.clear();
        }
        publish();
        loadProjectEntries();
    });
}

void APIDocumentationViewModel::runAdminAddDocumentWithFile() {
    QStringList filters;
    for (const auto& filter : AdminCards::addDocumentFilters()) filters << QString::fromStdString(filter);
    const auto chosen = chooseFile(tr("Choose File"), filters);
    if (!chosen) return;
    const std::string path = chosen->string();
    // The store counts as chosen now, not when the file has been read.
    const std::string projectId = state_.selectedProjectId;
    withFile(path, true, [this, path, projectId](std::string, std::string base64) {
        const auto request = AdminCards::addDocumentRequest(projectId, path, base64);
        runJSONPost(request.path, state_.adminKey, *request.json, [this](bool) { loadProjectEntries(); });
    });
}

void APIDocumentationViewModel::setPendingDeletion(PendingDeletion deletion) {
    state_.pendingDeletion = std::move(deletion);
    publish();
}

void APIDocumentationViewModel::confirmDeletion() {
    if (!state_.pendingDeletion) return;
    const PendingDeletion deletion = *state_.pendingDeletion;
    state_.pendingDeletion.reset();
    publish();
    readSettings();
    runRequest("DELETE", deletion.path, state_.adminKey, "application/json", std::nullopt,
               [this](bool) { reloadStores(); });
}

void APIDocumentationViewModel::cancelDeletion() {
    if (!state_.pendingDeletion) return;
    state_.pendingDeletion.reset();
    publish();
}

std::optional<std::filesystem::path> APIDocumentationViewModel::chooseFile(const QString& title,
                                                                           const QStringList& nameFilters) {
    FileChooser::OpenRequest request;
    request.title = title;
    request.multiple = false;
    request.nameFilters = nameFilters;
    const auto chosen = FileChooser::open(nullptr, request);
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

void APIDocumentationViewModel::withFile(const std::filesystem::path& path, bool asBase64,
                                         std::function<void(std::string bytes, std::string base64)> then, bool aRun) {
    state_.readingFile = true;
    publish();
    std::weak_ptr<bool> alive = alive_;
    MainExecutor& main = services_.main;
    services_.worker.post([this, alive, path, asBase64, aRun, then = std::move(then), &main]() mutable {
        std::error_code error;
        std::optional<std::string> refusal;
        // Only a regular file: a pipe would hold the read until somebody writes into it.
        const auto status = std::filesystem::status(path, error);
        if (error)
            refusal = error.message();
        else if (!std::filesystem::is_regular_file(status))
            refusal = "it is not a regular file";
        const auto size = refusal ? 0 : std::filesystem::file_size(path, error);
        if (!refusal && error) refusal = error.message();
        const bool tooLarge = !refusal && DocumentCards::exceedsLimit(size, asBase64, APIServer::maximumRequestBytes);
        std::optional<std::string> bytes;
        std::string base64;
        if (!refusal && !tooLarge) {
            std::ifstream in(path, std::ios::binary);
            if (!in) refusal = std::generic_category().message(errno ? errno : EIO);
            std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!refusal && (in.good() || in.eof())) bytes = std::move(read);
            if (!refusal && !bytes) refusal = std::generic_category().message(EIO);
            if (bytes && asBase64) base64 = DocumentCards::base64(*bytes);
        }
        std::string unreadable;
        if (refusal && aRun) unreadable = DocumentCards::unreadableText(path.filename().string(), *refusal);
        main.post([this, alive, tooLarge, unreadable = std::move(unreadable), bytes = std::move(bytes),
                   base64 = std::move(base64), then = std::move(then)]() mutable {
            const auto living = alive.lock();
            if (!living || !*living) return;
            state_.readingFile = false;
            if (tooLarge) state_.responseText = std::string(DocumentCards::tooLargeText);
            if (!unreadable.empty()) state_.responseText = std::move(unreadable);
            publish();
            if (bytes) then(std::move(*bytes), std::move(base64));
        });
    });
}

void APIDocumentationViewModel::chooseProcessFile() {
    QStringList filters;
    for (const auto& filter : DocumentCards::processFilters(state_.processKind))
        filters << QString::fromStdString(filter);
    const auto chosen = chooseFile(tr("Choose File"), filters);
    if (!chosen) return;
    state_.processFileURL = chosen->string();
    state_.processKind = DocumentCards::kindAfterChoice(state_.processKind, chosen->string());
    publish();
}

void APIDocumentationViewModel::runProcess() {
    if (!state_.processFileURL) return;
    const std::string path = *state_.processFileURL;
    const std::string mimeType = ResponseDisplay::mimeFuer(path);
    const std::string prompt = trimmedWhiteSpace(state_.processPromptDraft);
    withFile(path, state_.processKind == ProcessKind::json,
             [this, path, mimeType, prompt](std::string bytes, std::string base64) {
                 // The kind and the store count as they are now, when the request goes out.
                 const auto request = DocumentCards::processRequest(state_.processKind, path, mimeType,
                                                                    state_.processProjectDraft, prompt, base64);
                 if (request.json)
                     runJSONPost(request.path, state_.apiKey, *request.json);
                 else
                     runRequest("POST", request.path, state_.apiKey, request.contentType, std::move(bytes));
             });
}

void APIDocumentationViewModel::runOCRWithFile() {
    QStringList filters;
    for (const auto& filter : DocumentCards::pdfAndImageFilters()) filters << QString::fromStdString(filter);
    const auto chosen = chooseFile(tr("Choose File"), filters);
    if (!chosen) return;
    const std::string path = chosen->string();
    withFile(path, true, [this, path](std::string, std::string base64) {
        const auto request = DocumentCards::ocrRequest(path, base64);
        runJSONPost(request.path, state_.apiKey, *request.json);
    });
}

void APIDocumentationViewModel::runMetadataWithFile() {
    QStringList filters;
    for (const auto& filter : DocumentCards::pdfAndImageFilters()) filters << QString::fromStdString(filter);
    const auto chosen = chooseFile(tr("Choose File"), filters);
    if (!chosen) return;
    const std::string path = chosen->string();
    withFile(path, false, [this, path](std::string bytes, std::string) {
        const auto request = DocumentCards::metadataRequest(path);
        runRequest("POST", request.path, state_.apiKey, request.contentType, std::move(bytes));
    });
}

void APIDocumentationViewModel::choosePromptFile() {
    QStringList filters;
    for (const auto& filter : TaskCards::promptFilters()) filters << QString::fromStdString(filter);
    const auto chosen = chooseFile(tr("Choose Image, PDF or Video"), filters);
    if (!chosen) return;
    const std::string name = chosen->filename().string();
    const QMimeDatabase database;
    const auto known = database.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
    const std::string mime =
        TaskCards::promptMediaType(name, known.isValid() && !known.isDefault() ? known.name().toStdString() : "");
    withFile(
        *chosen, false,
        [this, name, mime](std::string bytes, std::string) {
            // The attachment changes all at once, and only once the file is read.
            state_.promptImageData = std::move(bytes);
            state_.promptImageName = name;
            state_.promptImageMime = mime;
            publish();
        },
        false);
}

void APIDocumentationViewModel::removePromptFile() {
    state_.promptImageData.reset();
    state_.promptImageName.clear();
    state_.promptImageMime.clear();
    publish();
}

void APIDocumentationViewModel::runPrompt() {
    if (!state_.promptImageData) {
        runJSONPost("/prompt", state_.apiKey, TaskBodies::forRunner(TaskBodies::promptBody(state_)));
        return;
    }
    const std::string mime = state_.promptImageMime.empty() ? std::string("image/jpeg") : state_.promptImageMime;
    runRequest("POST", "/prompt?" + TaskBodies::promptAbfrage(state_), state_.apiKey, mime, *state_.promptImageData);
}

void APIDocumentationViewModel::copyExample(const DocCard& card) {
    if (state_.fileMakerMode()) {
        FMScriptSnippet::copyToPasteboard(card.fm, services_.clipboard);
    } else {
        services_.clipboard.clear();
        services_.clipboard.setText(DocCards::exampleText(card, state_.exampleMode));
    }
    const std::string id = card.id;
    state_.copiedCardId = id;
    publish();
    std::weak_ptr<bool> alive = alive_;
    services_.main.postAfter(copiedFeedback, [this, alive, id] {
        const auto living = alive.lock();
        if (!living || !*living) return;
        if (state_.copiedCardId != id) return;
        state_.copiedCardId.reset();
        publish();
    });
}

void APIDocumentationViewModel::copyAddress(const std::string& address) {
    services_.clipboard.clear();
    services_.clipboard.setText(address);
}

void APIDocumentationViewModel::openAddress(const std::string& address) {
    if (!address.starts_with("http://") && !address.starts_with("https://")) return;
    if (services_.openURL) {
        services_.openURL(address);
        return;
    }
    // The opener may wait for the browser; never on the GUI thread.
    services_.worker.post([address] { platform::Desktop::open(address); });
}

void APIDocumentationViewModel::toggleParameterHilfe(const std::string& name) {
    if (state_.parameterHilfe == name)
        state_.parameterHilfe.reset();
    else
        state_.parameterHilfe = name;
    publish();
}

void APIDocumentationViewModel::parameterHilfeDismissed(const std::string& name) {
    if (state_.parameterHilfe != name) return;
    state_.parameterHilfe.reset();
    publish();
}

void APIDocumentationViewModel::registerAction(const std::string& actionId, Action action) {
    actions()[actionId] = std::move(action);
}

void APIDocumentationViewModel::trigger(const std::string& actionId) {
    const auto found = actions().find(actionId);
    if (found != actions().end()) found->second(*this);
}

}  // namespace kelvane::apidocs
