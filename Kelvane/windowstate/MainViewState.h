// The state of one main window: its mode, sidebar selection, store scope, folder path,
// document view mode and sidebar layout. Main-executor only. Live states are kept in a
// registry of weak entries; shared() is the state of the key main window, else the one
// active last, else the first registered, else one detached fallback.
// The window itself is an opaque handle; the GUI installs how to find the key window,
// how to set a frame and how to wait.
#pragma once

#include "Kelvane/targets/ChatAreaSelection.h"
#include "Kelvane/targets/WindowTarget.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Signal.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class SettingsStore;

using WindowHandle = const void*;

class MainViewState {
public:
    using Tab = MainTab;

    //! What the program fills in: the GUI its window functions, the shell the lookups of
    //! chats and smart searches (this library sits below both stores).
    struct Hooks {
        std::function<WindowHandle()> keyWindow;
        std::function<void(WindowHandle, const WindowFrame&)> setFrame;
        //! A window's current frame (the window session stores it at quit).
        std::function<std::optional<WindowFrame>(WindowHandle)> frame;
        //! Runs a task on the main executor after a delay; without it the task is posted at once.
        std::function<void(std::chrono::milliseconds, Task)> after;
        std::function<std::optional<std::string>(const std::string& sessionId)> sessionProject;
        std::function<std::optional<std::string>(const std::string& smartSearchId)> smartSearchProject;
    };
    static void install(Hooks hooks);
    static const Hooks& hooks();

    static constexpr std::chrono::milliseconds frameDelay{200};

    //! A weak reference for work that comes back later: the window may have closed by then.
    class Ref {
    public:
        Ref() = default;
        MainViewState* get() const;

    private:
        friend class MainViewState;
        explicit Ref(std::weak_ptr<void> token) : token_(std::move(token)) {}
        std::weak_ptr<void> token_;
    };
    Ref ref() const { return Ref(token_); }

    //! Reads the remembered mode and layout; then adopts the target when one is given.
    explicit MainViewState(SettingsStore& settings, const std::optional<WindowTarget>& target = std::nullopt);
    ~MainViewState();
    MainViewState(const MainViewState&) = delete;
    MainViewState& operator=(const MainViewState&) = delete;

    static MainViewState& shared();
    //! The fallback, created at first use on the standard settings; never registered.
    static MainViewState& detached();
    //! The registered states still alive, in registration order.
    static std::vector<MainViewState*> all();
    //! Whether a registered state still alive shows its content in the window behind `handle`.
    static bool holdsWindow(WindowHandle handle);
    static void registerState(MainViewState& state);
    static void unregisterState(MainViewState& state);
    static MainViewState* lastActive();
    //! The registered states from the one activated longest ago to the one activated last;
    //! states never activated come first, in registration order.
    static std::vector<MainViewState*> backToFront();

    void adopt(const WindowTarget& target);
    WindowTarget currentTarget() const;
    std::optional<std::string> activeProjectId() const;

    Tab selectedTab() const { return selectedTab_; }
    void setSelectedTab(Tab tab);
    const std::optional<ChatAreaSelection>& selection() const { return selection_; }
    void setSelection(std::optional<ChatAreaSelection> selection);
    const std::optional<std::string>& pendingSubTab() const { return pendingSubTab_; }
    void setPendingSubTab(std::optional<std::string> subTab);
    //! The tab a store's tab row shows ("settings", "web" …), reported by that view; a new
    //! selection forgets it, so a view that finds it set shows the same store's tab again.
    const std::optional<std::string>& subTab() const { return subTab_; }
    void setSubTab(std::optional<std::string> subTab);
    const std::optional<std::string>& scopeProjectId() const { return scopeProjectId_; }
    void setScopeProjectId(std::optional<std::string> projectId);
    const std::vector<std::string>& folderPath() const { return folderPath_; }
    void setFolderPath(std::vector<std::string> path);
    const std::optional<std::vector<std::string>>& pendingFolderPath() const { return pendingFolderPath_; }
    void setPendingFolderPath(std::optional<std::vector<std::string>> path) { pendingFolderPath_ = std::move(path); }
    const std::string& kbViewMode() const { return kbViewMode_; }
    void setKbViewMode(std::string mode);
    const std::set<std::string>& collapsedSections() const { return collapsedSections_; }
    void setCollapsedSections(std::set<std::string> sections);
    bool sidebarVisible() const { return sidebarVisible_; }
    void setSidebarVisible(bool visible);
    const std::string& targetId() const { return targetId_; }
    bool isActiveWindow() const { return isActiveWindow_; }

    WindowHandle window() const { return window_; }
    //! The GUI reports the hosting window once it is known.
    void setWindow(WindowHandle window);
    //! The GUI reports each activation of the window; it becomes the active one on the
    //! main executor.
    void windowBecameKey();
    const std::optional<WindowFrame>& pendingFrame() const { return pendingFrame_; }
    void setPendingFrame(std::optional<WindowFrame> frame);

    //! Emitted on the calling (main) thread after each assignment.
    Signal<Tab> selectedTabChanged;
    Signal<std::optional<ChatAreaSelection>> selectionChanged;
    Signal<> pendingSubTabChanged;
    Signal<> scopeProjectIdChanged;
    Signal<> folderPathChanged;
    Signal<> kbViewModeChanged;
    Signal<> collapsedSectionsChanged;
    Signal<> sidebarVisibleChanged;
    Signal<bool> isActiveWindowChanged;
    //! After any assignment that can change currentTarget (adopting included, once at its end).
    Signal<> targetChanged;

private:
    struct Token {
        MainViewState* state;
    };
    static void setLastActive(const std::shared_ptr<Token>& token);
    void applyPendingFrame();
    void published();

    SettingsStore& settings_;
    std::shared_ptr<Token> token_;
    bool adopting_ = false;

    Tab selectedTab_ = Tab::processing;
    std::optional<ChatAreaSelection> selection_ = ChatAreaSelection::overview();
    std::optional<std::string> pendingSubTab_;
    std::optional<std::string> subTab_;
    std::optional<std::string> scopeProjectId_;
    WindowHandle window_ = nullptr;
    std::vector<std::string> folderPath_;
    std::optional<std::vector<std::string>> pendingFolderPath_;
    std::string kbViewMode_ = "list";
    std::set<std::string> collapsedSections_;
    bool sidebarVisible_ = true;
    std::string targetId_;
    std::optional<WindowFrame> pendingFrame_;
    bool isActiveWindow_ = false;
    std::uint64_t activation_ = 0;
};

}  // namespace kelvane
