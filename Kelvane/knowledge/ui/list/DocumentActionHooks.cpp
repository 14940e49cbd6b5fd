/*
 * Connects the document actions to the application. application() bundles the shared stores and
 * the desktop into services, and installDocumentActionHooks() turns these into the hooks that
 * DocumentActions calls when a button or menu entry is chosen. Opening an address and the default
 * reveal are posted to the thread pool, while a template's result comes back through callbacks
 * that write to the window's state.
 */
#include "Kelvane/knowledge/ui/list/DocumentActionHooks.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/list/DocumentActions.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/targets/ChatAreaSelection.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/Executors.h"
#include "platform/desktop/Desktop.h"

#include <QCoreApplication>
#include <QPointer>

namespace kelvane {

DocumentActionServices DocumentActionServices::application() {
    DocumentActionServices services;
    // The explicit return type keeps this a reference; without it the lambda would return a
    // DraftStore by value.
    services.drafts = []() -> DraftStore& { return DraftStore::shared(); };
    services.focusChat = [](const KBDocument& d) { ChatStore::shared().focusDocument(d.id, d.filename, d.projectId); };
    services.openAddress = [](const std::string& url) {
        // xdg-open blocks until the browser has the address.
        ThreadPool::shared().post([url] { platform::Desktop::open(url); });
    };
    return services;
}

// Install before a context menu is built, because the template entry's enabled state is read from
// its hook at that time. The fetch hook holds the window by reference, so it must not be called
// once the window is gone.
void installDocumentActionHooks(DocumentActions& actions, KnowledgeBaseViewModel& window,
                                DocumentActionServices services) {
    auto& hooks = actions.hooks();
    hooks.fetchOriginal = [&window](const KBDocument& d) { window.fetchOriginal(d); };
    if (services.focusChat) hooks.askDocument = services.focusChat;
    if (services.openAddress) hooks.openURL = services.openAddress;
    if (services.reveal) {
        hooks.reveal = services.reveal;
    } else {
        // The document is copied into the task, which may run after the caller's reference has
        // ended.
        hooks.reveal = [&manager = window.manager()](const KBDocument& d) {
            // It may decrypt a stored copy first; whether it found a file is not needed here.
            ThreadPool::shared().post([&manager, d] { manager.revealInFinder(d); });
        };
    }
    if (auto drafts = services.drafts) {
        hooks.useAsTemplate = [drafts, guard = QPointer<KnowledgeBaseViewModel>(&window)](const KBDocument& d) {
            // Shared by both callbacks, which can run after this lambda has returned. Once a
            // refusal has given its own reason as the window's error, the completion callback
            // stops early and doesn't raise the general failure dialog as well.
            auto refused = std::make_shared<bool>(false);
            auto tellRefusal = [guard, refused](const DraftStore::Refusal& why) {
                *refused = true;
                if (!guard) return;
                guard->manager().lastErrorProjectId = why.projectId;
                guard->manager().lastError.set(why.sentence());
            };
            drafts().templateFromDocument(
                d,
                [guard, refused](std::optional<KBDocTemplate> made) {
                    // The window may have closed while the template was made.
                    if (!guard || *refused) return;
                    auto& state = guard->state();
                    if (!made) {
                        state.updateDialogs([](auto& s) { s.vorlageFehlgeschlagen = true; });
                        return;
                    }
                    state.updateDialogs([&](auto& s) { s.neueVorlage = made->name; });
                    // With project tabs the templates tab is in this window. Otherwise the main
                    // window is led there, with the pending tab set before the selection changes;
                    // without a window state the view stays where it is.
                    if (guard->mode() == KnowledgeBaseViewModel::Mode::projectTabs) {
                        state.updateSelection([](auto& s) { s.subTab = SubTab::templates; });
                    } else if (auto* main = guard->windowState()) {
                        main->setPendingSubTab("templates");
                        main->setSelection(ChatAreaSelection::project(guard->projectId()));
                    }
                },
                tellRefusal);
        };
    }
}

}  // namespace kelvane
