// A journey through the icon view of a store bound to a folder: a folder made with New Folder is
// opened in the icon view and deleted from the panel while the view shows it; the view goes back
// to the store root with the root's files, not to an empty view of a folder that is gone. The
// file's details there carry the dates of its file in the folder and its exact size. While an
// import adds tiles, the tiles already there stay: clicks and a double click during it land.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/knowledge/ui/list/DocumentIconView.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Whether the tile is painted as selected.
bool looksSelected(QWidget* tile) {
    auto* icon = qobject_cast<IconTile*>(tile);
    return icon && icon->background().alpha() > 0;
}

// The folders and files the shown icon view holds; only those in sight have their tiles made.
int tileCount() {
    for (auto* widget : QApplication::allWidgets())
        if (auto* view = qobject_cast<DocumentIconView*>(widget); view && view->isVisible()) return view->entryCount();
    return 0;
}

TEST(Journeys, ClicksOnTheIconViewDuringAnImportLandOnTheTilesAimedAt) {
    Journey journey("icon-view-import-clicks");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path home = journey.home();
    journey.run([&] {
        storeWithFiles(journey, home / "Household",
                       {{"alpha.txt", "The alpha lease runs to March."}, {"beta.txt", "The beta lease runs to May."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-folder"));
        auto* name = journey.find<QLineEdit>(QStringLiteral("kb-folder-name"));
        ASSERT_TRUE(name) << "New Folder opened no sheet";
        name->selectAll();
        journey.type(name, QStringLiteral("Invoices"));
        journey.click(QStringLiteral("kb-folder-confirm"));
        journey.choose(QStringLiteral("kb-view-mode"), QStringLiteral("kb-view-icons"));
        ASSERT_TRUE(settledTile(QStringLiteral("alpha.txt")) && settledTile(QStringLiteral("Invoices")));
        // By name from A: the files the import adds ("note-…") come after the two clicked.
        journey.choose(QStringLiteral("kb-sort"), QStringLiteral("kb-sort-name"));
        const auto alphaFirst = [] {
            QWidget* alpha = tileNamed(QStringLiteral("alpha.txt"));
            QWidget* beta = tileNamed(QStringLiteral("beta.txt"));
            return alpha && beta && alpha->x() < beta->x();
        };
        if (!Journey::waitFor(alphaFirst, 2000))
            journey.choose(QStringLiteral("kb-sort"), QStringLiteral("kb-sort-direction"));
        ASSERT_TRUE(Journey::waitFor(alphaFirst, 5000)) << "the tiles are not sorted by name from A";
        settledTile(QStringLiteral("alpha.txt"));
        const QPointer<QWidget> alphaBefore = tileNamed(QStringLiteral("alpha.txt"));
        ASSERT_TRUE(alphaBefore);

        // Many files at once: their tiles come one pass after another for a while.
        const fs::path more = home / "more";
        fs::create_directories(more);
        constexpr int added = 150;
        QString typed;
        for (int i = 0; i < added; ++i) {
            const std::string file = "note-" + std::to_string(1000 + i) + ".txt";
            std::ofstream(more / file) << "Note " << i << " about the boiler, the roof and the garden.\n";
            typed += QStringLiteral("\"%1\" ").arg(QString::fromStdString(file));
        }
        bool answered = false;
        journey.whenShown(QStringLiteral("file-chooser"), [&](QWidget* dialog) {
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            ASSERT_TRUE(chooser);
            chooser->setDirectory(QString::fromStdString(more.string()));
            Journey::settle(300);
            answerFileDialog(journey, dialog, typed.trimmed());
            answered = true;
        });
        journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-import-files"));
        ASSERT_TRUE(Journey::waitFor([&] { return answered; }, 60000)) << "the file dialog was not answered";
        const int all = added + 3;

        // Clicks, one tile and then the other, each where the tile is at that moment.
        int duringImport = 0;
        QStringList missed;
        for (int round = 0; round < 12; ++round) {
            const QString aimed = round % 2 ? QStringLiteral("beta.txt") : QStringLiteral("alpha.txt");
            const QString other = round % 2 ? QStringLiteral("alpha.txt") : QStringLiteral("beta.txt");
            QWidget* tile = tileNamed(aimed);
            ASSERT_TRUE(tile) << aimed.toStdString() << " has no tile";
            if (tileCount() < all) ++duringImport;
            journey.clickAt(tile, tile->rect().center());
            if (!Journey::waitFor(
                    [&] {
                        QWidget* now = tileNamed(aimed);
                        QWidget* was = tileNamed(other);
                        return now && looksSelected(now) && was && !looksSelected(was);
                    },
                    5000))
                missed << aimed;
        }
        EXPECT_TRUE(missed.isEmpty()) << "clicks that did not select their tile: "
                                      << missed.join(QStringLiteral(", ")).toStdString();
        // The tile that never changed is the one it was: selected and not, with tiles added beside it.
        EXPECT_TRUE(alphaBefore && alphaBefore == tileNamed(QStringLiteral("alpha.txt")))
            << "a tile that did not change was made anew";

        // A double click on the folder opens it, whatever the import adds meanwhile.
        if (tileCount() < all) ++duringImport;
        QWidget* folder = tileNamed(QStringLiteral("Invoices"));
        ASSERT_TRUE(folder);
        XServer::doubleClick(folder->mapToGlobal(folder->rect().center()) * folder->devicePixelRatioF());
        EXPECT_TRUE(Journey::waitFor([] { return tileNamed(QStringLiteral("alpha.txt")) == nullptr; }, 5000))
            << "the double click did not open the folder";
        journey.picture("folder-opened");
        EXPECT_GT(duringImport, 2) << "the import ended before the clicks: nothing was tried during it";

        // Back at the root once the import is done: every file has its tile.
        journey.click(QStringLiteral("kb-icon-root"));
        EXPECT_TRUE(Journey::waitFor([&] { return tileCount() == all; }, 120000))
            << "the import did not end: " << tileCount() << " tiles";
        // Every file selected with Ctrl+A, then the wheel down to the end: the tiles made as
        // they come into sight show the selection too, the last file's among them.
        journey.click(settledTile(QStringLiteral("alpha.txt")));
        journey.key(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        // The files' tiles made now (Ctrl+A selects no folder).
        const auto allSelected = [] {
            int shown = 0;
            for (auto* widget : QApplication::allWidgets()) {
                auto* name = qobject_cast<QLabel*>(widget);
                if (!name || name->objectName() != QLatin1String("kb-tile-name") || !name->isVisible() ||
                    !name->text().endsWith(QLatin1String(".txt")))
                    continue;
                ++shown;
                if (!looksSelected(name->parentWidget())) return false;
            }
            return shown > 0;
        };
        EXPECT_TRUE(Journey::waitFor(allSelected, 10000)) << "Ctrl+A left tiles unselected";
        auto* scroll = journey.find<QScrollArea>(QStringLiteral("kb-icon-scroll"));
        ASSERT_TRUE(scroll);
        XServer::moveTo(scroll->mapToGlobal(scroll->rect().center()) * scroll->devicePixelRatioF());
        auto* bar = scroll->verticalScrollBar();
        for (int turn = 0; turn < 200 && (bar->value() < bar->maximum() || bar->maximum() == 0); ++turn) {
            XServer::button(5, true);
            XServer::button(5, false);
            Journey::settle(20);
        }
        EXPECT_GT(bar->value(), 0) << "the wheel did not scroll the icon view";
        EXPECT_TRUE(Journey::waitFor([] { return looksSelected(tileNamed(QStringLiteral("note-1149.txt"))); }, 5000))
            << "the last file has no selected tile at the end of the view";
        EXPECT_TRUE(allSelected()) << "a tile scrolled into sight is not selected";
        journey.picture("import-done");
    });
}

}  // namespace
}  // namespace kelvane::journeys
