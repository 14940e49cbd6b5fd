// A journey through a folder of a bound store renamed by another program: the folder is given a
// symbol and a colour in the window, then renamed on disk, moved into another folder and out
// again; the store shows it under its new name with the symbol and colour it was given.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// The appearance sheet's checked symbol and colour buttons, by object name.
std::string chosenLook(QWidget* sheet) {
    QStringList chosen;
    for (auto* button : sheet->findChildren<QToolButton*>())
        if (button->isChecked() && (button->objectName().startsWith(QStringLiteral("kb-folder-symbol-")) ||
                                    button->objectName().startsWith(QStringLiteral("kb-folder-color-"))))
            chosen << button->objectName();
    chosen.sort();
    return chosen.join(QStringLiteral(", ")).toStdString();
}

TEST(Journeys, AFolderRenamedOrMovedOnDiskKeepsItsLook) {
    Journey journey("folder-rename");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path folder = journey.home() / "Mail";
    journey.run([&] {
        storeWithFiles(journey, folder, {{"readme.txt", "Where the post goes."}});
        if (::testing::Test::HasFatalFailure()) return;
        fs::create_directories(folder / "Letters");
        std::ofstream(folder / "Letters" / "letter.txt") << "Dear Sir, the invoice is paid.\n";
        fs::create_directories(folder / "Archive");
        ASSERT_TRUE(Journey::waitFor([&] { return listRows(journey).contains(QStringLiteral("Letters")); }, 30000))
            << "the rows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();

        // A symbol and a colour of its own: the last symbol and the second colour (the first is
        // the accent a new folder shows).
        ASSERT_TRUE(chooseFromRowMenu(journey, QStringLiteral("Letters"), QStringLiteral("Rename / Appearance …")));
        auto* sheet = journey.find(QStringLiteral("folder-name"));
        ASSERT_TRUE(sheet) << "no appearance sheet";
        QToolButton* symbol = nullptr;
        QList<QToolButton*> colours;
        for (auto* button : sheet->findChildren<QToolButton*>()) {
            if (button->objectName().startsWith(QStringLiteral("kb-folder-symbol-"))) symbol = button;
            if (button->objectName().startsWith(QStringLiteral("kb-folder-color-"))) colours << button;
        }
        ASSERT_TRUE(symbol && colours.size() > 1);
        QToolButton* colour = colours.at(1);
        journey.click(symbol);
        journey.click(colour);
        QStringList both = {symbol->objectName(), colour->objectName()};
        both.sort();
        const std::string given = both.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(chosenLook(sheet), given);
        journey.picture("look-given");
        journey.click(QStringLiteral("kb-folder-confirm"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("folder-name")); }, 5000));

        // Renamed, moved into another folder, and moved out again, by another program.
        struct Step {
            fs::path from;
            fs::path to;
            QString shownAs;
            QString gone;
        };
        const std::vector<Step> steps = {
            {"Letters", "Post", QStringLiteral("Post"), QStringLiteral("Letters")},
            {"Post", "Archive/Post", QStringLiteral("Archive"), QStringLiteral("Post")},
            {"Archive/Post", "Post", QStringLiteral("Post"), QString()},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.to.string());
            fs::rename(folder / step.from, folder / step.to);
            EXPECT_TRUE(Journey::waitFor(
                [&] {
                    const QStringList rows = listRows(journey);
                    return rows.contains(step.shownAs) && (step.gone.isEmpty() || !rows.contains(step.gone));
                },
                30000))
                << "the rows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
            if (step.shownAs != QStringLiteral("Post")) continue;
            // The folder pass that shows the new name has settled the row's look too.
            ASSERT_TRUE(chooseFromRowMenu(journey, QStringLiteral("Post"), QStringLiteral("Rename / Appearance …")));
            auto* again = journey.find(QStringLiteral("folder-name"));
            ASSERT_TRUE(again);
            EXPECT_EQ(chosenLook(again), given) << "the folder lost the look it was given";
            journey.picture(("look-after-" + step.from.filename().string()));
            journey.click(QStringLiteral("kb-folder-cancel"));
            EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("folder-name")); }, 5000));
        }
    });
}

// A document moved into a folder in the window just after another program renamed that folder's
// directory, before the folder pass saw it: the file goes into the renamed directory, and the
// store shows one folder under the new name holding it, none of the old name.
TEST(Journeys, AMoveJustAfterARenameOnDiskLandsInTheRenamedDirectory) {
    Journey journey("folder-renamed-then-move");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    const fs::path folder = journey.home() / "Mail";
    journey.run([&] {
        storeWithFiles(journey, folder, {{"readme.txt", "Where the post goes."}});
        if (::testing::Test::HasFatalFailure()) return;
        fs::create_directories(folder / "Letters");
        std::ofstream(folder / "Letters" / "letter.txt") << "Dear Sir, the invoice is paid.\n";
        ASSERT_TRUE(Journey::waitFor([&] { return listRows(journey).contains(QStringLiteral("Letters")); }, 30000))
            << "the rows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
        QAbstractItemView* list = documentList(journey);
        ASSERT_TRUE(list);
        QModelIndex readme;
        ASSERT_TRUE(Journey::waitFor([&] { return (readme = rowOf(list, QStringLiteral("readme.txt"))).isValid(); }));
        rightClickRow(journey, list, readme);
        ASSERT_TRUE(journey.chooseInOpenMenu(QStringLiteral("Move to Folder"))) << "the row has no Move to Folder";
        // Renamed by another program while the menu is open: the window still offers the old name.
        fs::rename(folder / "Letters", folder / "Post");
        journey.picture("move-offered");
        ASSERT_TRUE(
            Journey::waitFor([&] { return journey.openMenuEntries(100).contains(QStringLiteral("Letters")); }, 3000))
            << "the submenu offers: " << journey.openMenuEntries().join(QStringLiteral(" | ")).toStdString();
        ASSERT_TRUE(journey.chooseInOpenMenu(QStringLiteral("Letters")));
        EXPECT_TRUE(Journey::waitFor([&] { return fs::exists(folder / "Post" / "readme.txt"); }, 15000))
            << "the file did not go into the renamed directory";
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                const QStringList rows = listRows(journey);
                return rows.contains(QStringLiteral("Post")) && !rows.contains(QStringLiteral("Letters")) &&
                       !rows.contains(QStringLiteral("readme.txt"));
            },
            30000))
            << "the rows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
        Journey::settle(3000);  // a later pass makes no folder of the old name either
        EXPECT_FALSE(fs::exists(folder / "Letters")) << "a directory of the old name was made";
        EXPECT_FALSE(listRows(journey).contains(QStringLiteral("Letters")))
            << "the rows: " << listRows(journey).join(QStringLiteral(", ")).toStdString();
        journey.picture("moved-into-renamed");
    });
}

}  // namespace
}  // namespace kelvane::journeys
