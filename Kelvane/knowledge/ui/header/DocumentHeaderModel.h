// What the documents header bar of a store window shows and does (QtCore): the title group
// of a store or a smart folder with its add menu, file-manager button, new chat and clean-up
// buttons, the progress group's texts and values, the search box's field and saved searches,
// and the info-panel toggle. The header keeps no state of its own: every answer is read from
// the window, the manager and the progress model as they are now.
#pragma once

#include "Kelvane/knowledge/browser/StoreSettingsRules.h"
#include "KelvaneCore/store/KBDraftRecords.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class DocumentListModel;
class DraftStore;
class Executor;
class KBFortschritt;
class KnowledgeBaseViewModel;

class DocumentHeaderModel final : public QObject {
    Q_OBJECT
public:
    //! What the header reaches outside the window; each has a default for the application.
    struct Environment {
        //! The folder the store is bound to, when it can be found.
        std::function<std::optional<std::filesystem::path>(const std::string& projectId)> folderURL;
        //! The store's missing files; none: the window's count from its folder watcher.
        std::function<int(const std::string& projectId)> missingCount;
        //! A new chat session of the store, bound to the smart folder when given, selected.
        std::function<void(const std::string& projectId, const std::optional<std::string>& smartSearchId)> newChat;
        //! The store's missing documents; blocking, on the worker.
        std::function<std::vector<KBDocument>(const std::string& projectId)> missingDocuments;
        //! The time an entry without a moment of loss uses.
        std::function<std::chrono::system_clock::time_point()> now;
        //! The locale of the clean-up dates (ICU name); empty: the default locale.
        std::string locale;
        //! Null: the shared progress model.
        KBFortschritt* progress = nullptr;
        //! The drafts and document templates; unset: the shared draft store.
        std::function<DraftStore&()> drafts;
    };

    static constexpr int searchFieldWidth = 130;
    static constexpr int searchFieldWidthWithText = 200;

    //! `worker` null: the shared thread pool.
    explicit DocumentHeaderModel(DocumentListModel& list, Executor* worker = nullptr, QObject* parent = nullptr);
    ~DocumentHeaderModel() override;

    Environment& environment() { return env_; }
    DocumentListModel& list() const { return list_; }
    KBFortschritt& progress() const;
    int runningTasks() const { return running_; }

    // ---- Title group ----
    bool smartForm() const;
    //! Purple when the smart folder has no readable colour.
    QString smartColorHex() const;
    bool showsAddMenu() const;
    //! The bound folder while the file-manager button shows; none hides it.
    std::optional<std::filesystem::path> fileManagerFolder() const;
    void revealFolder() const;
    void newChat() const;
    //! Not over all stores, not in a smart folder, and only for a role that may delete.
    bool showsCleanUp() const;
    int duplicateCount() const;
    int missingCount() const;
    QString duplicatesTitle() const;
    QString missingTitle() const;

    // ---- Add menu ----
    //! The chosen files into the folder shown.
    void importFiles(const std::vector<std::filesystem::path>& files);
    //! The chosen folder as a drop of it on the list: its files, asked about as a drop's are.
    void importFolder(const std::filesystem::path& folder);
    //! The new-folder sheet for the folder shown.
    void newFolder();
    void newSmartFolder();
    //! "Add Website": the crawl sheet with a fresh id and no address.
    void addWebsite();
    //! "Audio Memo…": the recording sheet for the store.
    void recordAudioMemo();
    //! "+ New Document" and "Document Templates…" stand below the first four, except over all stores.
    bool offersDocuments() const;
    //! The store's document templates in the draft store's order.
    std::vector<KBDocTemplate> documentTemplates() const;
    //! Reads the store's templates when the draft store has none listed for it yet; `then`
    //! runs once they are in (not at all when they were listed already).
    void loadTemplatesIfMissing(std::function<void()> then);
    //! A draft (blank without a template), opened as "document-draft" once the store returns it.
    void neuesDokument(const std::optional<KBDocTemplate>& docTemplate);
    //! The store's templates tab: switched here in tabs mode, else asked of the main window.
    void openDocumentTemplates();

    // ---- Clean-up ----
    //! Duplicates at once; missing entries once the manager has listed them.
    void oeffneAufraeumen(KBBrowser::CleanupKind art);
    //! One entry of the clean-up sheet.
    KBBrowser::CleanupEntry cleanupEntry(const KBDocument& document, KBBrowser::CleanupKind art) const;

    // ---- Progress group ----
    bool showsProgress() const;
    //! "Paused", the analysis count, the indexing percentage, or empty.
    QString statusText() const;
    //! None: an indeterminate bar (a model download).
    std::optional<double> progressValue() const;
    const char* pauseSymbol() const;
    QString pauseToolTip() const;
    QString cancelToolTip() const;
    void togglePause() const;
    void cancel() const;
    void toggleProgressHelp();

    // ---- Search box ----
    //! By the raw text: spaces count.
    bool searchHasText() const;
    int searchWidth() const;
    void setSearchText(const std::string& text);
    void clearSearch();
    void askSaveSearch();
    void showSearchHelp();
    //! The name sheet's answer: the search text as it is now, under the trimmed name;
    //! false (the sheet stays) for a blank name.
    bool saveSearch(const std::string& name);

    // ---- Info panel ----
    bool infoPanelShown() const;
    void toggleInfoPanel();

Q_SIGNALS:
    //! The manager, the progress flags or the window changed what the header shows.
    void changed();

private:
    DraftStore& drafts() const;
    void runOnWorker(std::function<void()> work);

    DocumentListModel& list_;
    KnowledgeBaseViewModel& window_;
    Executor& worker_;
    Environment env_;
    int running_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
