/*
 * Checks the state behind the settings window against a real settings store in a temporary home.
 * The state takes its starting values from the store when it is built, and the drawer's setter
 * writes back to the store and tells its listeners. The home is declared before the store and the
 * store before the state, so each outlives what depends on it.
 */
#include "Kelvane/settings/SettingsWindowState.h"

#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

TEST(SettingsWindowState, StartsOnTheModelPageWithTheDrawerAsStored) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        bool open;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, true},
        {"stored closed", false, false},
        {"stored open", true, true},
        {"a text is no Boolean", "false", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own home and store, so a value stored for one case cannot reach the
        // next.
        TempHome home;
        SettingsStore settings(home.path() / "settings.json", nullptr);
        // The value has to be stored before the state is built, since the row checks the starting
        // value. Text is no Boolean, so "false" as a string leaves the drawer at its default,
        // open.
        if (c.stored) settings.set(SettingsWindowState::flowDrawerOpenKey, *c.stored);
        SettingsWindowState state(settings);
        EXPECT_EQ(state.selectedTab(), SettingsTab::languageModel);
        EXPECT_FALSE(state.highlight());
        EXPECT_FALSE(state.highlightTask());
        EXPECT_EQ(state.flowDrawerOpen(), c.open);
    }
}

TEST(SettingsWindowState, StoresEveryAssignmentOfTheDrawer) {
    TempHome home;
    SettingsStore settings(home.path() / "settings.json", nullptr);
    SettingsWindowState state(settings);
    std::vector<bool> told;
    state.flowDrawerOpenChanged.connect([&](bool open) { told.push_back(open); });
    state.setFlowDrawerOpen(true);  // the same value is stored too
    EXPECT_EQ(settings.object(SettingsWindowState::flowDrawerOpenKey), nlohmann::json(true));
    state.setFlowDrawerOpen(false);
    EXPECT_EQ(settings.object(SettingsWindowState::flowDrawerOpenKey), nlohmann::json(false));
    // A second state over the same store starts closed, which shows that the value came from the
    // store and not from the first object.
    EXPECT_FALSE(SettingsWindowState(settings).flowDrawerOpen());
    // Listeners hear of the first assignment too, although it changed nothing.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
