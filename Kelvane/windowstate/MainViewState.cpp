/*
 * Keeps what one main window shows and remembers the tab, view mode, collapsed sections and
 * sidebar visibility in the settings. The constructor loads those values, then lets a WindowTarget
 * override them through the same setters the views use. Such a setter stores the value, writes the
 * setting, emits its own signal and ends in published(), which raises targetChanged unless an
 * adoption is running. Beside the states stands a process-wide registry: registerState and
 * unregisterState maintain it, windowBecameKey moves the active mark, and shared() reads it to
 * choose a window. Deferred work holds the weak token instead of a pointer, because a state can be
 * destroyed before the task runs.
 */
#include "Kelvane/windowstate/MainViewState.h"

#include "KelvaneCore/services/SettingsStore.h"

#include <algorithm>

namespace kelvane {

namespace {

// The constructor reads these keys and the setters write them, so a new window starts with what
// was last set in any window on the same settings, while windows already open keep their own
// values.
constexpr std::string_view selectedTabKey = "mainSelectedTab";
constexpr std::string_view viewModeKey = "kbViewMode";
constexpr std::string_view collapsedKey = "chatSidebarCollapsed";
constexpr std::string_view sidebarVisibleKey = "chatSidebarVisible";

MainViewState::Hooks& installedHooks() {
    static MainViewState::Hooks hooks;
    return hooks;
}

// Entries are weak_ptr<void> because Token is private to MainViewState and cannot be named here;
// the member functions cast back to Token. Only Token pointers may be stored, or those casts
// break.
struct Registry {
    std::vector<std::weak_ptr<void>> entries;
    std::weak_ptr<void> lastActive;
    std::uint64_t activations = 0;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Empty pieces are dropped, so "a,,b" gives {a, b} and an empty text gives an empty set. The last
// piece has no comma after it: for "a,b" the second search finds none, comma becomes 3, "b" is
// taken, and start = 4 ends the loop.
std::set<std::string> splitSections(const std::string& text) {
    std::set<std::string> sections;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) sections.insert(text.substr(start, comma - start));
        start = comma + 1;
    }
    return sections;
}

// Inverse of splitSections as long as no section name is empty or contains a comma. The set is
// sorted, so equal sets give the same text.
std::string joinSections(const std::set<std::string>& sections) {
    std::string text;
    for (const auto& section : sections) {
        if (!text.empty()) text += ',';
        text += section;
    }
    return text;
}

}  // namespace

void MainViewState::install(Hooks hooks) {
    installedHooks() = std::move(hooks);
}

const MainViewState::Hooks& MainViewState::hooks() {
    return installedHooks();
}

// A setting that is missing or of the wrong type falls back to its default, for example a number
// under kbViewMode gives "list". The members are assigned directly, so loading neither emits
// signals nor writes settings. Adopting comes last because a target without a tab keeps the
// remembered one.
MainViewState::MainViewState(SettingsStore& settings, const std::optional<WindowTarget>& target)
    : settings_(settings), token_(std::make_shared<Token>(Token{this})), targetId_(makeWindowId()) {
    auto tab = settings_.object(selectedTabKey);
    selectedTab_ = tab && tab->is_string() ? mainTabFromRaw(tab->get<std::string>()) : Tab::processing;
    auto mode = settings_.object(viewModeKey);
    kbViewMode_ = mode && mode->is_string() ? mode->get<std::string>() : "list";
    auto collapsed = settings_.object(collapsedKey);
    if (collapsed && collapsed->is_string()) collapsedSections_ = splitSections(collapsed->get<std::string>());
    auto visible = settings_.object(sidebarVisibleKey);
    sidebarVisible_ = visible && visible->is_boolean() ? visible->get<bool>() : true;
    if (target) adopt(*target);
}

MainViewState::~MainViewState() = default;

// The pointer is null once the state is destroyed. It does not keep the state alive, so use it at
// once and ask again in later work.
MainViewState* MainViewState::Ref::get() const {
    auto token = token_.lock();
    return token ? static_cast<Token*>(token.get())->state : nullptr;
}

MainViewState& MainViewState::detached() {
    static MainViewState fallback(SettingsStore::standard());
    return fallback;
}

std::vector<MainViewState*> MainViewState::all() {
    std::vector<MainViewState*> states;
    for (const auto& entry : registry().entries)
        if (auto token = entry.lock()) states.push_back(static_cast<Token*>(token.get())->state);
    return states;
}

bool MainViewState::holdsWindow(WindowHandle handle) {
    for (auto* state : all())
        if (state->window() == handle) return true;
    return false;
}

MainViewState* MainViewState::lastActive() {
    auto token = registry().lastActive.lock();
    return token ? static_cast<Token*>(token.get())->state : nullptr;
}

std::vector<MainViewState*> MainViewState::backToFront() {
    auto states = all();
    std::stable_sort(states.begin(), states.end(),
                     [](const MainViewState* a, const MainViewState* b) { return a->activation_ < b->activation_; });
    return states;
}

// The key window may belong to no registered state, as with a dialog; the search then falls
// through to the state active last.
MainViewState& MainViewState::shared() {
    auto states = all();
    if (const auto& keyWindow = hooks().keyWindow) {
        if (WindowHandle key = keyWindow()) {
            for (auto* state : states)
                if (state->window_ == key) return *state;
        }
    }
    if (auto* active = lastActive()) return *active;
    if (!states.empty()) return *states.front();
    return detached();
}

// Dropping the state's own entry first means a second registration moves it to the end and never
// duplicates it. The state becomes active here only when no live active one exists; otherwise it
// waits for windowBecameKey.
void MainViewState::registerState(MainViewState& state) {
    auto& entries = registry().entries;
    std::erase_if(entries, [&](const std::weak_ptr<void>& entry) {
        auto token = entry.lock();
        return !token || token == state.token_;
    });
    entries.push_back(state.token_);
    if (!lastActive()) setLastActive(state.token_);
}

// The entry goes first, so setLastActive no longer reaches this state; its flag must therefore be
// cleared here. The successor is the remaining state registered last, not the one used last: with
// A, B, C registered and C active, removing C activates B.
void MainViewState::unregisterState(MainViewState& state) {
    auto& entries = registry().entries;
    std::erase_if(entries, [&](const std::weak_ptr<void>& entry) {
        auto token = entry.lock();
        return !token || token == state.token_;
    });
    // The flag is true only for the active state, and a state that left the registry is none.
    if (state.isActiveWindow_) {
        state.isActiveWindow_ = false;
        state.isActiveWindowChanged.emitNow(false);
    }
    if (lastActive() == &state) {
        std::shared_ptr<Token> last;
        if (!entries.empty()) last = std::static_pointer_cast<Token>(entries.back().lock());
        setLastActive(last);
    }
}

// A null token leaves no state active. The rising counter gives backToFront its order: activating
// A, B, then A again leaves A at 3 and B at 2, so B sorts behind A. Registered states are all
// notified, even when their flag stays the same.
void MainViewState::setLastActive(const std::shared_ptr<Token>& token) {
    registry().lastActive = token;
    MainViewState* active = token ? token->state : nullptr;
    if (active) active->activation_ = ++registry().activations;
    for (auto* state : all()) {
        state->isActiveWindow_ = state == active;
        state->isActiveWindowChanged.emitNow(state->isActiveWindow_);
    }
}

// The order matters. The scope comes first because the default tab and selection depend on it:
// scope "p1" without a selection opens the chat tab on knowledgeBase("p1"). The sub-tab follows
// the selection, since setSelection clears it on a change. The folder path is only parked as
// pending; folderPath_ stays until setFolderPath is called. adopting_ holds back targetChanged so
// that listeners never see a half-applied target.
void MainViewState::adopt(const WindowTarget& target) {
    adopting_ = true;
    targetId_ = target.id;
    setScopeProjectId(target.scopeProjectId);
    setSelectedTab(scopeProjectId_ ? Tab::chat : target.tab.value_or(selectedTab_));
    if (target.selection)
        setSelection(target.selection);
    else
        setSelection(scopeProjectId_ ? ChatAreaSelection::knowledgeBase(*scopeProjectId_)
                                     : ChatAreaSelection::overview());
    pendingFolderPath_ = target.folderPath;
    if (selection_ && selection_->kind == ChatAreaSelection::Kind::project) subTab_ = target.subTab;
    if (target.viewMode) setKbViewMode(*target.viewMode);
    if (target.collapsedSections)
        setCollapsedSections(std::set<std::string>(target.collapsedSections->begin(), target.collapsedSections->end()));
    if (target.sidebarVisible) setSidebarVisible(*target.sidebarVisible);
    adopting_ = false;
    targetChanged.emitNow();
}

WindowTarget MainViewState::currentTarget() const {
    WindowTarget target;
    target.id = targetId_;
    target.scopeProjectId = scopeProjectId_;
    target.selection = selection_;
    target.tab = selectedTab_;
    target.folderPath = folderPath_;
    if (selection_ && selection_->kind == ChatAreaSelection::Kind::project) target.subTab = subTab_;
    target.viewMode = kbViewMode_;
    target.collapsedSections = std::vector<std::string>(collapsedSections_.begin(), collapsedSections_.end());
    target.sidebarVisible = sidebarVisible_;
    return target;
}

// A scoped window answers with its scope whatever is selected. Otherwise the selection decides,
// and chats and smart folders outside a store need the installed lookups; without them there is no
// project.
std::optional<std::string> MainViewState::activeProjectId() const {
    if (scopeProjectId_) return scopeProjectId_;
    if (!selection_) return std::nullopt;
    using Kind = ChatAreaSelection::Kind;
    switch (selection_->kind) {
        case Kind::project:
        case Kind::knowledgeBase:
        case Kind::requests: return selection_->id;
        case Kind::draft: return selection_->projectId;
        case Kind::smartFolder:
            if (auto inside = selection_->insideStore()) return inside;
            if (hooks().smartSearchProject) return hooks().smartSearchProject(selection_->id);
            return std::nullopt;
        case Kind::chat:
            if (hooks().sessionProject) return hooks().sessionProject(selection_->id);
            return std::nullopt;
        case Kind::overview: return std::nullopt;
    }
    return std::nullopt;
}

void MainViewState::published() {
    if (!adopting_) targetChanged.emitNow();
}

void MainViewState::setSelectedTab(Tab tab) {
    selectedTab_ = tab;
    settings_.set(selectedTabKey, std::string(rawValue(tab)));
    selectedTabChanged.emitNow(tab);
    published();
}

// The comparison must come before the move. Selecting the same item again keeps the sub-tab but
// still emits both signals.
void MainViewState::setSelection(std::optional<ChatAreaSelection> selection) {
    if (selection != selection_) subTab_.reset();
    selection_ = std::move(selection);
    selectionChanged.emitNow(selection_);
    published();
}

// Does not go through published(), because the pending sub-tab is no part of currentTarget.
void MainViewState::setPendingSubTab(std::optional<std::string> subTab) {
    pendingSubTab_ = std::move(subTab);
    pendingSubTabChanged.emitNow();
}

// Returns early on an equal value, so a view may report its tab repeatedly without raising
// targetChanged.
void MainViewState::setSubTab(std::optional<std::string> subTab) {
    if (subTab == subTab_) return;
    subTab_ = std::move(subTab);
    published();
}

void MainViewState::setScopeProjectId(std::optional<std::string> projectId) {
    scopeProjectId_ = std::move(projectId);
    scopeProjectIdChanged.emitNow();
    published();
}

void MainViewState::setFolderPath(std::vector<std::string> path) {
    folderPath_ = std::move(path);
    folderPathChanged.emitNow();
    published();
}

void MainViewState::setKbViewMode(std::string mode) {
    kbViewMode_ = std::move(mode);
    settings_.set(viewModeKey, kbViewMode_);
    kbViewModeChanged.emitNow();
    published();
}

void MainViewState::setCollapsedSections(std::set<std::string> sections) {
    collapsedSections_ = std::move(sections);
    settings_.set(collapsedKey, joinSections(collapsedSections_));
    collapsedSectionsChanged.emitNow();
    published();
}

void MainViewState::setSidebarVisible(bool visible) {
    sidebarVisible_ = visible;
    settings_.set(sidebarVisibleKey, visible);
    sidebarVisibleChanged.emitNow();
    published();
}

// The window and the pending frame can arrive in either order; whichever comes second starts the
// move.
void MainViewState::setWindow(WindowHandle window) {
    window_ = window;
    applyPendingFrame();
}

void MainViewState::windowBecameKey() {
    std::weak_ptr<Token> weak = token_;
    MainExecutor::shared().post([weak] {
        if (auto token = weak.lock()) setLastActive(token);
    });
}

void MainViewState::setPendingFrame(std::optional<WindowFrame> frame) {
    pendingFrame_ = frame;
    applyPendingFrame();
}

// The frame is taken out before scheduling, so later calls do not apply it twice. The task reads
// window_ again when it runs: a state or window gone by then means nothing happens, and a replaced
// window receives the frame.
void MainViewState::applyPendingFrame() {
    if (!window_ || !pendingFrame_) return;
    WindowFrame frame = *pendingFrame_;
    pendingFrame_.reset();
    std::weak_ptr<Token> weak = token_;
    Task apply = [weak, frame] {
        auto token = weak.lock();
        if (!token || !token->state->window_) return;
        if (const auto& setFrame = hooks().setFrame) setFrame(token->state->window_, frame);
    };
    if (const auto& after = hooks().after)
        after(frameDelay, std::move(apply));
    else
        MainExecutor::shared().post(std::move(apply));
}

}  // namespace kelvane
