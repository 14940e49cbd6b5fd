// The AI renaming of several selected files with a slow model, in the info panel dragged to its
// narrowest: the row "Renaming 2 of 3 …" keeps its Stop whole inside the panel, and Stop ends the
// renaming, leaving the files it had not reached as they were, in the list and in the folder.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

std::set<std::string> storedNames() {
    std::set<std::string> names;
    for (const auto& document : KnowledgeBaseStore::shared().listDocuments(std::nullopt, KBSourceType::document))
        names.insert(document.filename);
    return names;
}

std::set<std::string> namesOnDisk(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && !entry.path().filename().string().starts_with('.'))
            names.insert(entry.path().filename().string());
    return names;
}

// Presses the left button on `widget`'s middle and moves the pointer `dx` to the side in steps,
// as a hand drags, then lets go.
void drag(QWidget* widget, int dx) {
    const qreal ratio = widget->devicePixelRatioF();
    const QPoint from = widget->mapToGlobal(widget->rect().center());
    XServer::moveTo(from * ratio);
    Journey::settle(100);
    XServer::button(1, true);
    Journey::settle(100);
    constexpr int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        XServer::moveTo((from + QPoint(dx * step / steps, 0)) * ratio);
        Journey::settle(40);
    }
    XServer::button(1, false);
    Journey::settle(200);
}

TEST(Journeys, TheRenamingsStopStaysWholeInTheNarrowestPanelAndEndsTheRenaming) {
    Journey journey("renaming-stop");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "Letters";
        const std::vector<std::pair<std::string, std::string>> files = {
            {"alpha.txt", "2026-03-01 Letter about the lease of the flat in Elm Street."},
            {"beta.txt", "2026-04-02 Letter about the heating bill of the winter."},
            {"gamma.txt", "2026-05-03 Letter about the garden of the house."},
            {"delta.txt", "2026-06-04 Letter about the parking space behind the house."}};
        storeWithFiles(journey, folder, files);
        if (::testing::Test::HasFatalFailure()) return;
        // The store's own model work on the new files (summaries, tags) ends before the renaming.
        bool quiet = false;
        for (int turn = 0; turn < 40 && !quiet; ++turn) {
            const std::size_t asked = journey.model().chats().size();
            Journey::settle(3000);
            quiet =
                journey.model().chats().size() == asked && !journey.visible(QStringLiteral("kb-header-progress-group"));
        }
        ASSERT_TRUE(quiet) << "the store's work on its new files did not end";
        const auto before = storedNames();
        ASSERT_EQ(before.size(), files.size());

        // Every file selected with Ctrl+A in the list.
        auto* list = documentList(journey);
        ASSERT_TRUE(list);
        const QRect first = list->visualRect(rowOf(list, QStringLiteral("alpha.txt")));
        journey.clickAt(list->viewport(),
                        QPoint(std::min(first.center().x(), list->viewport()->width() / 2), first.center().y()));
        ASSERT_TRUE(Journey::waitFor([] { return QApplication::focusWidget() != nullptr; }, 5000));
        journey.key(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        auto* rename = journey.find(QStringLiteral("kb-panel-rename-selection"), 10000);
        ASSERT_TRUE(rename) << "the panel offers no AI rename of the selection";
        EXPECT_EQ(shownText(rename), QStringLiteral("Rename 4 files with AI"));

        // The panel dragged by its edge to its narrowest.
        auto* handle = journey.find(QStringLiteral("kb-info-panel-handle"));
        auto* panel = qobject_cast<QScrollArea*>(journey.visible(QStringLiteral("info-panel")));
        ASSERT_TRUE(handle);
        ASSERT_TRUE(panel);
        drag(handle, 200);
        EXPECT_TRUE(
            Journey::waitFor([&] { return InfoPanelLayout::shared().width() == InfoPanelLayout::minimumWidth; }, 5000))
            << "the drag left the panel " << InfoPanelLayout::shared().width() << " wide";
        journey.picture("narrowest-panel");

        // A slow model: each of its answers takes a few seconds.
        journey.model().answerAfter(4000);
        struct AtOnce {
            Journey& journey;
            ~AtOnce() { journey.model().answerAfter(0); }
        } atOnce{journey};
        journey.click(journey.find(QStringLiteral("kb-panel-rename-selection")));
        // The row's text, whole however it is shortened.
        const auto progressText = [&] {
            auto* text = qobject_cast<QLabel*>(journey.visible(QStringLiteral("kb-panel-rename-progress-text")));
            if (auto* shortened = qobject_cast<EllipsisLabel*>(text)) return shortened->fullText();
            return text ? text->text() : QString();
        };
        ASSERT_TRUE(
            Journey::waitFor([&] { return progressText().startsWith(QStringLiteral("Renaming 2 of 4")); }, 60000))
            << "the row says: " << progressText().toStdString();
        journey.picture("renaming");
        auto* stop = qobject_cast<QPushButton*>(journey.visible(QStringLiteral("kb-panel-rename-stop")));
        ASSERT_TRUE(stop) << "the renaming's row has no Stop";
        QWidget* inside = panel->viewport();
        const QRect box(stop->mapTo(inside, QPoint()), stop->size());
        EXPECT_TRUE(inside->rect().contains(box)) << "the Stop button at " << box.left() << ".." << box.right()
                                                  << " leaves the panel's 0.." << inside->width() - 1;
        EXPECT_GE(stop->width(), stop->fontMetrics().horizontalAdvance(stop->text()))
            << "Stop is " << stop->width() << " wide, narrower than its title";
        EXPECT_EQ(stop->visibleRegion().boundingRect(), stop->rect()) << "part of Stop is hidden";
        const QPoint middle = stop->mapToGlobal(stop->rect().center()) * stop->devicePixelRatioF();
        EXPECT_EQ(XServer::inTheWay(stop, middle), "") << "something lies over Stop";

        const auto atStop = storedNames();
        std::set<std::string> keptAtStop;
        std::set_intersection(before.begin(), before.end(), atStop.begin(), atStop.end(),
                              std::inserter(keptAtStop, keptAtStop.end()));
        const std::size_t renamedAtStop = files.size() - keptAtStop.size();
        journey.click(stop);
        EXPECT_TRUE(
            Journey::waitFor([&] { return !journey.visible(QStringLiteral("kb-panel-rename-progress")); }, 10000))
            << "the row still shows after Stop: " << progressText().toStdString();
        journey.picture("stopped");
        // Past the slow model's next answer: nothing more is renamed.
        Journey::settle(6000);
        const auto after = storedNames();
        std::set<std::string> unchanged;
        std::set_intersection(before.begin(), before.end(), after.begin(), after.end(),
                              std::inserter(unchanged, unchanged.end()));
        EXPECT_EQ(after.size(), files.size());
        EXPECT_EQ(namesOnDisk(folder), after) << "the folder and the store disagree";
        // The one in hand at Stop may have been named; none after it was.
        const std::size_t renamed = files.size() - unchanged.size();
        EXPECT_GE(renamed, 1u) << "the file done before Stop is not renamed";
        EXPECT_LE(renamed, renamedAtStop + 1) << "files were renamed after Stop";
        for (const auto& name : after)
            EXPECT_TRUE(rowOf(list, QString::fromStdString(name)).isValid()) << name << " is not listed as it is";
        EXPECT_TRUE(journey.visible(QStringLiteral("kb-panel-rename-selection")))
            << "the panel does not offer the renaming again";
        journey.picture("after-stop");
    });
}

}  // namespace
}  // namespace kelvane::journeys
