/*
 * Covers two settings pages. The chat display page has four switches and two buttons that set them
 * together, and the test follows each click into the store and back to the widgets. The quick
 * commands page is opened through the real settings window: a jump in the shared window state
 * selects the tab, the registry builds the page, and the page marks the linked section and loads
 * its commands. Both build on one fixture that adds the view state and the window state to the
 * settings.
 */
#include "Kelvane/chat/ui/CustomCommandsModel.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/settings/ui/ChatDisplayPage.h"
#include "Kelvane/settings/ui/QuickCommandsPage.h"
#include "Kelvane/settings/ui/SettingsPageRegistry.h"
#include "Kelvane/settings/ui/SettingsWindow.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/Kelvane/settings/ui/SettingsUiFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>

using namespace kelvane;
using namespace kelvane::testing;
using K = SettingsKeys;

namespace {

struct DisplayFixture : SettingsUiFixture {
    SettingsViewState view{settings};
    SettingsWindowState state{settings, main};
};

}  // namespace

TEST(ChatDisplayPage, TheButtonsFollowTheFourSwitches) {
    DisplayFixture f;
    ChatDisplayPage page(f.view, f.state);
    auto* classic = page.findChild<QPushButton*>("chat-display-classic");
    auto* full = page.findChild<QPushButton*>("chat-display-full");
    ASSERT_TRUE(classic && full);
    // A box carries its settings key as object name. The conversion reads up to the terminating
    // zero, so the keys must be views of complete string literals.
    auto box = [&](std::string_view key) { return page.findChild<QCheckBox*>(QString::fromUtf8(key.data())); };
    for (auto key : ChatDisplayPageModel::keys()) EXPECT_TRUE(box(key)->isChecked()) << key;
    EXPECT_TRUE(classic->isEnabled());
    EXPECT_FALSE(full->isEnabled()) << "nothing stored shows everything";

    std::vector<std::string> written;
    // Work that is still queued runs before the listener is connected, so the list holds only what
    // the click writes.
    f.settle();
    ScopedConnection order(f.settings.changed, [&](const std::string& key) { written.push_back(key); });
    classic->click();
    f.settle();
    // The button writes each of the four keys once and in this order, even though nothing was
    // stored before.
    EXPECT_EQ(written, (std::vector<std::string>{"chatShowContextBar", "chatShowContextMarks", "chatShowTraceButton",
                                                 "chatShowSources"}));
    for (auto key : ChatDisplayPageModel::keys()) {
        EXPECT_EQ(f.settings.object(key), nlohmann::json(false)) << key;
        EXPECT_FALSE(box(key)->isChecked()) << key;
    }
    EXPECT_FALSE(classic->isEnabled());
    EXPECT_TRUE(full->isEnabled());

    // After the classic button the four switches are off, so this click turns one on, and neither
    // button describes the state any more.
    box(K::chatShowSources)->click();
    EXPECT_TRUE(classic->isEnabled()) << "a mixed state enables both";
    EXPECT_TRUE(full->isEnabled());
    box(K::chatShowSources)->click();
    EXPECT_FALSE(classic->isEnabled()) << "the last switch off by hand is classic too";

    full->click();
    for (auto key : ChatDisplayPageModel::keys()) EXPECT_EQ(f.settings.object(key), nlohmann::json(true)) << key;
    // The buttons follow the switches: the one whose state is already reached is disabled, since a
    // click on it would change nothing.
    EXPECT_FALSE(full->isEnabled());

    // A change made elsewhere shows at once.
    f.settings.set(K::chatShowContextBar, false);
    f.settle();
    EXPECT_FALSE(box(K::chatShowContextBar)->isChecked());
    EXPECT_TRUE(full->isEnabled());
}

TEST(QuickCommandsPage, ALinkToTheTemplatesLandsOnTheEditorOfTheCommandsForAllStores) {
    DisplayFixture f;
    const std::string storeA = "A0000000-0000-4000-8000-000000000001";
    KnowledgeBaseStore store(f.folder / "db");
    store.createProject(storeA, kelvane::testing::storeName("A"));
    // A command without a store id applies to all stores, and the one below belongs to store A.
    // Having both shows which of them the page lists after the jump.
    store.saveCustomCommand({"g1", std::nullopt, "global", "p", {}});
    store.saveCustomCommand({"a1", storeA, "own", "p", {}});
    NotificationCenter notifications;
    SettingsPageRegistry pages;
    // The factory captures the store and the notifications by reference, so both are declared
    // before the window that shows the page and outlive it.
    QuickCommandsPage::registerPage(pages, [&] {
        return QuickCommandsPage::Services{store, notifications, f.main, f.main};
    });
    SettingsWindow::Services services{f.settings, f.state};
    services.pages = &pages;
    SettingsWindow window(services);
    window.show();
    // The jump goes through the state object and not the window. Selecting the tab and marking the
    // target are both checked after settling, because the window reacts to the state's change.
    f.state.jump(SettingsHighlight::templates);
    f.settle();
    ASSERT_EQ(f.state.selectedTab(), SettingsTab::commands);
    QScrollArea* area = window.page(SettingsTab::commands);
    ASSERT_NE(area, nullptr);
    auto* page = area->findChild<QuickCommandsPage*>();
    ASSERT_NE(page, nullptr);
    // It stays false when no frame has this target, so a missing frame fails the check like an
    // unlit one.
    bool marked = false;
    for (auto* frame : page->findChildren<SettingsHighlightFrame*>())
        if (frame->target() == SettingsHighlight::templates) marked = frame->highlighted();
    EXPECT_TRUE(marked);
    ASSERT_TRUE(page->commands().loaded());
    // Only the command for all stores is there. The command of store A would make it two.
    ASSERT_EQ(page->commands().commands().size(), 1u);
    EXPECT_EQ(page->commands().commands().front().name, "global");
    window.close();
}
