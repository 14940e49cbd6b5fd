/*
 * Drives SheetSlot with a record the test owns: the slot reads it through one callback, builds a
 * sheet through another and reports a dismissal through a third. The record is a plain optional
 * that signals nothing, so after changing it a test calls follow() to make the slot compare it
 * with what is shown. Two counters, for sheets built and dismissals reported, tell a replaced or
 * withdrawn sheet from one the user closed.
 */
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvane {
namespace {

struct SheetSlotTest : ::testing::Test {
    QWidget host;
    std::optional<std::string> record;
    int made = 0;
    int cleared = 0;
    SheetSlot* slot = nullptr;

    void SetUp() override {
        host.resize(400, 300);
        host.show();
        slot = new SheetSlot(&host, {[this] { return record; },
                                     [this](QWidget* parent) {
                                         ++made;
                                         return KnowledgeBaseParts::neutralSheet(QStringLiteral("test-sheet"), parent);
                                     },
                                     [this] {
                                         ++cleared;
                                         record.reset();
                                         // Calls back into the slot while it is still reporting
                                         // the dismissal. The record is already empty here, so the
                                         // slot must take this as nothing to show and not report a
                                         // second time.
                                         slot->follow();
                                     }});
    }
    void settle() { QCoreApplication::processEvents(); }
};

TEST_F(SheetSlotTest, ShowsWhileTheSlotHoldsARecordAndIsWindowModal) {
    slot->follow();
    EXPECT_EQ(slot->dialog(), nullptr);
    record = "a";
    slot->follow();
    ASSERT_NE(slot->dialog(), nullptr);
    EXPECT_TRUE(slot->dialog()->isVisible());
    EXPECT_EQ(slot->dialog()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(slot->dialog()->parentWidget(), &host);
    // The record is still "a", so this call must keep the open sheet; a rebuild would raise the
    // count to 2.
    slot->follow();
    EXPECT_EQ(made, 1);
}

TEST_F(SheetSlotTest, AnotherRecordReplacesTheSheetWithoutClearingTheSlot) {
    record = "a";
    slot->follow();
    // A QPointer turns null when the dialog is deleted, so the check below can accept both a
    // deleted and a merely hidden sheet.
    QPointer<QDialog> first = slot->dialog();
    record = "b";
    slot->follow();
    settle();
    EXPECT_EQ(made, 2);
    // The slot closed the first sheet itself. Reporting that as a dismissal would reset the record
    // and lose "b".
    EXPECT_EQ(cleared, 0);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    ASSERT_NE(slot->dialog(), nullptr);
    EXPECT_EQ(slot->shownIdentity(), "b");
}

TEST_F(SheetSlotTest, EmptyingTheSlotClosesTheSheetWithoutADismissalAction) {
    record = "a";
    slot->follow();
    QPointer<QDialog> shown = slot->dialog();
    record.reset();
    slot->follow();
    settle();
    EXPECT_EQ(cleared, 0);
    EXPECT_EQ(slot->dialog(), nullptr);
    EXPECT_TRUE(shown.isNull() || !shown->isVisible());
}

TEST_F(SheetSlotTest, ClosingTheSheetByAnyMeansClearsTheSlotOnce) {
    struct Case {
        const char* name;
        std::function<void(QDialog*)> close;
    };
    const Case cases[] = {
        {"close button", [](QDialog* d) { d->findChild<QPushButton*>("sheet-close")->click(); }},
        {"escape", [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"window close", [](QDialog* d) { d->close(); }},
        {"accept", [](QDialog* d) { d->accept(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one slot, so the count starts again at zero for each way of closing.
        cleared = 0;
        record = "a";
        slot->follow();
        ASSERT_NE(slot->dialog(), nullptr);
        c.close(slot->dialog());
        settle();
        EXPECT_EQ(cleared, 1);
        EXPECT_FALSE(record.has_value());
        EXPECT_EQ(slot->dialog(), nullptr);
    }
}

TEST_F(SheetSlotTest, TheSameRecordOpensAgainAfterItsSheetWasClosed) {
    record = "a";
    slot->follow();
    slot->dialog()->reject();
    settle();
    // Same value as before: the slot must have forgotten "a" on closing, or it would take the
    // sheet as already shown.
    record = "a";
    slot->follow();
    EXPECT_EQ(made, 2);
    EXPECT_NE(slot->dialog(), nullptr);
}

TEST(KnowledgeBasePartsTest, TheNeutralSheetShowsTheNeutralViewAndClose) {
    QWidget host;
    QDialog* sheet = KnowledgeBaseParts::neutralSheet(QStringLiteral("beleg-pruefung"), &host);
    EXPECT_EQ(sheet->objectName(), "beleg-pruefung");
    auto* close = sheet->findChild<QPushButton*>("sheet-close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
}

}  // namespace
}  // namespace kelvane
