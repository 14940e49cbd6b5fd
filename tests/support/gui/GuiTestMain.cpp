// Widget tests run without a display: the offscreen platform, whatever the environment says.
#include "tests/support/gui/GuiTestMain.h"

#include "Kelvane/ui/ViewRegistry.h"
#include "platform/system/SystemInfo.h"

#include <QAction>
#include <QApplication>

#include <gtest/gtest.h>

namespace kelvane::testing {

void choose(QAction* action) {
    action->trigger();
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

ExpectMissingViews::~ExpectMissingViews() {
    failOnMissingViews();
}

namespace {

class NeutralViewsListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        ViewRegistry::shared().onMissing([](const QString&) {});
    }
};

}  // namespace

NeutralViewsInThisProgram::NeutralViewsInThisProgram() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new NeutralViewsListener);
}

}  // namespace kelvane::testing

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kelvane::platform::SystemInfo::keepCNumbersAndTimes();
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    kelvane::testing::failOnMissingViews();
    return RUN_ALL_TESTS();
}
