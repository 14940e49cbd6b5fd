// The list's column widths as a user meets them: widths stored by an earlier session are the
// widths the header draws, and a header edge dragged with the mouse stores the width it left.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "tests/journeys/XServer.h"

#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// A column's width as the header draws it: from the end of the handle before it (the row's
// margin before the name) to its own handle, less the cell's margins of 4 on each side.
std::map<std::string, int> drawnWidths(DocumentListHeader* header) {
    std::map<std::string, int> out;
    auto handles = header->findChildren<ColumnResizeHandle*>();
    std::vector<std::pair<int, std::string>> byPlace;
    for (auto* handle : handles)
        if (handle->isVisibleTo(header))
            byPlace.emplace_back(handle->mapTo(header, QPoint()).x(), handle->objectName().mid(10).toStdString());
    std::sort(byPlace.begin(), byPlace.end());
    int left = 4;  // the row's margin
    for (const auto& [x, key] : byPlace) {
        out[key] = key == "name" ? x - left : x - left - 8;
        left = x + 9;
    }
    return out;
}

// The entries of the stored widths, "key=width" joined with ",".
std::map<std::string, int> storedWidths() {
    std::map<std::string, int> out;
    const std::string text = SettingsStore::standard().string(ListColumnLayout::key).value_or("");
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string entry = text.substr(at, end - at);
        if (const auto is = entry.find('='); is != std::string::npos)
            out[entry.substr(0, is)] = std::stoi(entry.substr(is + 1));
        at = end + 1;
    }
    return out;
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
    constexpr int steps = 10;
    for (int step = 1; step <= steps; ++step) {
        XServer::moveTo((from + QPoint(dx * step / steps, 0)) * ratio);
        Journey::settle(40);
    }
    XServer::button(1, false);
    Journey::settle(300);
}

TEST(Journeys, StoredListColumnWidthsAreDrawnAndADraggedEdgeStoresTheWidthItLeft) {
    Journey journey("list-column-widths");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    // An earlier session left these widths: wider and narrower than the defaults.
    SettingsStore::standard().set(ListColumnLayout::key, std::string("kind=227,name=180,size=400"));
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Letters",
                       {{"alpha.txt", "A letter about the lease of the flat in Elm Street."},
                        {"beta.txt", "A letter about the heating bill of the winter."}});
        if (::testing::Test::HasFatalFailure()) return;
        auto* view = journey.find<DocumentListView>(QStringLiteral("kb-document-list"));
        ASSERT_TRUE(view);
        auto* header = view->header();
        Journey::settle(500);
        journey.picture("stored-widths");
        auto drawn = drawnWidths(header);
        for (const auto& [key, width] : std::map<std::string, int>{{"name", 180}, {"size", 400}, {"kind", 227}})
            EXPECT_EQ(drawn[key], width) << key << " as stored";

        // Room for every edge on the screen.
        journey.mainWindow()->showMaximized();
        Journey::settle(800);
        journey.picture("maximised");
        drawn = drawnWidths(header);
        for (const auto& [key, width] : std::map<std::string, int>{{"name", 180}, {"size", 400}, {"kind", 227}})
            EXPECT_EQ(drawn[key], width) << key << " as stored, maximised";

        struct Drag {
            const char* key;
            int dx;
        };
        for (const Drag& d : {Drag{"size", -50}, Drag{"name", 60}, Drag{"kind", -100}, Drag{"added", 30}}) {
            SCOPED_TRACE(d.key);
            auto* handle = header->findChild<QWidget*>(QStringLiteral("kb-resize-") + QString::fromLatin1(d.key));
            ASSERT_TRUE(handle && handle->isVisible() && !handle->visibleRegion().isEmpty()) << "no edge to drag";
            const int before = drawnWidths(header)[d.key];
            drag(handle, d.dx);
            journey.picture(std::string("dragged-") + d.key);
            drawn = drawnWidths(header);
            EXPECT_EQ(drawn[d.key], before + d.dx) << "the edge did not follow the pointer";
            EXPECT_EQ(storedWidths()[d.key], drawn[d.key]) << "stored another width than the one drawn";
        }
    });
}

}  // namespace
}  // namespace kelvane::journeys
