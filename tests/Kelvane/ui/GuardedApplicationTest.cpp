// An exception a handler lets out (a store error in a click's slot) ends in a log line naming
// the receiver and one alert with its sentence; the program and its event loop go on.
#include "Kelvane/ui/GuardedApplication.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Error.h"
#include "tests/support/LeakCheck.h"
#include "tests/support/gui/GuiTestMain.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// Qt's mouse delivery is built without unwinding: what it holds while an exception passes
// through it is never freed (copies of the event, a reference to the clicked widget that
// keeps its guard's count alive). That is the guard's known price, not a leak of ours, so
// the leak check leaves out what each case allocates.
using ClickThatThrows = kelvane::testing::LeakCheckOff;

std::vector<QMessageBox*> alerts() {
    std::vector<QMessageBox*> found;
    for (auto* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window);
            box && box->objectName() == QLatin1String(GuardedApplication::alertName) && box->isVisible())
            found.push_back(box);
    return found;
}

TEST(GuardedApplicationTest, AnExceptionAClickLetsOutIsLoggedAndShownAndTheLoopGoesOn) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString shown;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"our error: its own sentence",
         [] { throw Error("The chat could not be created because the store is read-only."); },
         "The chat could not be created because the store is read-only.",
         "The chat could not be created because the store is read-only."},
        {"any other: the general sentence", [] { throw std::out_of_range("map::at"); },
         GuardedApplication::unexpectedText, "map::at"},
    };
    ASSERT_TRUE(dynamic_cast<GuardedApplication*>(QCoreApplication::instance()));
    std::vector<std::string> lines;
    CoreLog::sink = [&lines](const std::string& tag, const std::string& message) {
        lines.push_back(tag + ": " + message);
    };
    kelvane::testing::ExpectEscapedExceptions expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClickThatThrows unwinding;
        lines.clear();
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("New chat"), &window);
        button->setObjectName(QStringLiteral("new-chat-button"));
        int clicks = 0;
        QObject::connect(button, &QPushButton::clicked, button, [&clicks, &c] {
            ++clicks;
            c.fail();
        });
        window.show();
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(clicks, 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines.front().find("QPushButton \"new-chat-button\""), std::string::npos) << lines.front();
        EXPECT_NE(lines.front().find(c.logged), std::string::npos) << lines.front();
        auto shown = alerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front()->text(), c.shown);

        // The button still works, and a second failure while the alert is open adds none.
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(clicks, 2);
        EXPECT_EQ(lines.size(), 2u);
        EXPECT_EQ(alerts().size(), 1u);
        shown.front()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alerts().empty());
    }
    CoreLog::sink = nullptr;
}

}  // namespace
