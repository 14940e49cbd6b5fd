// A store whose name looks like markup is named as typed where the program asks about it: the
// question before the store is deleted, and the store's header in the sidebar.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"

#include <QLabel>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvane::journeys {
namespace {

// Creates one store through the window, checks its sidebar header, then opens the delete question,
// checks the labels that name the store and dismisses it with Escape, so the store must still be
// listed at the end.
TEST(Journeys, DeletingAStoreAsksAboutItUnderItsNameAsTyped) {
    Journey journey("store-name-markup");
    journey.skipFirstRun();
    journey.run([&] {
        // Neither tag is closed and the ampersand stands bare, so an escaped or stripped copy
        // would no longer contain this exact string.
        const QString name = QStringLiteral("<b>Bold & <i>Co");
        std::filesystem::create_directories(journey.home() / "Papers");
        createStore(journey, name, journey.home() / "Papers");
        // A fatal assertion inside a helper ends only that helper, so the journey has to stop here
        // itself.
        if (::testing::Test::HasFailure()) return;
        const QString id = storeId(name);
        ASSERT_FALSE(id.isEmpty());
        auto* header = journey.find<QLabel>(QStringLiteral("sidebar-project-name-") + id);
        ASSERT_TRUE(header);
        // text() returns the raw string however it is drawn, and a QLabel left at Qt::AutoText may
        // guess rich text; only the format tells.
        EXPECT_EQ(header->textFormat(), Qt::PlainText) << "the sidebar draws the name's tags as formatting";

        storeAction(journey, id, QStringLiteral("Delete"));
        auto* box = journey.find<QMessageBox>(QStringLiteral("delete-project-alert"), 10000);
        ASSERT_TRUE(box) << "Delete asked nothing";
        ASSERT_TRUE(Journey::waitFor([&] { return box->isVisible(); }, 10000));
        journey.picture("asked");
        int naming = 0;
        for (auto* label : box->findChildren<QLabel*>()) {
            if (!label->text().contains(name)) continue;
            ++naming;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << "the question draws the name's tags as formatting";
        }
        // Without this count, a box in which no label holds the name would skip every check in the
        // loop and pass.
        EXPECT_GT(naming, 0) << "the question does not name the store as typed";
        journey.key(box, Qt::Key_Escape);
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("delete-project-alert")); }, 10000));
        EXPECT_FALSE(storeId(name).isEmpty()) << "Escape deleted the store";
    });
}

}  // namespace
}  // namespace kelvane::journeys
