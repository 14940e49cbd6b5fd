// Everything the API documentation window knows, Qt-free: the window's settings as last read,
// the server's and the store list's published state, and the window state (page, chosen store,
// one draft per form field, the last reply). The view-model owns the one value for the run;
// card builders read it.
#pragma once

#include "Kelvane/apidocs/APIDocsPages.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::apidocs {

struct PendingDeletion {
    std::string path;
    std::string label;
    bool isProject = false;
    //! The document's file in its store's folder goes to the Trash with it.
    bool toTrash = false;
    bool operator==(const PendingDeletion&) const = default;
};

//! One line of the assistant's conversation.
struct AssistantMessage {
    std::string id;
    bool fromUser = false;
    std::string text;
    bool operator==(const AssistantMessage&) const = default;
};

//! A store as the store manager publishes it.
struct StoreEntry {
    std::string id;
    std::string name;
    bool operator==(const StoreEntry&) const = default;
};

//! A store shared on the question page, as the share setting holds it.
struct WebShare {
    std::string projectId;
    std::string slug;
    bool operator==(const WebShare&) const = default;
};

//! The server as it publishes itself.
struct ServerSnapshot {
    bool isRunning = false;
    std::string statusText;
    bool operator==(const ServerSnapshot&) const = default;
};

struct APIDocumentationState {
    static constexpr std::string_view extractPromptDefault =
        "Extract the following fields from the text and respond only as JSON: {\"orderNumber\": \"\u2026\", "
        "\"customerName\": \"\u2026\", \"topic\": \"\u2026\"}";

    // Settings, as last read.
    std::int64_t port = 8787;
    std::string apiKey;
    bool webEnabled = false;
    std::string webFreigabenJSON;
    //! The shares that text holds, in stored order (none when it cannot be read).
    std::vector<WebShare> webShares;
    std::string adminKey;
    bool serverEnabled = false;
    //! Why a generated key is missing: the secret store did not keep it.
    std::optional<std::string> keyNotKept;
    // The observed server and store manager.
    ServerSnapshot apiServer;
    std::vector<StoreEntry> kbManager;
    // Window state.
    Endpoint selection = Endpoint::process;
    std::string selectedProjectId;
    std::string questionDraft;
    std::string embeddingInputDraft;
    std::string promptDraft;
    std::string processPromptDraft;
    ProcessKind processKind = ProcessKind::pdf;
    std::optional<std::string> processFileURL;
    std::string processProjectDraft;
    std::string promptSystemDraft;
    std::string promptTemperaturDraft;
    std::string promptSessionDraft;
    std::optional<std::string> promptImageData;
    std::string promptImageName;
    std::string promptImageMime;
    std::string promptFramesDraft;
    std::string promptFPSDraft;
    std::string summarizeDraft;
    std::string translateDraft;
    std::string translateLanguage;
    std::string clipDraft;
    std::string messageDraft;
    std::string draftHistoryDraft;
    std::string draftContextDraft;
    std::string draftInstructionsDraft;
    std::string draftSchemaDraft;
    int draftSuggestions = 2;
    std::optional<std::string> parameterHilfe;
    std::string extractTextDraft;
    std::string extractPromptDraft{extractPromptDefault};
    std::string newProjectName;
    std::string patchPromptDraft;
    std::string qaQuestionDraft;
    std::string qaAnswerDraft;
    std::vector<KBDocument> docsInProject;
    std::vector<KBDocument> qaInProject;
    std::string deleteDocSelection;
    std::string deleteQASelection;
    std::optional<std::string> responseText;
    bool isRunning = false;
    //! A try-it's file is being read and encoded; the run buttons wait for it.
    bool readingFile = false;
    std::optional<std::string> copiedCardId;
    std::optional<PendingDeletion> pendingDeletion;
    // Settings of the window itself.
    std::string exampleMode = "curl";
    bool assistantShown = true;
    std::string eingeklapptRoh;
    // The assistant column.
    std::vector<AssistantMessage> assistantMessages;
    std::string assistantInput;
    bool assistantBusy = false;

    //! "http://localhost:" and the port.
    std::string base() const;
    //! Only the exact value "filemaker" selects FileMaker examples.
    bool fileMakerMode() const { return exampleMode == "filemaker"; }
    //! The chosen store's name, else the first store's, else "General".
    std::string selectedProjectName() const;
    //! The draft a text field edits, by the field's name ("questionDraft" …); none for others.
    std::string* draft(std::string_view name);
    const std::string* draft(std::string_view name) const;
};

}  // namespace kelvane::apidocs
