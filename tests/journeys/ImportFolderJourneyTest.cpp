// A journey through "Import Folder…": a folder chosen in the real folder dialog comes into a
// new store as the same folder dropped on a new store's content area does, with the same rows,
// the same summary and, for a taken name, the same question. Each way is a fresh start.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// Takes the first visible summary label in a visible window. With none on screen it returns an
// empty string, so the waits below can poll it with `contains` and need no check for a missing
// label.
QString summaryText() {
    for (auto* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible()) continue;
        for (auto* label : window->findChildren<QLabel*>(QStringLiteral("kb-status-summary")))
            if (label->isVisible()) return label->text();
    }
    return {};
}

// The names of the list's rows, in the list's order.
QStringList rows(Journey& journey) {
    QStringList names;
    auto* list = qobject_cast<QAbstractItemView*>(journey.visible(QStringLiteral("kb-flat-list")));
    if (!list || !list->model()) return names;
    auto* model = list->model();
    // Reads top-level rows only. A file inside a folder is missing from the result until its
    // folder is unfolded and the model lists it as a row of its own.
    for (int row = 0; row < model->rowCount(); ++row) names << model->index(row, 0).data(Qt::DisplayRole).toString();
    return names;
}

// Order and further rows do not matter, since the folder rows "Letters" and "2024" stand among the
// files. An empty `wanted` is held by any list.
bool holdsAll(const QStringList& shown, const QStringList& wanted) {
    for (const auto& name : wanted)
        if (!shown.contains(name)) return false;
    return true;
}

// These variables carry the arguments of `importOnce` into the second start of this test. Whether
// the first is set also tells the test body which of its two parts to play.
constexpr const char* wayKey = "KELVANE_JOURNEY_FOLDER_WAY";
constexpr const char* folderKey = "KELVANE_JOURNEY_FOLDER";
constexpr const char* outKey = "KELVANE_JOURNEY_FOLDER_OUT";

// One start of the program: a new store gets `folder` by `way` ("menu": "+ New" → "Import
// Folder…" in the real folder dialog; "drop": dropped on the store's content area). The rows
// (one a line) and then the summary go to `out`.
void importOnce(const std::string& way, const fs::path& folder, const fs::path& out) {
    // The way is part of the name because a journey empties the picture folder of its name when it
    // starts: under one name the drop would wipe the pictures of the menu.
    Journey journey("import-folder-" + way);
    journey.skipFirstRun();
    journey.run([&] {
        const auto importBy = [&](const fs::path& chosen) {
            if (way == "menu") {
                // Set up before the menu entry is chosen, so that a dialog which holds up `choose`
                // in its own event loop is still answered from the timer. `chosen` is copied
                // because the answer may run after `importBy` has returned.
                journey.whenShown(QStringLiteral("file-chooser"), [&journey, chosen](QWidget* dialog) {
                    auto* chooser = qobject_cast<QFileDialog*>(dialog);
                    ASSERT_TRUE(chooser);
                    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory) << "the dialog chooses a folder";
                    // The chooser stands in the parent and only the last part of the path is
                    // typed: for "…/again/Letters" it shows "…/again" and is given "Letters".
                    chooser->setDirectory(QString::fromStdString(chosen.parent_path().string()));
                    Journey::settle(300);
                    journey.picture("folder-chooser");
                    answerFileDialog(journey, dialog, QString::fromStdString(chosen.filename().string()));
                });
                journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-import-folder"));
                return;
            }
            auto* area = journey.find(QStringLiteral("content-area"));
            ASSERT_TRUE(area);
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(chosen.string()))});
            const QPoint at(area->width() / 2, area->height() / 2);
            // The events are sent straight to the widget, with no drag of the window system behind
            // them, so the enter that comes before a drop has to be sent by hand. `data` must
            // outlive both calls.
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(area, &enter);
            QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(area, &drop);
            // Qt creates a drop event as ignored, so it is accepted here only if a handler took
            // it.
            EXPECT_TRUE(drop.isAccepted()) << "the drop was refused";
        };
        std::ofstream file(out);
        const auto note = [&] {
            for (const auto& row : rows(journey)) file << row.toStdString() << "\n";
            file << summaryText().toStdString() << "\n";
        };

        // The imported folder is a folder of the store: its rows are opened as a user unfolds them.
        const auto unfold = [&](const QString& name, const QString& inside) {
            // After the second import the folders may still be open from the first; a row already
            // shown needs no click and no key.
            if (rows(journey).contains(inside)) return;
            auto* list = qobject_cast<QAbstractItemView*>(journey.visible(QStringLiteral("kb-flat-list")));
            ASSERT_TRUE(list && list->model());
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                if (index.data(Qt::DisplayRole).toString() != name) continue;
                // The click makes this the current row, which the Right key then opens. The loop
                // ends right after, since opening puts new rows into the model it walks.
                journey.clickAt(list->viewport(), list->visualRect(index).center());
                journey.key(list, Qt::Key_Right);
                break;
            }
            EXPECT_TRUE(Journey::waitFor([&] { return rows(journey).contains(inside); }, 30000))
                << name.toStdString() << " does not open: " << rows(journey).join(QStringLiteral(", ")).toStdString();
        };
        const QStringList expected{QStringLiteral("lease.txt"), QStringLiteral("deposit.txt"),
                                   QStringLiteral("notice.txt")};
        const auto showAll = [&] {
            EXPECT_TRUE(Journey::waitFor([&] { return rows(journey).contains(QStringLiteral("Letters")); }, 60000))
                << "the rows: " << rows(journey).join(QStringLiteral(", ")).toStdString();
            // The outer folder goes first: the row "2024" lies inside "Letters" and cannot be
            // clicked before that is open.
            unfold(QStringLiteral("Letters"), QStringLiteral("lease.txt"));
            unfold(QStringLiteral("2024"), QStringLiteral("notice.txt"));
        };

        fs::create_directories(journey.home() / "Letters store");
        createStore(journey, QStringLiteral("Letters store"), journey.home() / "Letters store");
        // A fatal failure inside `createStore` returns only from that function, so the journey has
        // to ask for it here and stop.
        if (::testing::Test::HasFatalFailure()) return;
        importBy(folder);
        showAll();
        EXPECT_TRUE(Journey::waitFor([&] { return holdsAll(rows(journey), expected); }, 60000))
            << "the rows: " << rows(journey).join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(fs::exists(journey.home() / "Letters store" / "Letters" / "2024" / "notice.txt"));
        EXPECT_TRUE(Journey::waitFor([] { return summaryText().contains(QStringLiteral("added")); }, 30000));
        Journey::settle(500);
        journey.picture("imported");
        // Kept to tell the two summaries apart: both contain "added", so the wait after the second
        // import also asks for a text other than this one.
        const QString first = summaryText();
        note();

        // The same names again, one of them of other content: the question a taken name asks.
        QString question;
        // Answers one question only, as the watcher stops once it has fired. The sentence is read
        // before the click, which may take the sheet and its label away.
        journey.whenShown(QStringLiteral("version-conflict"), [&](QWidget* sheet) {
            Journey::settle(300);
            if (auto* sentence = sheet->findChild<QLabel*>(QStringLiteral("kb-conflict-sentence")))
                question = sentence->text();
            journey.picture("name-taken");
            journey.click(sheet->findChild<QWidget*>(QStringLiteral("kb-conflict-version")));
        });
        // A folder of the same name from elsewhere comes into the same store folder.
        importBy(folder.parent_path() / "again" / "Letters");
        EXPECT_TRUE(Journey::waitFor([&] { return !question.isEmpty(); }, 30000)) << "no question about lease.txt";
        EXPECT_TRUE(Journey::waitFor(
            [&] { return summaryText() != first && summaryText().contains(QStringLiteral("added")); }, 60000))
            << summaryText().toStdString();
        showAll();
        EXPECT_TRUE(Journey::waitFor([&] { return rows(journey).contains(QStringLiteral("receipt.txt")); }, 30000));
        Journey::settle(500);
        journey.picture("imported-again");
        // The question goes between the two notes, at the same place for both ways, because the
        // files are compared line by line.
        file << question.toStdString() << "\n";
        note();
    });
}

// A file that cannot be opened gives no lines. Two empty results would compare equal, which is why
// the test also looks for certain lines in one of them.
std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Journeys, AFolderImportedThroughImportFolderGivesTheRowsAndSummaryOfItsDrop) {
    // In the started copy the variable is set: it does one import and returns. Without this return
    // each copy would go on to start further copies.
    if (const char* way = std::getenv(wayKey)) {
        importOnce(way, std::getenv(folderKey), std::getenv(outKey));
        return;
    }
    // The same folder, into a fresh program each way.
    const fs::path base = fs::temp_directory_path() / ("kelvane-import-folder-" + std::to_string(::getpid()));
    const fs::path letters = base / "Letters";
    fs::create_directories(letters / "2024");
    // Each unnamed stream closes at the end of its statement, so the files are complete before a
    // child reads them.
    std::ofstream(letters / "lease.txt") << "The lease of the flat runs until May.\n";
    std::ofstream(letters / "deposit.txt") << "The deposit was paid in March.\n";
    std::ofstream(letters / "2024" / "notice.txt") << "Notice given for the garage.\n";
    std::ofstream(letters / ".hidden.txt") << "Not for the store.\n";
    const fs::path again = base / "again" / "Letters";
    fs::create_directories(again);
    // The second folder holds one case of each kind: a taken name with other content, a taken name
    // with the same content, and a new name.
    std::ofstream(again / "lease.txt") << "The lease of the flat now runs until June.\n";
    std::ofstream(again / "deposit.txt") << "The deposit was paid in March.\n";
    std::ofstream(again / "receipt.txt") << "The receipt for the deposit.\n";
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (const char* way : {"menu", "drop"}) {
        // A child that runs past 240 seconds is killed and gives -1, one ended by a signal gives
        // 128 plus its number. Either fails the check, and the other way still runs.
        const int status =
            runAgain(self, {{wayKey, way}, {folderKey, letters.string()}, {outKey, (base / way).string()}}, 240);
        EXPECT_EQ(status, 0) << "the journey by " << way << " failed or ended early";
    }
    // Both results are read into memory before the folder that holds them is removed.
    const auto byMenu = linesOf(base / "menu");
    const auto byDrop = linesOf(base / "drop");
    fs::remove_all(base);
    // The folder rows with three files and the summary; the question; the rows with four files
    // and the summary.
    EXPECT_EQ(byMenu, byDrop) << "the menu and the drop differ";
    const auto lineWith = [&](const std::string& words) {
        return std::find_if(byMenu.begin(), byMenu.end(),
                            [&](const std::string& line) { return line.find(words) != std::string::npos; });
    };
    EXPECT_NE(lineWith("Import finished: 3 added"), byMenu.end());
    EXPECT_NE(lineWith("already in the knowledge store"), byMenu.end()) << "no question";
    EXPECT_NE(lineWith("1 saved as new version"), byMenu.end());
    EXPECT_EQ(std::count(byMenu.begin(), byMenu.end(), "Letters"), 2) << "one folder row each time";
    // Whole lines are counted, one for each of the two notes. Had the changed lease come in as a
    // second row beside the old one, the second note would hold two and the count would be 3.
    EXPECT_EQ(std::count(byMenu.begin(), byMenu.end(), "lease.txt"), 2) << "one lease each time";
    EXPECT_EQ(std::count(byMenu.begin(), byMenu.end(), ".hidden.txt"), 0);
}

}  // namespace
}  // namespace kelvane::journeys
