// A view asked to rebuild while one of its buttons is held down waits for the release: it asks
// again a moment later, once however often the rebuild was asked meanwhile, and never after the
// view is gone.
#include "Kelvane/ui/HeldDown.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <memory>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// Runs events until a timer started now for twice the view's moment has fired: timers fire in
// the order they fall due, so whatever the view put off has run by then.
void runPastTheMoment() {
    bool done = false;
    QTimer::singleShot(60, [&done] { done = true; });
    while (!done) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

}  // namespace

TEST(HeldDown, ARebuildAskedWhileHeldRunsOnceLaterAndNotAtAllOnceTheViewIsGone) {
    struct Case {
        const char* name;
        bool held;
        int asks;
        bool ownerGone;
        bool putOff;
        int runs;
    };
    const Case cases[] = {
        {"nothing held", false, 1, false, false, 0},
        {"held, asked once", true, 1, false, true, 1},
        {"held, asked three times", true, 3, false, true, 1},
        {"held, the view gone before the moment", true, 2, true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto view = std::make_unique<QWidget>();
        auto* button = new QPushButton(QStringLiteral("Tag"), view.get());
        button->setDown(c.held);
        int runs = 0;
        bool putOff = false;
        for (int i = 0; i < c.asks; ++i) putOff = putOffWhileHeldDown(*view, *view, [&runs] { ++runs; });
        EXPECT_EQ(putOff, c.putOff);
        if (c.ownerGone) view.reset();
        runPastTheMoment();
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(HeldDown, ARebuildAskedAgainAfterTheFirstRanIsPutOffAgain) {
    QWidget view;
    auto* button = new QPushButton(QStringLiteral("Tag"), &view);
    button->setDown(true);
    int runs = 0;
    ASSERT_TRUE(putOffWhileHeldDown(view, view, [&runs] { ++runs; }));
    runPastTheMoment();
    ASSERT_EQ(runs, 1);
    // Still held: the next ask waits again rather than being taken for the one already run.
    EXPECT_TRUE(putOffWhileHeldDown(view, view, [&runs] { ++runs; }));
    runPastTheMoment();
    EXPECT_EQ(runs, 2);
    button->setDown(false);
    EXPECT_FALSE(putOffWhileHeldDown(view, view, [&runs] { ++runs; }));
}
