// A journey through the column view of a store with more files than its first column shows:
// scrolled down with the wheel, a click on a row low in the column selects it, and the column
// stays where it was scrolled to, with the row under the pointer. While an import adds rows, the
// rows already there stay: clicks during it land on the rows aimed at.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/knowledge/ui/list/DocumentColumnView.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QPointer>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::journeys {
namespace {

// The row of the first column under the global point `at`, if any.
ColumnRow* rowAt(QScrollArea* column, QPoint at) {
    for (auto* row : column->findChildren<ColumnRow*>())
        if (row->isVisible() && row->rect().contains(row->mapFromGlobal(at))) return row;
    return nullptr;
}

// The shown row of the first column whose name reads `name`.
ColumnRow* rowNamed(const QString& name) {
    for (auto* widget : QApplication::allWidgets()) {
        auto* row = qobject_cast<ColumnRow*>(widget);
        if (!row || !row->isVisible()) continue;
        auto* column = row->parentWidget();
        while (column && !column->objectName().startsWith(QLatin1String("kb-column-"))) column = column->parentWidget();
        if (!column || column->objectName() != QLatin1String("kb-column-0")) continue;
        auto* text = row->findChild<QLabel*>(QStringLiteral("kb-column-name"));
        if (text && text->text() == name) return row;
    }
    return nullptr;
}

// The rows the shown columns list, made or not yet scrolled to.
int rowCount() {
    int n = 0;
    for (auto* widget : QApplication::allWidgets())
        if (auto* rows = qobject_cast<ColumnRows*>(widget); rows && rows->isVisible())
            n += static_cast<int>(rows->rowCount());
    return n;
}

bool looksSelected(ColumnRow* row) {
    return row && row->background().alpha() > 0;
}

TEST(Journeys, AClickLowInAScrolledColumnKeepsTheColumnWhereItWas) {
    Journey journey("column-view-scrolled");
    journey.onXServer();
    journey.skipFirstRun();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 10; i < 70; ++i)
            files.emplace_back("note-" + std::to_string(i) + ".txt",
                               "A note about the pipes, number " + std::to_string(i));
        storeWithFiles(journey, journey.home() / "Notes", files);
        if (::testing::Test::HasFatalFailure()) return;
        journey.choose(QStringLiteral("kb-view-mode"), QStringLiteral("kb-view-columns"));
        // The column as it is now: the view is built anew as the store changes.
        const auto column = [&journey] {
            return qobject_cast<QScrollArea*>(journey.visible(QStringLiteral("kb-column-0")));
        };
        ASSERT_TRUE(Journey::waitFor([&] { return column() && column()->verticalScrollBar()->maximum() > 0; }))
            << "the first column does not scroll";

        // The wheel, as a user scrolls, until the column is well down.
        const QPoint middle = column()->mapToGlobal(column()->rect().center());
        XServer::moveTo(middle * column()->devicePixelRatioF());
        const auto scrolled = [&] {
            QScrollArea* now = column();
            return now ? now->verticalScrollBar()->value() : 0;
        };
        for (int turn = 0; turn < 60 && scrolled() < 200; ++turn) {
            XServer::button(5, true);
            XServer::button(5, false);
            Journey::settle(30);
        }
        ASSERT_GT(scrolled(), 0) << "the wheel did not scroll the column";
        Journey::settle(300);
        const int scrolledTo = scrolled();
        ColumnRow* aimed = rowAt(column(), middle);
        ASSERT_TRUE(aimed) << "no row in the middle of the column";
        auto* label = aimed->findChild<QLabel*>();
        const QString name = label ? label->text() : QString();
        journey.clickAt(aimed, aimed->rect().center());
        const auto selectedRow = [&]() -> ColumnRow* {
            QScrollArea* now = column();
            if (!now) return nullptr;
            for (auto* row : now->findChildren<ColumnRow*>()) {
                auto* text = row->findChild<QLabel*>();
                if (row->isVisible() && text && text->text() == name && row->background().alpha() > 0) return row;
            }
            return nullptr;
        };
        ASSERT_TRUE(Journey::waitFor([&] { return selectedRow() != nullptr; }))
            << "the click did not select " << name.toStdString();
        Journey::settle(300);
        journey.picture("clicked");

        ASSERT_TRUE(column());
        EXPECT_EQ(scrolled(), scrolledTo) << "the column was thrown back";
        ColumnRow* under = rowAt(column(), QCursor::pos());
        auto* underLabel = under ? under->findChild<QLabel*>() : nullptr;
        EXPECT_TRUE(underLabel && underLabel->text() == name)
            << "the pointer is no longer on " << name.toStdString() << " but on "
            << (underLabel ? underLabel->text().toStdString() : std::string("nothing"));
    });
}

TEST(Journeys, ClicksOnTheColumnViewDuringAnImportLandOnTheRowsAimedAt) {
    Journey journey("column-view-import-clicks");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    namespace fs = std::filesystem;
    const fs::path home = journey.home();
    journey.run([&] {
        storeWithFiles(journey, home / "Household",
                       {{"alpha.txt", "The alpha lease runs to March."},
                        {"beta.txt", "The beta lease runs to May."},
                        {"gamma.txt", "The gamma lease runs to June."}});
        if (::testing::Test::HasFatalFailure()) return;
        journey.choose(QStringLiteral("kb-view-mode"), QStringLiteral("kb-view-columns"));
        // By name from A: the files the import adds ("note-…") come after the three.
        journey.choose(QStringLiteral("kb-sort"), QStringLiteral("kb-sort-name"));
        const auto alphaFirst = [] {
            ColumnRow* alpha = rowNamed(QStringLiteral("alpha.txt"));
            ColumnRow* beta = rowNamed(QStringLiteral("beta.txt"));
            return alpha && beta && alpha->mapToGlobal(QPoint()).y() < beta->mapToGlobal(QPoint()).y();
        };
        if (!Journey::waitFor(alphaFirst, 2000))
            journey.choose(QStringLiteral("kb-sort"), QStringLiteral("kb-sort-direction"));
        ASSERT_TRUE(Journey::waitFor(alphaFirst, 5000)) << "the rows are not sorted by name from A";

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
        // The import runs while its rows are still coming or the header shows its progress.
        const auto importing = [&] { return rowCount() < all || journey.visible(QStringLiteral("kb-progress-text")); };
        ASSERT_TRUE(Journey::waitFor(
            [&] { return rowCount() > 3 || journey.visible(QStringLiteral("kb-progress-text")); }, 60000))
            << "the import shows nothing";
        // The row of a file the clicks never touch, as it is once the import has begun.
        const QPointer<ColumnRow> gammaBefore = rowNamed(QStringLiteral("gamma.txt"));
        ASSERT_TRUE(gammaBefore);

        // Clicks, one row and then the other, each where the row is at that moment.
        int duringImport = 0;
        QStringList missed;
        for (int round = 0; round < 12; ++round) {
            const QString aimed = round % 2 ? QStringLiteral("beta.txt") : QStringLiteral("alpha.txt");
            const QString other = round % 2 ? QStringLiteral("alpha.txt") : QStringLiteral("beta.txt");
            ColumnRow* row = rowNamed(aimed);
            ASSERT_TRUE(row) << aimed.toStdString() << " has no row";
            if (importing()) ++duringImport;
            journey.clickAt(row, row->rect().center());
            if (!Journey::waitFor([&] { return looksSelected(rowNamed(aimed)) && !looksSelected(rowNamed(other)); },
                                  5000))
                missed << aimed;
        }
        EXPECT_TRUE(missed.isEmpty()) << "clicks that did not select their row: "
                                      << missed.join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(gammaBefore && gammaBefore == rowNamed(QStringLiteral("gamma.txt")))
            << "a row that did not change was made anew";
        EXPECT_GT(duringImport, 2) << "the import ended before the clicks: nothing was tried during it";
        EXPECT_TRUE(Journey::waitFor([&] { return rowCount() == all; }, 120000))
            << "the import did not end: " << rowCount() << " rows";
        journey.picture("import-done");
    });
}

}  // namespace
}  // namespace kelvane::journeys
