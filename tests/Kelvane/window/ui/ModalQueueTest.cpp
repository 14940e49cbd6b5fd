#include "Kelvane/window/ui/ModalQueue.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace kelvane;

namespace {

bool eventually(const std::function<bool()>& condition, int milliseconds = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QTest::qWait(10);
    }
    return true;
}

QDialog* dialogOn(QWidget* parent, const char* name) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(240, 160);
    return dialog;
}

struct ModalQueueTest : ::testing::Test {
    QWidget window;
    void SetUp() override {
        window.setGeometry(50, 40, 600, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        for (auto* top : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(top)) dialog->close();
        // Whatever still waits goes with its window.
        QTest::qWait(200);
    }
};

// Two sheets asked for together: the second waits until the first closed, then opens centred
// on the window; a reserved turn (a question asked later) holds back what comes meanwhile.
TEST_F(ModalQueueTest, OneModalWindowAtATimeEachCentredOnItsWindow) {
    auto& queue = ModalQueue::shared();
    QPointer<QDialog> first = dialogOn(&window, "first");
    QPointer<QDialog> second = dialogOn(&window, "second");
    queue.present(first);
    queue.present(second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_TRUE(queue.waiting(second));
    EXPECT_EQ(first->frameGeometry().center(), window.frameGeometry().center());
    first->close();
    ASSERT_TRUE(eventually([&] { return second && second->isVisible(); })) << "the second sheet never opened";
    EXPECT_FALSE(queue.waiting(second));
    EXPECT_EQ(second->frameGeometry().center(), window.frameGeometry().center());
    second->close();

    queue.reserve();
    QPointer<QDialog> later = dialogOn(&window, "later");
    queue.present(later);
    QTest::qWait(300);
    EXPECT_FALSE(later->isVisible()) << "a sheet opened while the turn was reserved";
    queue.release();
    EXPECT_TRUE(eventually([&] { return later && later->isVisible(); }));
    later->close();
}

// A dialog opened from the modal window in front belongs to it: it does not wait for it.
TEST_F(ModalQueueTest, ADialogOfTheModalWindowInFrontOpensAtOnce) {
    auto& queue = ModalQueue::shared();
    QPointer<QDialog> sheet = dialogOn(&window, "sheet");
    queue.present(sheet);
    ASSERT_TRUE(sheet->isVisible());
    QPointer<QDialog> inner = dialogOn(sheet, "inner");
    queue.present(inner);
    EXPECT_TRUE(inner->isVisible());
    EXPECT_EQ(inner->frameGeometry().center(), sheet->frameGeometry().center());
}

}  // namespace
