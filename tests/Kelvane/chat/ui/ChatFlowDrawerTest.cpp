/*
 * Checks how the chat-flow drawer follows links, remembers being open and scrolls to a step, and
 * how the embedding map places its points. The drawer tests share a Fixture that owns the settings
 * state and records in `calls` what the drawer asks through its hooks. Time stands still until
 * advance() moves the clock and drains the executor, so delays are tested to the millisecond
 * without waiting. The map tests need no fixture: they compare computed positions, and laid-out
 * widths where the layout matters.
 */
#include "Kelvane/chat/ui/ChatFlowDrawer.h"
#include "Kelvane/chat/ui/ChatFlowIllustrations.h"
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// The member order carries the lifetimes: settings needs home's path, and state, built last from
// settings and executor, is destroyed before both. The clock and the hooks capture `this`, so a
// fixture must stay where it was built.
struct Fixture {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    MainExecutor executor;
    MainExecutor::Clock::time_point now{};
    std::unique_ptr<SettingsWindowState> state;
    // What the drawer asked of the program.
    std::vector<std::string> stores;
    bool mainWindowOpen = true;
    std::vector<std::string> calls;

    Fixture() {
        executor.useClock([this] { return now; });
        state = std::make_unique<SettingsWindowState>(settings, executor);
    }
    // The lambdas look at the fixture when called, not when the drawer is built. The fixture must
    // outlive the drawer, so the tests declare it first.
    ChatFlowDrawer::Hooks hooks() {
        return {
            [this] { return stores; },
            [this] { return mainWindowOpen; },
            [this](const std::string& id) {
                calls.push_back("main window " + id);
                // From here on the fixture reports an open main window, as it would be once the
                // program had opened one.
                mainWindowOpen = true;
            },
            [this](const std::string& id, const std::string& tab) { calls.push_back("tab " + id + " " + tab); },
            [this](const QUrl& url) { calls.push_back("browser " + url.toString().toStdString()); },
        };
    }
    void advance(std::chrono::milliseconds by) {
        // The clock moves before the drain; the other way round, work falling due in this span
        // would stay queued.
        now += by;
        executor.drain();
    }
};

TEST(ChatFlowDrawerTest, SixStepsWithTheirIdentifiersAndIllustrations) {
    Fixture f;
    ChatFlowDrawer drawer(*f.state, f.hooks());
    EXPECT_EQ(drawer.width(), ChatFlowDrawer::drawerWidth);
    EXPECT_EQ(drawer.findChild<QLabel*>("settings-flow-title")->text(), "How the Chat Works");
    auto* close = drawer.findChild<QToolButton*>("settings-flow-close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), "Close");
    const auto steps = ChatFlowDrawer::steps();
    ASSERT_EQ(steps.size(), 6u);
    for (const auto& step : steps) {
        const QString id = QString("settings-flow-step%1").arg(step.number);
        SCOPED_TRACE(id.toStdString());
        auto* view = drawer.findChild<QWidget*>(id);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->findChild<QLabel*>(id + "-title")->text(), QString("%1. %2").arg(step.number).arg(step.title));
        EXPECT_EQ(view->findChild<QLabel*>(id + "-text")->textFormat(), Qt::MarkdownText);
        // Comparing two truth values also catches an illustration that turns up in a wrong step.
        EXPECT_EQ(view->findChild<EmbeddingMapView*>() != nullptr, step.number == 2);
        EXPECT_EQ(view->findChild<SearchExampleView*>() != nullptr, step.number == 4);
        EXPECT_EQ(drawer.frame(step.id)->content(), view);
    }
    EXPECT_TRUE(steps[3].text.contains("[excerpts per question](kv-settings://topK)"));
    close->click();
    EXPECT_FALSE(f.state->flowDrawerOpen());
    // A second state built from the same settings shows that the closing was stored, not just held
    // in memory.
    EXPECT_FALSE(SettingsWindowState(f.settings, f.executor).flowDrawerOpen());
}

TEST(ChatFlowDrawerTest, SettingsLinksJumpAndOthersChangeNothingHere) {
    struct Case {
        const char* link;
        bool handled;
        std::optional<SettingsHighlight> highlight;
        std::vector<std::string> calls;
    };
    // QUrl lower-cases a host, so a link written as topK arrives as topk and the lookup must
    // ignore case. Without the two slashes the name is a path, not a host, and is not handled. The
    // file link reaches neither the settings nor the browser.
    const Case cases[] = {
        {"kv-settings://topk", true, SettingsHighlight::topK, {}},
        {"kv-settings://TopK", true, SettingsHighlight::topK, {}},
        {"kv-settings://nothing", false, std::nullopt, {}},
        {"kv-settings:topK", false, std::nullopt, {}},
        {"https://example.com/a", false, std::nullopt, {"browser https://example.com/a"}},
        {"file:///etc/passwd", false, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        Fixture f;
        ChatFlowDrawer drawer(*f.state, f.hooks());
        EXPECT_EQ(drawer.handleLink(QUrl(c.link)), c.handled);
        EXPECT_EQ(f.state->highlight(), c.highlight);
        EXPECT_EQ(f.state->selectedTab(), c.highlight ? SettingsTab::search : SettingsTab::languageModel);
        EXPECT_EQ(f.calls, c.calls);
    }
}

TEST(ChatFlowDrawerTest, AStoreSettingOpensTheOneStoreOrTheStoreList) {
    struct Case {
        const char* name;
        std::vector<std::string> stores;
        bool mainWindowOpen;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"one store, a window open", {"S1"}, true, {"tab S1 settings"}},
        {"one store, no window", {"S1"}, false, {"main window S1", "tab S1 settings"}},
        {"no store", {}, false, {}},
        {"two stores", {"S1", "S2"}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.stores = c.stores;
        f.mainWindowOpen = c.mainWindowOpen;
        ChatFlowDrawer drawer(*f.state, f.hooks());
        EXPECT_TRUE(drawer.handleLink(QUrl("kv-settings://storeSearchHint")));
        QApplication::processEvents();
        EXPECT_EQ(f.calls, c.calls);
        // Exactly one store leaves no doubt which is meant, so its own settings tab opens and the
        // settings window stays where it was. With none or several the drawer jumps to the store
        // list.
        if (c.stores.size() == 1) {
            EXPECT_FALSE(f.state->highlight());
            EXPECT_EQ(f.state->selectedTab(), SettingsTab::languageModel);
        } else {
            EXPECT_EQ(f.state->highlight(), SettingsHighlight::storesList);
            EXPECT_EQ(f.state->selectedTab(), SettingsTab::stores);
        }
    }
}

TEST(ChatFlowDrawerTest, ABacklinkOpensTheDrawerOrScrollsTheOpenOneToItsStep) {
    Fixture f;
    f.state->setFlowDrawerOpen(false);
    QWidget settingsPage;
    auto* backlink = new ChatFlowBacklink(SettingsHighlight::step6, *f.state, &settingsPage);
    EXPECT_EQ(backlink->objectName(), "settings-flow-backlink-step6");
    EXPECT_EQ(backlink->text(), "Where in the chat flow?");
    ChatFlowDrawer drawer(*f.state, f.hooks());
    // The low height leaves the steps taller than the view, so the scroll bar has somewhere to go.
    drawer.resize(ChatFlowDrawer::drawerWidth, 300);

    backlink->click();  // closed: the drawer opens, nothing scrolls
    EXPECT_TRUE(f.state->flowDrawerOpen());
    EXPECT_EQ(f.settings.object(SettingsWindowState::flowDrawerOpenKey), nlohmann::json(true));
    EXPECT_TRUE(drawer.frame(SettingsHighlight::step6)->highlighted());
    EXPECT_FALSE(drawer.frame(SettingsHighlight::step5)->highlighted());

    drawer.show();
    QApplication::processEvents();
    QScrollBar* bar = drawer.scrollArea()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    backlink->click();
    f.advance(std::chrono::milliseconds(79));
    EXPECT_EQ(bar->value(), 0);
    f.advance(std::chrono::milliseconds(1));
    EXPECT_GT(bar->value(), 0);
    // A late step can lie lower than the bar reaches; the scroll then stops at its maximum.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), drawer.frame(SettingsHighlight::step6)->y()));

    f.state->jump(SettingsHighlight::step1);  // a link in the drawer's text
    f.advance(std::chrono::milliseconds(80));
    EXPECT_EQ(bar->value(), drawer.frame(SettingsHighlight::step1)->y());
    f.advance(std::chrono::seconds(3));
    EXPECT_FALSE(drawer.frame(SettingsHighlight::step1)->highlighted());
}

TEST(EmbeddingMapViewTest, DashedLinesOnlyToTheThreeNearPoints) {
    const QPointF question(0.06, 0.76);
    const auto lines = EmbeddingMapView::lines(QSizeF(300, 130), question);
    ASSERT_EQ(lines.size(), 3u);
    // An end is the fraction times the map's size plus a fixed offset: the question lies at 0.06 *
    // 300 + 6 = 24 and 0.76 * 130 + 6 = 104.8, the first point at 28 and 24.8.
    for (const auto& line : lines) EXPECT_EQ(line.p1(), QPointF(0.06 * 300 + 6, 0.76 * 130 + 6));
    EXPECT_EQ(lines[0].p2(), QPointF(0.08 * 300 + 4, 0.16 * 130 + 4));
    EXPECT_EQ(lines[2].p2(), QPointF(0.10 * 300 + 4, 0.46 * 130 + 4));
}

TEST(EmbeddingMapViewTest, AWiderDrawerMovesEveryPointInProportion) {
    QWidget narrowHost;
    QWidget wideHost;
    auto* narrow = new EmbeddingMapView(QPointF(0.06, 0.76), &narrowHost);
    auto* wide = new EmbeddingMapView(QPointF(0.06, 0.76), &wideHost);
    narrow->resize(300, 200);
    wide->resize(600, 200);
    narrowHost.show();
    wideHost.show();
    QApplication::processEvents();
    EXPECT_EQ(narrow->map()->height(), EmbeddingMapView::mapHeight);
    EXPECT_EQ(wide->map()->height(), EmbeddingMapView::mapHeight);
    const QSizeF small(narrow->map()->width(), narrow->map()->height());
    const QSizeF large(wide->map()->width(), wide->map()->height());
    // Exact doubling leaves no room for a fixed side margin: with a margin m, 600 - m would equal
    // 2 * (300 - m) only for m = 0.
    EXPECT_EQ(large.width(), 2 * small.width());
    for (const auto& point : EmbeddingMapView::points()) {
        const auto a = EmbeddingMapView::origin(point.x, point.y, small);
        const auto b = EmbeddingMapView::origin(point.x, point.y, large);
        EXPECT_DOUBLE_EQ(b.x(), 2 * a.x());
        EXPECT_DOUBLE_EQ(b.y(), a.y());
    }
}

}  // namespace
