// The flow layout on real widgets: rows by width, height for width, the one-row size hint,
// an oversized child alone, right to left, and hidden children.
#include "Kelvane/ui/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

using namespace kelvane;

namespace {

// A host with a spacing of 6 between children and between rows. The host owns the layout and the
// children; the vector only remembers the order in which they were added.
struct FlowHost {
    QWidget host;
    FlowLayout* layout = new FlowLayout(&host, 6);
    std::vector<QWidget*> children;

    QWidget* add(int width, int height) {
        auto* child = new QWidget(&host);
        child->setFixedSize(width, height);
        layout->addWidget(child);
        children.push_back(child);
        return child;
    }
    // Lays out directly, so the host need not be shown; the height of 1000 is more than the rows
    // here use.
    void place(int width) { layout->setGeometry(QRect(0, 0, width, 1000)); }
    QRect at(std::size_t i) const { return children[i]->geometry(); }
};

TEST(FlowLayoutTest, ThreeChildrenInTwoRowsAndTheirHeight) {
    FlowHost f;
    f.add(50, 20);
    f.add(50, 30);
    f.add(50, 10);
    EXPECT_TRUE(f.layout->hasHeightForWidth());
    // Two children need 50 + 6 + 50 = 106 and fit into 112; a third would need 162 and wraps. Each
    // row is as high as its tallest child.
    EXPECT_EQ(f.layout->heightForWidth(112), 30 + 6 + 10);
    f.place(112);
    EXPECT_EQ(f.at(0), QRect(0, 0, 50, 20));
    EXPECT_EQ(f.at(1), QRect(56, 0, 50, 30)) << "top-aligned in its row";
    EXPECT_EQ(f.at(2), QRect(0, 36, 50, 10));
    // Without a width limit: one row as wide as the children plus one spacing each.
    EXPECT_EQ(f.layout->sizeHint(), QSize(3 * 56, 30));
    EXPECT_EQ(f.layout->heightForWidth(10000), 30);
}

TEST(FlowLayoutTest, NoChildrenTakeNoSpace) {
    FlowHost f;
    EXPECT_EQ(f.layout->heightForWidth(200), 0);
    EXPECT_EQ(f.layout->sizeHint(), QSize(0, 0));
    // Only an explicit hide takes a child out: the other tests lay out children that were never
    // shown.
    f.add(40, 40)->hide();
    EXPECT_EQ(f.layout->heightForWidth(200), 0) << "a hidden child takes no place";
}

TEST(FlowLayoutTest, AWiderChildStandsAloneAtItsFullWidth) {
    FlowHost f;
    f.add(50, 20);
    f.add(300, 20);
    f.add(50, 20);
    f.place(100);
    EXPECT_EQ(f.at(0), QRect(0, 0, 50, 20));
    // At 300 in a width of 100 the child is not shrunk, and nothing shares its row. Rows therefore
    // start at 0, 20 + 6 = 26 and 52.
    EXPECT_EQ(f.at(1), QRect(0, 26, 300, 20));
    EXPECT_EQ(f.at(2), QRect(0, 52, 50, 20));
}

TEST(FlowLayoutTest, RightToLeftStartsEachRowAtTheRightEdge) {
    FlowHost f;
    f.host.setLayoutDirection(Qt::RightToLeft);
    f.add(50, 20);
    f.add(50, 20);
    f.add(50, 20);
    f.place(112);
    // The first child ends at the right edge, 112 - 50 = 62, and the next follows to its left at
    // 62 - 6 - 50 = 6.
    EXPECT_EQ(f.at(0), QRect(62, 0, 50, 20));
    EXPECT_EQ(f.at(1), QRect(6, 0, 50, 20));
    EXPECT_EQ(f.at(2), QRect(62, 26, 50, 20));
}

TEST(FlowLayoutTest, AShownHostWrapsItsChildrenToItsWidth) {
    FlowHost f;
    for (int i = 0; i < 5; ++i) f.add(50, 20);
    f.host.resize(170, 200);
    f.host.show();
    // Runs the pending layout now instead of waiting for the event loop. Three children take 162
    // of the 170; a fourth would need 218.
    f.layout->activate();
    EXPECT_EQ(f.at(2), QRect(112, 0, 50, 20));
    EXPECT_EQ(f.at(3), QRect(0, 26, 50, 20));
    EXPECT_EQ(f.host.heightForWidth(170), 46);
}

}  // namespace
