/*
 * Backs one chat view: it holds the draft, the attachment, the filters and the pinned documents of
 * the session on display and hands finished questions to the chat store. Signals from the store,
 * the manager, the settings and the dictation arrive in handlers that update this state and emit
 * changed(). Slower reads run as keyed tasks on a worker: refreshKeys() compares each key with the
 * last one and starts a load only where it differs. That happens only between appear() and
 * disappear(), and appear() clears the keys so that each load runs anew. Closures that may outlive
 * the object check the shared alive_ flag, and the context estimate also checks a generation
 * number.
 */
#include "Kelvane/chat/ui/ChatViewModel.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/knowledge/Formularauslesung.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/extraction/Uebersetzung.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/image/Picture.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"
#include "Kelvane/ui/ShownName.h"

#include <QCollator>
#include <QImage>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Horizontal white space only: a line break after the command stays part of the text.
std::string lowered(std::string s) {
    s = textFolding::asciiLowercased(s);
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// The extension without its dot in lower case, so "Scan.PDF" gives "pdf". A name without an
// extension gives an empty string, which the callers refuse.
std::string loweredExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return lowered(ext);
}

// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10. "ä" is 0xC3
// 0xA4: the first byte counts, the second does not, so the result is 1.
std::size_t characterCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Part of the estimate key, so that a change of model under the same provider leads to a new
// estimate. The on-device provider has no model setting and gets a fixed name.
std::string providerModel(const AppSettings& s) {
    switch (s.provider) {
        case LLMProvider::appleIntelligence: return "Apple Intelligence";
        case LLMProvider::localMLX: return s.mlxModelID;
        case LLMProvider::ollama: return s.ollamaModel;
        case LLMProvider::lmstudio: return s.lmstudioModel;
        case LLMProvider::openrouter: return s.openrouterModel;
        case LLMProvider::openai: return s.openaiModel;
        case LLMProvider::anthropic: return s.anthropicModel;
    }
    return {};
}

// The view's own default when nothing (or no Boolean) is stored.
bool boolSetting(const SettingsStore& settings, std::string_view key, bool fallback) {
    // A stored value of another type, such as a number or a string, is treated like a missing one
    // and gives the fallback.
    auto v = settings.object(key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Reads the settings anew on each call. Code that runs per keystroke goes through the cache of
// settingsNow() instead.
AppSettings currentSettings(SettingsStore& settings) {
    RequestContext context;
    return AppSettings::current(settings, context);
}

}  // namespace

// ---- Static helpers ----

const std::vector<std::string>& ChatViewModel::imageExtensions() {
    // These extensions decide that a file is held as image bytes in memory. The list shares no
    // entry with documentExtensions(), and stageAttachment() relies on that.
    static const std::vector<std::string> list{"jpg", "jpeg", "png", "heic", "heif",
                                               "gif", "tiff", "tif", "webp", "bmp"};
    return list;
}

const std::vector<std::string>& ChatViewModel::documentExtensions() {
    static const std::vector<std::string> list{"pdf", "txt",  "md",   "markdown", "text",    "eml",  "csv", "json",
                                               "xml", "yaml", "yml",  "log",      "rtf",     "html", "htm", "docx",
                                               "odt", "xlsx", "pptx", "pages",    "numbers", "key"};
    return list;
}

// Asking for the private folder can throw; both callers catch that and go on without a folder.
fs::path ChatViewModel::stagingFolder() {
    return platform::Paths::privateTemporaryFolder() / "chat-attachments";
}

void ChatViewModel::removeStagedCopies() {
    try {
        removeStagedCopies(stagingFolder());
    } catch (const std::exception&) {
        // No private folder: nothing can have been staged in it.
    }
}

void ChatViewModel::removeStagedCopies(const fs::path& root) {
    // The error code overload does not throw for a missing folder or a failed removal. The whole
    // tree goes, so a document still waiting to be sent from this root would lose its file.
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Turns a picked file into something the chat can keep: an image becomes bytes in memory, a
// document becomes a private copy on disk. Later changes to the original therefore do not reach
// the question. An empty result means the file was refused or could not be read or copied.
std::optional<ChatViewModel::StagedAttachment> ChatViewModel::stageAttachment(const fs::path& file,
                                                                              const fs::path& root) {
    const std::string ext = loweredExtension(file);
    auto in = [&](const std::vector<std::string>& list) {
        return !ext.empty() && std::find(list.begin(), list.end(), ext) != list.end();
    };
    if (in(imageExtensions())) {
        // A failed read falls through to the document check, which refuses the file because no
        // image extension is in that list.
        if (auto bytes = platform::AtomicFile::readBytes(file, platform::AtomicFile::maximumDocumentBytes))
            return StagedImage{std::move(*bytes)};
    }
    if (!in(documentExtensions())) return std::nullopt;
    // Each copy gets a folder of its own that only this user can read.
    fs::path base = root;
    // An empty root selects the default staging folder; stage() passes on whatever root the
    // services name.
    if (base.empty()) {
        try {
            base = stagingFolder();
        } catch (const std::exception&) {
            return std::nullopt;  // no private folder: refused like a file that cannot be copied
        }
    }
    std::error_code ec;
    // Errors of these two calls are not looked at here: if the base folder is missing, creating
    // the folder below fails and refuses the file.
    fs::create_directories(base, ec);
    fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace, ec);
    // The unique folder keeps two files of the same name apart, so the copy can keep its own name
    // and extension.
    const fs::path folder = base / KnowledgeBaseStore::makeUUID();
    // create_directory() also returns false when the folder already exists, so the second test
    // tells that case from a real failure.
    if (!fs::create_directory(folder, ec) && !fs::is_directory(folder)) return std::nullopt;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    const fs::path copy = folder / file.filename();
    // A copy that broke off may have left part of the file, so its folder is removed before the
    // file is refused.
    if (!fs::copy_file(file, copy, ec) || ec) {
        fs::remove_all(folder, ec);
        return std::nullopt;
    }
    // Replaces the mode the copy may have taken over from the source, which could let others read
    // it or keep the owner from writing.
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    return StagedDocument{copy};
}

// Tries Qt's readers first and the platform decoder second. A null image means neither could open
// the bytes; stage() uses that to refuse a photo.
QImage ChatViewModel::previewOf(const Data& bytes) {
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    if (!image.isNull()) return image;
    // HEIC and the other HEIF photos: Qt has no reader for them, ours has.
    const auto picture = platform::Picture::decode(bytes);
    if (!picture) return {};
    // This constructor only wraps the pixel buffer, which is freed with the picture on return.
    // copy() gives the result pixels of its own. A row is width times 4 bytes, one each for red,
    // green, blue and alpha.
    return QImage(picture->rgba.data(), picture->width, picture->height, picture->width * 4, QImage::Format_RGBA8888)
        .copy();
}

// Judges by the extension alone and reads nothing, so it is cheap enough for a drop or a pick.
// Whether the content can be read shows only in stage().
bool ChatViewModel::takes(const fs::path& file) {
    const std::string ext = loweredExtension(file);
    if (ext.empty()) return false;
    for (const auto* list : {&imageExtensions(), &documentExtensions()})
        if (std::find(list->begin(), list->end(), ext) != list->end()) return true;
    return false;
}

bool ChatViewModel::isMailFile(const fs::path& file) {
    return ChatAttachments::isMailFile(file);
}

// Gets the JSON object back out of an answer's text. The text must hold the marker sentence and a
// fenced json block; a missing fence, or a block that holds an array or a plain value, gives no
// result.
std::optional<nlohmann::json> ChatViewModel::schemafreieAuslesung(const std::string& text) {
    if (text.find(formReadoutTexts::ohneTyp) == std::string::npos) return std::nullopt;
    const std::string opening = "```json\n";
    const auto start = text.find(opening);
    if (start == std::string::npos) return std::nullopt;
    // The opening fence with its line break is 8 characters long, so a fence found at 20 puts the
    // body at 28. The closing fence counts only at the start of a line, and the line break before
    // it is not part of the body.
    const auto bodyStart = start + opening.size();
    const auto end = text.find("\n```", bodyStart);
    if (end == std::string::npos) return std::nullopt;
    auto json = CoreJSON::readOutside(std::string_view(text).substr(bodyStart, end - bodyStart));
    if (json.is_object()) return json;
    return std::nullopt;
}

QString ChatViewModel::indexingHintText(double fraction) {
    // Cutting off instead of rounding keeps 100 % for the real end: 0.999 shows as 99. Infinity
    // and NaN show as 0, since converting them to int is undefined.
    const int percent = std::isfinite(fraction) ? static_cast<int>(std::trunc(fraction * 100.0)) : 0;
    return tr("Indexing in progress (%1 %) – please wait, answers may be incomplete until it finishes.").arg(percent);
}

// ---- Construction and lifecycle ----

ChatViewModel::ChatViewModel(Services services, std::string sessionId, std::string projectId)
    : s_(std::move(services)),
      sessionId_(std::move(sessionId)),
      projectId_(std::move(projectId)),
      tagsTask_(worker()),
      contentTask_(worker()),
      commandsTask_(worker()),
      estimateTask_(worker()) {
    // The signal names the session it is about, and onMessagesChanged() drops the ones for other
    // sessions.
    connections_.emplace_back(s_.chat.messagesChanged, [this](std::string id) { onMessagesChanged(id); });
    connections_.emplace_back(s_.chat.answerStateChanged, [this] { onAnswerStateChanged(); });
    // Said where the attachment's status is, in the chat that asked.
    connections_.emplace_back(s_.chat.attachmentPagesLeftUnread, [this](std::string id, std::string sentence) {
        setAttachmentNotice(id, QString::fromStdString(sentence));
    });
    // While the view is hidden the queue stays untouched; appear() collects it later.
    connections_.emplace_back(s_.chat.pendingFocusDocsChanged, [this] {
        if (shown_) consumePendingFocus();
    });
    connections_.emplace_back(s_.settings.changed, [this](std::string key) { onSettingChanged(key); });
    // These signals may come often: refreshKeys() starts nothing when the keys come out the same.
    connections_.emplace_back(s_.manager.tags.changed, [this] { refreshKeys(); });
    connections_.emplace_back(s_.manager.documents.changed, [this] { refreshKeys(); });
    connections_.emplace_back(s_.manager.qaPairs.changed, [this] { refreshKeys(); });
    // A renamed project changes no count and so perhaps no key, yet its name stands in the
    // placeholder and the hint, hence the extra changed().
    connections_.emplace_back(s_.manager.projects.changed, [this] {
        refreshKeys();
        Q_EMIT changed();
    });
    connections_.emplace_back(s_.manager.isIndexing.changed, [this] { Q_EMIT changed(); });
    connections_.emplace_back(s_.manager.indexIsStale.changed, [this] { Q_EMIT changed(); });
    connections_.emplace_back(s_.progress.indexingChanged, [this] { Q_EMIT changed(); });
    connections_.emplace_back(s_.modelLoading.changed, [this](bool) { Q_EMIT changed(); });
    if (s_.dictation) connections_.emplace_back(s_.dictation->changed, [this] { onDictationChanged(); });
    // An edited command leaves the project id as it is, so refreshKeys() would not notice it. The
    // counter gives this load a key of its own. A hidden view can skip the reload because appear()
    // clears commandsKey_.
    notificationToken_ = s_.notifications.observe(customCommandsChanged, [this](const NotificationCenter::Object&) {
        if (!shown_) return;
        ++commandsReloads_;
        loadCustomCommands();
    });
    watchStoreDocuments();
    // Starting values for the comparisons in the change handlers. Without them the first signal
    // would look like a new message, answer or transcript.
    messageCount_ = messages().size();
    wasAnswering_ = s_.chat.isAnswering();
    lastStreaming_ = s_.chat.streamingText();
    if (s_.dictation) lastTranscript_ = s_.dictation->transcript();
}

// The flag shared with the closures of after() and stage() goes false first, so one that runs
// later returns before it touches a member of the destroyed object.
ChatViewModel::~ChatViewModel() {
    *alive_ = false;
    // No handler may reach this object while the session leaves the screen.
    connections_.clear();
    storeDocumentsWatch_.reset();
    storeLoadedWatch_.reset();
    storeTagsWatch_.reset();
    s_.notifications.remove(notificationToken_);
    // Balances the chatAppeared() of appear(); a view that was hidden before has already reported
    // this.
    if (shown_) s_.chat.chatDisappeared(sessionId_);
}

// The id stands for all stores together, so code that reads one store's data has to ask this
// first.
bool ChatViewModel::isAllProjects() const {
    return projectId_ == RAGEngine::allProjectsID;
}

// A worker given by the services takes precedence over the shared pool, which decides where all
// the loads here run.
Executor& ChatViewModel::worker() const {
    return s_.worker ? *s_.worker : ThreadPool::shared();
}

ChatViewModel::Clock::time_point ChatViewModel::now() const {
    return s_.now ? s_.now() : Clock::now();
}

// Runs `fire` later unless the object is gone by then. The flag alone covers the replaceable
// timer; the Qt timer is also bound to this object. Nothing is cancelled when a newer call comes
// in, so callers for whom that matters check for it themselves, as scheduleEstimate() does.
void ChatViewModel::after(std::chrono::milliseconds delay, std::function<void()> fire) {
    auto alive = alive_;
    auto guarded = [alive, fire = std::move(fire)] {
        if (*alive) fire();
    };
    if (s_.after) {
        s_.after(delay, std::move(guarded));
        return;
    }
    QTimer::singleShot(delay, this, std::move(guarded));
}

// Starts the time on screen; a second call does nothing, so the chat store hears of each
// appearance once. shown_ must be set before refreshKeys(), which returns at once for a hidden
// view.
void ChatViewModel::appear() {
    if (shown_) return;
    shown_ = true;
    s_.chat.chatAppeared(sessionId_);
    consumePendingFocus();
    dropVanishedFocusDocs();
    // disappear() cancelled the loads, so equal keys do not prove that their results arrived.
    // Empty keys match nothing and make each load run again.
    tagsKey_.clear();
    contentKey_.clear();
    commandsKey_.clear();
    estimateKey_.clear();
    refreshKeys();
    Q_EMIT focusInput();
    Q_EMIT changed();
}

// Ends the time on screen and cancels the loads. sessionId_ must still be the session that
// appeared, since that is the one reported as gone.
void ChatViewModel::disappear() {
    if (!shown_) return;
    shown_ = false;
    s_.chat.chatDisappeared(sessionId_);
    tagsTask_.cancel();
    contentTask_.cancel();
    commandsTask_.cancel();
    estimateTask_.cancel();
    // Voids an estimate that is still in its quiet time, which cancelling the task does not reach
    // because it has not started yet.
    ++estimateGeneration_;
}

// Moves the view to another session. The draft and the attachment stay; the pinned documents and
// the tag filter stay only within the same project.
void ChatViewModel::showSession(const std::string& sessionId, const std::string& projectId) {
    if (sessionId == sessionId_ && projectId == projectId_) return;
    const bool wasShown = shown_;
    // Must come before the ids change: it reports the old session as gone and cancels loads that
    // would otherwise deliver the old project's data.
    disappear();
    if (projectId != projectId_) {
        // What belongs to the other store does not restrict this one's questions.
        focusDocs_.clear();
        chatTagFilter_.clear();
        projectTags_.clear();
        customCommands_.clear();
        // Content is assumed until checkContent() has answered, so no hint about an empty store
        // shows in the meantime.
        projectHasContent_ = true;
        contentBehindLock_ = false;
    }
    sessionId_ = sessionId;
    // Compared before projectId_ is overwritten, because watchStoreDocuments() needs the new id
    // and can only run after it.
    const bool otherStore = projectId != projectId_;
    projectId_ = projectId;
    if (otherStore) watchStoreDocuments();
    // The estimate belongs to the old conversation. Until a new one arrives no message is dimmed.
    contextEstimate_.reset();
    // Takes the new session's count as the starting value, so that the switch itself is not
    // mistaken for a new message.
    messageCount_ = messages().size();
    if (wasShown) appear();
    Q_EMIT changed();
}

// ---- Keys and keyed loads ----

void ChatViewModel::refreshKeys() {
    // A hidden view loads nothing; appear() makes up for it.
    if (!shown_) return;
    // Each key is a text made of what its load depends on. Project p1 with 3 tags and 12 documents
    // gives "tags-p1-3-12-0"; a thirteenth document makes it "tags-p1-3-13-0" and the tags are
    // read again. A change that alters no count needs a counter in the key, as tagAssignments_ is
    // for tags put on or taken off.
    const std::string tags = "tags-" + projectId_ + "-" + std::to_string(s_.manager.tags().size()) + "-" +
                             std::to_string(s_.manager.documents().size()) + "-" + std::to_string(tagAssignments_);
    if (tags != tagsKey_) {
        tagsKey_ = tags;
        reloadProjectTags();
    }
    const std::string content = projectId_ + "-" + std::to_string(s_.manager.documents().size()) + "-" +
                                std::to_string(s_.manager.qaPairs().size());
    if (content != contentKey_) {
        contentKey_ = content;
        checkContent();
    }
    // Only the project counts here. Edits to the commands come in through the notification set up
    // in the constructor.
    if (projectId_ != commandsKey_) {
        commandsKey_ = projectId_;
        loadCustomCommands();
    }
    const std::string estimate = contextEstimateKey();
    if (estimate != estimateKey_) {
        // Stored before the estimate is scheduled, so that further signals with the same key do
        // not start the quiet time over.
        estimateKey_ = estimate;
        scheduleEstimate(estimate);
    }
}

// Reads the custom commands on the worker. The view across all stores passes no project id. A
// failed read empties the list instead of keeping commands that may belong to another state.
void ChatViewModel::loadCustomCommands() {
    auto& store = s_.chat.store();
    const std::optional<std::string> id = isAllProjects() ? std::nullopt : std::optional<std::string>(projectId_);
    commandsTask_.run(
        projectId_ + "#" + std::to_string(commandsReloads_), [&store, id] { return store.listCustomCommands(id); },
        [this](std::vector<KBCustomCommand> commands) {
            customCommands_ = std::move(commands);
            Q_EMIT changed();
        },
        [this](std::exception_ptr) {
            customCommands_.clear();
            Q_EMIT changed();
        });
}

// Fills the list of tags on offer. Across all stores it is the manager's whole list; for one
// project it holds only tags that some document carries.
void ChatViewModel::reloadProjectTags() {
    if (isAllProjects()) {
        projectTags_ = s_.manager.tags();
        Q_EMIT changed();
        return;
    }
    auto& store = s_.chat.store();
    const std::string id = projectId_;
    auto apply = [this](std::map<std::string, std::vector<KBTag>> byDocument) {
        // Collected in document order; a tag met again replaces the earlier entry in place.
        std::vector<KBTag> collected;
        // Maps a tag id to its place in `collected`. With document A tagged x and y and document B
        // tagged y, the list becomes x, y; B's y is found at place 1 and overwrites it there
        // instead of being added again.
        std::map<std::string, std::size_t> at;
        for (const auto& [doc, tags] : byDocument) {
            for (const auto& tag : tags) {
                auto it = at.find(tag.id);
                if (it == at.end()) {
                    at.emplace(tag.id, collected.size());
                    collected.push_back(tag);
                } else {
                    collected[it->second] = tag;
                }
            }
        }
        // Compares by the rules of the user's language and without regard to case. The stable sort
        // leaves names that compare equal in document order.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(collected.begin(), collected.end(), [&collator](const KBTag& a, const KBTag& b) {
            return collator.compare(q(a.name), q(b.name)) < 0;
        });
        projectTags_ = std::move(collected);
        // The sort has moved the tags, so the places in `at` no longer hold; only its ids are used
        // here. A filter tag that no document carries any more is dropped, or it would go on
        // narrowing questions.
        for (auto it = chatTagFilter_.begin(); it != chatTagFilter_.end();) {
            if (at.count(*it))
                ++it;
            else
                it = chatTagFilter_.erase(it);
        }
        Q_EMIT changed();
    };
    tagsTask_.run(
        tagsKey_,
        [&store, id] {
            // A failed read counts as a store without tags, so the list on offer and the filter
            // both become empty.
            try {
                return store.tagsByDocument(id);
            } catch (const std::exception&) {
                return std::map<std::string, std::vector<KBTag>>{};
            }
        },
        apply);
}

// Finds out whether there is anything to answer from and, if not, whether a locked vault is the
// reason. hint() turns the two flags into its first three cases.
void ChatViewModel::checkContent() {
    auto& store = s_.chat.store();
    const std::string id = projectId_;
    const bool all = isAllProjects();
    struct Content {
        // The default is also the result of a failed read: with `has` true, the user is not told
        // that a store is empty when nobody could look.
        bool has = true;
        bool behindLock = false;
    };
    contentTask_.run(
        contentKey_,
        [&store, id, all] {
            try {
                Content content;
                content.has = all ? store.anyProjectHasContent() : store.projectHasContent(id);
                // The lock is looked into only when no content was found, so behindLock is never
                // true together with `has`.
                content.behindLock =
                    !content.has && RAGEngine::emptyScope(store, all, {id}) == RAGError::Case::vaultLocked;
                return content;
            } catch (const std::exception&) {
                return Content{};
            }
        },
        [this](Content content) {
            projectHasContent_ = content.has;
            contentBehindLock_ = content.behindLock;
            Q_EMIT changed();
        });
}

// Sums up what the estimate depends on, cheaply enough to build on each keystroke.
std::string ChatViewModel::contextEstimateKey() const {
    const auto list = messages();
    // Packs the marks into one number: one pinned and two excluded messages give 1000 + 20 = 1020.
    // Setting or removing a mark changes the number although the message count stays.
    int marks = 0;
    for (const auto& m : list) {
        if (m.pinned) marks += 1000;
        if (m.excludedFromContext) marks += 10;
        if (m.kind) marks += 1;
    }
    const AppSettings& settings = settingsNow();
    // The draft counts in steps of 24 characters: 0 to 23 give 0, 24 to 47 give 1. Typing
    // therefore causes a new estimate only now and then.
    return sessionId_ + "|" + std::to_string(list.size()) + "|" + std::to_string(marks) + "|" +
           std::to_string(characterCount(draft_) / 24) + "|" + std::string(rawValue(settings.provider)) + "|" +
           providerModel(settings);
}

// Waits out a quiet time before estimating. Each call raises the generation, so of several calls
// in quick succession only the last one finds its own number still current.
void ChatViewModel::scheduleEstimate(const std::string& key) {
    const std::uint64_t generation = ++estimateGeneration_;
    after(estimateQuiet, [this, generation, key] {
        // A newer key or a hidden view cancelled this one during its quiet time.
        if (generation != estimateGeneration_ || !shown_) return;
        std::optional<std::string> instructions;
        // An empty project prompt is treated like none at all.
        for (const auto& p : s_.manager.projects())
            if (p.id == projectId_ && p.customPrompt && !p.customPrompt->empty()) instructions = p.customPrompt;
        const AppSettings settings = currentSettings(s_.settings);  // fresh for the estimate itself
        // The history, the draft and the settings are copied here, so the worker reads no member
        // of this object.
        const auto history = messages();
        const std::string draft = draft_;
        Estimator estimate = s_.estimate ? s_.estimate : Estimator(&ContextEstimator::estimate);
        estimateTask_.run(
            key,
            [estimate, settings, instructions, history, draft] {
                return estimate(settings, instructions, history, draft);
            },
            [this, generation](ContextEstimate result) {
                // Checked a second time because a newer key may have come, or the view may have
                // been hidden, while the worker was calculating.
                if (generation != estimateGeneration_) return;
                contextEstimate_ = std::move(result);
                Q_EMIT changed();
            });
    });
}

// Leaves the generation alone, so an estimate already under way still replaces this one when it
// arrives.
void ChatViewModel::setContextEstimate(ContextEstimate estimate) {
    contextEstimate_ = std::move(estimate);
    Q_EMIT changed();
}

bool ChatViewModel::showsContextBar() const {
    return boolSetting(s_.settings, SettingsKeys::chatShowContextBar, true);
}

// ---- Change handlers ----

void ChatViewModel::onMessagesChanged(const std::string& sessionId) {
    if (sessionId != sessionId_) return;
    // The count is followed while hidden too. A message that only changed its text or marks keeps
    // the count and so does not move the list.
    const std::size_t count = messages().size();
    if (count != messageCount_) {
        messageCount_ = count;
        if (shown_) scrollToBottom();
    }
    refreshKeys();
    Q_EMIT changed();
}

void ChatViewModel::onAnswerStateChanged() {
    const bool answering = s_.chat.isAnswering();
    // Scrolls when an answer starts and when it ends, but not on the signals in between.
    if (answering != wasAnswering_) {
        wasAnswering_ = answering;
        if (shown_) scrollToBottom();
    }
    const auto& streaming = s_.chat.streamingText();
    // Remembered even when no scroll follows, so text that came while the view was hidden does not
    // count as new later.
    if (streaming != lastStreaming_) {
        lastStreaming_ = streaming;
        if (streaming && shown_ && isAnsweringHere()) {
            const auto t = now();
            // Growing text asks for a scroll only once per interval. The starting value is tested
            // by itself because subtracting the smallest time point would overflow.
            if (lastStreamScroll_ == Clock::time_point::min() || t - lastStreamScroll_ > streamScrollInterval) {
                lastStreamScroll_ = t;
                Q_EMIT scrollRequested(false);
            }
        }
    }
    Q_EMIT changed();
}

// The reference points into the cache and holds only until onSettingChanged() empties it, so it
// should not be kept across a change of settings.
const AppSettings& ChatViewModel::settingsNow() const {
    // Read again after every change of a setting, never per keystroke (secrets are lookups).
    if (!settingsCache_) settingsCache_ = currentSettings(s_.settings);
    return *settingsCache_;
}

void ChatViewModel::onSettingChanged(const std::string& key) {
    // Must come before refreshKeys(), whose estimate key reads the provider and the model through
    // this cache.
    settingsCache_.reset();
    refreshKeys();
    // These settings show in the view directly. Others, such as a model name, take effect through
    // the estimate key, and the view follows when the result arrives.
    if (key == SettingsKeys::provider || key == SettingsKeys::mlxModelIsVision || key == SettingsKeys::sendImageToLLM ||
        key == SettingsKeys::chatShowContextBar || key == SettingsKeys::chatShowContextMarks ||
        key == SettingsKeys::chatDisclaimerDismissed || key == SettingsKeys::chatShowSources ||
        key == SettingsKeys::chatShowTraceButton)
        Q_EMIT changed();
}

// Asks twice: at once, and again after secondScrollDelay, when the list may have grown further.
void ChatViewModel::scrollToBottom() {
    Q_EMIT scrollRequested(true);
    after(secondScrollDelay, [this] { Q_EMIT scrollRequested(false); });
}

void ChatViewModel::onDictationChanged() {
    const std::string transcript = s_.dictation->transcript();
    if (transcript != lastTranscript_) {
        lastTranscript_ = transcript;
        // The transcript is appended to the text that stood there at the start, so each new
        // version replaces the last: with the base "Dear " the draft goes from "Dear An" to "Dear
        // Anna". An empty transcript after recording has ended is passed over, or it would wipe
        // the dictated text from the draft.
        if (s_.dictation->isRecording() || !transcript.empty()) setDraft(dictationBase_ + transcript);
    }
    Q_EMIT changed();
}

// ---- Input ----

void ChatViewModel::setDraft(const std::string& text) {
    // The same text again emits nothing and leaves the command hint standing; a real change
    // removes the hint.
    if (text == draft_) return;
    draft_ = text;
    befehlshinweis_.reset();
    refreshKeys();
    Q_EMIT changed();
}

// White space alone is nothing to send, but an attachment without text is. An answer running in
// any session blocks sending in this one.
bool ChatViewModel::canSend() const {
    const bool something =
        !trimmedEnds(draft_, textends::asciiWhiteSpace).empty() || pendingImage_ || pendingAttachment_;
    return something && !s_.chat.isAnswering();
}

std::vector<ChatBefehle::Gruppe> ChatViewModel::commandSuggestionGroups() const {
    return ChatBefehle::vorschlaege(draft_, pendingImage_.has_value() && !pendingAttachment_.has_value(),
                                    customCommands_);
}

void ChatViewModel::pickCommand(const std::string& name) {
    // The trailing space lets the user type the argument straight on.
    setDraft("/" + name + " ");
}

QString ChatViewModel::projectDisplayName() const {
    for (const auto& p : s_.manager.projects())
        if (p.id == projectId_) return shownName(p.name, givenname::NameKind::store);
    return {};
}

QString ChatViewModel::placeholder() const {
    if (isAllProjects()) return tr("Ask your document store (across all knowledge stores) …");
    return tr("Ask the document store of knowledge store \"%1\" …").arg(projectDisplayName());
}

// Empties what went with one question. The tag filter and the pinned documents stay and apply to
// the next question as well.
void ChatViewModel::clearInput() {
    draft_.clear();
    attachmentNotices_.erase(sessionId_);
    pendingImage_.reset();
    pendingAttachment_.reset();
    befehlshinweis_.reset();
    refreshKeys();
    Q_EMIT changed();
}

// Goes through the special cases in a fixed order and returns at the first that applies: compact,
// translate, form readout, a command that lacks its image. What is left goes out as a question.
// Commands are compared in lower case, while their arguments are taken from the text as typed.
void ChatViewModel::sendDraft() {
    if (!canSend()) return;
    const std::string t = trimmedEnds(draft_, textends::asciiWhiteSpace);
    const std::string lower = lowered(t);

    // Only the bare command counts. With more text or with an attachment it runs on through the
    // cases below.
    if (lower == "/compact" && !pendingImage_ && !pendingAttachment_) {
        s_.chat.compact(sessionId_);
        setDraft("");
        return;
    }

    if (startsWith(lower, "/translate")) {
        // Only spaces and tabs are trimmed, so line breaks in the text to translate reach the
        // split unchanged.
        const std::string rest =
            trimmedEnds(std::string_view(t).substr(std::string_view("/translate").size()), textends::spacesAndTabs);
        const auto split = Uebersetzung::trenne(rest);
        uebersetzeJetzt(split.sprache, split.text, t);
        return;
    }

    // An image without text, or with a form command, is read as a form; with any other text it
    // goes along with the question below. "/extract Invoice" gives the type "Invoice", "/extract"
    // alone gives none, and an empty draft gets a default question.
    if (pendingImage_ && !pendingAttachment_) {
        const bool formCommand = startsWith(lower, "/extract") || startsWith(lower, "/to-json");
        if (t.empty() || formCommand) {
            std::optional<std::string> type;
            std::string question = t;
            if (t.empty()) {
                question = tr("Read the form").toStdString();
            } else if (auto space = t.find(' '); space != std::string::npos) {
                std::string name = trimmedEnds(std::string_view(t).substr(space), textends::spacesAndTabs);
                if (!name.empty()) type = std::move(name);
            }
            const Data image = *pendingImage_;
            s_.chat.extrahiere(image, sessionId_, type, question);
            // Cleared one by one and not through clearInput(), which would also erase this
            // session's attachment notice.
            draft_.clear();
            pendingImage_.reset();
            befehlshinweis_.reset();
            refreshKeys();
            Q_EMIT changed();
            return;
        }
    }

    const auto command = ChatBefehle::resolve(draft_, customCommands_);
    // A custom command that matches the draft takes precedence over this check. The draft is kept,
    // so the user only has to add the image and send again.
    if (ChatBefehle::brauchtBild(t) && !pendingImage_ && !command) {
        befehlshinweis_ =
            tr("This command reads an attached image. Attach a photo or scan first – then “/extract” "
               "reads it as a table.");
        Q_EMIT changed();
        return;
    }

    befehlshinweis_.reset();
    std::string question = draft_;
    std::optional<std::string> shown;
    std::optional<std::string> extra;
    // The command's text and its prompt change places depending on what was typed. With text after
    // the name, that text is the question and the prompt goes along as an extra; without text the
    // prompt itself is the question. In both cases the chat shows what the user typed.
    if (command) {
        shown = t;
        if (!command->second.empty()) {
            question = command->second;
            extra = command->first.prompt;
        } else {
            question = command->first.prompt;
        }
    }
    // Left unset when no tag is chosen, so that an empty filter is not passed as a set that
    // matches nothing.
    std::optional<std::set<std::string>> tags;
    if (!chatTagFilter_.empty()) tags = chatTagFilter_;
    // A pin whose document went meanwhile narrows nothing: with none left the question
    // goes to the whole store.
    dropVanishedFocusDocs();
    std::optional<std::set<std::string>> docs;
    if (!focusDocs_.empty()) {
        docs.emplace();
        for (const auto& d : focusDocs_) docs->insert(d.id);
    }
    // The input is cleared only after this call, which still needs the pending image, document and
    // text.
    s_.chat.send(question, sessionId_, pendingImage_, pendingAttachment_, tags, docs, shown, extra);
    clearInput();
}

// Picks the text to translate: an attached document comes first, then the text given with the
// command, then the last real answer.
void ChatViewModel::uebersetzeJetzt(const std::optional<std::string>& sprache, const std::string& mitgegebenerText,
                                    const std::string& angezeigt) {
    // Copied before clearInput(), which resets the pending attachment.
    const auto document = pendingAttachment_;
    const std::string given = trimmedEnds(mitgegebenerText, textends::asciiWhiteSpace);
    // A failure, a stopped answer or one cut off is no answer to translate: the one before it is.
    std::string lastAnswer;
    const auto list = messages();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->role == ChatRole::assistant && !ChatStore::unanswered(*it)) {
            lastAnswer = it->text;
            break;
        }
    }
    clearInput();
    if (!document) {
        // With no text given and no earlier answer, the text passed on is empty.
        s_.chat.uebersetze(given.empty() ? lastAnswer : given, sprache, sessionId_, angezeigt);
        return;
    }
    // The document's text is read on the worker; the translation starts on the main executor.
    ChatStore& chat = s_.chat;
    const std::string sessionId = sessionId_;
    // Captures the chat store but not this object, so the translation goes on if the view closes;
    // the store has to outlive the task. The session id is copied, so the result goes to the chat
    // that asked even if the view has moved on.
    worker().post([&chat, document, sprache, sessionId, angezeigt] {
        // A document that yields no text is passed on as an empty string.
        std::string text = ChatStore::extractAttachmentText(*document).value_or(std::string());
        MainExecutor::shared().post(
            [&chat, text, sprache, sessionId, angezeigt] { chat.uebersetze(text, sprache, sessionId, angezeigt); });
    });
}

// ---- Attachments ----

void ChatViewModel::apply(const std::optional<StagedAttachment>& staged) {
    // Nothing staged means the file was refused: an earlier attachment and its notice stay as they
    // are. Otherwise the new one replaces the old, and image and document are never pending
    // together.
    if (!staged) return;
    attachmentNotices_.erase(sessionId_);
    if (const auto* doc = std::get_if<StagedDocument>(&*staged)) {
        pendingAttachment_ = doc->file;
        if (pendingImage_) befehlshinweis_.reset();
        pendingImage_.reset();
    } else {
        pendingImage_ = std::get<StagedImage>(*staged).bytes;
        pendingAttachment_.reset();
        befehlshinweis_.reset();
    }
    Q_EMIT changed();
}

QString ChatViewModel::refusedText(const std::vector<fs::path>& files) {
    QStringList names;
    for (const auto& file : files) names << QStringLiteral("“%1”").arg(q(file.filename().string()));
    return tr("The chat cannot take %1: attach a photo or a document such as a PDF, a text file or a mail saved "
              "as .eml.")
        .arg(names.join(QStringLiteral(", ")));
}

// Notices are kept per session, so one that arrives while another chat is shown is found again on
// return.
std::optional<QString> ChatViewModel::attachmentNotice() const {
    const auto found = attachmentNotices_.find(sessionId_);
    if (found == attachmentNotices_.end()) return std::nullopt;
    return found->second;
}

void ChatViewModel::setAttachmentNotice(const std::string& sessionId, std::optional<QString> notice) {
    if (notice)
        attachmentNotices_[sessionId] = std::move(*notice);
    else
        attachmentNotices_.erase(sessionId);
    Q_EMIT changed();
}

void ChatViewModel::refuseAttachment(const std::string& sessionId, QString notice) {
    // The user meant this file: a question after it is not answered from an older one.
    s_.chat.endAttachmentCarryOver(sessionId);
    setAttachmentNotice(sessionId, std::move(notice));
}

// Reads the file on the worker and applies the result on the main executor. The worker part
// touches no member; those are used only after the alive flag has been checked. `leftOut` is a
// sentence about other files of the same drop, to be shown with this one's outcome.
void ChatViewModel::stage(const fs::path& file, std::chrono::milliseconds delay, std::optional<QString> leftOut) {
    const fs::path root = s_.stagingRoot;
    auto alive = alive_;
    // Said in the chat it was dropped on, whichever the view shows by then.
    const std::string sessionId = sessionId_;
    worker().post([this, file, root, delay, alive, leftOut, sessionId] {
        std::optional<StagedAttachment> staged;
        // An exception leaves `staged` empty, which counts as refused below.
        try {
            staged = stageAttachment(file, root);
        } catch (const std::exception&) {
        }
        const QString name = q(file.filename().string());
        std::optional<QString> notice;
        if (!staged) {
            notice = tr("“%1” could not be read, so it was not attached.").arg(name);
        } else if (const auto* image = std::get_if<StagedImage>(&*staged)) {
            // The chip shows the photo; one that no image reader here can open is refused.
            if (previewOf(image->bytes).isNull()) {
                staged.reset();
                notice = tr("“%1” cannot be shown as a photo, so it was not attached.").arg(name);
            }
        }
        // Taken from `staged` and not from the notice, because a file that was attached can have a
        // notice too, about the files left out. Where `staged` is empty, a notice has been set, so
        // settle() can read it.
        const bool refused = !staged;
        if (leftOut) notice = notice ? *notice + QLatin1Char(' ') + *leftOut : *leftOut;
        MainExecutor::shared().post([this, staged, notice, delay, alive, refused, sessionId] {
            if (!*alive) return;
            // The order matters: apply() erases the session's notice, so the new one has to be set
            // after it.
            const auto settle = [this, staged, notice, refused, sessionId] {
                apply(staged);
                if (refused)
                    refuseAttachment(sessionId, *notice);
                else if (notice)
                    setAttachmentNotice(sessionId, notice);
            };
            // A picked file is applied at once, a dropped one only after its delay. after() checks
            // the alive flag again for that wait.
            if (delay.count() == 0)
                settle();
            else
                after(delay, settle);
        });
    });
}

void ChatViewModel::pickFile(const fs::path& file) {
    // Refused by its extension before anything is read, and the file dialog's user learns why in
    // the notice.
    if (!takes(file)) {
        refuseAttachment(sessionId_, refusedText({file}));
        return;
    }
    attachmentNotices_.erase(sessionId_);
    stage(file, std::chrono::milliseconds(0), std::nullopt);
}

// Returns whether a file was taken. Dropping a.zip, b.pdf and c.png attaches b.pdf, names a.zip as
// refused and c.png as left behind, and returns true.
bool ChatViewModel::handleDrop(const std::vector<std::optional<fs::path>>& items) {
    // One file goes with a question: the first the chat takes; every other is named.
    std::optional<fs::path> taken;
    std::vector<fs::path> refused;
    std::vector<fs::path> extra;
    for (const auto& item : items) {
        // An item without a path is skipped and not named in the notice.
        if (!item) continue;
        if (!takes(*item))
            refused.push_back(*item);
        else if (!taken)
            taken = *item;
        else
            extra.push_back(*item);
    }
    std::optional<QString> notice;
    if (!refused.empty()) notice = refusedText(refused);
    if (!extra.empty()) {
        QStringList names;
        for (const auto& file : extra) names << QStringLiteral("“%1”").arg(q(file.filename().string()));
        const QString text =
            tr("One file goes with a question, so %1 stayed behind.").arg(names.join(QStringLiteral(", ")));
        notice = notice ? *notice + QLatin1Char(' ') + text : text;
    }
    if (!taken) {
        // A drop made up only of such empty items leaves everything as it was, including the
        // notice.
        if (notice) refuseAttachment(sessionId_, *notice);
        return false;
    }
    attachmentNotices_.erase(sessionId_);
    stage(*taken, dropApplyDelay, notice);
    return true;
}

// Forgets the attachment but deletes nothing: a staged copy stays on disk until
// removeStagedCopies() runs.
void ChatViewModel::removeAttachment() {
    attachmentNotices_.erase(sessionId_);
    pendingImage_.reset();
    pendingAttachment_.reset();
    befehlshinweis_.reset();
    Q_EMIT changed();
}

bool ChatViewModel::pendingImageNeedsVisionHint() const {
    if (!pendingImage_) return false;
    return !settingsNow().modelSupportsImages();
}

// ---- Filters ----

void ChatViewModel::removeFocusDoc(const std::string& id) {
    std::erase_if(focusDocs_, [&](const ChatFocusDoc& d) { return d.id == id; });
    Q_EMIT changed();
}

void ChatViewModel::watchStoreDocuments() {
    // Let go of the old store's signals before its scope may end.
    storeDocumentsWatch_.reset();
    storeLoadedWatch_.reset();
    storeTagsWatch_.reset();
    storeScope_ = s_.manager.scope(projectId_);
    auto changedDocuments = [this] {
        if (dropVanishedFocusDocs()) Q_EMIT changed();
    };
    // Both signals are needed: documents can vanish later, and pins set before the first read can
    // be checked only once it has landed.
    storeDocumentsWatch_ = ScopedConnection(storeScope_->documents.changed, changedDocuments);
    storeLoadedWatch_ = ScopedConnection(storeScope_->loaded.changed, changedDocuments);
    // A tag taken off or put on a document changes no count, yet what the menu offers.
    storeTagsWatch_ = ScopedConnection(storeScope_->tagsByDoc.changed, [this] {
        ++tagAssignments_;
        refreshKeys();
    });
}

// Returns whether a pin was dropped and emits nothing itself, so the caller decides whether a
// redraw is due.
bool ChatViewModel::dropVanishedFocusDocs() {
    // Until the store's first read has landed its empty lists say nothing.
    if (focusDocs_.empty() || !storeScope_ || !storeScope_->loaded()) return false;
    std::set<std::string> present;
    for (const auto& d : storeScope_->documents()) present.insert(d.id);
    // A pin may be a question and answer pair, so their ids count as present too.
    for (const auto& d : storeScope_->qaPairs()) present.insert(d.id);
    return std::erase_if(focusDocs_, [&](const ChatFocusDoc& d) { return !present.count(d.id); }) > 0;
}

// Moves queued documents of this project into the pins. With several windows only the current one
// may take them; the others leave the queue as it is.
void ChatViewModel::consumePendingFocus() {
    if (s_.windowState) {
        MainViewState* current = s_.currentWindowState ? s_.currentWindowState() : &MainViewState::shared();
        if (current != s_.windowState) return;
    }
    const auto queued = s_.chat.pendingFocusDocs();
    bool any = false;
    for (const auto& d : queued) {
        if (d.projectId != projectId_) continue;
        any = true;
        // One that is already pinned is not added again, but it still leaves the queue below.
        if (std::find(focusDocs_.begin(), focusDocs_.end(), d) == focusDocs_.end()) focusDocs_.push_back(d);
    }
    // Also ends the chain when replacing the queue signals a change: the second run finds nothing
    // for this project and stops here.
    if (!any) return;
    std::vector<ChatFocusDoc> rest;
    for (const auto& d : queued)
        if (d.projectId != projectId_) rest.push_back(d);
    s_.chat.setPendingFocusDocs(std::move(rest));
    Q_EMIT changed();
}

void ChatViewModel::toggleTag(const std::string& id) {
    // erase() returns how many entries went; 0 means the tag was not chosen, so it is added.
    if (!chatTagFilter_.erase(id)) chatTagFilter_.insert(id);
    Q_EMIT changed();
}

void ChatViewModel::clearTagFilter() {
    chatTagFilter_.clear();
    Q_EMIT changed();
}

std::optional<KBTag> ChatViewModel::chatTag(const std::string& id) const {
    for (const auto& t : s_.manager.tags())
        if (t.id == id) return t;
    return std::nullopt;
}

// ---- Dictation ----

bool ChatViewModel::showsDictation() const {
    return s_.dictation && s_.dictation->hasRecognizer();
}

bool ChatViewModel::isRecording() const {
    return s_.dictation && s_.dictation->isRecording();
}

std::optional<QString> ChatViewModel::dictationError() const {
    if (!s_.dictation) return std::nullopt;
    if (auto e = s_.dictation->lastError()) return q(*e);
    return std::nullopt;
}

void ChatViewModel::toggleDictation() {
    if (!s_.dictation) return;
    if (s_.dictation->isRecording()) {
        s_.dictation->stop();
        return;
    }
    // Set before start(), so the first transcript already finds its base. The space keeps the
    // dictated words apart from the text typed before.
    dictationBase_ = draft_.empty() ? std::string() : draft_ + " ";
    s_.dictation->start();
}

// ---- Hints and notices ----

namespace {

// A name put into a Markdown text shows as it is written: its marks and brackets make no
// emphasis, tag or link.
QString asMarkdownText(const QString& text) {
    // The backslash is in the list too, or one in the name would escape the character after it.
    // "R&D_1" becomes "R\&D\_1".
    static const QString marks = QStringLiteral("\\`*_{}[]()<>#+-.!|~&\"'");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (marks.contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

}  // namespace

// The first case that applies wins, so the order is a ranking: what prevents answers stands before
// what only makes them worse. The lock comes before the empty store because a locked store also
// counts as having no content.
ChatViewModel::Hint ChatViewModel::hint() const {
    if (!projectHasContent_ && contentBehindLock_)
        return {HintKind::vaultLocked, tr("This vault is locked."), "lock.fill"};
    if (!projectHasContent_ && !isAllProjects())
        return {HintKind::emptyStoreLinked,
                tr("The document store of knowledge store \"%1\" is empty – add documents via \"Document Store\" in "
                   "the sidebar or click [here](kelvane:kb).")
                    .arg(asMarkdownText(projectDisplayName())),
                "info.circle"};
    if (!projectHasContent_)
        return {HintKind::emptyStore,
                tr("This knowledge store's document store is empty – add documents via \"Document Store\" in the "
                   "sidebar."),
                "info.circle"};
    if (s_.manager.isIndexing()) return {HintKind::indexing, indexingHintText(s_.progress.indexing()), {}};
    if (s_.manager.indexIsStale())
        return {HintKind::staleIndex,
                tr("The embedding model changed – please re-index in Settings → Embedding Model."),
                "exclamationmark.triangle.fill"};
    if (settingsNow().provider == LLMProvider::appleIntelligence)
        return {HintKind::smallContext,
                tr("The on-device model has a small context window – answers use fewer excerpts from the knowledge "
                   "store."),
                "info.circle"};
    return {};
}

bool ChatViewModel::isAnsweringHere() const {
    // The answering state is shared by all sessions; only the session id tells whether the answer
    // is for this one.
    return s_.chat.isAnswering() && s_.chat.answeringSessionId() && *s_.chat.answeringSessionId() == sessionId_;
}

bool ChatViewModel::showsBusyElsewhere() const {
    return s_.chat.isAnswering() && !isAnsweringHere();
}

bool ChatViewModel::disclaimerDismissed() const {
    return boolSetting(s_.settings, SettingsKeys::chatDisclaimerDismissed, false);
}

void ChatViewModel::dismissDisclaimer() {
    // Emits nothing itself: the change of the setting comes back through onSettingChanged(), which
    // lists this key.
    s_.settings.set(SettingsKeys::chatDisclaimerDismissed, true);
}

// ---- Message list ----

std::vector<ChatMessage> ChatViewModel::messages() const {
    // Returns a copy, so callers can walk through it while the store changes. A session the store
    // does not know gives an empty list.
    const auto& all = s_.chat.messagesBySession();
    auto it = all.find(sessionId_);
    return it == all.end() ? std::vector<ChatMessage>{} : it->second;
}

// Has to be true before inContext() may be called, because that reads the estimate without
// checking for it.
bool ChatViewModel::contextMarksApply() const {
    return boolSetting(s_.settings, SettingsKeys::chatShowContextMarks, true) && contextEstimate_.has_value();
}

std::optional<std::size_t> ChatViewModel::contextStartIndex() const {
    if (!contextMarksApply()) return std::nullopt;
    const auto list = messages();
    // Pinned messages are passed over, since they stay in the context wherever they stand. With
    // message 0 pinned, 1 and 2 left out and 3 included, the start is 3.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].pinned && inContext(list[i])) return i;
    return std::nullopt;
}

bool ChatViewModel::contextStartLineBefore(std::size_t index) const {
    auto start = contextStartIndex();
    // No line is drawn above the first message, as nothing before it was left out.
    return start && *start >= 1 && *start == index;
}

double ChatViewModel::opacity(const ChatMessage& message) const {
    if (!contextMarksApply()) return 1.0;
    return inContext(message) ? 1.0 : dimmedOpacity;
}

// A turn newer than the estimate is the newest of all, which the context keeps: it is not
// dimmed for the moment until the estimate has weighed it.
bool ChatViewModel::inContext(const ChatMessage& message) const {
    // With 1 to 4 estimated and 3 and 4 included, message 2 is outside; message 5, unknown to the
    // estimate, counts as inside.
    return contextEstimate_->includedIds.count(message.id) || !contextEstimate_->estimatedIds.count(message.id);
}

bool ChatViewModel::showsEmptyState() const {
    // While this session's first answer is on its way the empty state gives way, even if no
    // message is stored yet.
    return messages().empty() && !isAnsweringHere();
}

std::string ChatViewModel::emptyStateSymbol() const {
    return isAllProjects() ? "square.stack.3d.up" : "bubble.left.and.text.bubble.right";
}

QString ChatViewModel::emptyStateTitle() const {
    return isAllProjects() ? tr("Chat across all your knowledge stores")
                           : tr("Ask a question about your document store");
}

QString ChatViewModel::emptyStateSubtitle() const {
    if (isAllProjects())
        return tr(
            "Answers draw on the documents of ALL knowledge stores; every citation names its "
            "knowledge store.");
    // The answers read the parent stores too: the sentence names them.
    QStringList parents;
    for (const auto& name : s_.manager.parentProjectNames(projectId_)) parents << q(name);
    if (!parents.isEmpty())
        return tr("Answers are based on this knowledge store's documents and Q&A pairs and on those of its parent "
                  "stores: %1.")
            .arg(parents.join(QStringLiteral(", ")));
    return tr("Answers are based solely on this knowledge store's documents and Q&A pairs.");
}

QString ChatViewModel::busyStatusText() const {
    // Loading comes first because it can take place while an answer is already under way and
    // explains the longer wait.
    if (s_.modelLoading.isLoadingModel.load()) return tr("Loading the AI model – first use after launch …");
    if (s_.chat.isGenerating()) return tr("Formulating the answer …");
    return tr("Searching the document store …");
}

std::optional<QString> ChatViewModel::streamingDisplay() const {
    const auto& text = s_.chat.streamingText();
    // Empty text counts as no text, so the block that marks the writing position never stands
    // alone.
    if (!text || text->empty()) return std::nullopt;
    return q(*text) + QStringLiteral(" \u258C");
}

void ChatViewModel::cancelAnswer() {
    // The chat store's stop reaches the local model client through the request's stop.
    s_.chat.stopAnswer();
}

}  // namespace kelvane
