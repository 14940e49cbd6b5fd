// A tag the store's database refuses, as a full disk does: what was typed stays in the field,
// the store window says why in a line, and once there is room again Return adds the tag and the
// line goes.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/Sql.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace kelvane::journeys {
namespace {

QString statusLine(Journey& journey) {
    auto* line = qobject_cast<QLabel*>(journey.visible(QStringLiteral("kb-status-error")));
    return line ? line->text() : QString();
}

TEST(Journeys, ATagTheDiskRefusesStaysTypedIsNamedAndIsAddedOnceThereIsRoom) {
    Journey journey("tag-refused");
    journey.skipFirstRun();
    journey.onXServer();
    if (::testing::Test::HasFailure()) return;
    journey.run([&] {
        storeWithFiles(journey, journey.home() / "Papers", {{"lease.txt", "The lease runs until March."}});
        if (::testing::Test::HasFatalFailure()) return;
        auto* list = documentList(journey);
        ASSERT_TRUE(list);
        const QModelIndex row = rowOf(list, QStringLiteral("lease.txt"));
        ASSERT_TRUE(row.isValid());
        const QRect rect = list->visualRect(row);
        journey.clickAt(list->viewport(),
                        QPoint(std::min(rect.center().x(), list->viewport()->width() / 2), rect.center().y()));
        // The panel's Tags tab, below its fold: the wheel over the panel, as a user scrolls to it.
        auto* panel = qobject_cast<QScrollArea*>(journey.visible(QStringLiteral("info-panel")));
        ASSERT_TRUE(panel);
        auto* tabs = journey.find<QTabBar>(QStringLiteral("kb-panel-tabs"));
        ASSERT_TRUE(tabs);
        XServer::moveTo(panel->mapToGlobal(panel->rect().center()) * panel->devicePixelRatioF());
        const auto inSight = [&](QWidget* widget) {
            return panel->viewport()->rect().contains(widget->mapTo(panel->viewport(), widget->rect().center()));
        };
        for (int turn = 0; turn < 40 && !inSight(tabs); ++turn) {
            XServer::button(5, true);
            XServer::button(5, false);
            Journey::settle(30);
        }
        ASSERT_TRUE(inSight(tabs)) << "the wheel did not bring the panel's tabs into sight";
        journey.clickAt(tabs, tabs->tabRect(1).center());
        QWidget* section = journey.find(QStringLiteral("panel-tags"), 10000);
        ASSERT_TRUE(section) << "the Tags tab shows no tags section";
        auto* field = section->findChild<QLineEdit*>();
        ASSERT_TRUE(field);

        // From now on the database takes no tag link, as a full disk takes none.
        auto database = sql::Db::open(KnowledgeBaseStore::shared().dataFolder() / "KnowledgeBase.sqlite");
        database.exec(
            "CREATE TRIGGER full BEFORE INSERT ON document_tags BEGIN SELECT RAISE(ABORT, 'database or disk is "
            "full'); END;");
        journey.click(field);
        journey.type(field, QStringLiteral("Damaged"));
        journey.key(field, Qt::Key_Return);
        const QString told = QStringLiteral("The tag \"Damaged\" was not added: the disk is full.");
        EXPECT_TRUE(Journey::waitFor([&] { return statusLine(journey) == told; }, 10000))
            << "the window says: " << statusLine(journey).toStdString();
        EXPECT_EQ(field->text(), QStringLiteral("Damaged")) << "the typed tag is lost";
        const auto id = KnowledgeBaseStore::shared().listDocuments(std::nullopt, KBSourceType::document).front().id;
        EXPECT_TRUE(KnowledgeBaseStore::shared().tagsOfDocument(id).empty());
        EXPECT_TRUE(KnowledgeBaseStore::shared().listTags().empty()) << "a tag was made that no document has";
        journey.picture("refused");

        // Room again: Return adds what is still typed, and the line goes.
        database.exec("DROP TRIGGER full;");
        journey.key(field, Qt::Key_Return);
        EXPECT_TRUE(Journey::waitFor([&] { return !KnowledgeBaseStore::shared().tagsOfDocument(id).empty(); }, 10000))
            << "the tag was not added once there was room";
        EXPECT_TRUE(Journey::waitFor([&] { return statusLine(journey).isEmpty() && field->text().isEmpty(); }, 10000))
            << "the window still says: " << statusLine(journey).toStdString() << "; the field holds "
            << field->text().toStdString();
        journey.picture("added");
    });
}

}  // namespace
}  // namespace kelvane::journeys
