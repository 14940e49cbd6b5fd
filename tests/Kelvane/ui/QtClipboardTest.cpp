// The core's clipboard on Qt's: types written one after another stand side by side, and
// clearing removes them all.
#include "Kelvane/ui/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

TEST(QtClipboardTest, KeepsEveryTypeWrittenSinceTheLastClear) {
    QtClipboard clipboard;
    clipboard.clear();
    clipboard.declareTypes({"text/rtf", "text/html", "text/plain"});
    ASSERT_TRUE(clipboard.setData("{\\rtf1 x}", "text/rtf"));
    ASSERT_TRUE(clipboard.setData("<p>x</p>", "text/html"));
    ASSERT_TRUE(clipboard.setText("x\n"));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->data("text/rtf"), QByteArray("{\\rtf1 x}"));
    EXPECT_EQ(mime->data("text/html"), QByteArray("<p>x</p>"));
    EXPECT_EQ(mime->text(), "x\n");

    clipboard.clear();
    clipboard.setText("only");
    mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_FALSE(mime->hasFormat("text/rtf"));
    EXPECT_EQ(mime->text(), "only");
}

}  // namespace
