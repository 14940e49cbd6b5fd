// The rules of a main window's "Knowledge Stores & Chat" area: which stores the sidebar
// lists, its rows and menus, the dialogs its entries open (one field each), the calls their
// confirmations make, what the detail column shows for the selection, and the answers to the
// in-process notifications (only in the window whose state is the shared one). QtCore only;
// the widgets show this state and forward the clicks.
//
// Confirmed actions close their dialog at once; their blocking store calls run as tasks on
// the worker executor and their results come back on the main executor. Tests drain the
// main executor until runningTasks() is 0.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/documents/Formularzeilen.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/store/KBDraftRecords.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <filesystem>
#include <set>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class ChatStore;
class DebugLog;
class DraftStore;
class KnowledgeBaseManager;
class ProjectFolderWatcher;
class SettingsStore;
class VaultSession;

//! Who the sample stores are for.
enum class DemoAudience { family, home, business, law };

class ChatAreaViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view allProjectsID = "all-projects";
    static constexpr std::string_view introShownKey = "projectsIntroShown";
    static constexpr std::string_view sharedProjectsKey = "apiServerWebSharedProjects";
    static constexpr std::string_view selectionLogTag = "SIDEBAR SELECT";
    static constexpr std::string_view storeLink = "kelvane:kb";
    //! From this many stores (archived ones included) the sidebar offers its search field.
    static constexpr std::size_t searchFieldThreshold = 8;

    //! The outcome of the new store's folder step.
    struct FolderChoice {
        enum class Outcome { chosen, cancelled, unavailable };
        Outcome outcome = Outcome::unavailable;
        std::filesystem::path folder;
    };
    //! The export of a store as the writer reports it.
    struct ExportSummary {
        bool documentsIncluded = false;
        int documentCount = 0;
        int skippedCount = 0;
        int qaCount = 0;
        int chatCount = 0;
        int draftCount = 0;
        int draftsLeftOut = 0;
        int deadlineCount = 0;
        //! The documents left out, named in the report.
        std::vector<std::string> skippedNames = {};
    };

    //! What the area works with. Functions left empty are services that have not landed:
    //! their entries are disabled.
    struct Services {
        SettingsStore& settings;
        KnowledgeBaseManager& manager;
        ChatStore& chat;
        VaultSession& vault;
        ProjectFolderWatcher& folders;
        NotificationCenter& notifications;
        DebugLog& debugLog;
        //! Where the blocking store calls run (the thread pool in the program).
        Executor& worker;
        //! The drafts and templates; none: no drafts are listed and no document is started.
        DraftStore* drafts = nullptr;
        //! Opens a main window for the target.
        std::function<void(const WindowTarget&)> openMainWindow{};
        //! Opens (or raises) the draft editor window.
        std::function<void(const DocumentDraftTarget&)> openDraftWindow{};
        //! Opens a store's settings on one of their tabs in the shared window.
        std::function<void(const std::string& projectId, const std::string& tab)> openProjectTab{};
        //! Shows a folder in the file manager; false when no file manager could.
        std::function<bool(const std::filesystem::path& folder)> reveal{};
        //! Writes the store's appearance; a failure throws and is dropped. Blocks; worker.
        std::function<void(const std::string& projectId, const std::optional<std::string>& icon,
                           const std::optional<std::string>& colorHex, const std::optional<Data>& customIcon)>
            setAppearance{};
        //! Reports a changed store to cloud sync (main executor).
        std::function<void(const std::string& projectId)> projectChanged{};
        //! The folder step of a new store (main executor; may run a modal dialog). Default:
        //! the folder watcher's.
        std::function<FolderChoice(const std::string& projectId, const std::string& projectName)> chooseFolder{};
        //! The stores not bound to a folder, in store order. Blocks; worker. Default: the
        //! folder watcher's.
        std::function<std::vector<KBProject>()> projectsWithoutFolder{};
        //! The folder migration sheet is there to show.
        bool migrationSheet = false;
        //! Runs the whole import conversation for a package file; the imported store's id,
        //! none when cancelled or failed. Blocks; worker.
        std::function<std::optional<std::string>(const std::filesystem::path& file)> interactiveImport{};
        //! Writes the package. Throws with the failure's sentence. Blocks; worker.
        std::function<ExportSummary(const KBProject& project, bool includeDocuments, const std::filesystem::path& to,
                                    bool encrypted)>
            exportPackage{};
        //! Reads the vault's key bundle; false when it is missing or unreadable. Blocks; worker.
        std::function<bool(const std::string& projectId)> hasVaultBundle{};
        //! Creates the sample stores of an audience. Blocks; worker.
        std::function<void(DemoAudience audience)> createSamples{};
        //! The introduction sheet is there to show.
        bool introductionSheet = false;
    };

    // ---- The sidebar tree ----

    struct MenuEntry {
        enum class Role { normal, destructive, separator, submenu, section };
        QString title;
        Role role = Role::normal;
        std::string symbol;
        bool checked = false;
        bool enabled = true;
        std::function<void()> action;
        std::vector<MenuEntry> entries;  // a submenu's or a section's
        static MenuEntry separator() { return {{}, Role::separator, {}, false, true, {}, {}}; }
    };

    struct Row {
        enum class Kind { selectable, button, searchField, hint, section, storeSection };
        Kind kind = Kind::selectable;
        QString title;
        std::string symbol;
        //! The symbol's tint: a colour text, the accent (empty with `accentTint`) or the default.
        std::optional<std::string> tint;
        bool accentTint = false;
        bool bold = false;
        int indent = 0;
        QString tooltip;
        QString trailing;  // the requests count
        QString accessibilityId;
        std::optional<ChatAreaSelection> tag;
        //! A section's key in the collapsed set; a store section's store id.
        std::string sectionKey;
        //! The chat of a chat row (its hover buttons).
        std::optional<ChatSession> session;
        std::vector<Row> children;
    };

    ChatAreaViewModel(Services services, MainViewState& state, QObject* parent = nullptr);
    ~ChatAreaViewModel() override;
    Q_DISABLE_COPY_MOVE(ChatAreaViewModel)

    MainViewState& state() { return state_; }
    const Services& services() const { return services_; }
    int runningTasks() const { return running_->load(); }

    // ---- Store list ----

    const QString& speicherSuche() const { return speicherSuche_; }
    void setSpeicherSuche(const QString& text);
    std::vector<KBProject> gefiltert(const std::vector<KBProject>& projects) const;
    std::vector<KBProject> visibleProjects() const;
    int abgeschlosseneAnzahl() const;
    bool showsSearchField() const;
    bool isScoped() const { return state_.scopeProjectId().has_value(); }

    //! The top-level rows of the sidebar, top to bottom.
    std::vector<Row> sidebarRows() const;
    std::vector<MenuEntry> storeActionsMenu(const KBProject& project);
    //! A vault's "Lock Vault" while its key is held, else "Unlock Vault…"; none for another store.
    std::optional<MenuEntry> vaultLockEntry(const KBProject& project);
    //! A vault's "Turn Back into Plain Store…"; none for another store.
    std::optional<MenuEntry> vaultDecryptEntry(const KBProject& project);
    std::vector<MenuEntry> storeContextMenu(const KBProject& project);
    std::vector<MenuEntry> rowContextMenu(const Row& row);
    std::vector<MenuEntry> newDocumentMenu(const std::string& projectId);
    bool canStartDocuments() const { return services_.drafts && services_.openDraftWindow; }
    //! A draft of the store, blank without a template, in its editor window.
    void neuesDokument(const std::string& projectId, const std::optional<KBDocTemplate>& vorlage);
    //! A built-in template becomes the store's own; then a draft from it.
    void uebernehmenUndStarten(const std::string& projectId, const KBDocTemplate& vorlage);
    //! The store's settings on their templates tab.
    void zeigeVorlagenTab(const std::string& projectId);
    //! A draft's date line: day and abbreviated month in the user's locale.
    static QString draftDate(Date modifiedAt);
    //! The header's parent-store line.
    std::vector<std::string> parentNames(const std::string& projectId) const;
    bool isExpanded(const std::string& key) const;
    void setExpanded(const std::string& key, bool expanded);
    //! The new-store entries: an empty name, then the sheet.
    void requestNewProject();

    // ---- Window operations ----

    void openInNewWindow(const ChatAreaSelection& selection, const std::string& projectId);
    void legeBeispieleAn(DemoAudience audience);
    bool isCreatingSamples() const { return isCreatingSamples_; }
    bool canCreateSamples() const { return static_cast<bool>(services_.createSamples); }
    //! The view came on screen: the introduction once per user, the migration check.
    void shown();
    bool showProjectsIntro() const { return showProjectsIntro_; }
    void dismissProjectsIntro();

    // ---- Dialog fields ----

    const std::optional<ChatSession>& sessionToRename() const { return sessionToRename_; }
    const std::optional<ChatSession>& sessionToDelete() const { return sessionToDelete_; }
    const std::optional<KBSmartSearch>& smartFolderToEdit() const { return smartFolderToEdit_; }
    const std::optional<KBSmartSearch>& smartFolderToDelete() const { return smartFolderToDelete_; }
    const std::optional<KBProject>& projectToRename() const { return projectToRename_; }
    const std::optional<KBProject>& projectToDelete() const { return projectToDelete_; }
    const std::optional<KBProject>& vaultToUnlock() const { return vaultToUnlock_; }
    const std::optional<KBProject>& vaultToSetUp() const { return vaultToSetUp_; }
    const std::optional<KBProject>& vaultToDecrypt() const { return vaultToDecrypt_; }
    //! Whether the store is being turned back into a plain store.
    bool isDecrypting(const std::string& projectId) const { return decrypting_.count(projectId) > 0; }
    bool showNewProjectSheet() const { return showNewProjectSheet_; }
    const QString& nameDraft() const { return nameDraft_; }
    bool showMigration() const { return showMigration_; }
    const std::vector<KBProject>& projectsToMigrate() const { return projectsToMigrate_; }

    void setSessionToRename(std::optional<ChatSession> session);
    void setSessionToDelete(std::optional<ChatSession> session);
    void setSmartFolderToEdit(std::optional<KBSmartSearch> search);
    void setSmartFolderToDelete(std::optional<KBSmartSearch> search);
    void setProjectToRename(std::optional<KBProject> project);
    void setProjectToDelete(std::optional<KBProject> project);
    void setVaultToUnlock(std::optional<KBProject> project);
    //! The unlock sheet closed: what waited for the vault goes on once it is open, else it
    //! ends saying so.
    void vaultUnlockEnded();
    //! "Turn into Vault…": the setup sheet for a plain store.
    void setVaultToSetUp(std::optional<KBProject> project);
    //! "Turn Back into Plain Store…": the confirmation for an open vault; a locked one is
    //! unlocked first.
    void askToDecrypt(const KBProject& project);
    void setVaultToDecrypt(std::optional<KBProject> project);
    void setShowNewProjectSheet(bool shown);

    // ---- Dialog texts and confirmations ----

    QString deleteChatMessage() const;
    QString deleteSmartFolderMessage() const;
    static QString loeschHinweis(const std::optional<KBProject>& project);

    void renameChat(const std::string& title);
    void confirmDeleteChat();
    QString decryptTitle() const;
    static QString decryptMessage();
    //! Turns the confirmed vault back into a plain store on the worker; a failure's sentence
    //! goes to the manager's lastError and to an alert, the vault then as it was.
    void confirmDecryptProject();
    void saveProject(const std::string& name, const std::optional<std::string>& icon,
                     const std::optional<std::string>& colorHex, const std::optional<Data>& customIcon);
    void createProject(const std::string& name, const std::optional<std::string>& icon,
                       const std::optional<std::string>& colorHex, const std::optional<Data>& customIcon);
    void saveSmartFolder(const std::string& name, const std::string& query, const std::optional<std::string>& colorHex);
    void confirmDeleteSmartFolder();
    void confirmDeleteProject();
    void migrationDone();
    //! Whether a run of this process already finished or postponed the migration sheet.
    static bool postponedForThisRun();
    static void setPostponedForThisRun(bool postponed);

    // ---- Export and import ----

    enum class ExportChoice { withDocuments, settingsOnly, cancel };
    enum class VaultChoice { encrypted, unencrypted, cancel };
    //! The modal questions of the export and import, answered by the widgets (tests answer
    //! them directly).
    struct Dialogs {
        std::function<ExportChoice()> askExportChoice;
        std::function<VaultChoice()> askVaultChoice;
        //! The chosen location, none when cancelled.
        std::function<std::optional<std::filesystem::path>(const QString& proposedName)> askSaveLocation;
        std::function<std::optional<std::filesystem::path>()> askImportFile;
        //! An alert with message text "Kelvane" and this informative text.
        std::function<void(const QString& text)> alert;
        //! An alert with its own message and informative text.
        std::function<void(const QString& message, const QString& text)> notice;
        //! The form-row file's location ("*.csv"), none when cancelled.
        std::function<std::optional<std::filesystem::path>(const QString& proposedName)> askCsvLocation;
    };
    void setDialogs(Dialogs dialogs) { dialogs_ = std::move(dialogs); }
    bool canExport() const { return static_cast<bool>(services_.exportPackage); }
    bool canImport() const { return static_cast<bool>(services_.interactiveImport); }
    void exportProject(const KBProject& project);
    //! Files dropped on a store's row in the sidebar: imported into that store, a name it
    //! holds already settled by the store's own choice for taken names.
    void importDropped(const std::string& projectId, const std::vector<std::filesystem::path>& files);
    void importProject();
    //! The save dialog's proposal; "/" and NUL in the name become "-".
    static QString exportFileName(const std::string& projectName, bool withDocuments);
    static QString exportReport(const std::string& projectName, const ExportSummary& summary);

    //! The store's form rows as a CSV file the user places: both reads on the worker, the
    //! rest here. A failed read or write ends it with the sentence in the manager's
    //! lastError; a store without rows gets an alert instead of the save dialog.
    void zeilenExportieren(const KBProject& project);
    //! The exported documents: the listed ones that have rows, in listing order, then
    //! stably oldest first; names without their last extension.
    static std::vector<Formularzeilen::Dokument> rowDocuments(
        const std::map<std::string, std::vector<KBDocumentRow>>& rows, const std::vector<KBDocument>& listed);
    //! The save dialog's proposal: the store's name ("/" and NUL as "-"), " ", "Rows", ".csv".
    static QString rowsFileName(const std::string& projectName);
    //! A file name without its last extension ("a.b.pdf" → "a.b"; "README" stays).
    static std::string withoutExtension(const std::string& filename);

    // ---- Detail ----

    struct Detail {
        enum class Kind { nothingSelected, dashboard, projectTabs, documents, chat, draft, requests, lockedVault };
        Kind kind = Kind::nothingSelected;
        std::string projectId;
        std::string sessionId;
        std::string draftId;
        std::optional<KBSmartSearch> smartSearch;
        //! One place per row of the dispatch and per locked or open form: a view shown in the
        //! same place is kept and handed the new arguments. A draft's place is its id.
        std::string place;
    };
    Detail detail() const;
    //! The empty-library state instead of the detail.
    bool showsEmptyLibrary() const;
    bool isLockedVault(const std::string& projectId) const;
    void unlock(const std::string& projectId);
    //! A link activated in a chat of `projectId`: true when handled, false to hand it to the system.
    bool handleLink(const std::string& url, const std::string& projectId);

    //! The text of a selection in the debug log.
    static std::string describe(const std::optional<ChatAreaSelection>& selection);

Q_SIGNALS:
    //! The sidebar's content changed.
    void rowsChanged();
    //! The selection changed (the sidebar highlights it, the detail follows).
    void selectionChanged();
    //! The detail may show something else (stores, chats, vaults changed).
    void detailChanged();
    //! One of the dialog fields changed.
    void dialogsChanged();
    void samplesChanged();
    void sidebarVisibleChanged();

private:
    template <typename Work, typename Then>
    void background(Work work, Then then);
    //! The store of the chat shown, while it is known (a locked vault's chats leave the list).
    void rememberShownChat(bool selectionChanged);
    //! The chat shown belongs to a vault that locked: the store's locked state is shown, under
    //! the store's name, instead of an empty detail under the chat's title.
    void followLockedChat();
    void runExport(KBProject project);
    //! The export past its first question.
    void exportChosen(const KBProject& project, bool withDocuments);
    void chatListChanged();
    void checkForMigration();
    void handleStoreNotification(const NotificationCenter::Object& object, bool settings);
    //! The store's count of recorded requests read afresh into the manager's figures.
    void recountRequests(const std::string& projectId);
    void handleDraftNotification(const NotificationCenter::Object& object);
    Row storeSection(const KBProject& project) const;
    void reloadDrafts();
    void appendChatRows(std::vector<Row>& rows, const std::string& projectId, const std::optional<std::string>& tint,
                        bool accent, const std::optional<std::string>& smartSearchId) const;
    void appendSmartFolderRows(std::vector<Row>& rows, const std::string& projectId,
                               const std::optional<std::string>& tint, bool accent) const;
    std::optional<KBProject> project(const std::string& id) const;

    Services services_;
    MainViewState& state_;
    Dialogs dialogs_;
    std::shared_ptr<std::atomic<int>> running_;
    std::shared_ptr<bool> alive_;
    QString speicherSuche_;
    std::optional<ChatSession> sessionToRename_;
    std::optional<ChatSession> sessionToDelete_;
    std::optional<KBSmartSearch> smartFolderToEdit_;
    std::optional<KBSmartSearch> smartFolderToDelete_;
    std::optional<KBProject> projectToRename_;
    std::optional<KBProject> projectToDelete_;
    std::optional<KBProject> vaultToUnlock_;
    //! What goes on once the vault of the unlock sheet is open, and the sentence it ends with
    //! when the sheet closes with the vault still locked.
    struct AfterUnlock {
        std::function<void()> then;
        QString otherwise;
    };
    std::optional<AfterUnlock> afterUnlock_;
    std::optional<KBProject> vaultToSetUp_;
    std::optional<KBProject> vaultToDecrypt_;
    std::set<std::string> decrypting_;
    bool showNewProjectSheet_ = false;
    bool isCreatingSamples_ = false;
    std::vector<KBProject> projectsToMigrate_;
    bool showMigration_ = false;
    QString nameDraft_;
    bool showProjectsIntro_ = false;
    bool shownOnce_ = false;
    std::vector<ScopedConnection> connections_;
    std::string shownChatStore_;
    std::vector<NotificationCenter::Token> observers_;
    std::string draftReloadKey_;
    std::shared_ptr<std::uint64_t> draftReloadRun_ = std::make_shared<std::uint64_t>(0);
};

}  // namespace kelvane
