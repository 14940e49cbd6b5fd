// The width boxes follow their layout objects; the colour swatches are cached images.
#include "Kelvane/knowledge/ui/panel/ColorSwatch.h"
#include "Kelvane/knowledge/ui/list/WidthBoxes.h"

#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPaintEvent>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The settings file lies in a fresh temporary folder, so the layouts start from their default
// widths.
struct WidthBoxesTest : ::testing::Test {
    kelvane::testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
};

TEST_F(WidthBoxesTest, InfoPanelBoxFollowsTheSharedWidth) {
    InfoPanelLayout layout(settings);
    auto* panel = new QLabel("info");
    InfoPanelWidthBox box(layout, panel);
    EXPECT_EQ(panel->width(), 250);
    EXPECT_EQ(panel->minimumWidth(), 250);
    // Dragging to the left widens the panel: 250 - (-100) = 350. Minimum and maximum are both set,
    // which fixes the width.
    layout.dragChanged(-100);
    EXPECT_EQ(panel->minimumWidth(), 350);
    EXPECT_EQ(panel->maximumWidth(), 350);
    EXPECT_EQ(box.content(), panel);
}

//! Counts the paint requests it gets.
class CountingWidget : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST_F(WidthBoxesTest, ListBoxRedrawsOnAWidthChange) {
    ListColumnLayout layout(settings);
    CountingWidget* list = nullptr;
    // The box calls this factory while it is being constructed, so list is set by the next check.
    ListWidthsBox box(layout, [&] {
        list = new CountingWidget;
        return list;
    });
    ASSERT_TRUE(list);
    EXPECT_EQ(box.content(), list);
    box.resize(200, 100);
    box.show();
    QCoreApplication::processEvents();
    // The count is taken after the first paint, so a higher one later stems from the width change.
    const int before = list->paints;
    layout.set(90, KBBrowser::ListColumn::size);
    QCoreApplication::processEvents();
    EXPECT_GT(list->paints, before);
}

TEST(ColorSwatchTest, CachedCirclesInTheirColour) {
    const QImage& teal = colorSwatch("#0D9488");
    EXPECT_EQ(teal.size(), QSize(12, 12));
    EXPECT_EQ(&colorSwatch("#0D9488"), &teal);  // the same image object
    // The hex pairs 0D, 94 and 88 are 13, 148 and 136. The centre pixel is read because it is
    // clear of the circle's edge.
    EXPECT_EQ(QColor(teal.pixel(6, 6)), QColor(13, 148, 136));
    EXPECT_EQ(qAlpha(teal.pixel(0, 0)), 0);  // outside the circle
    EXPECT_EQ(qAlpha(teal.pixel(0, 6)), 0);  // the 1-point inset

    const QImage& unreadable = colorSwatch("not a colour");
    // Text that is no colour gives a grey circle instead of an empty image.
    EXPECT_EQ(QColor(unreadable.pixel(6, 6)), QColor(142, 142, 147));
    EXPECT_EQ(&colorSwatch("not a colour"), &unreadable);
    EXPECT_NE(&colorSwatch(""), &unreadable);  // cached per text
}

}  // namespace
}  // namespace kelvane
