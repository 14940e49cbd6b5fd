// The templates tab's widgets under the offscreen platform on a real store: the proposal
// block, the table cells, opening the editor in place and coming back, and deleting.
#include "Kelvane/drafts/ui/DocumentTemplatesTab.h"

#include "Kelvane/drafts/ui/DocumentTemplatesSheet.h"
#include "KelvaneCore/drafts/BuiltInTemplates.h"
#include "tests/Kelvane/drafts/DraftStoreFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace kelvane::testing {
namespace {

// Shows the templates tab on the fixture's store and checks what it lists, how it opens the editor
// in its own place and what it deletes. Tests save templates first and build the tab afterwards,
// then find rows by template id and read cell texts through visibleTexts(). After a click that
// saves, deletes or changes the view, settleAll() has to run before the widgets are read, because
// the tab takes its rows from the store and drops old widgets later.
struct TabWidgetTest : DraftStoreFixture {
    void settleAll() {
        settle();
        QApplication::processEvents();
        // processEvents() does not by itself deliver deletions asked for with deleteLater().
        // Sending them here makes sure that findChild() no longer meets rows or an editor that
        // were replaced.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    KBDocTemplate saved(KBDocTemplate t) {
        drafts->saveTemplate(t);
        settle();
        return t;
    }
    // A name in fresh makes the tab open that template's editor straight away; without one it
    // shows the table. The tab is settled on return, so its rows can be read at once.
    std::unique_ptr<DocumentTemplatesTab> tab(std::optional<std::string> fresh = std::nullopt) {
        auto t = std::make_unique<DocumentTemplatesTab>(*drafts, storeA, std::move(fresh));
        t->resize(1100, 800);
        t->show();
        settleAll();
        return t;
    }
    // Collects the texts of the shown labels and push buttons with one object name, in the order
    // of the widget tree. Other widget classes add nothing, and an empty list means that nothing
    // with this name is shown.
    static QStringList visibleTexts(QWidget& root, const char* name) {
        QStringList out;
        for (auto* w : root.findChildren<QWidget*>(QString::fromLatin1(name))) {
            // Asks for visibility relative to root, so a widget inside a hidden part below root is
            // left out whatever the state of the window above.
            if (!w->isVisibleTo(&root)) continue;
            if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
            if (auto* b = qobject_cast<QPushButton*>(w)) out << b->text();
        }
        return out;
    }
};

TEST_F(TabWidgetTest, EmptyStoreShowsAllFiveProposalsAndNoCount) {
    auto t = tab();
    const auto starters = StarterTemplates::all(storeA);
    QStringList expected;
    // Builds each caption from the starter itself: one named Offer with 6 fields and 2 questions
    // gives Offer on the first line and "6 fields · 2 questions" on the second.
    for (const auto& s : starters)
        expected << QString::fromStdString(s.name) +
                        QStringLiteral("\n%1 fields · %2 questions").arg(s.fields.size()).arg(s.questions().size());
    // Comparing the lists also checks that the proposals keep the order of the starters.
    EXPECT_EQ(visibleTexts(*t, "template-proposal"), expected);
    EXPECT_EQ(visibleTexts(*t, "template-starters"), QStringList{QStringLiteral("Take over all 5 templates")});
    EXPECT_EQ(visibleTexts(*t, "template-proposals-title"), QStringList{QStringLiteral("No templates yet")});
    EXPECT_TRUE(visibleTexts(*t, "template-count").isEmpty());
    // With no templates there is no table at all, not an empty one.
    EXPECT_EQ(t->findChild<QWidget*>(QStringLiteral("template-scroll")), nullptr);

    QTest::mouseClick(t->findChild<QPushButton*>(QStringLiteral("template-starters")), Qt::LeftButton);
    settleAll();
    EXPECT_EQ(visibleTexts(*t, "template-count"), QStringList{QStringLiteral("5 templates")});
    EXPECT_TRUE(visibleTexts(*t, "template-proposal").isEmpty()) << "all taken over: no block below the grid";
}

TEST_F(TabWidgetTest, CellsShowHintsKindChipsAndQuestions) {
    auto a = makeTemplate(storeA, "Offer");
    // Three lines look like headings, the last of them indented, and the cell is expected to say 2
    // sections: not each line with a # counts.
    a.structure = "# A\n\n## B\ntext\n  ## C";
    // An empty kind is shown as a dash, while the kind of two blanks in the second template is
    // shown as it is.
    a.kind = "";
    KBTemplateField asks = KBTemplateField::named("Amount");
    asks.question = "How much?";
    asks.defaultAnswer = "100 €";
    KBTemplateField blank = KBTemplateField::named("Date");
    // A question of blanks counts as none: neither it nor its default answer "today" gets a line,
    // though the field keeps its chip.
    blank.question = "   ";
    blank.defaultAnswer = "today";
    // The field without a name stands first and must not leave an empty chip.
    a.fields = {KBTemplateField::named(""), asks, blank};
    saved(a);
    auto b = makeTemplate(storeA, "Memo");
    b.position = 1;
    b.kind = "  ";
    saved(b);
    auto t = tab();
    auto* rowA = t->findChild<QWidget*>(QStringLiteral("template-row-") + QString::fromStdString(a.id));
    auto* rowB = t->findChild<QWidget*>(QStringLiteral("template-row-") + QString::fromStdString(b.id));
    // Both rows are dereferenced below, so a missing one ends the test here.
    ASSERT_TRUE(rowA && rowB);
    EXPECT_EQ(visibleTexts(*rowA, "template-structure-hint"), QStringList{QStringLiteral("2 sections")});
    EXPECT_EQ(visibleTexts(*rowB, "template-structure-hint"), QStringList{QStringLiteral("no structure yet")});
    EXPECT_EQ(visibleTexts(*rowA, "template-kind-cell"), QStringList{QStringLiteral("–")});
    EXPECT_EQ(visibleTexts(*rowB, "template-kind-cell"), QStringList{QStringLiteral("  ")});
    EXPECT_EQ(visibleTexts(*rowA, "template-chip"), (QStringList{"Amount", "Date"}));
    EXPECT_EQ(visibleTexts(*rowA, "template-question"), QStringList{QStringLiteral("How much?")});
    EXPECT_EQ(visibleTexts(*rowA, "template-default"), QStringList{QStringLiteral("Default: 100 €")});
    EXPECT_EQ(visibleTexts(*t, "template-count"), QStringList{QStringLiteral("2 templates")});
    // With templates in the table the block below it offers the remaining starters under another
    // title than in the empty tab.
    EXPECT_EQ(visibleTexts(*t, "template-proposals-title"), QStringList{QStringLiteral("More templates to take over")});
    EXPECT_NE(t->findChild<QWidget*>(QStringLiteral("template-edit-") + QString::fromStdString(a.id)), nullptr);
}

TEST_F(TabWidgetTest, DoubleClickBetweenCellsOpensAndBackReturnsForGood) {
    const auto a = saved(makeTemplate(storeA, "Fresh"));
    auto t = tab(std::string("Fresh"));
    ASSERT_NE(t->editor(), nullptr) << "the fresh name opens its template";
    QTest::mouseClick(t->editor()->findChild<QPushButton*>(QStringLiteral("template-back")), Qt::LeftButton);
    settleAll();
    // The name passed in is used up by the first opening. If the reload after the editor used it
    // again, the user could not get back to the table.
    EXPECT_EQ(t->editor(), nullptr) << "after the editor the table stays";

    auto* row = t->findChild<QWidget*>(QStringLiteral("template-row-") + QString::fromStdString(a.id));
    ASSERT_NE(row, nullptr);
    // A point in the space between the first and second cell: with a column 200 wide and a spacing
    // of 12 it would be x = 206. The row itself must take the double click there, not just its
    // cells.
    const QPoint gap(DocumentTemplatesTab::columnWidths[0] + DocumentTemplatesTab::columnSpacing / 2, 4);
    QTest::mouseClick(row, Qt::LeftButton, {}, gap);
    QApplication::processEvents();
    EXPECT_EQ(t->editor(), nullptr) << "a single click does nothing";
    // The template was saved under a known id, so the check below can tell that this row's
    // template was opened.
    QTest::mouseDClick(row, Qt::LeftButton, {}, gap);
    settleAll();
    ASSERT_NE(t->editor(), nullptr);
    EXPECT_EQ(t->editor()->model().entwurf()->id, a.id);
}

TEST_F(TabWidgetTest, DeleteAsksAndTheRowGoesWithTheReload) {
    const auto a = saved(makeTemplate(storeA, "A"));
    auto b = makeTemplate(storeA, "B");
    b.position = 1;
    saved(b);
    auto t = tab();
    // Looks the row up again on each call, because a reload may have replaced the widgets since
    // the last one. It is called once for the cancel and once for the confirmation.
    auto remove = [&] {
        auto* row = t->findChild<QWidget*>(QStringLiteral("template-row-") + QString::fromStdString(a.id));
        QTest::mouseClick(row->findChild<QWidget*>(QStringLiteral("template-delete")), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_NE(t->confirmation(), nullptr);
    };
    remove();
    QTest::mouseClick(t->confirmation()->findChild<QPushButton*>(QStringLiteral("template-delete-cancel")),
                      Qt::LeftButton);
    settleAll();
    // Cancelling leaves both templates stored, and the second request must bring the question up
    // again.
    EXPECT_EQ(store.listDocTemplates(storeA).size(), 2u);
    remove();
    QTest::mouseClick(t->confirmation()->findChild<QPushButton*>(QStringLiteral("template-delete-confirm")),
                      Qt::LeftButton);
    settleAll();
    EXPECT_EQ(store.listDocTemplates(storeA).size(), 1u);
    // One template takes the singular.
    EXPECT_EQ(visibleTexts(*t, "template-count"), QStringList{QStringLiteral("1 template")});
}

TEST_F(TabWidgetTest, NewTemplateOpensItsEditor) {
    saved(makeTemplate(storeA, "A"));
    auto t = tab();
    QTest::mouseClick(t->findChild<QPushButton*>(QStringLiteral("template-new")), Qt::LeftButton);
    settleAll();
    ASSERT_NE(t->editor(), nullptr);
    EXPECT_EQ(t->editor()->model().entwurf()->name, "New Template");
    // The saved template stands at 0, so the new one is placed behind it at 1.
    EXPECT_EQ(t->editor()->model().entwurf()->position, 1);
}

// In a store's settings as small as the window opens on a small screen, the editor's columns
// keep their pieces apart: the structure field, its hints and the fields beside it never
// stand over one another, whatever height the tab is left with.
TEST_F(TabWidgetTest, TheEditorsPiecesNeverOverlapInASmallTab) {
    saved(makeTemplate(storeA, "A"));
    for (const QSize size : {QSize(1100, 800), QSize(640, 420), QSize(600, 300)}) {
        SCOPED_TRACE(size.height());
        // Each size gets a tab of its own, resized before the editor opens. The store is shared,
        // so each pass adds a template and the next one starts with a longer table.
        auto t = tab();
        t->resize(size);
        QTest::mouseClick(t->findChild<QPushButton*>(QStringLiteral("template-new")), Qt::LeftButton);
        settleAll();
        ASSERT_NE(t->editor(), nullptr);
        for (const char* name : {"template-structure-column", "template-key-facts-column"}) {
            auto* column = t->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(column, nullptr) << name;
            std::vector<QWidget*> pieces;
            // Hidden or empty pieces cannot cover anything. Direct children share the column's
            // coordinates, so their rectangles can be compared as they are.
            for (auto* w : column->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (w->isVisibleTo(t.get()) && !w->geometry().isEmpty()) pieces.push_back(w);
            // Compares each pair once by starting j behind i: four pieces give six comparisons.
            for (std::size_t i = 0; i < pieces.size(); ++i)
                for (std::size_t j = i + 1; j < pieces.size(); ++j)
                    EXPECT_FALSE(pieces[i]->geometry().intersects(pieces[j]->geometry()))
                        << name << ": " << pieces[i]->metaObject()->className() << " "
                        << pieces[i]->objectName().toStdString() << " over " << pieces[j]->metaObject()->className()
                        << " " << pieces[j]->objectName().toStdString();
        }
    }
}

}  // namespace
}  // namespace kelvane::testing
