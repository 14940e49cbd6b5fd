// A journey through making stores: the first from the empty library, a second from the
// sidebar's "New Knowledge Store", each bound to a folder of its own.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

TEST(Journeys, ASecondStoreIsMadeFromTheSidebar) {
    Journey journey("second-store");
    journey.skipFirstRun();
    journey.run([&] {
        const fs::path first = journey.home() / "Household";
        const fs::path second = journey.home() / "Office";
        fs::create_directories(first);
        fs::create_directories(second);
        createStore(journey, QStringLiteral("Household"), first);
        if (::testing::Test::HasFatalFailure()) return;
        journey.picture("first-store");

        journey.click(QStringLiteral("sidebar-new-project"));
        auto* nameField = journey.find<QLineEdit>(QStringLiteral("project-editor-name"));
        ASSERT_TRUE(nameField) << "the sidebar's New Knowledge Store opened no editor";
        nameField->selectAll();
        journey.type(nameField, QStringLiteral("Office"));
        journey.whenShown(QStringLiteral("folder-chooser"), [&journey, second](QWidget* dialog) {
            // The chooser opens where the last folder was chosen: the user picks the one beside it.
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(second.parent_path().string()));
            Journey::settle(300);
            answerFileDialog(journey, dialog, QString::fromStdString(second.filename().string()));
        });
        journey.click(QStringLiteral("project-editor-save"));
        ASSERT_TRUE(journey.find(QStringLiteral("kb-add-menu"), 20000)) << "the second store's page did not open";
        EXPECT_FALSE(storeId(QStringLiteral("Household")).isEmpty());
        EXPECT_FALSE(storeId(QStringLiteral("Office")).isEmpty());
        Journey::settle(1500);
        journey.picture("second-store");
    });
}

}  // namespace
}  // namespace kelvane::journeys
