/*
 * Supplies the chat area with its sidebar rows, its menus and a description of the detail page,
 * computed afresh from the knowledge-base manager, the chat and draft stores and the window's
 * MainViewState. Changes in those sources arrive through connections made in the constructor and
 * leave as rowsChanged, detailChanged and selectionChanged. Many menu actions fill an optional
 * field that stands for a dialog; a confirm or save method later reads the field, clears it and
 * does the work. Slower store access runs through background(), whose continuation comes back on
 * the main executor and is dropped once the model is gone.
 */
#include "Kelvane/window/ui/ChatAreaViewModel.h"

#include "Kelvane/websharing/WebfreigabeStore.h"
#include "KelvaneCore/services/SkippedItems.h"
#include "Kelvane/api/APIRequestLog.h"
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/targets/WindowCoding.h"
#include "Kelvane/ui/Plural.h"
#include "KelvaneCore/drafts/BuiltInTemplates.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"
#include "Kelvane/ui/ShownName.h"

#include <QDateTime>
#include <QLocale>

#include <unicode/calendar.h>
#include <unicode/locid.h>

#include <algorithm>
#include <utility>

namespace kelvane {

namespace {

// Shared by the models of the whole process, not by one window: once migrationDone() sets it,
// checkForMigration() returns early in the other windows too. It lives in memory, so the next
// start of the program begins with false again.
std::atomic<bool> postponed{false};
// The window that offers the migration sheet in this run (main executor): one sheet for all
// windows, so that two windows restored at start do not each ask, nor one after the other.
const ChatAreaViewModel* migrationOfferedBy = nullptr;

// The id that stands for content outside any single store. It serves as a project id in rows,
// selections and request counts, but no KBProject has to exist for it, so code that opens a window
// or looks for a folder treats it apart.
const std::string allProjects(ChatAreaViewModel::allProjectsID);

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QString trimmedSearch(const QString& text) {
    return text.trimmed();
}

}  // namespace

// Runs `work` on the worker and hands its result to `then` on the main executor. `then` gets an
// empty optional when `work` threw, so a caller whose result is itself an optional has to test two
// levels: the outer one for an exception, the inner one for its own answer.
template <typename Work, typename Then>
void ChatAreaViewModel::background(Work work, Then then) {
    using Result = decltype(work());
    // The jobs take copies of these shared pointers rather than `this`, because a job may still be
    // queued or running when the model is destroyed. Reading running_ or alive_ through the model
    // at that point would touch freed memory.
    auto running = running_;
    auto alive = alive_;
    running->fetch_add(1);
    services_.worker.post([running, alive, work = std::move(work), then = std::move(then)]() mutable {
        auto result = std::make_shared<std::optional<Result>>();
        try {
            result->emplace(work());
        } catch (...) {
            // The step's own failure path: the continuation sees no result.
        }
        // The alive flag is looked at here, on the main executor, right before the continuation.
        // The destructor clears it, so a continuation that captured `this` is skipped for a closed
        // window. The counter drops in either case, since the job has ended whether or not
        // somebody took the result.
        MainExecutor::shared().post([running, alive, result, then = std::move(then)]() mutable {
            if (*alive) then(std::move(*result));
            running->fetch_sub(1);
        });
    });
}

ChatAreaViewModel::ChatAreaViewModel(Services services, MainViewState& state, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      state_(state),
      running_(std::make_shared<std::atomic<int>>(0)),
      alive_(std::make_shared<bool>(true)) {
    // Services the caller left empty get a default built on the manager or the folder watcher. The
    // defaults capture those objects by reference and not the model, because copies of
    // setAppearance and projectsWithoutFolder are run on the worker and can outlast this window.
    if (!services_.setAppearance) {
        KnowledgeBaseStore& store = services_.manager.store();
        services_.setAppearance = [&store](const std::string& id, const std::optional<std::string>& icon,
                                           const std::optional<std::string>& colorHex,
                                           const std::optional<Data>& customIcon) {
            store.setProjectAppearance(id, icon, colorHex, customIcon);
        };
    }
    if (!services_.projectChanged) {
        KnowledgeBaseManager& manager = services_.manager;
        services_.projectChanged = [&manager](const std::string& id) { manager.cloudSync().projectChanged(id); };
    }
    // A program that cannot choose folders answers with a default FolderChoice and asks nothing.
    // Otherwise a missing folder means that the user cancelled, which createProject() takes as a
    // reason to delete the new store again.
    if (!services_.chooseFolder) {
        ProjectFolderWatcher& folders = services_.folders;
        services_.chooseFolder = [&folders](const std::string& id, const std::string& name) {
            if (!folders.choosesFolders()) return FolderChoice{};
            auto folder = folders.chooseFolder(id, name);
            return folder ? FolderChoice{FolderChoice::Outcome::chosen, *folder}
                          : FolderChoice{FolderChoice::Outcome::cancelled, {}};
        };
    }
    if (!services_.projectsWithoutFolder) {
        ProjectFolderWatcher& folders = services_.folders;
        services_.projectsWithoutFolder = [&folders] { return folders.projectsWithoutFolder(); };
    }
    if (!services_.hasVaultBundle) {
        KnowledgeBaseStore& store = services_.manager.store();
        services_.hasVaultBundle = [&store](const std::string& id) { return store.vaultBundle(id).has_value(); };
    }
    // Both signals go out together because the sidebar and the detail page are derived from the
    // same lists: a store that is renamed, locked or deleted can change its row and also what the
    // detail page has to show.
    auto rows = [this] {
        Q_EMIT rowsChanged();
        Q_EMIT detailChanged();
    };
    auto& m = services_.manager;
    connections_.emplace_back(m.projects.changed, rows);
    connections_.emplace_back(m.allSmartSearches.changed, rows);
    connections_.emplace_back(m.requestCounts.changed, rows);
    connections_.emplace_back(m.parentIdsByProject.changed, rows);
    // The selection is corrected before the rows are announced. In the opposite order the
    // listeners would first rebuild the detail page for a chat that no longer exists and then do
    // it again after the selection was cleared.
    connections_.emplace_back(services_.chat.sessionsChanged, [this, rows] {
        chatListChanged();
        rows();
    });
    connections_.emplace_back(services_.chat.unreadChanged, rows);
    connections_.emplace_back(services_.vault.unlockedProjectIds.changed, rows);
    connections_.emplace_back(services_.vault.unlockedProjectIds.changed, [this] { followLockedChat(); });
    // The store of the shown chat is noted again first, since followLockedChat() works from that
    // note. With `false` a chat missing from the new list keeps the store noted earlier, which is
    // what a vault whose chats have left the list needs.
    connections_.emplace_back(services_.chat.sessionsChanged, [this] {
        rememberShownChat(false);
        followLockedChat();
    });
    // The state may already hold a selection when the model is made, for which no selectionChanged
    // signal will come. Its store is therefore noted by hand before the handler is connected.
    rememberShownChat(true);
    // The note about the chat's store is brought up to date before anything is emitted, so that a
    // listener which causes a lock check does not meet the store of the previously selected chat.
    connections_.emplace_back(state_.selectionChanged, [this](const std::optional<ChatAreaSelection>& selection) {
        rememberShownChat(true);
        services_.debugLog.append(std::string(selectionLogTag), describe(selection));
        Q_EMIT selectionChanged();
        Q_EMIT detailChanged();
    });
    connections_.emplace_back(state_.collapsedSectionsChanged, [this] { Q_EMIT rowsChanged(); });
    if (services_.drafts) {
        connections_.emplace_back(services_.drafts->byProjectChanged, [rows](const std::string&) { rows(); });
        connections_.emplace_back(services_.drafts->templatesByProjectChanged,
                                  [this](const std::string&) { Q_EMIT rowsChanged(); });
        // Each announced change of the rows also checks whether the set of visible stores changed
        // and their drafts need loading. A reload makes byProjectChanged fire and thus rowsChanged
        // again; the key compared in reloadDrafts() ends that circle, because the same stores give
        // the same key.
        connect(this, &ChatAreaViewModel::rowsChanged, this, &ChatAreaViewModel::reloadDrafts);
        reloadDrafts();
    }
    connections_.emplace_back(state_.scopeProjectIdChanged, rows);
    connections_.emplace_back(state_.sidebarVisibleChanged, [this] { Q_EMIT sidebarVisibleChanged(); });
    observers_.push_back(services_.notifications.observe(
        AppNotifications::openProjectKnowledgeBase,
        [this](const NotificationCenter::Object& object) { handleStoreNotification(object, false); }));
    observers_.push_back(services_.notifications.observe(
        AppNotifications::openProjectSettings,
        [this](const NotificationCenter::Object& object) { handleStoreNotification(object, true); }));
    // A request written or finished changes its store's count; the manager recounts only when
    // it refreshes everything, so the sidebar's figure would trail the log.
    observers_.push_back(services_.notifications.observe(APIRequestLog::requestLoggedNotification,
                                                         [this](const NotificationCenter::Object& object) {
                                                             // The notification's object is the project id. A
                                                             // notification without one names no store to count
                                                             // and is passed over.
                                                             if (object) recountRequests(*object);
                                                         }));
    observers_.push_back(services_.notifications.observe(
        AppNotifications::openDocumentDraft,
        [this](const NotificationCenter::Object& object) { handleDraftNotification(object); }));
    // Requests logged while no sidebar heard of them (the window showed Document Processing)
    // count now: the manager's figures are only as new as its last refresh.
    for (const auto& project : services_.manager.projects()) recountRequests(project.id);
    // Requests that belong to no store are counted under the allProjects id, which the loop over
    // the stores does not reach.
    recountRequests(allProjects);
}

ChatAreaViewModel::~ChatAreaViewModel() {
    *alive_ = false;
    // Closed unanswered: a window shown later may offer it.
    if (migrationOfferedBy == this) migrationOfferedBy = nullptr;
    // The observers' closures capture `this`, so they are taken out of the notification center
    // before the model's memory goes.
    for (auto token : observers_) services_.notifications.remove(token);
}

// ---- Store list ----

void ChatAreaViewModel::setSpeicherSuche(const QString& text) {
    // An unchanged text emits nothing, which spares the sidebar a rebuild while the user may be
    // typing in the search field that is itself one of its rows.
    if (text == speicherSuche_) return;
    speicherSuche_ = text;
    Q_EMIT rowsChanged();
}

// Without a search the archived stores are left out; with one, archived and open stores are
// matched alike by name, ignoring case. A closed store "Taxes 2020" is thus hidden at first and
// appears for the search "tax". A search of blanks counts as no search, because the text is
// trimmed.
std::vector<KBProject> ChatAreaViewModel::gefiltert(const std::vector<KBProject>& projects) const {
    const QString search = trimmedSearch(speicherSuche_);
    std::vector<KBProject> out;
    for (const auto& p : projects) {
        if (search.isEmpty() ? !p.archived : q(p.name).contains(search, Qt::CaseInsensitive)) out.push_back(p);
    }
    return out;
}

std::vector<KBProject> ChatAreaViewModel::visibleProjects() const {
    const auto& all = services_.manager.projects();
    // A window bound to one store shows that store even when it is archived, and the search text
    // has no effect there. If the store has been deleted the result is empty.
    if (const auto& scope = state_.scopeProjectId()) {
        std::vector<KBProject> out;
        for (const auto& p : all)
            if (p.id == *scope) out.push_back(p);
        return out;
    }
    return gefiltert(all);
}

// Counts the archived stores that the list is hiding at the moment. During a search the answer is
// 0 although archived stores exist, because gefiltert() then lets the matching ones through and a
// hint to search would be pointless.
int ChatAreaViewModel::abgeschlosseneAnzahl() const {
    if (isScoped() || !trimmedSearch(speicherSuche_).isEmpty()) return 0;
    const auto& all = services_.manager.projects();
    return static_cast<int>(std::count_if(all.begin(), all.end(), [](const KBProject& p) { return p.archived; }));
}

// The threshold is held against the full list, archived stores included and not against the
// filtered one. Otherwise a search with few hits would remove the very field it was typed into.
bool ChatAreaViewModel::showsSearchField() const {
    return !isScoped() && services_.manager.projects().size() >= searchFieldThreshold;
}

// Returns a copy, so the caller may keep it while the manager's list is replaced. An id without a
// store, such as allProjects, gives nullopt.
std::optional<KBProject> ChatAreaViewModel::project(const std::string& id) const {
    for (const auto& p : services_.manager.projects())
        if (p.id == id) return p;
    return std::nullopt;
}

std::vector<std::string> ChatAreaViewModel::parentNames(const std::string& projectId) const {
    return services_.manager.parentProjectNames(projectId);
}

// The state stores the collapsed keys, not the expanded ones. A key it has not met, such as that
// of a store just created, therefore counts as expanded.
bool ChatAreaViewModel::isExpanded(const std::string& key) const {
    return !state_.collapsedSections().contains(key);
}

void ChatAreaViewModel::setExpanded(const std::string& key, bool expanded) {
    // The set is copied, changed and compared before it is written back. Expanding a section that
    // was expanded already leaves the sets equal, so no change signal is sent and no rebuild of
    // the rows follows from it.
    auto sections = state_.collapsedSections();
    if (expanded)
        sections.erase(key);
    else
        sections.insert(key);
    if (sections != state_.collapsedSections()) state_.setCollapsedSections(std::move(sections));
}

// The draft of the name is emptied before the sheet is announced, so that the sheet does not open
// with a name typed for an earlier store.
void ChatAreaViewModel::requestNewProject() {
    nameDraft_.clear();
    setShowNewProjectSheet(true);
}

// ---- Sidebar rows ----

void ChatAreaViewModel::appendChatRows(std::vector<Row>& rows, const std::string& projectId,
                                       const std::optional<std::string>& tint, bool accent,
                                       const std::optional<std::string>& smartSearchId) const {
    // Rows are added for the chats of one store and one place in it: nullopt for `smartSearchId`
    // picks the chats that lie in no smart folder, an id picks those of that folder. Calling it
    // once with nullopt and once per folder shows each chat whose folder is still listed exactly
    // once.
    const auto& unread = services_.chat.unreadSessionIds();
    for (const auto& s : services_.chat.sessions()) {
        if (s.projectId != projectId || s.smartSearchId != smartSearchId) continue;
        Row row;
        row.title = q(s.title);
        row.symbol = "bubble.left";
        row.tint = tint;
        row.accentTint = accent;
        row.bold = unread.contains(s.id);
        row.indent = 14;
        row.tag = ChatAreaSelection::chat(s.id);
        row.accessibilityId = q("sidebar-chat-" + s.id);
        // The whole session travels with the row, because rowContextMenu() builds its rename and
        // delete entries from it and offers nothing for a chat row without one.
        row.session = s;
        rows.push_back(std::move(row));
    }
}

void ChatAreaViewModel::appendSmartFolderRows(std::vector<Row>& rows, const std::string& projectId,
                                              const std::optional<std::string>& tint, bool accent) const {
    // Each folder's row is followed directly by the chats that belong to it. They are siblings in
    // the same flat list, not children, and are set apart by their indent of 14.
    for (const auto& search : services_.manager.allSmartSearches()) {
        if (search.projectId != projectId) continue;
        Row row;
        row.title = shownName(search.name, givenname::NameKind::smartFolder);
        row.symbol = "folder.badge.gearshape";
        // The search's own colour; Style turns an invalid or missing one into purple.
        row.tint = search.colorHex.value_or("purple");
        row.tooltip = q(search.query);
        row.tag = ChatAreaSelection::smartFolder(search.id, search.projectId);
        row.accessibilityId = q("sidebar-smart-" + search.id);
        rows.push_back(std::move(row));
        appendChatRows(rows, projectId, tint, accent, search.id);
    }
}

// Builds one store's section with its children in the order the sidebar shows them: documents,
// requests, chats outside smart folders, smart folders with their chats, then drafts. The store's
// id is the section key under which isExpanded() and setExpanded() remember the state.
ChatAreaViewModel::Row ChatAreaViewModel::storeSection(const KBProject& p) const {
    Row section;
    section.kind = Row::Kind::storeSection;
    section.title = shownName(p.name, givenname::NameKind::store);
    section.sectionKey = p.id;
    const std::optional<std::string> tint = p.colorHex;
    const bool accent = true;

    Row kb;
    kb.title = tr("Document Store");
    kb.symbol = "books.vertical";
    kb.tint = tint;
    kb.accentTint = accent;
    kb.tag = ChatAreaSelection::knowledgeBase(p.id);
    kb.accessibilityId = q("sidebar-kb-" + p.id);
    section.children.push_back(std::move(kb));

    // The requests row appears only for a count above zero. A store with three logged requests
    // gets a row with "3" at its end; one without an entry in the map, or with 0, gets no row.
    const auto& counts = services_.manager.requestCounts();
    if (auto it = counts.find(p.id); it != counts.end() && it->second > 0) {
        Row requests;
        requests.title = tr("Requests");
        requests.trailing = QString::number(it->second);
        requests.symbol = "point.3.connected.trianglepath.dotted";
        requests.tint = tint;
        requests.accentTint = accent;
        requests.tag = ChatAreaSelection::requests(p.id);
        requests.accessibilityId = q("sidebar-requests-" + p.id);
        section.children.push_back(std::move(requests));
    }
    appendChatRows(section.children, p.id, tint, accent, std::nullopt);
    appendSmartFolderRows(section.children, p.id, tint, accent);
    // Drafts are an optional service: without a DraftStore the section simply ends after the smart
    // folders. A store that has no entry in the map is treated as one without drafts.
    if (services_.drafts) {
        const auto& byProject = services_.drafts->byProject();
        if (auto it = byProject.find(p.id); it != byProject.end()) {
            for (const auto& d : it->second) {
                Row draft;
                draft.title = q(d.title);
                draft.trailing = draftDate(d.modifiedAt);
                draft.symbol = "doc.text";
                draft.indent = 18;
                draft.tag = ChatAreaSelection::draft(d.id, p.id);
                draft.accessibilityId = q("sidebar-draft-" + d.id);
                section.children.push_back(std::move(draft));
            }
        }
    }
    return section;
}

// Rebuilds the complete list on every call and keeps nothing between calls. In a window bound to a
// store the general part is skipped, so the result there holds at most that one store's section.
std::vector<ChatAreaViewModel::Row> ChatAreaViewModel::sidebarRows() const {
    std::vector<Row> rows;
    if (!isScoped()) {
        Row overview;
        overview.title = tr("Overview");
        overview.symbol = "chart.bar.xaxis";
        overview.tag = ChatAreaSelection::overview();
        overview.accessibilityId = QStringLiteral("sidebar-overview");
        rows.push_back(std::move(overview));

        Row create;
        create.kind = Row::Kind::button;
        create.title = tr("New Knowledge Store");
        create.symbol = "plus.circle";
        create.accessibilityId = QStringLiteral("sidebar-new-project");
        rows.push_back(std::move(create));

        Row import;
        import.kind = Row::Kind::button;
        import.title = tr("Import Knowledge Store…");
        import.symbol = "square.and.arrow.down";
        import.accessibilityId = QStringLiteral("sidebar-import-project");
        rows.push_back(std::move(import));

        // The section for content outside the stores. Its requests row has no figure and is
        // present even when nothing was logged, unlike the one in a store's section, so that place
        // can be reached at any time.
        Row all;
        all.kind = Row::Kind::section;
        all.title = tr("All Knowledge Stores");
        all.symbol = "square.stack.3d.up";
        all.accessibilityId = QStringLiteral("sidebar-all-projects");
        all.sectionKey = allProjects;
        Row kb;
        kb.title = tr("Document Store");
        kb.symbol = "books.vertical";
        kb.tag = ChatAreaSelection::knowledgeBase(allProjects);
        kb.accessibilityId = QStringLiteral("sidebar-kb-all");
        all.children.push_back(std::move(kb));
        Row requests;
        requests.title = tr("Requests without a knowledge store");
        requests.symbol = "point.3.connected.trianglepath.dotted";
        requests.tag = ChatAreaSelection::requests(allProjects);
        requests.accessibilityId = QStringLiteral("sidebar-requests-all");
        all.children.push_back(std::move(requests));
        appendChatRows(all.children, allProjects, std::nullopt, false, std::nullopt);
        appendSmartFolderRows(all.children, allProjects, std::nullopt, false);
        rows.push_back(std::move(all));

        if (showsSearchField()) {
            Row search;
            search.kind = Row::Kind::searchField;
            search.accessibilityId = QStringLiteral("sidebar-project-search");
            rows.push_back(std::move(search));
        }
        // The hint is built only while archived stores are hidden. With two archived stores and an
        // empty search it reads "2 closed – search to find them"; as soon as a search text is
        // entered, the count is 0 and the row goes.
        if (const int closed = abgeschlosseneAnzahl(); closed > 0) {
            Row hint;
            hint.kind = Row::Kind::hint;
            hint.title = tr("%1 closed – search to find them").arg(closed);
            hint.accessibilityId = QStringLiteral("sidebar-closed-hint");
            rows.push_back(std::move(hint));
        }
    }
    for (const auto& p : visibleProjects()) rows.push_back(storeSection(p));
    return rows;
}

// ---- Menus ----

std::vector<ChatAreaViewModel::MenuEntry> ChatAreaViewModel::newDocumentMenu(const std::string& projectId) {
    // Computed once and given to the submenu and the entries that make a document, so they are
    // enabled or greyed out together. The entry that opens the template tab stays enabled, since
    // it only changes the selection.
    const bool enabled = canStartDocuments();
    MenuEntry menu{tr("+ New Document"), MenuEntry::Role::submenu, {}, false, enabled, {}, {}};
    menu.entries.push_back({tr("Blank document"),
                            MenuEntry::Role::normal,
                            {},
                            false,
                            enabled,
                            [this, projectId] { neuesDokument(projectId, std::nullopt); },
                            {}});
    menu.entries.push_back(MenuEntry::separator());
    // A store's own templates take the place of the starter templates, they are not mixed: as soon
    // as the store has one of its own, the "Ready to use" section is left out. Without a
    // DraftStore `own` stays empty and the starter list is shown.
    std::vector<KBDocTemplate> own;
    if (services_.drafts) {
        const auto& templates = services_.drafts->templatesByProject();
        if (auto it = templates.find(projectId); it != templates.end()) own = it->second;
    }
    if (!own.empty()) {
        for (const auto& t : own)
            menu.entries.push_back({q(t.name),
                                    MenuEntry::Role::normal,
                                    {},
                                    false,
                                    enabled,
                                    [this, projectId, t] { neuesDokument(projectId, t); },
                                    {}});
    } else {
        MenuEntry ready{tr("Ready to use"), MenuEntry::Role::section, {}, false, enabled, {}, {}};
        // A starter template is not yet part of the store, so choosing one goes through
        // uebernehmenUndStarten(), which saves it first. The store's own templates above go
        // directly to neuesDokument().
        for (const auto& t : StarterTemplates::all(projectId))
            ready.entries.push_back({q(t.name),
                                     MenuEntry::Role::normal,
                                     {},
                                     false,
                                     enabled,
                                     [this, projectId, t] { uebernehmenUndStarten(projectId, t); },
                                     {}});
        menu.entries.push_back(std::move(ready));
    }
    menu.entries.push_back(MenuEntry::separator());
    menu.entries.push_back({tr("Document Templates…"),
                            MenuEntry::Role::normal,
                            {},
                            false,
                            true,
                            [this, projectId] { zeigeVorlagenTab(projectId); },
                            {}});
    return {menu};
}

namespace {

//! Where "New Document" was chosen, an alert tells why the store made none.
std::function<void(DraftStore::Refusal)> refusalAlert(std::function<void(const QString&)> alert) {
    // The alert callback is moved into the returned function, so a refusal that arrives later does
    // not need the model any more. An alert callback that was not set turns the refusal into a
    // silent one.
    return [alert = std::move(alert)](const DraftStore::Refusal& refused) {
        if (alert) alert(QString::fromStdString(refused.sentence()));
    };
}

}  // namespace

void ChatAreaViewModel::neuesDokument(const std::string& projectId, const std::optional<KBDocTemplate>& vorlage) {
    // Asked again although the menu entry is greyed out in that case, because the method can also
    // be reached without the menu and uses the DraftStore pointer right below.
    if (!canStartDocuments()) return;
    auto open = services_.openDraftWindow;
    services_.drafts->newDraft(
        projectId, std::nullopt, vorlage,
        [open](std::optional<DocumentDraftTarget> target) {
            // No target means that no draft came about, and then no window is opened. The reason,
            // if there is one, reaches the user through the refusal callback instead.
            if (target) open(*target);
        },
        refusalAlert(dialogs_.alert));
}

void ChatAreaViewModel::uebernehmenUndStarten(const std::string& projectId, const KBDocTemplate& vorlage) {
    if (!canStartDocuments()) return;
    DraftStore* drafts = services_.drafts;
    auto open = services_.openDraftWindow;
    // The draft is requested from within the callback of saveTemplate(), so it is not started
    // before the template has been handed to the store. The closures hold the DraftStore and the
    // window opener but not `this`; closing the window in between does not cut the chain.
    drafts->saveTemplate(vorlage, [drafts, open, projectId, vorlage, refused = refusalAlert(dialogs_.alert)] {
        drafts->newDraft(
            projectId, std::nullopt, vorlage,
            [open](std::optional<DocumentDraftTarget> target) {
                if (target) open(*target);
            },
            refused);
    });
}

void ChatAreaViewModel::zeigeVorlagenTab(const std::string& projectId) {
    // The tab has to be in the state before the selection changes: setSelection() leads to
    // detailChanged, and a project page built in answer to it would otherwise not find which tab
    // to open.
    state_.setPendingSubTab(std::string("templates"));
    state_.setSelection(ChatAreaSelection::project(projectId));
}

// Gives the day and the short month name in the default locale, such as "5 Mar", without a year.
// The date is taken in the computer's local time zone, so a draft saved shortly before midnight
// UTC may carry the next day's date.
QString ChatAreaViewModel::draftDate(Date modifiedAt) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(modifiedAt.time_since_epoch()).count();
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
    const QLocale locale;
    return QString::number(day.day()) + QLatin1Char(' ') + locale.monthName(day.month(), QLocale::ShortFormat);
}

void ChatAreaViewModel::reloadDrafts() {
    if (!services_.drafts) return;
    std::vector<std::string> visible;
    std::string key;
    for (const auto& p : visibleProjects()) {
        visible.push_back(p.id);
        key += p.id + ",";
    }
    // The key is the list of visible store ids in their order. Stores "a" and "b" give "a,b,"; as
    // long as that stays the same, a renamed store or a new chat does not load the drafts again.
    if (key == draftReloadKey_) return;
    draftReloadKey_ = key;
    // A new list of stores ends the run before it: one store after the other.
    const std::uint64_t run = ++*draftReloadRun_;
    // The counter is shared with the running chain rather than read through the model. A newer
    // call raises it, and the older chain sees at its next step that its own number no longer
    // matches and stops.
    auto current = draftReloadRun_;
    DraftStore* drafts = services_.drafts;
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [drafts, visible, run, current, next](std::size_t i) {
        if (i >= visible.size() || *current != run) {
            *next = nullptr;  // ends the self-reference
            return;
        }
        // The next store is begun only from the callback of this one, so at most one reload per
        // chain is under way at a time.
        drafts->reload(visible[i], [next, i] {
            if (*next) (*next)(i + 1);
        });
    };
    (*next)(0);
}

// Counts one store's requests on the worker and corrects the manager's figure on the main
// executor. The constructor and the log's notification both use it; the sidebar follows because
// setting requestCounts fires the signal that the constructor connected to the rows.
void ChatAreaViewModel::recountRequests(const std::string& projectId) {
    KnowledgeBaseStore& store = services_.manager.store();
    background([&store, projectId] { return store.countAPIRequests(projectId); },
               [this, projectId](std::optional<std::int64_t> count) {
                   if (!count) return;  // a failed count leaves the figure as it was
                   auto counts = services_.manager.requestCounts();
                   const auto it = counts.find(projectId);
                   // Zero is represented by a missing entry, hence the two cases. A count of 5
                   // against a stored 5 stops here, as does 0 with no entry; 0 against a stored 3
                   // goes on and erases the entry. Without this check each logged request would
                   // rebuild the sidebar even if the figure stayed the same.
                   if (*count > 0 ? it != counts.end() && it->second == *count : it == counts.end()) return;
                   if (*count > 0)
                       counts[projectId] = *count;
                   else
                       counts.erase(projectId);
                   services_.manager.requestCounts.set(std::move(counts));
               });
}

std::optional<ChatAreaViewModel::MenuEntry> ChatAreaViewModel::vaultLockEntry(const KBProject& p) {
    // A plain store has nothing to lock, and the empty answer tells both menus to leave the entry
    // out. For a vault exactly one of the two entries is returned, depending on whether it is open
    // now.
    if (!p.isVault) return std::nullopt;
    // Locked from here as by quitting: the key goes, the decrypted copies are deleted.
    // Not while it turns back: the move needs the key to the end.
    if (services_.vault.isUnlocked(p.id))
        return MenuEntry{tr("Lock Vault"),
                         MenuEntry::Role::normal,
                         "lock.fill",
                         false,
                         !isDecrypting(p.id),
                         [this, id = p.id] { services_.vault.lock(id); },
                         {}};
    return MenuEntry{tr("Unlock Vault…"),
                     MenuEntry::Role::normal,
                     "lock.open.fill",
                     false,
                     true,
                     [this, p] { setVaultToUnlock(p); },
                     {}};
}

// The full menu of a store. The actions keep copies of the store or of its id as they were when
// the menu was built, so a change of the project list while the menu is open cannot leave them
// with a dangling reference.
std::vector<ChatAreaViewModel::MenuEntry> ChatAreaViewModel::storeActionsMenu(const KBProject& p) {
    std::vector<MenuEntry> menu;
    menu.push_back({tr("+ New Chat"),
                    MenuEntry::Role::normal,
                    {},
                    false,
                    true,
                    [this, id = p.id] { services_.chat.newSession(id, std::nullopt, true); },
                    {}});
    for (auto& entry : newDocumentMenu(p.id)) menu.push_back(std::move(entry));
    menu.push_back(MenuEntry::separator());
    // In a window without a scope the optional is empty and therefore unequal to any id, so the
    // entry is offered. It is left out only in the window that is already bound to this very
    // store.
    if (state_.scopeProjectId() != p.id) {
        menu.push_back({tr("Open Knowledge Store in Own Window"),
                        MenuEntry::Role::normal,
                        {},
                        false,
                        true,
                        [this, id = p.id] { openInNewWindow(ChatAreaSelection::knowledgeBase(id), id); },
                        {}});
        menu.push_back(MenuEntry::separator());
    }
    menu.push_back({tr("Export Knowledge Store…"),
                    MenuEntry::Role::normal,
                    {},
                    false,
                    canExport(),
                    [this, p] { exportProject(p); },
                    {}});
    menu.push_back({tr("Rename…"), MenuEntry::Role::normal, {}, false, true, [this, p] { setProjectToRename(p); }, {}});
    if (auto entry = vaultLockEntry(p)) menu.push_back(std::move(*entry));
    if (auto entry = vaultDecryptEntry(p)) menu.push_back(std::move(*entry));
    if (!p.isVault) {
        // Web sharing and turning into a vault are offered for plain stores only. The check mark
        // is worked out from the settings each time the menu is built, so it shows the state at
        // that moment.
        const bool shared = WebfreigabeStore::inEffect(p, WebfreigabeStore::alle(services_.settings)).has_value();
        menu.push_back({tr("Web Sharing (question page)…"),
                        MenuEntry::Role::normal,
                        shared ? "checkmark" : "",
                        shared,
                        true,
                        [this, id = p.id] {
                            if (services_.openProjectTab) services_.openProjectTab(id, "web");
                        },
                        {}});
        menu.push_back(
            {tr("Turn into Vault…"), MenuEntry::Role::normal, {}, false, true, [this, p] { setVaultToSetUp(p); }, {}});
    }
    // The archived flag is captured together with the title, so the action does what its label
    // said: a menu that read "Reopen" reopens the store, even if the flag was changed elsewhere
    // while the menu was open.
    menu.push_back({p.archived ? tr("Reopen") : tr("Mark as Closed"),
                    MenuEntry::Role::normal,
                    {},
                    false,
                    true,
                    [this, id = p.id, archived = p.archived] { services_.manager.setProjectArchived(id, !archived); },
                    {}});
    menu.push_back(MenuEntry::separator());
    menu.push_back(
        {tr("Export Rows as CSV…"), MenuEntry::Role::normal, {}, false, true, [this, p] { zeilenExportieren(p); }, {}});
    menu.push_back(MenuEntry::separator());
    menu.push_back(
        {tr("Delete"), MenuEntry::Role::destructive, {}, false, true, [this, p] { setProjectToDelete(p); }, {}});
    return menu;
}

// The shorter menu of a store. It leaves out new chats and documents, closing and the CSV export,
// which storeActionsMenu() has; an entry that belongs in both has to be added in both methods.
std::vector<ChatAreaViewModel::MenuEntry> ChatAreaViewModel::storeContextMenu(const KBProject& p) {
    std::vector<MenuEntry> menu;
    if (state_.scopeProjectId() != p.id) {
        menu.push_back({tr("Open Knowledge Store in Own Window"),
                        MenuEntry::Role::normal,
                        {},
                        false,
                        true,
                        [this, id = p.id] { openInNewWindow(ChatAreaSelection::knowledgeBase(id), id); },
                        {}});
        menu.push_back(MenuEntry::separator());
    }
    menu.push_back({tr("Rename…"), MenuEntry::Role::normal, {}, false, true, [this, p] { setProjectToRename(p); }, {}});
    menu.push_back({tr("Export Knowledge Store…"),
                    MenuEntry::Role::normal,
                    {},
                    false,
                    canExport(),
                    [this, p] { exportProject(p); },
                    {}});
    if (auto entry = vaultLockEntry(p)) menu.push_back(std::move(*entry));
    if (auto entry = vaultDecryptEntry(p)) menu.push_back(std::move(*entry));
    if (!p.isVault) {
        const bool shared = WebfreigabeStore::inEffect(p, WebfreigabeStore::alle(services_.settings)).has_value();
        menu.push_back({tr("Web Sharing (question page)…"),
                        MenuEntry::Role::normal,
                        shared ? "checkmark" : "",
                        shared,
                        true,
                        [this, id = p.id] {
                            if (services_.openProjectTab) services_.openProjectTab(id, "web");
                        },
                        {}});
        menu.push_back(
            {tr("Turn into Vault…"), MenuEntry::Role::normal, {}, false, true, [this, p] { setVaultToSetUp(p); }, {}});
    }
    menu.push_back(
        {tr("Delete"), MenuEntry::Role::destructive, {}, false, true, [this, p] { setProjectToDelete(p); }, {}});
    return menu;
}

std::vector<ChatAreaViewModel::MenuEntry> ChatAreaViewModel::rowContextMenu(const Row& row) {
    std::vector<MenuEntry> menu;
    // Buttons, section headers, the search field and the hint carry no tag and so get an empty
    // menu. The overview and the requests rows do have a tag, but fall to the default case below
    // with the same result.
    if (!row.tag) return menu;
    const ChatAreaSelection tag = *row.tag;
    switch (tag.kind) {
        case ChatAreaSelection::Kind::knowledgeBase: {
            menu.push_back({tr("Open in New Window"),
                            MenuEntry::Role::normal,
                            {},
                            false,
                            true,
                            [this, tag] { openInNewWindow(tag, tag.id); },
                            {}});
            // The allProjects row stands for no single store, so no folder is looked up for it.
            // For a store the entry appears only if a folder is known, and it is greyed out when
            // the program has no way to reveal one.
            if (tag.id != allProjects) {
                if (auto folder = services_.folders.folderURL(tag.id)) {
                    menu.push_back({tr("Show in File Manager"),
                                    MenuEntry::Role::normal,
                                    {},
                                    false,
                                    static_cast<bool>(services_.reveal),
                                    [this, folder = *folder] {
                                        if (services_.reveal(folder) || !dialogs_.alert) return;
                                        dialogs_.alert(tr("No file manager could show \u201C%1\u201D.")
                                                           .arg(QString::fromStdString(folder.filename().string())));
                                    },
                                    {}});
                }
            }
            break;
        }
        case ChatAreaSelection::Kind::smartFolder: {
            // The folder is looked up again by its id, since the row carries only the tag. If it
            // was deleted after the rows were drawn, the menu stays empty instead of offering
            // actions on something that is gone.
            std::optional<KBSmartSearch> search;
            for (const auto& s : services_.manager.allSmartSearches())
                if (s.id == tag.id) search = s;
            if (!search) break;
            menu.push_back({tr("New Chat"),
                            MenuEntry::Role::normal,
                            {},
                            false,
                            true,
                            [this, s = *search] { services_.chat.newSession(s.projectId, s.id, true); },
                            {}});
            menu.push_back({tr("Open in New Window"),
                            MenuEntry::Role::normal,
                            {},
                            false,
                            true,
                            [this, s = *search] {
                                openInNewWindow(ChatAreaSelection::smartFolder(s.id, s.projectId), s.projectId);
                            },
                            {}});
            menu.push_back({tr("Edit Smart Folder…"),
                            MenuEntry::Role::normal,
                            {},
                            false,
                            true,
                            [this, s = *search] { setSmartFolderToEdit(s); },
                            {}});
            menu.push_back(MenuEntry::separator());
            menu.push_back({tr("Delete smart folder"),
                            MenuEntry::Role::destructive,
                            {},
                            false,
                            true,
                            [this, s = *search] { setSmartFolderToDelete(s); },
                            {}});
            break;
        }
        case ChatAreaSelection::Kind::chat: {
            if (!row.session) break;
            const ChatSession s = *row.session;
            menu.push_back({tr("Open in New Window"),
                            MenuEntry::Role::normal,
                            {},
                            false,
                            true,
                            [this, s] { openInNewWindow(ChatAreaSelection::chat(s.id), s.projectId); },
                            {}});
            menu.push_back(MenuEntry::separator());
            menu.push_back(
                {tr("Rename…"), MenuEntry::Role::normal, {}, false, true, [this, s] { setSessionToRename(s); }, {}});
            menu.push_back({tr("Delete"),
                            MenuEntry::Role::destructive,
                            {},
                            false,
                            true,
                            [this, s] { setSessionToDelete(s); },
                            {}});
            break;
        }
        case ChatAreaSelection::Kind::draft: {
            // Both ids are needed: the DraftStore deletes by draft and store together, and the
            // window opener gets the same pair.
            const DocumentDraftTarget target{tag.id, tag.projectId};
            menu.push_back({tr("Open in New Window"),
                            MenuEntry::Role::normal,
                            {},
                            false,
                            static_cast<bool>(services_.openDraftWindow),
                            [this, target] { services_.openDraftWindow(target); },
                            {}});
            menu.push_back(MenuEntry::separator());
            // A draft goes without a question.
            menu.push_back({tr("Delete"),
                            MenuEntry::Role::destructive,
                            {},
                            false,
                            true,
                            [this, target] {
                                if (services_.drafts) services_.drafts->deleteDraft(target.draftId, target.projectId);
                            },
                            {}});
            break;
        }
        default: break;
    }
    return menu;
}

// ---- Window operations ----

void ChatAreaViewModel::openInNewWindow(const ChatAreaSelection& selection, const std::string& projectId) {
    WindowTarget target;
    target.id = makeWindowId();
    // A selection under allProjects leaves the scope unset, so the new window gets the complete
    // sidebar. Any other id binds the window to that store for sidebarRows() and
    // visibleProjects().
    if (projectId != allProjects) target.scopeProjectId = projectId;
    target.selection = selection;
    target.tab = MainTab::chat;
    if (services_.openMainWindow) services_.openMainWindow(target);
}

void ChatAreaViewModel::legeBeispieleAn(DemoAudience audience) {
    // The flag keeps a second click from creating the samples twice while the first run is still
    // on the worker.
    if (!services_.createSamples || isCreatingSamples_) return;
    isCreatingSamples_ = true;
    Q_EMIT samplesChanged();
    auto create = services_.createSamples;
    background(
        [create, audience] {
            create(audience);
            return true;
        },
        [this](std::optional<bool>) {
            // The result is ignored on purpose: the flag has to be cleared after a failed run as
            // well, or the samples could not be requested again in this window.
            isCreatingSamples_ = false;
            Q_EMIT samplesChanged();
        });
}

// May be called each time the view appears. The introduction is marked as seen when it is shown
// and not when it is dismissed, so a second window or a later start does not bring it up again.
// The check for stores without a folder is made on the first call only.
void ChatAreaViewModel::shown() {
    if (services_.introductionSheet && !services_.settings.boolValue(introShownKey)) {
        services_.settings.set(introShownKey, true);
        showProjectsIntro_ = true;
        Q_EMIT dialogsChanged();
    }
    if (!shownOnce_) {
        shownOnce_ = true;
        checkForMigration();
    }
}

void ChatAreaViewModel::dismissProjectsIntro() {
    showProjectsIntro_ = false;
    Q_EMIT dialogsChanged();
}

void ChatAreaViewModel::handleStoreNotification(const NotificationCenter::Object& object, bool settings) {
    // Every window's model observes the notification, but only the one whose state is the shared
    // one answers. Without this comparison a single request would change the selection in all open
    // windows.
    if (!object || &MainViewState::shared() != &state_) return;
    const auto selection = settings ? ChatAreaSelection::project(*object) : ChatAreaSelection::knowledgeBase(*object);
    const auto& scope = state_.scopeProjectId();
    // A window bound to another store cannot show the wanted one, because its sidebar lists
    // nothing else, so a new window is opened for it. An unscoped window, or one bound to the same
    // store, just changes its selection.
    if (scope && *scope != *object)
        openInNewWindow(selection, *object);
    else
        state_.setSelection(selection);
}

void ChatAreaViewModel::handleDraftNotification(const NotificationCenter::Object& object) {
    if (!object || &MainViewState::shared() != &state_) return;
    DocumentDraftTarget target;
    // The notification carries its target as JSON text with "draftId" and "projectId". Text that
    // does not parse, a missing key and a value that is not a string all throw and end in the same
    // quiet return.
    try {
        const auto json = nlohmann::json::parse(*object);
        target.draftId = json.at("draftId").get<std::string>();
        target.projectId = json.at("projectId").get<std::string>();
    } catch (const std::exception&) {
        return;  // not a draft target
    }
    const auto& scope = state_.scopeProjectId();
    if (!scope || *scope == target.projectId)
        state_.setSelection(ChatAreaSelection::draft(target.draftId, target.projectId));
    else if (services_.openDraftWindow)
        services_.openDraftWindow(target);
}

// The form in which a selection is written to the debug log: the JSON of encodeSelection(), or
// "nil" when nothing is selected.
std::string ChatAreaViewModel::describe(const std::optional<ChatAreaSelection>& selection) {
    if (!selection) return "nil";
    return encodeSelection(*selection).dump();
}

// ---- Dialog fields ----

void ChatAreaViewModel::setSessionToRename(std::optional<ChatSession> session) {
    sessionToRename_ = std::move(session);
    Q_EMIT dialogsChanged();
}
std::optional<ChatAreaViewModel::MenuEntry> ChatAreaViewModel::vaultDecryptEntry(const KBProject& p) {
    if (!p.isVault) return std::nullopt;
    return MenuEntry{tr("Turn Back into Plain Store…"),
                     MenuEntry::Role::normal,
                     {},
                     false,
                     !isDecrypting(p.id),
                     [this, p] { askToDecrypt(p); },
                     {}};
}

void ChatAreaViewModel::setSessionToDelete(std::optional<ChatSession> session) {
    sessionToDelete_ = std::move(session);
    Q_EMIT dialogsChanged();
}
void ChatAreaViewModel::setSmartFolderToEdit(std::optional<KBSmartSearch> search) {
    smartFolderToEdit_ = std::move(search);
    Q_EMIT dialogsChanged();
}
void ChatAreaViewModel::setSmartFolderToDelete(std::optional<KBSmartSearch> search) {
    smartFolderToDelete_ = std::move(search);
    Q_EMIT dialogsChanged();
}
void ChatAreaViewModel::setProjectToRename(std::optional<KBProject> project) {
    projectToRename_ = std::move(project);
    Q_EMIT dialogsChanged();
}
void ChatAreaViewModel::setProjectToDelete(std::optional<KBProject> project) {
    projectToDelete_ = std::move(project);
    Q_EMIT dialogsChanged();
}
// Opens the unlock sheet for a store, or closes it when given nullopt. Any follow-up left from an
// earlier request is dropped, so unlocking from the menu does not suddenly go on with an export
// that was asked for before. A caller that wants a follow-up has to set afterUnlock_ after this
// call.
void ChatAreaViewModel::setVaultToUnlock(std::optional<KBProject> project) {
    vaultToUnlock_ = std::move(project);
    afterUnlock_.reset();
    Q_EMIT dialogsChanged();
}
void ChatAreaViewModel::vaultUnlockEnded() {
    // Both fields are emptied before the follow-up runs, because it may fill dialog fields itself:
    // `then` can open the decrypt question or continue an export, and clearing afterwards would
    // wipe out what it had just set.
    const auto vault = std::exchange(vaultToUnlock_, std::nullopt);
    const auto after = std::exchange(afterUnlock_, std::nullopt);
    Q_EMIT dialogsChanged();
    if (!vault || !after) return;
    // Whether the sheet succeeded is read from the vault session and not reported by the sheet. If
    // the vault is still locked, the user is told what did not happen because of it.
    if (services_.vault.isUnlocked(vault->id))
        after->then();
    else if (dialogs_.alert)
        dialogs_.alert(after->otherwise);
}
void ChatAreaViewModel::setVaultToSetUp(std::optional<KBProject> project) {
    vaultToSetUp_ = std::move(project);
    Q_EMIT dialogsChanged();
}
void ChatAreaViewModel::askToDecrypt(const KBProject& p) {
    if (isDecrypting(p.id)) return;
    if (!services_.vault.isUnlocked(p.id)) {
        // Only an open vault can be turned back: the question comes once the sheet opened it.
        setVaultToUnlock(p);
        // Set after setVaultToUnlock(), which resets this field. Placed before it, the follow-up
        // would be lost and the decrypt question would not come after unlocking.
        afterUnlock_ = AfterUnlock{
            [this, p] { setVaultToDecrypt(p); },
            tr("\u201C%1\u201D stays a vault: it is still locked.").arg(shownName(p.name, givenname::NameKind::store))};
        return;
    }
    setVaultToDecrypt(p);
}
void ChatAreaViewModel::setVaultToDecrypt(std::optional<KBProject> project) {
    vaultToDecrypt_ = std::move(project);
    Q_EMIT dialogsChanged();
}
void ChatAreaViewModel::setShowNewProjectSheet(bool shown) {
    showNewProjectSheet_ = shown;
    Q_EMIT dialogsChanged();
}

// ---- Dialog texts and confirmations ----

QString ChatAreaViewModel::deleteChatMessage() const {
    return tr("\"%1\" and all of its messages will be deleted.")
        .arg(q(sessionToDelete_ ? sessionToDelete_->title : ""));
}

QString ChatAreaViewModel::deleteSmartFolderMessage() const {
    return tr("\"%1\" will be removed. Its chats are kept and move to the knowledge store's chat list; documents are "
              "not affected.")
        .arg(shownName(smartFolderToDelete_ ? smartFolderToDelete_->name : "", givenname::NameKind::smartFolder));
}

// A store with a cloudOwnerName belongs to somebody else, so the text speaks of leaving the share.
// In other cases, also for nullopt, where the name is taken as empty, it speaks of deletion.
QString ChatAreaViewModel::loeschHinweis(const std::optional<KBProject>& project) {
    const QString name = shownName(project ? project->name : "", givenname::NameKind::store);
    if (project && project->cloudOwnerName)
        return tr("\"%1\" belongs to someone else. You only leave the share – it stays with its owner and the other "
                  "participants. On this computer it disappears with its documents and chats.")
            .arg(name);
    // Nothing syncs a store to other devices: a marked one goes from this computer only, as any other.
    return tr("\"%1\" will be deleted along with all of its documents and chats. Original files are not affected.")
        .arg(name);
}

void ChatAreaViewModel::chatListChanged() {
    const auto& selection = state_.selection();
    if (!selection || selection->kind != ChatAreaSelection::Kind::chat) return;
    const auto& sessions = services_.chat.sessions();
    // An empty list is not taken as proof that the chat was deleted, so the selection stays. If
    // the list is empty because a vault was locked, followLockedChat() can still lead from the
    // chat to its store.
    if (sessions.empty()) return;
    const bool found =
        std::any_of(sessions.begin(), sessions.end(), [&](const ChatSession& s) { return s.id == selection->id; });
    if (!found) state_.setSelection(std::nullopt);
}

void ChatAreaViewModel::renameChat(const std::string& title) {
    if (sessionToRename_) services_.chat.renameSession(sessionToRename_->id, title);
    setSessionToRename(std::nullopt);
}

void ChatAreaViewModel::confirmDeleteChat() {
    if (sessionToDelete_) services_.chat.deleteSession(sessionToDelete_->id);
    setSessionToDelete(std::nullopt);
}

void ChatAreaViewModel::saveProject(const std::string& name, const std::optional<std::string>& icon,
                                    const std::optional<std::string>& colorHex, const std::optional<Data>& customIcon) {
    if (!projectToRename_) return;
    // The id is copied first, since the next line empties projectToRename_ and closes the sheet.
    // Reading it afterwards would access an empty optional.
    const std::string id = projectToRename_->id;
    setProjectToRename(std::nullopt);
    services_.manager.renameProject(id, name);
    auto appearance = services_.setAppearance;
    KnowledgeBaseManager& manager = services_.manager;
    // The name was already changed above; icon and colour are written on the worker, followed by a
    // refresh there so that the list shows both. projectChanged comes last, on the main executor,
    // when the new values are in the store.
    background(
        [=, &manager] {
            try {
                appearance(id, icon, colorHex, customIcon);
            } catch (const std::exception&) {
                // The appearance is optional; the name and the list still follow.
            }
            manager.refreshNow();
            return true;
        },
        [this, id](std::optional<bool>) { services_.projectChanged(id); });
}

void ChatAreaViewModel::createProject(const std::string& name, const std::optional<std::string>& icon,
                                      const std::optional<std::string>& colorHex,
                                      const std::optional<Data>& customIcon) {
    setShowNewProjectSheet(false);
    auto appearance = services_.setAppearance;
    KnowledgeBaseManager& manager = services_.manager;
    // The store is created, given its appearance and listed on the worker; everything that
    // involves the user follows on the main executor. If the manager returns no id, nothing
    // further happens.
    background(
        [=, &manager]() -> std::optional<std::string> {
            auto id = manager.createProject(name);
            if (!id) return std::nullopt;
            try {
                appearance(*id, icon, colorHex, customIcon);
            } catch (const std::exception&) {
                // As when editing: a failed appearance leaves the plain store.
            }
            manager.refreshNow();
            return id;
        },
        [this, name](std::optional<std::optional<std::string>> created) {
            // The outer optional is empty if the work threw, the inner one if the manager created
            // nothing. Only when both hold a value is there an id to go on with.
            if (!created || !*created) return;
            const std::string id = **created;
            services_.projectChanged(id);
            const FolderChoice choice = services_.chooseFolder(id, name);
            // Cancelling the folder choice takes back the whole creation: the store exists by now,
            // because the choice needs its id, and has to be deleted again. Any other outcome
            // keeps it.
            if (choice.outcome == FolderChoice::Outcome::cancelled) {
                services_.manager.deleteProject(id);
                return;
            }
            services_.chat.newSession(id, std::nullopt, false);
            // The selection is set after the first chat is made, so the window ends up on the new
            // store's documents.
            state_.setSelection(ChatAreaSelection::knowledgeBase(id));
        });
}

void ChatAreaViewModel::saveSmartFolder(const std::string& name, const std::string& query,
                                        const std::optional<std::string>& colorHex) {
    if (!smartFolderToEdit_) return;
    // Works on a copy of the folder as it was when the sheet opened and changes only name, query
    // and colour; its id and store stay the same, which lets the manager find it.
    KBSmartSearch search = *smartFolderToEdit_;
    search.name = name;
    search.query = query;
    search.colorHex = colorHex;
    setSmartFolderToEdit(std::nullopt);
    services_.manager.updateSmartSearch(search);
}

void ChatAreaViewModel::confirmDeleteSmartFolder() {
    if (smartFolderToDelete_) {
        const KBSmartSearch search = *smartFolderToDelete_;
        // If the folder is selected, the selection moves to its store's documents before the
        // folder is removed. Left alone, it would point to a folder that detail() can no longer
        // find.
        if (state_.selection() == ChatAreaSelection::smartFolder(search.id, search.projectId))
            state_.setSelection(ChatAreaSelection::knowledgeBase(search.projectId));
        services_.manager.deleteSmartSearch(search);
    }
    setSmartFolderToDelete(std::nullopt);
}

QString ChatAreaViewModel::decryptTitle() const {
    return tr("Turn \u201C%1\u201D back into a plain store?")
        .arg(vaultToDecrypt_ ? shownName(vaultToDecrypt_->name, givenname::NameKind::store) : QString());
}

QString ChatAreaViewModel::decryptMessage() {
    return tr("Its documents, texts and chats will then be readable without a password.");
}

void ChatAreaViewModel::confirmDecryptProject() {
    // Taking the value out of the field closes the question and at the same time keeps a second
    // confirmation from starting: it would find the field empty.
    const auto vault = std::exchange(vaultToDecrypt_, std::nullopt);
    Q_EMIT dialogsChanged();
    if (!vault || isDecrypting(vault->id)) return;
    const std::string id = vault->id;
    // While the id is in this set, the vault menu entries for locking and turning back are greyed
    // out and askToDecrypt() returns at once. It is taken out again in the continuation, whatever
    // the outcome.
    decrypting_.insert(id);
    KnowledgeBaseManager& manager = services_.manager;
    background(
        [&manager, id]() -> std::optional<std::string> {
            try {
                manager.decryptProject(id);
            } catch (const std::exception& e) {
                return std::string(e.what());
            } catch (...) {
                return tr("The vault could not be turned back into a plain store.").toStdString();
            }
            return std::nullopt;
        },
        [this, id](std::optional<std::optional<std::string>> failure) {
            decrypting_.erase(id);
            // Here an empty inner optional means success and a text means failure. An empty outer
            // one would mean that the work ended without any answer, so it is given the general
            // message rather than being read as success.
            if (!failure) failure.emplace(tr("The vault could not be turned back into a plain store.").toStdString());
            if (*failure) {
                // The store's status row shows it; the id after the text, which resets it.
                services_.manager.lastError.set(**failure);
                services_.manager.lastErrorProjectId = id;
                if (dialogs_.alert) dialogs_.alert(QString::fromStdString(**failure));
            }
            Q_EMIT rowsChanged();
        });
}

void ChatAreaViewModel::confirmDeleteProject() {
    if (projectToDelete_) {
        const std::string id = projectToDelete_->id;
        const auto& selection = state_.selection();
        // What showed the store goes to the overview, selected, so that the sidebar marks what
        // the window shows and its title names.
        if (selection == ChatAreaSelection::knowledgeBase(id) || selection == ChatAreaSelection::project(id) ||
            selection == ChatAreaSelection::requests(id) ||
            (selection && selection->kind == ChatAreaSelection::Kind::draft && selection->projectId == id))
            state_.setSelection(ChatAreaSelection::overview());
        services_.manager.deleteProject(id);
    }
    setProjectToDelete(std::nullopt);
}

void ChatAreaViewModel::checkForMigration() {
    // Nothing is offered in a window bound to a store, after the question was answered in this
    // run, or when the program has no sheet for it.
    if (isScoped() || postponedForThisRun() || !services_.migrationSheet) return;
    if (migrationOfferedBy && migrationOfferedBy != this) return;
    // The claim is made before the list is fetched, so a second window restored at the same moment
    // sees it and stays quiet. It is kept even when no store turns out to lack a folder, until
    // this window closes.
    migrationOfferedBy = this;
    auto list = services_.projectsWithoutFolder;
    background([list] { return list(); },
               [this](std::optional<std::vector<KBProject>> projects) {
                   // The postponed flag is read again, because it may have been set while the list
                   // was being gathered on the worker.
                   if (!projects || postponedForThisRun()) return;
                   projectsToMigrate_ = std::move(*projects);
                   showMigration_ = !projectsToMigrate_.empty();
                   Q_EMIT dialogsChanged();
               });
}

// Called when the sheet is finished and also when it is postponed. Either way the process-wide
// flag is set, so no window asks again until the next start.
void ChatAreaViewModel::migrationDone() {
    showMigration_ = false;
    if (migrationOfferedBy == this) migrationOfferedBy = nullptr;
    setPostponedForThisRun(true);
    Q_EMIT dialogsChanged();
}

bool ChatAreaViewModel::postponedForThisRun() {
    return postponed.load();
}
void ChatAreaViewModel::setPostponedForThisRun(bool value) {
    postponed.store(value);
}

// ---- Export and import ----

QString ChatAreaViewModel::exportFileName(const std::string& projectName, bool withDocuments) {
    std::string name = projectName;
    // Store names also come from imported packages: keep the proposal inside the chosen folder.
    std::replace(name.begin(), name.end(), '/', '-');
    // A slash would be read as a folder boundary and a null character would end the path early, so
    // both become a hyphen. "Tax/2023" exported without documents is proposed as "Tax-2023 –
    // settings and knowledge.kelvane".
    std::replace(name.begin(), name.end(), '\0', '-');
    QString proposal = q(name);
    if (!withDocuments) proposal += QStringLiteral(" – ") + tr("settings and knowledge");
    return proposal + QStringLiteral(".kelvane");
}

QString ChatAreaViewModel::exportReport(const std::string& projectName, const ExportSummary& summary) {
    QString report =
        summary.documentsIncluded
            ? tr("Knowledge Store \"%1\" exported: %2, %3, %4, %5, %6.")
            : tr("Knowledge Store \"%1\" exported without documents: settings and knowledge for %2, %3, %4, %5, %6. "
                 "On import, point to the folder that holds the documents.");
    // The six values go into one arg() call, which replaces the placeholders in a single pass. In
    // a chain of calls a store named "Plan %2" would have the "%2" in its name filled with the
    // document count.
    report = report.arg(shownName(projectName, givenname::NameKind::store),
                        counted(summary.documentCount, tr("document"), tr("documents")),
                        counted(summary.qaCount, tr("Q&A pair"), tr("Q&A pairs")),
                        counted(summary.chatCount, tr("chat"), tr("chats")),
                        counted(summary.draftCount, tr("draft"), tr("drafts")),
                        counted(summary.deadlineCount, tr("deadline"), tr("deadlines")));
    if (summary.skippedCount >= 1 && summary.skippedNames.empty())
        report += QLatin1Char(' ') + pluralForm(summary.skippedCount,
                                                tr("%1 document was skipped because no original file is stored."),
                                                tr("%1 documents were skipped because no original file is stored."))
                                         .arg(summary.skippedCount);
    else if (summary.skippedCount >= 1) {
        // Which ones, so that the user can find their files.
        std::vector<SkippedItem> skipped;
        for (const auto& name : summary.skippedNames) skipped.push_back({name, {}});
        // The count is filled in before the names, so a "%1" or "%2" inside a file name is already
        // past replacement. Both calls apply to this sentence alone and not to the report
        // collected so far.
        report += QLatin1Char(' ') + pluralForm(summary.skippedCount,
                                                tr("%1 document was skipped because no original file is stored: %2."),
                                                tr("%1 documents were skipped because no original file is stored: %2."))
                                         .arg(summary.skippedCount)
                                         .arg(QString::fromStdString(skippedItemsText(skipped)));
    }
    if (summary.draftsLeftOut >= 1)
        report += QLatin1Char(' ') + pluralForm(summary.draftsLeftOut,
                                                tr("%1 draft was left out because it could not be read."),
                                                tr("%1 drafts were left out because they could not be read."))
                                         .arg(summary.draftsLeftOut);
    // What a package never carries is said where it would have been.
    if (summary.draftCount >= 1)
        report += QLatin1Char(' ') + tr("The drafts' assistant turns and checklist results are not carried.");
    if (summary.deadlineCount >= 1) report += QLatin1Char(' ') + tr("Calendar entries are made anew on import.");
    return report;
}

void ChatAreaViewModel::importDropped(const std::string& projectId, const std::vector<std::filesystem::path>& files) {
    // Looks up name clashes on the worker, then starts the import from the main executor. Only
    // regular files that clash get an entry in `choices`; for a dropped folder or a new name
    // nothing is recorded.
    KnowledgeBaseManager& manager = services_.manager;
    // The names the store holds already, each with the store's own choice for a taken name.
    background(
        [&manager, projectId, files] {
            std::map<std::string, VersionConflictChoice> choices;
            const VersionConflictChoice choice = manager.store().defaultConflictChoice(projectId);
            for (const auto& file : files) {
                const std::string name = file.filename().string();
                std::error_code error;
                if (std::filesystem::is_regular_file(file, error) &&
                    manager.store().nameCollision(projectId, name, std::nullopt))
                    choices[name] = choice;
            }
            return choices;
        },
        [&manager, projectId, files](std::optional<std::map<std::string, VersionConflictChoice>> choices) {
            // If the lookup threw, the files are still imported, with an empty map in place of the
            // choices.
            manager.ingest(files, projectId, std::nullopt, {}, choices.value_or(decltype(choices)::value_type{}),
                           nullptr);
        });
}

void ChatAreaViewModel::exportProject(const KBProject& project) {
    if (!canExport()) return;
    runExport(project);
}

void ChatAreaViewModel::runExport(KBProject p) {
    if (!dialogs_.askExportChoice) return;
    // The dialogs come in a fixed order: with or without documents here, then the vault questions
    // and the place to save in exportChosen(). Cancelling any of them ends the export before
    // anything is written.
    const ExportChoice choice = dialogs_.askExportChoice();
    if (choice == ExportChoice::cancel) return;
    exportChosen(p, choice == ExportChoice::withDocuments);
}

// May run twice for one export: for a locked vault it opens the unlock sheet and returns, and the
// follow-up calls it again with the choice about documents already made, so that question is not
// repeated.
void ChatAreaViewModel::exportChosen(const KBProject& p, bool withDocuments) {
    bool encrypted = false;
    if (p.isVault) {
        if (!services_.vault.isUnlocked(p.id)) {
            // The export goes on once the sheet has opened the vault.
            setVaultToUnlock(p);
            afterUnlock_ = AfterUnlock{[this, p, withDocuments] { exportChosen(p, withDocuments); },
                                       tr("Nothing was exported: the vault \u201C%1\u201D is still locked.")
                                           .arg(shownName(p.name, givenname::NameKind::store))};
            return;
        }
        // Without a callback to ask with, the answer counts as cancel, so a vault's content is not
        // written out in plain form without the user having chosen that.
        const VaultChoice vaultChoice = dialogs_.askVaultChoice ? dialogs_.askVaultChoice() : VaultChoice::cancel;
        if (vaultChoice == VaultChoice::cancel) return;
        if (vaultChoice == VaultChoice::encrypted) {
            // An encrypted package needs both the session key and the store's vault bundle. This
            // is checked before a file name is asked for, so the user does not pick a place for an
            // export that cannot be made.
            if (!services_.vault.key(p.id) || !services_.hasVaultBundle(p.id)) {
                if (dialogs_.alert) dialogs_.alert(tr("The vault's key data is missing."));
                return;
            }
            encrypted = true;
        }
    }
    if (!dialogs_.askSaveLocation) return;
    const auto location = dialogs_.askSaveLocation(exportFileName(p.name, withDocuments));
    if (!location) return;
    auto write = services_.exportPackage;
    // Carries the reason of a failed export from the worker to the main executor, since the
    // optional result can only say that there is no summary.
    auto error = std::make_shared<std::string>();
    background(
        [write, p, withDocuments, location, encrypted, error]() -> std::optional<ExportSummary> {
            try {
                return write(p, withDocuments, *location, encrypted);
            } catch (const std::exception& e) {
                *error = e.what();
                return std::nullopt;
            }
        },
        [this, p, error](std::optional<std::optional<ExportSummary>> summary) {
            if (summary && *summary) {
                const QString report = exportReport(p.name, **summary);
                services_.manager.log().log(report.toStdString(), LogLevel::success);
                if (dialogs_.alert) dialogs_.alert(report);
            } else if (dialogs_.alert) {
                dialogs_.alert(tr("Export failed: %1").arg(q(*error)));
            }
        });
}

QString ChatAreaViewModel::rowsFileName(const std::string& projectName) {
    std::string name = projectName;
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), '\0', '-');
    return q(name) + QStringLiteral(" ") + tr("Rows") + QStringLiteral(".csv");
}

std::string ChatAreaViewModel::withoutExtension(const std::string& filename) {
    // The dot is sought from the end, but counts only if it lies inside the last path part and not
    // at its start or end. "form.v2.pdf" becomes "form.v2", while ".profile", "notes." and "a.b/c"
    // are returned unchanged.
    const std::size_t slash = filename.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = filename.rfind('.');
    // A leading dot names a hidden file, not an extension; a trailing one has nothing to remove.
    if (dot == std::string::npos || dot <= start || dot + 1 == filename.size()) return filename;
    return filename.substr(0, dot);
}

std::vector<Formularzeilen::Dokument> ChatAreaViewModel::rowDocuments(
    const std::map<std::string, std::vector<KBDocumentRow>>& rows, const std::vector<KBDocument>& listed) {
    // Holds pointers into `listed`, so the documents are not copied while sorting; they stay valid
    // because the caller's list outlives the call. Only documents that have rows are kept, which
    // is why rows.at() below finds an entry for each.
    std::vector<const KBDocument*> kept;
    for (const auto& d : listed)
        if (rows.count(d.id)) kept.push_back(&d);
    // Oldest first. The stable sort leaves documents added at the same moment in the order in
    // which the store listed them, so repeated exports come out alike.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const KBDocument* a, const KBDocument* b) { return a->addedAt < b->addedAt; });
    std::vector<Formularzeilen::Dokument> out;
    out.reserve(kept.size());
    for (const KBDocument* d : kept)
        out.push_back({withoutExtension(d->filename), d->addedAt, d->kind, rows.at(d->id)});
    return out;
}

void ChatAreaViewModel::zeilenExportieren(const KBProject& project) {
    // What the worker read, or why it could not. The error travels as a value because background()
    // drops an exception's text, and a failed read has to be told apart from a store without rows.
    struct Read {
        std::map<std::string, std::vector<KBDocumentRow>> rows;
        std::vector<KBDocument> listed;
        std::optional<std::string> error;
    };
    KnowledgeBaseStore& store = services_.manager.store();
    background(
        [&store, id = project.id] {
            Read read;
            try {
                read.rows = store.rowsByDocument(id);
                // The document list is read only if there are rows, as it serves just to name and
                // order them.
                if (!read.rows.empty()) read.listed = store.listDocuments(id, std::nullopt);
            } catch (const std::exception& e) {
                // A failed read is no "no rows": nothing is offered, the reason is shown.
                read.error = e.what();
            }
            return read;
        },
        [this, project](std::optional<Read> read) {
            if (!read) return;
            if (read->error) {
                services_.manager.lastError.set(*read->error);
                return;
            }
            if (read->rows.empty()) {
                if (dialogs_.notice)
                    dialogs_.notice(tr("This project has no form rows yet."),
                                    tr("Read a form in the chat and choose “Save as document” – its rows then "
                                       "appear here."));
                return;
            }
            // Asks ICU for the calendar of the default locale, so dates are written in the user's
            // own calendar: a Thai locale gives "buddhist", for example. If ICU cannot create one,
            // the Gregorian calendar is used.
            UErrorCode status = U_ZERO_ERROR;
            const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
            const std::string kalender = U_SUCCESS(status) && calendar ? calendar->getType() : "gregorian";
            const std::string text = Formularzeilen::csv(rowDocuments(read->rows, read->listed),
                                                         icu::Locale::getDefault().getName(), std::nullopt, kalender);
            if (!dialogs_.askCsvLocation) return;
            const auto location = dialogs_.askCsvLocation(rowsFileName(project.name));
            if (!location) return;
            // The bytes in front of the text are the UTF-8 byte order mark, by which spreadsheet
            // programs recognise the encoding; without it umlauts may come out garbled. A failed
            // write is reported through the manager's lastError.
            if (!platform::AtomicFile::write(*location, "\xEF\xBB\xBF" + text, 0644))
                services_.manager.lastError.set(
                    tr("The file “%1” could not be written.").arg(q(location->filename().string())).toStdString());
        });
}

void ChatAreaViewModel::importProject() {
    if (!canImport() || !dialogs_.askImportFile) return;
    const auto file = dialogs_.askImportFile();
    if (!file) return;
    auto import = services_.interactiveImport;
    background([import, file = *file] { return import(file); },
               [this](std::optional<std::optional<std::string>> result) {
                   // The selection moves only when the import returned the id of a store. If it
                   // threw or came back without an id, the window stays where it was.
                   if (result && *result) state_.setSelection(ChatAreaSelection::knowledgeBase(**result));
               });
}

// ---- Detail ----

bool ChatAreaViewModel::showsEmptyLibrary() const {
    if (!services_.manager.projects().empty()) return false;
    // The requests outside any store can exist without a single store, so that one selection is
    // still shown. With any other selection, or none, an empty list of stores leads to the
    // empty-library state.
    return state_.selection() != ChatAreaSelection::requests(allProjects);
}

// Keeps the store of the selected chat, because the chat's own entry may vanish from the session
// list when its vault is locked, and followLockedChat() then could not tell where to go.
// Selections other than chats clear the note.
void ChatAreaViewModel::rememberShownChat(bool selectionChanged) {
    const auto& selection = state_.selection();
    if (!selection || selection->kind != ChatAreaSelection::Kind::chat) {
        shownChatStore_.clear();
        return;
    }
    for (const auto& session : services_.chat.sessions())
        if (session.id == selection->id) {
            shownChatStore_ = session.projectId;
            return;
        }
    // A newly selected chat that is not listed must not inherit the store of the one before it. If
    // only the list changed, the note is kept, as it still belongs to the same chat.
    if (selectionChanged) shownChatStore_.clear();
}

void ChatAreaViewModel::followLockedChat() {
    const auto& selection = state_.selection();
    if (!selection || selection->kind != ChatAreaSelection::Kind::chat || shownChatStore_.empty()) return;
    if (!isLockedVault(shownChatStore_)) return;
    // Moves from the chat to its store's documents. The store is locked, so detail() answers this
    // selection with the locked page, from which the vault can be opened again.
    state_.setSelection(ChatAreaSelection::knowledgeBase(shownChatStore_));
}

bool ChatAreaViewModel::isLockedVault(const std::string& projectId) const {
    const auto p = project(projectId);
    // An unknown id counts as not locked, which also covers allProjects as long as no store has
    // that id.
    if (!p || !p->isVault) return false;
    return !services_.vault.isUnlocked(projectId);
}

void ChatAreaViewModel::unlock(const std::string& projectId) {
    setVaultToUnlock(project(projectId));
}

// Takes only the link that leads to the store's documents. The answer false tells the caller that
// the link was not handled here.
bool ChatAreaViewModel::handleLink(const std::string& url, const std::string& projectId) {
    if (url != storeLink) return false;
    state_.setSelection(ChatAreaSelection::knowledgeBase(projectId));
    return true;
}

// Translates the selection into what the detail column shows. `place` names the page in text form:
// drafts include their id, so two drafts have different places, while all chats share "chat" and
// are told apart by sessionId.
ChatAreaViewModel::Detail ChatAreaViewModel::detail() const {
    using Kind = ChatAreaSelection::Kind;
    Detail d;
    const auto& selection = state_.selection();
    if (!selection) {
        d.place = "none";
        return d;
    }
    // The suffix gives the locked page a place of its own, such as "chat-locked" beside "chat", so
    // a vault that is opened or locked under an unchanged selection still yields a different
    // place.
    auto locked = [&](const std::string& projectId, const std::string& place) {
        d.kind = Detail::Kind::lockedVault;
        d.projectId = projectId;
        d.place = place + "-locked";
    };
    // Whatever lies inside a locked vault shows its locked page, also what its locked database
    // no longer lists.
    if (const auto inside = selection->insideStore(); inside && isLockedVault(*inside)) {
        locked(*inside, selection->kind == Kind::project         ? "project"
                        : selection->kind == Kind::knowledgeBase ? "knowledgeBase"
                        : selection->kind == Kind::smartFolder   ? "smartFolder"
                                                                 : "draft");
        return d;
    }
    switch (selection->kind) {
        case Kind::overview:
            d.kind = Detail::Kind::dashboard;
            d.place = "overview";
            break;
        case Kind::project:
        case Kind::knowledgeBase: {
            const std::string place = selection->kind == Kind::project ? "project" : "knowledgeBase";
            d.kind = selection->kind == Kind::project ? Detail::Kind::projectTabs : Detail::Kind::documents;
            d.projectId = selection->id;
            d.place = place;
            break;
        }
        case Kind::smartFolder: {
            const auto& searches = services_.manager.allSmartSearches();
            auto it = std::find_if(searches.begin(), searches.end(),
                                   [&](const KBSmartSearch& s) { return s.id == selection->id; });
            // The folder can be gone while the selection still names it, for instance after it was
            // deleted in another window. Only the place is set then; the kind keeps its default.
            if (it == searches.end()) {
                d.place = "smartFolder-missing";
                break;
            }
            if (isLockedVault(it->projectId)) {
                locked(it->projectId, "smartFolder");
                break;
            }
            d.kind = Detail::Kind::documents;
            d.projectId = it->projectId;
            d.smartSearch = *it;
            d.place = "smartFolder";
            break;
        }
        case Kind::chat: {
            const auto& sessions = services_.chat.sessions();
            auto it = std::find_if(sessions.begin(), sessions.end(),
                                   [&](const ChatSession& s) { return s.id == selection->id; });
            if (it == sessions.end()) {
                d.place = "chat-missing";
                break;
            }
            // A chat's selection carries no store, so the lock can be tested only after the
            // session has been found and names its store.
            if (isLockedVault(it->projectId)) {
                locked(it->projectId, "chat");
                break;
            }
            d.kind = Detail::Kind::chat;
            d.sessionId = selection->id;
            d.projectId = it->projectId;
            d.place = "chat";
            break;
        }
        case Kind::draft:
            d.kind = Detail::Kind::draft;
            // The draft is not looked up here; the selection already carries both ids that its
            // page needs.
            d.draftId = selection->id;
            d.projectId = selection->projectId;
            d.place = "draft:" + selection->id;
            break;
        case Kind::requests:
            // A vault's request log holds its questions and answers.
            if (isLockedVault(selection->id)) {
                locked(selection->id, "requests");
                break;
            }
            d.kind = Detail::Kind::requests;
            d.projectId = selection->id;
            d.place = "requests";
            break;
    }
    return d;
}

}  // namespace kelvane
