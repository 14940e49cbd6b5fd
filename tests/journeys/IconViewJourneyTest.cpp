// A journey through the icon view of a store bound to a folder: a folder made with New Folder is
// opened in the icon view and deleted from the panel while the view shows it; the view goes back
// to the store root with the root's files, not to an empty view of a folder that is gone. The
// file's details there carry the dates of its file in the folder and its exact size.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// The tile whose name line reads `name`, when one is shown.
QWidget* tileNamed(const QString& name) {
    for (auto* label : QApplication::allWidgets()) {
        auto* text = qobject_cast<QLabel*>(label);
        if (!text || text->objectName() != QLatin1String("kb-tile-name") || !text->isVisible()) continue;
        if (text->text() == name) return text->parentWidget();
    }
    return nullptr;
}

// The tile showing `name` once the view has stopped making its tiles anew: the same tile at
// two looks a moment apart. Tiles are made anew at every refresh (the folder's first passes,
// the indexing), and a click on a tile that goes away in between is lost, as a user's would be.
QWidget* settledTile(const QString& name) {
    QPointer<QWidget> seen;
    QWidget* settled = nullptr;
    Journey::waitFor(
        [&] {
            QWidget* now = tileNamed(name);
            if (now && now == seen) return (settled = now) != nullptr;
            seen = now;
            Journey::settle(200);
            return false;
        },
        20000);
    if (!settled) ADD_FAILURE() << "the tile " << name.toStdString() << " never stays";
    return settled;
}

TEST(Journeys, DeletingTheFolderTheIconViewShowsReturnsToTheStoreRoot) {
    Journey journey("icon-view-delete");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path home = journey.home();
    journey.run([&] {
        storeWithFiles(journey, home / "Household", {{"boiler.txt", "The boiler service is due in October."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-folder"));
        auto* name = journey.find<QLineEdit>(QStringLiteral("kb-folder-name"));
        ASSERT_TRUE(name) << "New Folder opened no sheet";
        name->selectAll();
        journey.type(name, QStringLiteral("Invoices"));
        journey.click(QStringLiteral("kb-folder-confirm"));

        journey.choose(QStringLiteral("kb-view-mode"), QStringLiteral("kb-view-icons"));
        ASSERT_TRUE(Journey::waitFor([] { return tileNamed(QStringLiteral("Invoices")) != nullptr; }, 10000))
            << "the icon view shows no folder tile";
        // Selected, the folder shows in the panel; opened, the icon view shows its inside. The
        // tiles are made anew as the view follows the selection: each step finds its own.
        journey.click(settledTile(QStringLiteral("Invoices")));
        ASSERT_TRUE(journey.find(QStringLiteral("kb-panel-folder-delete"), 5000)) << "the panel shows no folder";
        QWidget* folder = settledTile(QStringLiteral("Invoices"));
        ASSERT_TRUE(folder) << "the folder tile is gone";
        journey.rightClickAt(folder, folder->rect().center());
        ASSERT_TRUE(journey.chooseInOpenMenu(QStringLiteral("Open"))) << "the folder tile has no Open";
        ASSERT_TRUE(Journey::waitFor([] { return tileNamed(QStringLiteral("boiler.txt")) == nullptr; }, 5000))
            << "the folder did not open";
        journey.picture("folder-open");

        journey.click(QStringLiteral("kb-panel-folder-delete"));
        ASSERT_TRUE(journey.find(QStringLiteral("kb-folder-delete-alert"), 5000)) << "Delete asks nothing";
        journey.picture("delete-folder");
        journey.click(QStringLiteral("kb-folder-delete-confirm"));

        EXPECT_TRUE(Journey::waitFor([] { return tileNamed(QStringLiteral("boiler.txt")) != nullptr; }, 10000))
            << "the icon view did not go back to the store root";
        EXPECT_FALSE(journey.visible(QStringLiteral("kb-icon-empty"))) << "the view says its folder is empty";
        EXPECT_FALSE(tileNamed(QStringLiteral("Invoices")));
        journey.picture("back-at-the-root");

        // The file's details: the dates of its file in the folder, and its exact size.
        journey.click(settledTile(QStringLiteral("boiler.txt")));
        const auto bytes = fs::file_size(home / "Household" / "boiler.txt");
        const QString size = QStringLiteral("%1 bytes (%1 bytes)").arg(bytes);
        EXPECT_TRUE(journey.findText(size, 10000)) << "no exact size " << size.toStdString();
        EXPECT_TRUE(journey.findText(QStringLiteral("Modified"), 5000)) << "no Modified row";
        journey.picture("file-details");
    });
}

}  // namespace
}  // namespace kelvane::journeys
