// A journey through the column view of a store with more files than its first column shows:
// scrolled down with the wheel, a click on a row low in the column selects it, and the column
// stays where it was scrolled to, with the row under the pointer.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/knowledge/ui/list/DocumentColumnView.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvane::journeys
