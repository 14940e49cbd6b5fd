// A document renamed in place with Return, in the list and in the icon view, of a store bound to
// a folder: the field closes, a click elsewhere leaves the name, and the name stands in the
// list, in the store and on disk.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

std::optional<KBDocument> stored(const std::string& id) {
    for (const auto& document : KnowledgeBaseStore::shared().listDocuments(std::nullopt, std::nullopt))
        if (document.id == id) return document;
    return std::nullopt;
}

std::string idOf(const std::string& filename) {
    for (const auto& document : KnowledgeBaseStore::shared().listDocuments(std::nullopt, std::nullopt))
        if (document.filename == filename) return document.id;
    return {};
}

// The open inline field, none when no name is being edited.
QLineEdit* openField(Journey& journey) {
    return qobject_cast<QLineEdit*>(journey.visible(QStringLiteral("kb-inline-rename")));
}

// The name a tile of the icon view shows.
QString tileName(Journey& journey, const std::string& id) {
    auto* tile = journey.visible(QString::fromStdString("kb-tile-" + id));
    auto* name = tile ? tile->findChild<QLabel*>(QStringLiteral("kb-tile-name")) : nullptr;
    return name ? name->text() : QString();
}

// Selects `target` with a click (a row of the list or a tile), presses Return, types `typed`
// over the name and confirms with Return; then a click selects `elsewhere`.
void renameWithReturn(Journey& journey, QWidget* where, QPoint target, QPoint elsewhere, const QString& typed) {
    journey.clickAt(where, target);
    // The key goes where the click left the focus, as a user's does.
    ASSERT_TRUE(Journey::waitFor([] { return QApplication::focusWidget() != nullptr; }, 5000));
    journey.picture("selected");
    journey.key(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(Journey::waitFor([&] { return openField(journey) != nullptr; }, 5000)) << "Return opened no field";
    auto* field = openField(journey);
    field->selectAll();
    journey.type(field, typed);
    journey.key(field, Qt::Key_Return);
    // The field closes with the Return, and stays closed: a field open again would take the
    // next click as leaving it, with the old name in it.
    EXPECT_EQ(openField(journey), nullptr) << "the field opened again after Return";
    journey.clickAt(where, elsewhere);
    EXPECT_EQ(openField(journey), nullptr) << "the click elsewhere found a field open";
}

TEST(Journeys, ANameConfirmedWithReturnStaysInTheListTheStoreAndTheFolder) {
    Journey journey("rename-return");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        const fs::path folder = journey.home() / "Papers";
        storeWithFiles(journey, folder,
                       {{"lease.txt", "The lease runs until March."}, {"offer.txt", "The offer stands for a week."}});
        if (::testing::Test::HasFatalFailure()) return;
        const std::string lease = idOf("lease.txt");
        const std::string offer = idOf("offer.txt");
        ASSERT_FALSE(lease.empty());
        ASSERT_FALSE(offer.empty());
        const auto standsAs = [&](const std::string& id, const std::string& name) {
            const auto document = stored(id);
            return document && document->filename == name && fs::exists(folder / name);
        };

        // The list.
        auto* list = documentList(journey);
        ASSERT_TRUE(list);
        const auto rowAt = [&](const QString& name) {
            const auto index = rowOf(list, name);
            const QRect rect = list->visualRect(index);
            return QPoint(std::min(rect.center().x(), list->viewport()->width() / 2), rect.center().y());
        };
        renameWithReturn(journey, list->viewport(), rowAt(QStringLiteral("lease.txt")),
                         rowAt(QStringLiteral("offer.txt")), QStringLiteral("lease 2025"));
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(Journey::waitFor([&] { return standsAs(lease, "lease 2025.txt"); }, 15000))
            << "the store or the folder does not hold the new name";
        EXPECT_TRUE(Journey::waitFor([&] { return rowOf(list, QStringLiteral("lease 2025.txt")).isValid(); }, 10000))
            << "the list does not show the new name";
        journey.picture("renamed-in-list");

        // The icon view, where a second rename is a round trip after which the first would have
        // been undone by then.
        journey.choose(QStringLiteral("kb-view-mode"), QStringLiteral("kb-view-icons"));
        ASSERT_TRUE(Journey::waitFor([&] { return !tileName(journey, offer).isEmpty(); }, 10000)) << "no tiles";
        auto* grid = journey.find(QStringLiteral("kb-icon-grid"));
        ASSERT_TRUE(grid);
        const auto tileAt = [&](const std::string& id) {
            auto* tile = journey.visible(QString::fromStdString("kb-tile-" + id));
            return tile ? tile->mapTo(grid, tile->rect().center()) : QPoint();
        };
        renameWithReturn(journey, grid, tileAt(offer), tileAt(lease), QStringLiteral("offer 2025"));
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_TRUE(Journey::waitFor([&] { return standsAs(offer, "offer 2025.txt"); }, 15000))
            << "the store or the folder does not hold the new name";
        EXPECT_TRUE(
            Journey::waitFor([&] { return tileName(journey, offer) == QStringLiteral("offer 2025.txt"); }, 10000))
            << "the tile shows " << tileName(journey, offer).toStdString();
        EXPECT_TRUE(standsAs(lease, "lease 2025.txt")) << "the first rename was undone";
        EXPECT_FALSE(fs::exists(folder / "lease.txt"));
        EXPECT_FALSE(fs::exists(folder / "offer.txt"));
        journey.picture("renamed-in-icons");
    });
}

}  // namespace
}  // namespace kelvane::journeys
