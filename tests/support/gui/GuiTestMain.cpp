// Widget tests run without a display: the offscreen platform, whatever the environment says.
#include "tests/support/gui/GuiTestMain.h"

#include "Kelvane/ui/GuardedApplication.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "platform/system/SystemInfo.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

namespace kelvane::testing {

void choose(QAction* action) {
    action->trigger();
    // Delivers what the handlers posted for after the click, such as queued calls, without an
    // event loop running.
    QCoreApplication::sendPostedEvents();
}

void failOnMissingViews() {
    ViewRegistry::shared().onMissing(
        [](const QString& name) { ADD_FAILURE() << "no view registered as " << name.toStdString(); });
}

ExpectMissingViews::ExpectMissingViews(std::function<void(const QString& name)> report) {
    ViewRegistry::shared().onMissing([report = std::move(report)](const QString& name) {
        if (report) report(name);
    });
}

// Sets the failing default, not the handler that was there before, so an inner one ending also
// ends an outer one's effect.
ExpectMissingViews::~ExpectMissingViews() {
    failOnMissingViews();
}

namespace {

// A flag, not a count: of two nested ExpectEscapedExceptions, the inner one's end makes escapes
// failures again.
bool escapesExpected = false;

// The program's application, with the escape also a failure of the running test.
class TestApplication final : public GuardedApplication {
public:
    using GuardedApplication::GuardedApplication;

protected:
    void escaped(QObject* receiver, QEvent* event, const std::exception& error) noexcept override {
        // Comes before the check, so the guard's own handling happens whether or not the test
        // expects the escape.
        GuardedApplication::escaped(receiver, event, error);
        if (escapesExpected) return;
        ADD_FAILURE() << "a handler of " << (receiver ? receiver->metaObject()->className() : "nothing") << " \""
                      << (receiver ? receiver->objectName().toStdString() : std::string())
                      << "\" let out: " << error.what();
    }
};

}  // namespace

ExpectEscapedExceptions::ExpectEscapedExceptions() {
    escapesExpected = true;
}

ExpectEscapedExceptions::~ExpectEscapedExceptions() {
    escapesExpected = false;
}

namespace {

class NeutralViewsListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        // Runs at each test's start, hence after main has set the failing default, and again after
        // a test whose ExpectMissingViews put that default back.
        ViewRegistry::shared().onMissing([](const QString&) {});
    }
};

}  // namespace

NeutralViewsInThisProgram::NeutralViewsInThisProgram() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new NeutralViewsListener);
}

}  // namespace kelvane::testing

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application is constructed, so this must be set
    // before.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kelvane::testing::TestApplication app(argc, argv);
    kelvane::platform::SystemInfo::keepCNumbersAndTimes();
    // Otherwise closing a test's last window could quit an event loop the test still needs.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    kelvane::testing::failOnMissingViews();
    return RUN_ALL_TESTS();
}
