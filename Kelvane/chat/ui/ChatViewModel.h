// The state of one chat on QtCore only: the draft with its slash commands and quick
// commands, the staged photo or document, the tag filter and the pinned documents, the
// context estimate, the hint line, and what the message list shows (the context start,
// dimmed turns, the running answer, when to scroll). Sending chooses exactly one chat-store
// operation per draft. Store queries run as keyed tasks on the worker; delays and the clock
// come through hooks, so tests move time by hand.
#pragma once

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/chat/ContextEstimator.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/ScopedConnection.h"
// moc cannot read the concepts of this header.
#ifndef Q_MOC_RUN
#include "KelvaneCore/answers/ChatBefehle.h"
#endif
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KBRecords.h"

#include <nlohmann/json.hpp>

#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace kelvane {

class KBFortschritt;
class KnowledgeBaseManager;
class MainViewState;
class ModelLoadIndicator;
class NotificationCenter;
class ProjectScope;
class SettingsStore;

//! Dictation as the chat uses it. Without a recognizer for the locale the chat hides its button.
class ChatDictation {
public:
    virtual ~ChatDictation() = default;
    virtual bool hasRecognizer() const = 0;
    virtual bool isRecording() const = 0;
    virtual std::string transcript() const = 0;
    virtual std::optional<std::string> lastError() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    //! Recording, transcript or error changed (main executor).
    Signal<> changed;
};

class ChatViewModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatViewModel)

public:
    using Clock = std::chrono::steady_clock;
    using Estimator = std::function<ContextEstimate(const AppSettings&, const std::optional<std::string>&,
                                                    const std::vector<ChatMessage>&, const std::string&)>;

    static constexpr std::chrono::milliseconds estimateQuiet{250};
    static constexpr std::chrono::milliseconds dropApplyDelay{400};
    static constexpr std::chrono::milliseconds secondScrollDelay{250};
    static constexpr std::chrono::milliseconds streamScrollInterval{300};
    static constexpr double dimmedOpacity = 0.55;

    struct Services {
        ChatStore& chat;
        KnowledgeBaseManager& manager;
        SettingsStore& settings;
        NotificationCenter& notifications;
        KBFortschritt& progress;
        ModelLoadIndicator& modelLoading;
        ChatDictation* dictation = nullptr;
        //! The hosting main window's state; none outside a main window.
        MainViewState* windowState = nullptr;
        //! The key (or last active) main window's state; default MainViewState::shared().
        std::function<MainViewState*()> currentWindowState{};
        //! Calls `fire` on the main executor after the delay; default a Qt single-shot timer.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> after{};
        std::function<Clock::time_point()> now{};
        //! Default ContextEstimator::estimate.
        Estimator estimate{};
        Executor* worker = nullptr;  // default ThreadPool::shared()
        //! Where staged documents are copied; default stagingFolder().
        std::filesystem::path stagingRoot{};
    };

    //! A file accepted as the attachment of the next question.
    struct StagedImage {
        Data bytes;
    };
    struct StagedDocument {
        std::filesystem::path file;  // the private copy
    };
    using StagedAttachment = std::variant<StagedImage, StagedDocument>;

    enum class HintKind { none, emptyStoreLinked, emptyStore, vaultLocked, indexing, staleIndex, smallContext };
    struct Hint {
        HintKind kind = HintKind::none;
        QString text;  // for indexing the progress sentence
        std::string symbol;
    };

    static const std::vector<std::string>& imageExtensions();
    static const std::vector<std::string>& documentExtensions();
    //! The 0700 folder below the private temporary folder that holds staged documents.
    static std::filesystem::path stagingFolder();
    //! Removes every staged copy (at quit, and left-overs at the next start); never throws.
    static void removeStagedCopies();
    static void removeStagedCopies(const std::filesystem::path& root);
    //! A photo read whole, or a private copy of a document (its own 0700 folder, the file
    //! 0600); nothing for other extensions or a file that cannot be read. Any thread.
    //! `root` empty: stagingFolder().
    static std::optional<StagedAttachment> stageAttachment(const std::filesystem::path& file,
                                                           const std::filesystem::path& root = {});
    //! The photo as the attachment chip shows it; null when no reader here opens it.
    static QImage previewOf(const Data& bytes);
    //! Whether the file's extension is one of a photo or a document the chat takes.
    static bool takes(const std::filesystem::path& file);
    //! The sentence that names files the chat does not take and says what it takes.
    static QString refusedText(const std::vector<std::filesystem::path>& files);
    static bool isMailFile(const std::filesystem::path& file);
    //! The field data of a form read-out that matched no document type; nothing otherwise.
    static std::optional<nlohmann::json> schemafreieAuslesung(const std::string& text);
    static QString indexingHintText(double fraction);

    ChatViewModel(Services services, std::string sessionId, std::string projectId);
    ~ChatViewModel() override;

    const std::string& sessionId() const { return sessionId_; }
    const std::string& projectId() const { return projectId_; }
    bool isAllProjects() const;
    ChatStore& chat() const { return s_.chat; }
    KBFortschritt& progress() const { return s_.progress; }
    KnowledgeBaseManager& manager() const { return s_.manager; }
    SettingsStore& settings() const { return s_.settings; }
    //! Where the view's store work runs.
    Executor& worker() const;

    // ---- Lifecycle ----

    //! The view is shown: the session counts as on screen, queued focus documents come in,
    //! the keyed loads start.
    void appear();
    void disappear();
    bool isShown() const { return shown_; }
    //! The host shows another session (or store) in the same view.
    void showSession(const std::string& sessionId, const std::string& projectId);

    // ---- Input ----

    const std::string& draft() const { return draft_; }
    void setDraft(const std::string& text);
    const std::optional<QString>& befehlshinweis() const { return befehlshinweis_; }
    const std::vector<KBCustomCommand>& customCommands() const { return customCommands_; }
    bool canSend() const;
    void sendDraft();
    std::vector<ChatBefehle::Gruppe> commandSuggestionGroups() const;
    bool showsCommandBar() const { return befehlshinweis_.has_value() || !commandSuggestionGroups().empty(); }
    //! A suggestion picked in the command bar.
    void pickCommand(const std::string& name);
    QString placeholder() const;
    QString projectDisplayName() const;

    // ---- Attachments ----

    const std::optional<Data>& pendingImage() const { return pendingImage_; }
    const std::optional<std::filesystem::path>& pendingAttachment() const { return pendingAttachment_; }
    void apply(const std::optional<StagedAttachment>& staged);
    //! A file chosen in the file dialog: staged on the worker, applied when done.
    void pickFile(const std::filesystem::path& file);
    //! The dropped items as local files (none for an item without one); true when accepted.
    //! The first file the chat takes is staged on the worker and applied 0.4 s later; files
    //! it does not take, and further ones, are named in the attachment notice. Nothing taken:
    //! refused.
    bool handleDrop(const std::vector<std::optional<std::filesystem::path>>& items);
    //! Why the last file picked or dropped on this chat was not attached; none once one is.
    //! Each chat keeps its own: another chat shown in the view does not show it.
    std::optional<QString> attachmentNotice() const;
    void removeAttachment();
    bool pendingImageNeedsVisionHint() const;
    bool showsTableHint() const { return pendingImage_.has_value() && !pendingAttachment_.has_value(); }

    // ---- Filters ----

    const std::vector<ChatFocusDoc>& focusDocs() const { return focusDocs_; }
    void removeFocusDoc(const std::string& id);
    void consumePendingFocus();
    const std::vector<KBTag>& projectTags() const { return projectTags_; }
    const std::set<std::string>& chatTagFilter() const { return chatTagFilter_; }
    void toggleTag(const std::string& id);
    void clearTagFilter();
    std::optional<KBTag> chatTag(const std::string& id) const;

    // ---- Dictation ----

    bool showsDictation() const;
    bool isRecording() const;
    std::optional<QString> dictationError() const;
    void toggleDictation();
    const std::string& dictationBase() const { return dictationBase_; }

    // ---- Context estimate ----

    std::string contextEstimateKey() const;
    const std::optional<ContextEstimate>& contextEstimate() const { return contextEstimate_; }
    //! Replaces the estimate until the next one arrives (fixed states of the screens).
    void setContextEstimate(ContextEstimate estimate);
    bool showsContextBar() const;

    // ---- Hints and notices ----

    bool projectHasContent() const { return projectHasContent_; }
    Hint hint() const;
    bool isAnsweringHere() const;
    bool showsBusyElsewhere() const;
    bool disclaimerDismissed() const;
    void dismissDisclaimer();

    // ---- Message list ----

    std::vector<ChatMessage> messages() const;
    bool contextMarksApply() const;
    //! The position of the oldest included turn that is not pinned; none when none qualifies.
    std::optional<std::size_t> contextStartIndex() const;
    //! Whether the start line stands in front of the message at `index`.
    bool contextStartLineBefore(std::size_t index) const;
    double opacity(const ChatMessage& message) const;
    bool showsEmptyState() const;
    std::string emptyStateSymbol() const;
    QString emptyStateTitle() const;
    QString emptyStateSubtitle() const;
    //! The running answer's status text while it has no text yet.
    QString busyStatusText() const;
    //! The streamed text with its typing cursor; none before the first text.
    std::optional<QString> streamingDisplay() const;
    void cancelAnswer();

Q_SIGNALS:
    void changed();
    //! Scroll the list to its end.
    void scrollRequested(bool animated);
    //! The focus should go to the input field.
    void focusInput();

private:
    bool inContext(const ChatMessage& message) const;
    void onMessagesChanged(const std::string& sessionId);
    void onAnswerStateChanged();
    void onSettingChanged(const std::string& key);
    void refreshKeys();
    void loadCustomCommands();
    void reloadProjectTags();
    void checkContent();
    void scheduleEstimate(const std::string& key);
    void scrollToBottom();
    void onDictationChanged();
    void after(std::chrono::milliseconds delay, std::function<void()> fire);
    Clock::time_point now() const;
    const AppSettings& settingsNow() const;
    void uebersetzeJetzt(const std::optional<std::string>& sprache, const std::string& mitgegebenerText,
                         const std::string& angezeigt);
    void clearInput();
    //! `leftOut`: what the drop did not take, said once the staging is done.
    void stage(const std::filesystem::path& file, std::chrono::milliseconds delay, std::optional<QString> leftOut);
    //! The notice of `sessionId`'s chat; none clears it.
    void setAttachmentNotice(const std::string& sessionId, std::optional<QString> notice);
    //! A file was refused for `sessionId`'s chat: says why and ends what its next questions
    //! would carry of an earlier file.
    void refuseAttachment(const std::string& sessionId, QString notice);
    //! Follows the documents of the chat's store, also while hidden, so that a pin whose
    //! document went meanwhile is dropped before it is shown or sent.
    void watchStoreDocuments();
    //! Drops the pins whose document left the chat's store (deleted or moved away); true
    //! when one went.
    bool dropVanishedFocusDocs();

    Services s_;
    std::string sessionId_;
    std::string projectId_;
    bool shown_ = false;

    std::string draft_;
    std::optional<QString> befehlshinweis_;
    std::vector<KBCustomCommand> customCommands_;
    std::set<std::string> chatTagFilter_;
    std::vector<ChatFocusDoc> focusDocs_;
    std::shared_ptr<ProjectScope> storeScope_;
    ScopedConnection storeDocumentsWatch_, storeLoadedWatch_, storeTagsWatch_;
    //! Raised whenever the store's documents carry other tags: part of the tags' key.
    int tagAssignments_ = 0;
    std::optional<Data> pendingImage_;
    std::optional<std::filesystem::path> pendingAttachment_;
    std::map<std::string, QString> attachmentNotices_;  // by session
    std::optional<ContextEstimate> contextEstimate_;
    std::vector<KBTag> projectTags_;
    bool projectHasContent_ = true;
    // No content to be seen, as a locked vault's documents cannot be: said so, never "empty".
    bool contentBehindLock_ = false;
    std::string dictationBase_;
    std::string lastTranscript_;
    Clock::time_point lastStreamScroll_ = Clock::time_point::min();
    mutable std::optional<AppSettings> settingsCache_;

    // What the change handlers compare against.
    std::size_t messageCount_ = 0;
    bool wasAnswering_ = false;
    std::optional<std::string> lastStreaming_;

    std::string tagsKey_, contentKey_, commandsKey_, estimateKey_;
    int commandsReloads_ = 0;
    std::uint64_t estimateGeneration_ = 0;
    KeyedTask tagsTask_, contentTask_, commandsTask_, estimateTask_;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<ScopedConnection> connections_;
    std::uint64_t notificationToken_ = 0;
};

}  // namespace kelvane
