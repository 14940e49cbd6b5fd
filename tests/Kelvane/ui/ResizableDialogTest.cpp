/*
 * Checks the size limits that ResizableDialog::apply puts on a QDialog, first as stored values and
 * then by their effect on a shown dialog. The minimum passed in replaces the dialog's own unless
 * that is at least as large in width and height, while the maximum comes out as 2400 x 1800 in
 * each case.
 */
#include "Kelvane/ui/ResizableDialog.h"

#include <QDialog>
#include <QSizeGrip>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

TEST(ResizableDialogTest, MinimumIsKeptOnlyWhenLargerInBothDimensions) {
    struct Case {
        QSize before;
        QSize expected;
    };
    const QSize mindest(680, 460);
    const Case cases[] = {
        {{0, 0}, mindest},        {{800, 500}, {800, 500}},  // larger in both: kept
        {{680, 460}, {680, 460}},                            // equal counts as large enough
        {{900, 300}, mindest},                               // wider but lower
        {{500, 900}, mindest},                               // higher but narrower
    };
    for (const auto& c : cases) {
        QDialog dialog;
        // Set before apply, because the minimum the dialog already has is what apply weighs
        // against the new one.
        dialog.setMinimumSize(c.before);
        ResizableDialog::apply(dialog, mindest);
        EXPECT_EQ(dialog.minimumSize(), c.expected) << c.before.width() << "x" << c.before.height();
        EXPECT_EQ(dialog.maximumSize(), QSize(2400, 1800));
    }
}

TEST(ResizableDialogTest, ShowsTheSizeGripAndResizesWithinTheLimits) {
    QDialog dialog;
    ResizableDialog::apply(dialog, {520, 420});
    dialog.show();
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    auto* grip = dialog.findChild<QSizeGrip*>();
    ASSERT_NE(grip, nullptr);
    EXPECT_TRUE(grip->isVisible());
    // Qt holds a resize within the widget's limits, so 100 x 100 becomes 520 x 420 and, below,
    // 5000 x 5000 becomes 2400 x 1800.
    dialog.resize(100, 100);
    EXPECT_EQ(dialog.size(), QSize(520, 420));
    dialog.resize(5000, 5000);
    EXPECT_EQ(dialog.size(), QSize(2400, 1800));
}

}  // namespace
