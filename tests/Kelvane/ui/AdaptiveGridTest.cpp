// The adaptive grid on real widgets: the column count by width, the spare width shared by
// the columns with each child centred in its cell, rows as high as their highest child,
// a new minimum width re-laying out, right to left, and hidden children.
#include "Kelvane/ui/AdaptiveGrid.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace kelvane;

namespace {

struct GridHost {
    QWidget host;
    AdaptiveGrid* grid;
    std::vector<QWidget*> children;

    explicit GridHost(int minimum) : grid(new AdaptiveGrid(&host, minimum, 10, 14)) {}
    QWidget* add(int width, int height) {
        auto* child = new QWidget(&host);
        child->setFixedSize(width, height);
        grid->addWidget(child);
        children.push_back(child);
        return child;
    }
    void place(int width) { grid->setGeometry(QRect(0, 0, width, 1000)); }
    QRect at(std::size_t i) const { return children[i]->geometry(); }
};

TEST(AdaptiveGridTest, ColumnsAsManyAsFitAndAtLeastOne) {
    struct Case {
        int minimum;
        int width;
        int columns;
    };
    const std::vector<Case> cases = {
        {104, 0, 1},     // nothing fits: still one column
        {104, 50, 1},    // narrower than one column
        {104, 104, 1},   // exactly one
        {104, 217, 1},   // one short of two: 2 × 104 + 10
        {104, 218, 2},   // exactly two
        {104, 1000, 8},  // ⌊1010 / 114⌋
        {512, 1000, 1},  // the largest tiles
        {72, 1000, 12},  // the smallest tiles: ⌊1010 / 82⌋
    };
    for (const auto& c : cases) {
        GridHost g(c.minimum);
        EXPECT_EQ(g.grid->columnsFor(c.width), c.columns) << c.minimum << " at " << c.width;
    }
}

TEST(AdaptiveGridTest, SpareWidthIsSharedAndChildrenAreCentredInTheirCells) {
    GridHost g(100);
    g.add(100, 40);
    g.add(100, 60);
    g.add(80, 20);
    // 250 wide: two columns of (250 − 10) / 2 = 120.
    g.place(250);
    EXPECT_EQ(g.at(0), QRect(10, 0, 100, 40));
    EXPECT_EQ(g.at(1), QRect(140, 0, 100, 60));
    EXPECT_EQ(g.at(2), QRect(20, 74, 80, 20)) << "the second row starts below the highest child, 14 further";
    EXPECT_EQ(g.grid->heightForWidth(250), 60 + 14 + 20);
    // Wide enough for all three in one row.
    EXPECT_EQ(g.grid->heightForWidth(320), 60);
}

TEST(AdaptiveGridTest, ANewMinimumWidthChangesTheColumns) {
    GridHost g(100);
    for (int i = 0; i < 4; ++i) g.add(60, 30);
    EXPECT_EQ(g.grid->heightForWidth(450), 30) << "four columns";
    g.grid->setMinimumColumnWidth(200);
    EXPECT_EQ(g.grid->columnsFor(450), 2);
    EXPECT_EQ(g.grid->heightForWidth(450), 30 + 14 + 30);
}

TEST(AdaptiveGridTest, RightToLeftStartsAtTheRightAndHiddenChildrenTakeNoCell) {
    GridHost g(100);
    g.add(100, 30);
    g.add(100, 30)->hide();
    g.add(100, 30);
    g.host.setLayoutDirection(Qt::RightToLeft);
    g.place(210);
    EXPECT_EQ(g.at(0), QRect(110, 0, 100, 30));
    EXPECT_EQ(g.at(2), QRect(0, 0, 100, 30)) << "the hidden child leaves no gap";
    g.children[0]->hide();
    g.children[2]->hide();
    EXPECT_EQ(g.grid->heightForWidth(210), 0);
}

TEST(AdaptiveGridTest, AChildAskingForTheLeadingEdgeSitsThere) {
    GridHost g(100);
    g.add(60, 30);
    g.grid->setAlignment(g.add(60, 30), Qt::AlignLeading);
    g.grid->setAlignment(g.add(60, 30), Qt::AlignTrailing);
    // 340 wide: three columns of (340 − 20) / 3 ≈ 106.7.
    g.place(340);
    EXPECT_EQ(g.at(0).x(), 23) << "centred as before";
    EXPECT_EQ(g.at(1).x(), 117);
    EXPECT_EQ(g.at(2).x(), 340 - 60);
    g.host.setLayoutDirection(Qt::RightToLeft);
    g.place(340);
    EXPECT_EQ(g.at(1).right(), 340 - 117 - 1) << "leading is the right edge of its cell";
    EXPECT_EQ(g.at(2).x(), 0);
}

//! A child that asks for more width than it needs.
class Wide final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {150, 30}; }
};

TEST(AdaptiveGridTest, AChildWiderThanItsCellIsNarrowedToIt) {
    GridHost g(100);
    auto* wide = new Wide(&g.host);
    g.grid->addWidget(wide);
    g.grid->setGeometry(QRect(0, 0, 120, 1000));
    EXPECT_EQ(wide->geometry(), QRect(0, 0, 120, 30));
}

}  // namespace
