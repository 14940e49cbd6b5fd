/*
 * Drives the smart folder sheet as a user would, with clicks and keystrokes on widgets found by
 * object name, then checks what the sheet shows and which queries reach the save callback. The
 * fixture owns the tag list that the sheet is given and the list of saved queries, and its open
 * method shows a sheet built over both. After a step that changes the condition rows, a test pumps
 * the event queue and looks the row widgets up again, because pointers taken earlier may belong to
 * rows already replaced.
 */
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditSheet.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/smartfolders/ui/SmartFolderEditViewModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

struct SmartFolderEditSheetTest : ::testing::Test {
    // Declared before the sheet, so it is destroyed after it: the sheet is constructed with this
    // object and with a callback that writes to savedQueries.
    Published<std::vector<KBTag>> tags;
    std::vector<std::string> savedQueries;
    std::unique_ptr<SmartFolderEditSheet> sheet;

    // Shows the sheet at once, because isVisible on a child stays false while its window is
    // hidden. A second call replaces the earlier sheet.
    void open(KBSmartSearch search, bool isNew = false) {
        sheet = std::make_unique<SmartFolderEditSheet>(
            std::move(search), isNew,
            [this](const std::string&, const std::string& query, const std::optional<std::string>&) {
                // Keeps the query alone; the name and colour passed to the callback are not
                // recorded here.
                savedQueries.push_back(query);
            },
            tags);
        sheet->show();
        pump();
    }
    // Handles pending events, then deferred deletions. processEvents leaves widgets released with
    // deleteLater alive, so without the second call findChild could still return a row that has
    // been dropped.
    static void pump() {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <typename T>
    T* child(const QString& name) {
        return sheet->findChild<T*>(name);
    }
    QWidget* row(int index) { return child<QWidget>(QStringLiteral("smart-folder-condition-%1").arg(index)); }
    // Counts upwards from index 0 and stops at the first missing one, so the result is right as
    // long as the rows are numbered without gaps.
    int rowCount() {
        int n = 0;
        while (row(n)) ++n;
        return n;
    }
    // Gives null both when the row is missing and when the row has no such child of type T, which
    // lets a test assert that a widget is absent.
    template <typename T>
    T* inRow(int index, const char* name) {
        return row(index) ? row(index)->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
};

TEST_F(SmartFolderEditSheetTest, ClickingTheChosenSwatchAgainClearsTheColour) {
    open(KBSmartSearch{"S", "P", "Bills", "tag:Bill", {}, "#2563eb"});
    EXPECT_EQ(sheet->symbolColor(), QColor(0x25, 0x63, 0xeb)) << "a stored colour in another case";
    // The object name carries the swatch's own spelling in capitals, while the record holds the
    // same colour in small letters.
    auto* blue = child<QAbstractButton>("smartFolderColor-#2563EB");
    ASSERT_NE(blue, nullptr);
    EXPECT_FALSE(blue->property("selected").toBool()) << "no ring: the text differs in case";
    // The first click replaces the stored text with the swatch's spelling, so the ring appears;
    // the second finds an exact match and clears the colour.
    blue->click();
    EXPECT_TRUE(blue->property("selected").toBool());
    blue->click();
    EXPECT_FALSE(blue->property("selected").toBool());
    EXPECT_EQ(sheet->model().colorHex(), std::nullopt);
    EXPECT_EQ(sheet->symbolColor(), QColor(175, 82, 222)) << "purple without a colour";
    EXPECT_EQ(sheet->width(), SmartFolderEditSheet::sheetWidth);
}

TEST_F(SmartFolderEditSheetTest, RowsAreRemovedAndInsertedByTheirIds) {
    open(KBSmartSearch{"S", "P", "N", "", {}, {}}, true);
    // An empty query still opens with one row, and a sole row cannot be removed, hence the
    // disabled button.
    ASSERT_EQ(rowCount(), 1);
    EXPECT_FALSE(inRow<QPushButton>(0, "smart-folder-condition-remove")->isEnabled());
    inRow<QPushButton>(0, "smart-folder-condition-add")->click();
    pump();
    ASSERT_EQ(rowCount(), 2);
    EXPECT_TRUE(inRow<QPushButton>(0, "smart-folder-condition-remove")->isEnabled());
    inRow<QPushButton>(1, "smart-folder-condition-remove")->click();
    pump();
    ASSERT_EQ(rowCount(), 1);
    EXPECT_FALSE(inRow<QPushButton>(0, "smart-folder-condition-remove")->isEnabled());

    // Three rows a, b, c; the second's "+" puts the new row third.
    sheet->model().setValue(sheet->model().state().conditions()[0].id, "a");
    // The id is read from the state before each call, because the row to insert after next does
    // not exist until the previous insertion has run.
    sheet->model().insertConditionAfter(sheet->model().state().conditions()[0].id);
    sheet->model().setValue(sheet->model().state().conditions()[1].id, "b");
    sheet->model().insertConditionAfter(sheet->model().state().conditions()[1].id);
    sheet->model().setValue(sheet->model().state().conditions()[2].id, "c");
    pump();
    ASSERT_EQ(rowCount(), 3);
    inRow<QPushButton>(1, "smart-folder-condition-add")->click();
    pump();
    ASSERT_EQ(rowCount(), 4);
    // The new row took index 2 and pushed "c" from 2 to 3. Had it been appended instead, "c" would
    // still be at 2 and the empty field at 3.
    EXPECT_EQ(inRow<QLineEdit>(2, "smart-folder-condition-value")->text(), "");
    EXPECT_EQ(inRow<QLineEdit>(3, "smart-folder-condition-value")->text(), "c");
}

TEST_F(SmartFolderEditSheetTest, ATagNamingADeletedTagIsTheFirstEntryUntilAnotherIsChosen) {
    tags.set({KBTag{"t1", "Bill", {}}, KBTag{"t2", "Tax", {}}});
    open(KBSmartSearch{"S", "P", "N", "tag:Gone", {}, {}});
    auto* combo = inRow<QComboBox>(0, "smart-folder-condition-tag");
    ASSERT_NE(combo, nullptr);
    // The two existing tags plus the name from the query, which no longer matches a tag but must
    // stay selectable so that opening the sheet does not change the condition.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "Gone");
    EXPECT_EQ(combo->currentIndex(), 0);
    combo->setCurrentIndex(2);
    // QComboBox emits activated for a user's choice, not for setCurrentIndex, so the test sends
    // the signal itself.
    Q_EMIT combo->activated(2);
    pump();
    // Looked up again because the choice may have rebuilt the row and deleted the old combo box.
    combo = inRow<QComboBox>(0, "smart-folder-condition-tag");
    ASSERT_NE(combo, nullptr);
    // "Gone" is no longer the value, so its extra entry disappears and Bill and Tax remain.
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "Tax");
    EXPECT_EQ(sheet->model().preview(), "tag:Tax");

    tags.set({});  // the sheet redraws without tags: a text field
    pump();
    EXPECT_EQ(inRow<QComboBox>(0, "smart-folder-condition-tag"), nullptr);
    auto* field = inRow<QLineEdit>(0, "smart-folder-condition-value");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "Search term");
    // The value chosen as a tag carries over into the text field and is not lost with the combo
    // box.
    EXPECT_EQ(field->text(), "Tax");
}

TEST_F(SmartFolderEditSheetTest, ThePreviewFollowsTypingAndTheButtonNeedsNameAndQuery) {
    open(KBSmartSearch{"S", "P", "", "", {}, {}}, true);
    auto* preview = child<QLabel>("smart-folder-preview");
    auto* save = child<QPushButton>("smart-folder-save");
    EXPECT_EQ(save->text(), "Create");
    EXPECT_FALSE(preview->isVisible());
    QTest::keyClicks(inRow<QLineEdit>(0, "smart-folder-condition-value"), "tax return");
    EXPECT_TRUE(preview->isVisible());
    // Two words come out in parentheses; the single word saved at the end of this test has none.
    EXPECT_EQ(preview->text(), "(tax return)");
    EXPECT_FALSE(save->isEnabled()) << "a blank name";
    // Spaces alone do not count as a name. They stay in the field, so "Tax" is typed after them
    // below.
    QTest::keyClicks(child<QLineEdit>("smart-folder-name"), "   ");
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClick(child<QLineEdit>("smart-folder-name"), Qt::Key_Return);
    EXPECT_TRUE(savedQueries.empty()) << "Return does nothing while the button is disabled";
    QTest::keyClicks(child<QLineEdit>("smart-folder-name"), "Tax");
    EXPECT_TRUE(save->isEnabled());
    inRow<QLineEdit>(0, "smart-folder-condition-value")->clear();
    // QLineEdit::clear emits textChanged but not textEdited, which stands for typing, so the
    // signal is sent by hand.
    Q_EMIT inRow<QLineEdit>(0, "smart-folder-condition-value")->textEdited({});
    EXPECT_FALSE(preview->isVisible()) << "every value empty";
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClicks(inRow<QLineEdit>(0, "smart-folder-condition-value"), "invoice");
    // The same key that did nothing before now saves and closes, as both the name and the query
    // are filled.
    QTest::keyClick(child<QLineEdit>("smart-folder-name"), Qt::Key_Return);
    EXPECT_EQ(savedQueries, (std::vector<std::string>{"invoice"}));
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(SmartFolderEditSheetTest, ThePreviewIsCutToTwoLines) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    QString longText;
    // Sixty pieces of ten or eleven characters are far more than two lines of 300 pixels can hold
    // at this size.
    for (int i = 0; i < 60; ++i) longText += QStringLiteral("word%1 AND ").arg(i);
    const QString cut = SmartFolderEditSheet::twoLines(longText, font, 300);
    // One line break means two lines.
    EXPECT_EQ(cut.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(cut.endsWith(QStringLiteral("…")));
    EXPECT_EQ(SmartFolderEditSheet::twoLines(QStringLiteral("short"), font, 300), "short");
}

TEST_F(SmartFolderEditSheetTest, EscapeClosesWithoutSaving) {
    open(KBSmartSearch{"S", "P", "Bills", "tag:Bill", {}, {}});
    // The button is enabled first, so the empty save list below is due to Escape and not to a
    // sheet that could not save.
    EXPECT_TRUE(child<QPushButton>("smart-folder-save")->isEnabled());
    QTest::keyClick(child<QLineEdit>("smart-folder-name"), Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(savedQueries.empty());
}

TEST_F(SmartFolderEditSheetTest, AStoredTextTheConditionsCannotShowOpensAndStaysInTheTextMode) {
    // Mixes a group of alternatives with AND and NOT, which rows joined by a single match mode
    // cannot express.
    const std::string query = "(invoice OR receipt) AND tag:2026 NOT draft";
    open(KBSmartSearch{"S", "P", "Bills", query, {}, {}});
    auto* field = child<QLineEdit>("smart-folder-query");
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), QString::fromStdString(query));
    EXPECT_TRUE(child<QLabel>("smart-folder-help")->isVisible());
    // The switch is refused: the text field stays, the text button is checked again and the query
    // is unchanged.
    child<QAbstractButton>("smart-folder-mode-conditions")->click();
    pump();
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(child<QAbstractButton>("smart-folder-mode-text")->isChecked());
    EXPECT_EQ(field->text(), QString::fromStdString(query));

    // A text the conditions can show switches, and back to text replaces the field.
    field->selectAll();
    QTest::keyClicks(field, "a OR b");
    child<QAbstractButton>("smart-folder-mode-conditions")->click();
    pump();
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(rowCount(), 2);
    // Two values joined by OR become two rows under the "any" match mode.
    EXPECT_EQ(child<QComboBox>("smart-folder-match")->currentText(), "any");
    child<QAbstractButton>("smart-folder-mode-text")->click();
    pump();
    EXPECT_EQ(field->text(), "a OR b");
}

}  // namespace
