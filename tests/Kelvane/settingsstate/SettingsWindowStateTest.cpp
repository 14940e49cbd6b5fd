/*
 * Checks the state behind the settings window: the selected page, the highlighted setting and the
 * flow drawer, along with the page and highlight tables it works with. The drawer goes through a
 * SettingsStore, so a second state over the same store sees it. A jump sets a highlight that is
 * cleared after three seconds; the tests move the executor's clock by hand and drain it, so no
 * real time has to pass.
 */
#include "Kelvane/settingsstate/SettingsWindowState.h"

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

TEST(SettingsWindowState, StartsOnTheModelPageWithTheDrawerAsStored) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        bool open;
    };
    // Open is the default, both when nothing is stored and when the stored value is not a JSON
    // Boolean. The text "false" therefore leaves the drawer open, while the Boolean false closes
    // it.
    const Case cases[] = {
        {"nothing stored", std::nullopt, true},
        {"stored closed", false, false},
        {"stored open", true, true},
        {"a text is no Boolean", "false", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        SettingsStore settings(home.path() / "settings.json", nullptr);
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
    EXPECT_FALSE(SettingsWindowState(settings).flowDrawerOpen());
    // Listeners hear of the first call too, although the drawer was already open: each assignment
    // is told, not just each change.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace

namespace {

// The order of the members matters: they are destroyed from the last to the first, so the state
// goes before the executor and the settings it was built with.
struct JumpFixture {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    MainExecutor executor;
    MainExecutor::Clock::time_point now{};
    std::unique_ptr<SettingsWindowState> state;
    JumpFixture() {
        // The clock is replaced before the state exists, so no clearing is timed by the real one.
        // The lambda reads now through this, so the fixture must stay where it was built.
        executor.useClock([this] { return now; });
        state = std::make_unique<SettingsWindowState>(settings, executor);
    }
    // Moving now alone clears nothing; the drain runs what has fallen due, so a test can check the
    // highlight right after this call.
    void advance(std::chrono::milliseconds by) {
        now += by;
        executor.drain();
    }
};

TEST(SettingsHighlightTest, PagesAndHosts) {
    using H = SettingsHighlight;
    EXPECT_EQ(allSettingsHighlights().front(), H::sections);
    EXPECT_EQ(allSettingsHighlights().back(), H::step6);
    for (auto h : allSettingsHighlights()) {
        SCOPED_TRACE(std::string(rawValue(h)));
        // The lookup ignores letter case, as "topk" and "TOPK" show below, so two highlights whose
        // raw values differ only in case could not both pass here.
        EXPECT_EQ(settingsHighlightForHost(rawValue(h)), h);
        EXPECT_EQ(opensStoreSettings(h), h == H::storeSearchHint || h == H::storeInstructions);
    }
    EXPECT_EQ(tab(H::topK), SettingsTab::search);
    EXPECT_EQ(tab(H::templates), SettingsTab::commands);
    EXPECT_EQ(tab(H::traceButton), SettingsTab::chat);
    EXPECT_EQ(tab(H::index), SettingsTab::embeddingModel);
    EXPECT_EQ(tab(H::contextWindow), SettingsTab::languageModel);
    EXPECT_EQ(tab(H::storeSearchHint), SettingsTab::stores);
    // A step belongs to no page, which is why a jump to one leaves the selected page alone.
    EXPECT_FALSE(tab(H::step3));
    EXPECT_EQ(settingsHighlightForHost("topk"), H::topK);
    EXPECT_EQ(settingsHighlightForHost("TOPK"), H::topK);
    EXPECT_FALSE(settingsHighlightForHost(""));
    EXPECT_FALSE(settingsHighlightForHost("top-k"));
}

TEST(SettingsWindowStateJump, ASettingSelectsItsPageAndLeavesTheDrawer) {
    JumpFixture f;
    // The drawer starts open, so it has to be closed first to show that this jump does not touch
    // it.
    f.state->setFlowDrawerOpen(false);
    f.state->jump(SettingsHighlight::topK);
    EXPECT_EQ(f.state->selectedTab(), SettingsTab::search);
    EXPECT_EQ(f.state->highlight(), SettingsHighlight::topK);
    EXPECT_FALSE(f.state->flowDrawerOpen());
    // Pins the limit to the millisecond: at 2999 ms the highlight stands, at 3000 ms it is gone.
    f.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(f.state->highlight(), SettingsHighlight::topK);
    f.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(f.state->highlight());
}

TEST(SettingsWindowStateJump, AStepOpensTheClosedDrawerAndStoresIt) {
    JumpFixture f;
    f.state->setFlowDrawerOpen(false);
    // A page other than the starting one, so a jump that fell back to the default page would be
    // noticed.
    f.state->setSelectedTab(SettingsTab::chat);
    f.state->jump(SettingsHighlight::step3);
    EXPECT_TRUE(f.state->flowDrawerOpen());
    EXPECT_EQ(f.settings.object(SettingsWindowState::flowDrawerOpenKey), nlohmann::json(true));
    EXPECT_EQ(f.state->selectedTab(), SettingsTab::chat);
    EXPECT_EQ(f.state->highlight(), SettingsHighlight::step3);
}

// The first jump is at 0 s and the second at 2 s. At 3.5 s the first clearing is past due and the
// highlight must still stand; at 5 s the second one ends it. With the same target twice, comparing
// targets is not enough to tell an outdated clearing.
TEST(SettingsWindowStateJump, ALaterJumpGetsItsFullThreeSeconds) {
    struct Case {
        const char* name;
        SettingsHighlight second;
    };
    const Case cases[] = {{"another target", SettingsHighlight::minSimilarity},
                          {"the same target", SettingsHighlight::topK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JumpFixture f;
        f.state->jump(SettingsHighlight::topK);
        f.advance(std::chrono::seconds(2));
        f.state->jump(c.second);
        EXPECT_EQ(f.state->highlight(), c.second);
        f.advance(std::chrono::milliseconds(1500));  // past the first jump's three seconds
        EXPECT_EQ(f.state->highlight(), c.second);
        f.advance(std::chrono::milliseconds(1500));
        EXPECT_FALSE(f.state->highlight());
    }
}

TEST(SettingsWindowStateJump, AClearingEndsOnlyItsOwnTarget) {
    JumpFixture f;
    f.state->jump(SettingsHighlight::topK);
    f.state->setHighlight(SettingsHighlight::sources);  // set by hand, not by a jump
    f.advance(std::chrono::seconds(3));
    EXPECT_EQ(f.state->highlight(), SettingsHighlight::sources);
}

}  // namespace

namespace {

// Unlike the lookup of highlights, this one is exact: a capital letter or a leading space makes an
// identifier unknown.
TEST(SettingsTabTest, IdentifiersParseExactly) {
    for (auto tab : allSettingsTabs()) {
        SCOPED_TRACE(std::string(rawValue(tab)));
        EXPECT_EQ(settingsTabFromRaw(rawValue(tab)), tab);
        EXPECT_FALSE(titleText(tab).empty());
        EXPECT_FALSE(systemImage(tab).empty());
    }
    EXPECT_EQ(allSettingsTabs().front(), SettingsTab::updates);
    EXPECT_EQ(allSettingsTabs().back(), SettingsTab::integration);
    struct Case {
        const char* raw;
        std::optional<SettingsTab> tab;
    };
    const Case cases[] = {
        {"chat", SettingsTab::chat},           {"Chat", std::nullopt},     {"", std::nullopt}, {" chat", std::nullopt},
        {"fieldSets", SettingsTab::fieldSets}, {"fieldsets", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(settingsTabFromRaw(c.raw), c.tab);
    }
}

TEST(SettingsTabTest, TheSidebarListsEveryPageButIntegrationOnce) {
    std::vector<std::size_t> sizes;
    std::vector<SettingsTab> listed;
    for (auto group : allSettingsTabGroups()) {
        sizes.push_back(pages(group).size());
        // pages(group) is called twice for one range, so it has to give access to one lasting
        // list; a new container per call would pair iterators of two different ones.
        listed.insert(listed.end(), pages(group).begin(), pages(group).end());
    }
    // 5 + 4 + 4 makes 13 entries; the count per page below then shows that none is listed twice or
    // left out, apart from integration.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5, 4, 4}));
    EXPECT_EQ(pages(SettingsTabGroup::general).back(), SettingsTab::updates);
    for (auto tab : allSettingsTabs())
        EXPECT_EQ(std::count(listed.begin(), listed.end(), tab), tab == SettingsTab::integration ? 0 : 1)
            << rawValue(tab);
}

// Since setFlowDrawerOpen stores and tells even an unchanged value, jump has to leave it uncalled
// when the drawer is open. Otherwise the default would be written to the file as if the user had
// chosen it.
TEST(SettingsWindowStateJump, AStepWithTheDrawerOpenWritesNothing) {
    JumpFixture f;
    ASSERT_TRUE(f.state->flowDrawerOpen());
    int told = 0;
    f.state->flowDrawerOpenChanged.connect([&](bool) { ++told; });
    f.state->jump(SettingsHighlight::step2);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(f.settings.persisted(SettingsWindowState::flowDrawerOpenKey));
    EXPECT_EQ(f.state->highlight(), SettingsHighlight::step2);
}

}  // namespace
