// The Q&A and Statistics tabs' sections on a real store and manager: the pairs with their trash
// buttons and the add button, the spinner until the figures arrive and the seven tiles.
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/settings/StoreFigureSections.h"
#include "Kelvane/ui/StatCard.h"
#include "KelvaneCore/services/FileSizeText.h"

#include <QProgressBar>
#include <QKeySequence>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Mode = KnowledgeBaseViewModel::Mode;

// The stats give one number to two tiles so the formats can be told apart: 1234 documents stay
// "1234" while 1234 chunks become "1,234". In the same way 12,000 messages are written in full,
// but 1,500,000 characters shrink to "1.5M".
TEST(StoreFiguresTest, TilesFormatEachFigureItsOwnWay) {
    KnowledgeBaseStore::ProjectDetailStats s;
    s.documents = 1234;
    s.qaPairs = 2;
    s.chunks = 1234;
    s.textCharacters = 1'500'000;
    s.chats = 3;
    s.messages = 12'000;
    const auto tiles = StoreFigures::tiles(s, 0, "en_US");
    const std::vector<std::pair<QString, QString>> expected = {
        {"Documents", "1234"},
        {"Q&A Pairs", "2"},
        {"Sections", "1,234"},
        {"Characters of Text", "1.5M"},
        {"Chats", "3"},
        {"Messages", "12000"},
        {"Stored Copies", QString::fromStdString(fileSizeText(0))},
    };
    // The loop indexes both lists with one counter, so a difference in length has to end the test
    // here, before it reads past the shorter one.
    ASSERT_EQ(tiles.size(), expected.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].label, expected[i].first);
        EXPECT_EQ(tiles[i].value, expected[i].second) << expected[i].first.toStdString();
    }
    // Numbers below a thousand are left as they are, and 12,300 loses its fraction, although
    // 1,500,000 above keeps one as "1.5M".
    EXPECT_EQ(StoreFigures::compact(999, "en_US"), "999");
    EXPECT_EQ(StoreFigures::compact(12'300, "en_US"), "12K");
    // The separator follows the locale passed in: the 1234 that is "1,234" for en_US has a point
    // for de_DE.
    EXPECT_EQ(StoreFigures::grouped(1234, "de_DE"), "1.234");
}

struct StoreFigureSectionsTest : KnowledgeBaseFixture {
    std::vector<std::unique_ptr<QWidget>> shown;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        // section() asks the shared parts for a section by name, so the sections must be
        // registered before a test makes one.
        StoreFigures::registerSections();
        project(storeA, "Alpha", true);
    }
    void TearDown() override {
        // The sections were made for view models opened through the base fixture, so they are
        // destroyed before the base tears down.
        shown.clear();
        KnowledgeBaseFixture::TearDown();
    }
    QWidget& section(const char* name, KnowledgeBaseViewModel& w) {
        // With no parent widget, the vector is the sole owner. Callers get a reference to the
        // widget, not to the vector's slot, so it stays valid when a later call makes the vector
        // grow.
        shown.emplace_back(KnowledgeBaseParts::shared().make(name, w, nullptr));
        shown.back()->show();
        return *shown.back();
    }
};

// The section is made while the store has no pairs and is never made again, so the trash buttons
// found later prove that an open section follows the data.
TEST_F(StoreFigureSectionsTest, PairsHaveTheirOwnTrashButtonAndTheAddButtonOpensTheEditor) {
    auto& w = open(storeA, Mode::projectTabs);
    auto& empty = section("qaSection", w);
    EXPECT_TRUE(empty.findChildren<QToolButton*>().empty());
    ASSERT_TRUE(empty.findChild<QPushButton*>("kb-add-qa"));
    // The "&" is shown, not taken as a shortcut marker that underlines the "A".
    const QString addText = empty.findChild<QPushButton*>("kb-add-qa")->text();
    EXPECT_TRUE(QKeySequence::mnemonic(addText).isEmpty()) << addText.toStdString();
    EXPECT_EQ(QString(addText).replace(QStringLiteral("&&"), QStringLiteral("&")), "Add Question & Answer …");

    auto pair = [&](const std::string& title) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        // The pair goes straight into the store, past the manager, which is why manager->refresh()
        // has to run before the view model can list it.
        store.addDocument(id, storeA, kelvane::testing::storedName(title), KBSourceType::qa, 1, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        return std::optional<std::string>(id);
    };
    auto first = pair("What is the deductible?");
    // A title of 300 letters checks that a very long row still gets its trash button.
    auto second = pair(std::string(300, 'L'));
    manager->refresh();
    settleAll();
    ASSERT_EQ(w.scope().qaPairs().size(), 2u);
    auto* trash = empty.findChild<QToolButton*>(QString::fromStdString("kb-delete-" + *first));
    ASSERT_TRUE(trash);
    EXPECT_TRUE(empty.findChild<QToolButton*>(QString::fromStdString("kb-delete-" + *second)));
    // The click only notes which pair is to be deleted and leaves the removal to a later
    // confirmation: both pairs are still listed afterwards.
    trash->click();
    ASSERT_TRUE(w.state().dialogs().pendingDelete);
    EXPECT_EQ(w.state().dialogs().pendingDelete->id, *first);
    EXPECT_TRUE(w.scope().qaPairs().size() == 2u);

    empty.findChild<QPushButton*>("kb-add-qa")->click();
    EXPECT_TRUE(w.state().dialogs().showQASheet);
}

TEST_F(StoreFigureSectionsTest, TheSpinnerShowsUntilFiguresArriveAndOldFiguresStay) {
    auto& w = open(storeA, Mode::projectTabs);
    auto& waiting = section("statisticsSection", w);
    // isVisible() is true only if the parents are shown too, which section() has seen to.
    EXPECT_TRUE(waiting.findChild<QProgressBar*>()->isVisible());
    EXPECT_TRUE(waiting.findChildren<StatCard*>().empty());

    KnowledgeBaseStore::ProjectDetailStats stats;
    stats.chunks = 1234;
    // Both figures are set in one update, after which the same widget must have swapped its
    // spinner for the tiles.
    w.state().updateStatistics([&](auto& s) {
        s.projectStats = stats;
        s.storedCopiesBytes = 0;
    });
    EXPECT_FALSE(waiting.findChild<QProgressBar*>()->isVisible());
    auto cards = waiting.findChildren<StatCard*>();
    ASSERT_EQ(cards.size(), 7);
    // A section made again (the tab chosen anew) shows the figures of the last load at once.
    auto& again = section("statisticsSection", w);
    EXPECT_FALSE(again.findChild<QProgressBar*>()->isVisible());
    EXPECT_EQ(again.findChild<StatCard*>("kb-stat-square.stack.3d.up")->value(), "1,234");
}

}  // namespace
}  // namespace kelvane::testing
