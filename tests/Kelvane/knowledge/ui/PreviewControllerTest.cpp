/*
 * Checks that the controller hands out its paths by position and, when closing a shown window,
 * calls for the main window's activation once; the second test needs a platform where a shown
 * window can become active.
 */
#include "Kelvane/knowledge/ui/list/PreviewController.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(PreviewControllerTest, ItemsWithinTheList) {
    PreviewController preview;
    preview.setUrls({"/a.pdf", "/b.png"});
    EXPECT_EQ(preview.count(), 2);
    EXPECT_EQ(preview.item(0), std::optional<std::filesystem::path>("/a.pdf"));
    EXPECT_EQ(preview.item(1), std::optional<std::filesystem::path>("/b.png"));
    // A position before the first or after the last path gives no value rather than an error.
    EXPECT_EQ(preview.item(-1), std::nullopt);
    EXPECT_EQ(preview.item(2), std::nullopt);
}

TEST(PreviewControllerTest, ClosingGivesTheMainWindowItsActivationFirst) {
    PreviewController preview;
    int activations = 0;
    preview.activateMainWindow = [&] { ++activations; };
    preview.close();  // no window yet: nothing
    EXPECT_EQ(activations, 0);

    QWidget window;
    preview.setWindow(&window);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    ASSERT_TRUE(window.isActiveWindow());
    EXPECT_TRUE(preview.isVisible());
    preview.close();
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace kelvane
