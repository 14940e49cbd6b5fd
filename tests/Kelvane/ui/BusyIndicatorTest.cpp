#include "Kelvane/ui/BusyIndicator.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

TEST(BusyIndicatorTest, TurnsOnlyWhileShown) {
    QWidget window;
    auto* busy = new BusyIndicator(14, &window);
    // Not yet on screen: no timer runs.
    EXPECT_FALSE(busy->isAnimating());
    window.show();
    EXPECT_TRUE(busy->isAnimating());
    busy->hide();
    EXPECT_FALSE(busy->isAnimating());
    busy->show();
    EXPECT_TRUE(busy->isAnimating());
    // Hiding the window stops it too, and showing it again restarts it.
    window.hide();
    EXPECT_FALSE(busy->isAnimating());
    window.show();
    EXPECT_TRUE(busy->isAnimating());
}

TEST(BusyIndicatorTest, StepsGoRoundAndTheSizeIsTheDiameter) {
    BusyIndicator busy(18);
    EXPECT_EQ(busy.sizeHint(), QSize(18, 18));
    EXPECT_EQ(busy.step(), 0);
    for (int i = 0; i < 11; ++i) busy.advance();
    EXPECT_EQ(busy.step(), 11);
    busy.advance();
    EXPECT_EQ(busy.step(), 0);
}

}  // namespace
}  // namespace kelvane::testing
