/*
 * Derives the texts and flags of a main window's frame from the window state, the settings and the
 * stores. The constructor subscribes to those sources and relays them as a few coarse Qt signals;
 * apart from loadingChanged these carry no value, so a listener calls the getters again. The
 * getters compute their answer on each call, and only the loading flag is cached. Commands write
 * to the state, the settings or a presenter and emit nothing themselves, leaving the sources' own
 * signals to bring the update back.
 */
#include "Kelvane/window/ui/MainViewModel.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/targets/StoreCatalog.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/ui/ShownName.h"

#include <algorithm>
#include <array>

namespace kelvane {

namespace {

// The model settings the chip depends on; a change of any of them reads the chip anew.
constexpr std::array<std::string_view, 8> chipTriggers{
    SettingsKeys::provider,         SettingsKeys::mlxModelID,      SettingsKeys::mlxModelSource,
    SettingsKeys::mlxModelIsVision, SettingsKeys::sendImageToLLM,  SettingsKeys::ollamaModel,
    SettingsKeys::lmstudioModel,    SettingsKeys::openrouterModel,
};

}  // namespace

// loading_ is read through services_, not the moved-from parameter, which relies on services_
// being declared before it. Services holds references, so the objects behind it must outlive this
// one.
MainViewModel::MainViewModel(Services services, MainViewState& state, QObject* parent)
    : QObject(parent), services_(std::move(services)), state_(state), loading_(services_.modelLoading.isLoadingModel) {
    auto frame = [this] { Q_EMIT frameChanged(); };
    tabConnection_ = ScopedConnection(state_.selectedTabChanged, [frame](MainTab) { frame(); });
    selectionConnection_ =
        ScopedConnection(state_.selectionChanged, [frame](std::optional<ChatAreaSelection>) { frame(); });
    scopeConnection_ = ScopedConnection(state_.scopeProjectIdChanged, frame);
    sidebarConnection_ = ScopedConnection(state_.sidebarVisibleChanged, frame);
    // The assistant belongs to the window whose state is the shared one, so showsOnboarding() has
    // to be asked again when activation changes.
    activeConnection_ = ScopedConnection(state_.isActiveWindowChanged, [this](bool) { Q_EMIT onboardingChanged(); });
    projectsConnection_ = ScopedConnection(services_.stores.projectsChanged, [this] { projectsChanged(); });
    // A smart folder's name leaves the title with the folder (a vault locked over it).
    searchesConnection_ = ScopedConnection(services_.stores.smartSearchesChanged, frame);
    // The subtitle of a selected chat is its session's title, so a changed session list may rename
    // the window.
    sessionsConnection_ = ScopedConnection(services_.chat.sessionsChanged, frame);
    loadingConnection_ = ScopedConnection(services_.modelLoading.changed, [this](bool loading) {
        // Only a real change is passed on: a second "true" in a row emits nothing.
        if (loading == loading_) return;
        loading_ = loading;
        Q_EMIT loadingChanged(loading);
    });
    settingsConnection_ = ScopedConnection(services_.settings.changed, [this](std::string key) {
        // Settings signals arrive for other keys too; those outside chipTriggers leave the chip
        // alone. A new setting that modelChip() depends on must be added to that list, or the chip
        // goes stale.
        if (std::find(chipTriggers.begin(), chipTriggers.end(), key) != chipTriggers.end()) Q_EMIT modelChipChanged();
    });
    onboardingConnection_ =
        ScopedConnection(services_.onboarding.isPresentedChanged, [this](bool) { Q_EMIT onboardingChanged(); });
    // A selected draft is named once its store's drafts are listed, and renamed with them.
    if (services_.draftsChanged)
        draftsConnection_ = ScopedConnection(*services_.draftsChanged, [this](const std::string& projectId) {
            // Drafts listed for store A do not touch the frame while a draft of store B, or
            // anything but a draft, is selected.
            const auto& selection = state_.selection();
            if (selection && selection->kind == ChatAreaSelection::Kind::draft && selection->projectId == projectId)
                Q_EMIT frameChanged();
        });
}

// A scoped window ignores the stored tab without overwriting it, so isSelected() may differ from
// this answer.
MainTab MainViewModel::effectiveTab() const {
    return isScoped() ? MainTab::chat : state_.selectedTab();
}

QString MainViewModel::windowTitle() const {
    const QString plain = QStringLiteral("Kelvane");
    if (effectiveTab() != MainTab::chat) return plain;
    auto projectId = state_.activeProjectId();
    if (!projectId) return plain;
    // An active id that matches no listed store falls through to the plain title.
    for (const auto& store : services_.stores.projects())
        if (store.id == *projectId)
            return QStringLiteral("Kelvane · ") + shownName(store.name, givenname::NameKind::store);
    return plain;
}

QString MainViewModel::windowSubtitle() const {
    if (effectiveTab() != MainTab::chat) return tr("Document Processing");
    const auto& selection = state_.selection();
    if (!selection) return tr("Overview");
    using Kind = ChatAreaSelection::Kind;
    switch (selection->kind) {
        case Kind::overview: return tr("Overview");
        // Empty on purpose: titleLine() drops an empty subtitle, leaving the store's name alone.
        case Kind::project: return {};
        case Kind::knowledgeBase: return tr("Document Store");
        case Kind::smartFolder: {
            auto name = services_.stores.smartSearchName(selection->id);
            return name ? shownName(*name, givenname::NameKind::smartFolder) : QString();
        }
        case Kind::chat:
            // A selected chat that is not among the sessions gives an empty subtitle, not a
            // placeholder.
            for (const auto& session : services_.chat.sessions())
                if (session.id == selection->id) return QString::fromStdString(session.title);
            return {};
        case Kind::draft: {
            // Stays empty both when no draftTitle callback was given and when the callback knows
            // no title; either way the general text below is used.
            std::optional<std::string> title;
            if (services_.draftTitle) title = services_.draftTitle(selection->projectId, selection->id);
            return title ? QString::fromStdString(*title) : tr("Document in progress");
        }
        case Kind::requests: return tr("Requests");
    }
    return tr("Overview");
}

QString MainViewModel::titleLine() const {
    // The window manager shows the program's name after every title: the line leaves it out.
    const QString prefix = QStringLiteral("Kelvane · ");
    // The prefix must match the one windowTitle() builds. "Kelvane · Taxes" with the subtitle
    // "Requests" becomes "Taxes — Requests"; the plain "Kelvane" does not start with the prefix,
    // so only the subtitle remains, such as "Document Processing".
    const QString title = windowTitle();
    QStringList parts;
    if (title.startsWith(prefix)) parts << title.mid(prefix.size());
    if (const QString subtitle = windowSubtitle(); !subtitle.isEmpty()) parts << subtitle;
    return parts.join(QStringLiteral(" — "));
}

QString MainViewModel::contentName() const {
    return effectiveTab() == MainTab::chat ? QStringLiteral("chat-area") : QStringLiteral("processing");
}

QString MainViewModel::sidebarToggleHelp() const {
    return state_.sidebarVisible() ? tr("Hide the knowledge store sidebar") : tr("Show the knowledge store sidebar");
}

// Takes a new settings snapshot on each call, so the chip cannot lag behind a setting that was
// just stored.
MainViewModel::Chip MainViewModel::modelChip() const {
    RequestContext context;
    AppSettings snapshot = AppSettings::current(services_.settings, context);
    // A model that is not on disk is not named, nor is what it could see.
    const auto name = snapshot.answeringModelName();
    // Without a name the chip gets its own warning symbol, and image support is not asked for. The
    // text is passed with its length because a string view need not end in a null character.
    if (!name)
        return {"exclamationmark.circle", QString::fromUtf8(AppSettings::noModelText.data(),
                                                            static_cast<qsizetype>(AppSettings::noModelText.size()))};
    const bool seesImages = snapshot.modelSupportsImages();
    const QString phrase = seesImages ? tr("with image recognition") : tr("without image recognition");
    return {seesImages ? "eye" : "eye.slash", QString::fromStdString(*name) + QStringLiteral(" · ") + phrase};
}

// The states are compared by address: it must be the very same object, not one with equal
// contents.
bool MainViewModel::showsOnboarding() const {
    return services_.onboarding.isPresented() && &MainViewState::shared() == &state_;
}

void MainViewModel::completeOnboarding() {
    // Stored before the presenter is told, so code reacting to the end of the presentation comes
    // after the write.
    services_.settings.set(SettingsKeys::hasCompletedOnboarding, true);
    services_.onboarding.setPresented(false);
}

// Leaves hasCompletedOnboarding as it is, unlike completeOnboarding().
void MainViewModel::dismissOnboarding() {
    services_.onboarding.setPresented(false);
}

void MainViewModel::selectTab(MainTab tab) {
    state_.setSelectedTab(tab);
}

void MainViewModel::toggleSidebar() {
    state_.setSidebarVisible(!state_.sidebarVisible());
}

void MainViewModel::openModelSettings() {
    // The page is chosen before the window opens, so it comes up on the right one; without an
    // openSettings callback the choice is still kept.
    services_.settingsWindow.setSelectedTab(SettingsTab::languageModel);
    if (services_.openSettings) services_.openSettings();
}

// Titles are refreshed for every window, but only a scoped one can ask to close, and only when its
// store's id is missing from the list.
void MainViewModel::projectsChanged() {
    Q_EMIT frameChanged();
    const auto& scope = state_.scopeProjectId();
    if (!scope) return;
    for (const auto& store : services_.stores.projects())
        if (store.id == *scope) return;
    Q_EMIT closeRequested();
}

}  // namespace kelvane
