// A window frame kept from an earlier run comes back where it can be reached.
#include "Kelvane/ui/ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kelvane {
namespace {

TEST(ScreenFitRestored, AFrameNoScreenShowsComesBackOnTheScreenNoLargerThanIt) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect free = screen->availableGeometry();
    // The cases build on this room: a 400 x 300 frame placed 20 right and 30 down ends at 420 and
    // 330, inside 500 x 400, and so counts as wholly on the screen.
    ASSERT_GT(free.width(), 500);
    ASSERT_GT(free.height(), 400);
    struct Case {
        const char* what;
        // Doubles let a case hold numbers no int can: with 1e308 as both x and width, the right
        // edge of 2e308 is infinite even as a double.
        QRectF saved;
        // Some cases know the exact rectangle, others only that it must lie on the screen, so each
        // brings its own check.
        std::function<void(const QRect&)> expect;
    };
    const std::vector<Case> cases = {
        {"a frame on the screen stays as it was", QRectF(free.x() + 20, free.y() + 30, 400, 300),
         [&](const QRect& placed) { EXPECT_EQ(placed, QRect(free.x() + 20, free.y() + 30, 400, 300)); }},
        {"a frame on a screen unplugged since comes centred on this one",
         QRectF(free.right() + 1000, free.y() + 40, 400, 300),
         [&](const QRect& placed) {
             EXPECT_EQ(placed.size(), QSize(400, 300));
             EXPECT_EQ(placed.center(), free.center());
         }},
        {"a frame above the screen, its title bar out of reach", QRectF(free.x() + 20, free.y() - 500, 400, 300),
         [&](const QRect& placed) { EXPECT_TRUE(free.contains(placed)) << placed.x() << "," << placed.y(); }},
        {"a frame larger than the screen keeps its place and fits the screen",
         QRectF(free.x() + 10, free.y() + 10, 1e5, 1e5),
         [&](const QRect& placed) {
             // The size is limited but the place is kept, so this frame reaches 10 pixels past the
             // right and bottom edges; that is why contains is not asked here.
             EXPECT_EQ(placed.topLeft(), QPoint(free.x() + 10, free.y() + 10));
             EXPECT_EQ(placed.size(), free.size());
         }},
        {"numbers no screen has", QRectF(1e308, -1e308, 1e308, 1e308),
         [&](const QRect& placed) { EXPECT_TRUE(free.contains(placed)) << placed.x() << "," << placed.y(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.expect(ScreenFit::restored(c.saved));
    }
}

}  // namespace
}  // namespace kelvane
