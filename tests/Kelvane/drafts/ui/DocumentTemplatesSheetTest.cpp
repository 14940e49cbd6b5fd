// The template editor's widgets under the offscreen platform on a real store: what the
// header, the columns and the questionnaire show, and that what the user does reaches the
// working copy.
#include "Kelvane/drafts/ui/DocumentTemplatesSheet.h"

#include "Kelvane/drafts/DraftWording.h"
#include "Kelvane/drafts/ui/AufbauEditor.h"
#include "KelvaneCore/store/Sql.h"
#include "tests/Kelvane/drafts/DraftStoreFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QMenu>
#include <QToolButton>

#include <condition_variable>
#include <mutex>

namespace kelvane::testing {
namespace {

// Builds the template sheet with templates saved in the fixture's store, sends it mouse clicks and
// key presses, and compares the widgets, the sheet's model and the stored rows. A template is
// saved first, the sheet is built for its id or standalone, and widgets are then looked up by
// object name. Chat requests get one fixed reply that waits at a gate made of the mutex, the
// condition variable and the open flag, so a test can look at the sheet while a proposal is under
// way. A test that closes the gate has to call release() before it settles and checks the outcome.
struct SheetWidgetTest : DraftStoreFixture {
    std::mutex mutex;
    std::condition_variable opened;
    // Starts open, so the chat replies at once unless a test closes the gate. Tests set it to
    // false before the click that sends the questionnaire off.
    bool open = true;

    // The base set-up runs first, because drafts belongs to the fixture and is used right after
    // it.
    void SetUp() override {
        DraftStoreFixture::SetUp();
        // The request's arguments are ignored, so whatever the questionnaire collected, the reply
        // is the same and can be compared word for word.
        drafts->useChat([this](RequestContext&, const std::optional<std::string>&, const std::string&) {
            std::unique_lock lock(mutex);
            // The wait gives up the lock while it sleeps, so release() can take it. The predicate
            // is checked before sleeping and after waking: an open gate does not block, and a
            // spurious wake-up does not let the reply through.
            opened.wait(lock, [this] { return open; });
            CoreChatResult result;
            result.text = "## Parties\n{{Customer}} and {{Date}}";
            return result;
        });
    }
    void release() {
        {
            // The flag changes under the mutex so that a waiter cannot check it, find it false and
            // then miss the notification. The inner scope ends the lock before the notification,
            // so a woken thread does not run straight into it.
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    // Settling comes first and the event loop second, so that events queued by the finished work
    // still reach the widgets before a test reads them.
    void settleAll() {
        settle();
        QApplication::processEvents();
    }
    // Settles before returning, so a sheet built next finds the template in the store. The
    // returned copy gives the test the id it passes to embedded().
    KBDocTemplate saved(KBDocTemplate t) {
        drafts->saveTemplate(t);
        settle();
        return t;
    }
    // Opens the sheet for one template id. It is sized and shown before settling, because
    // isVisible() is false for any child of a window that is not shown and the layout checks need
    // real geometry. An id that matches no template is accepted and leads to the hint page.
    std::unique_ptr<DocumentTemplatesSheet> embedded(const std::string& id) {
        auto sheet = std::make_unique<DocumentTemplatesSheet>(
            *drafts, DocumentTemplatesSheet::Options{storeA, std::nullopt, true, id, true});
        sheet->resize(1000, 700);
        sheet->show();
        settleAll();
        return sheet;
    }
    // Looks a widget up by class and object name and records a failure naming it when there is
    // none. The function returns a value, so it can use EXPECT but not ASSERT: the test goes on
    // with a null pointer, and callers that must not do so assert the result themselves.
    template <typename T>
    T* find(QWidget& root, const char* name) {
        auto* w = root.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(SheetWidgetTest, EmbeddedShowsTheBackButtonWithTheNameAndNoList) {
    const auto t = saved(makeTemplate(storeA, "Works contract"));
    auto sheet = embedded(t.id);
    // Uses findChild directly, since find() would count the missing widget as a failure.
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("template-list")), nullptr);
    EXPECT_EQ(sheet->findChild<QWidget*>(QStringLiteral("template-new")), nullptr);
    EXPECT_EQ(find<QLabel>(*sheet, "template-copy-name")->text(), QStringLiteral("Works contract"));
    // Page 1 of the stack is the editor and page 0 the hint, which the unknown id below brings up.
    EXPECT_EQ(find<QStackedWidget>(*sheet, "template-editor")->currentIndex(), 1);
    EXPECT_EQ(find<QLineEdit>(*sheet, "template-name")->text(), QStringLiteral("Works contract"));

    auto unknown = embedded("nope");
    EXPECT_EQ(find<QStackedWidget>(*unknown, "template-editor")->currentIndex(), 0);
    const auto labels = unknown->findChildren<QLabel*>();
    // Looks through the labels for the hint's wording and asks for visibility too, because a
    // stacked widget keeps the pages it does not show as hidden children.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->isVisible() && l->text() == QStringLiteral("Pick a template, or create one.");
    }));
}

TEST_F(SheetWidgetTest, ToneNamesAndTheSuggestButtonFollowTheName) {
    const auto t = saved(makeTemplate(storeA, "Offer"));
    auto sheet = embedded(t.id);
    auto* tone = find<QComboBox>(*sheet, "template-tone");
    QStringList names;
    for (int i = 0; i < tone->count(); ++i) names << tone->itemText(i);
    // Compares the whole list, so a tone that is added, renamed or moved fails here as well.
    EXPECT_EQ(names, (QStringList{"Plain", "Professional", "Friendly", "Casual", "Firm"}));
    EXPECT_EQ(tone->currentText(), QStringLiteral("Friendly"));

    auto* name = find<QLineEdit>(*sheet, "template-name");
    auto* suggest = find<QPushButton>(*sheet, "template-suggest");
    name->clear();
    QTest::keyClicks(name, QStringLiteral("  "));
    // The working copy takes the two blanks as typed. The name is therefore not empty, and the
    // button has to judge it by whether it holds more than white space.
    EXPECT_EQ(sheet->model().entwurf()->name, "  ");
    EXPECT_FALSE(suggest->isEnabled());
    // Sets the name through the model instead of the field: the button must follow the model's
    // change too, and a tab counts as blank like a space.
    sheet->model().setName(" \t");
    EXPECT_FALSE(suggest->isEnabled());
    QTest::keyClicks(name, QStringLiteral("x"));
    EXPECT_TRUE(suggest->isEnabled());
    // The header shows the name with its leading blanks, untrimmed.
    EXPECT_EQ(find<QLabel>(*sheet, "template-copy-name")->text(), QStringLiteral("  x"));
}

TEST_F(SheetWidgetTest, QuestionnaireKeepsItsAnswersAndTheSpinnerStandsInWhileRunning) {
    const auto t = saved(makeTemplate(storeA, "Offer"));
    auto sheet = embedded(t.id);
    auto* suggest = find<QPushButton>(*sheet, "template-suggest");
    auto* spinner = find<QProgressBar>(*sheet, "template-suggest-running");
    EXPECT_FALSE(spinner->isVisible());
    QTest::mouseClick(suggest, Qt::LeftButton);
    // The dialog can be fetched right after the click, so opening it must not block in an event
    // loop of its own; otherwise the click would not return while the questions are open.
    QDialog* questions = sheet->questionnaire();
    ASSERT_NE(questions, nullptr);
    QTest::keyClicks(find<QLineEdit>(*questions, "template-readers"), QStringLiteral("tenants"));
    QTest::mouseClick(find<QPushButton>(*questions, "template-questions-cancel"), Qt::LeftButton);
    settleAll();
    // Cancelling has to end both the dialog and the model's asking state, or the second click
    // below would not start from a clean point.
    EXPECT_EQ(sheet->questionnaire(), nullptr);
    EXPECT_FALSE(sheet->model().fragtVorVorschlag());

    QTest::mouseClick(suggest, Qt::LeftButton);
    // The dialog is fetched again, as the first one is gone after the cancel. The readers typed
    // there must come back from somewhere that outlives it.
    questions = sheet->questionnaire();
    ASSERT_NE(questions, nullptr);
    EXPECT_EQ(find<QLineEdit>(*questions, "template-readers")->text(), QStringLiteral("tenants"));
    // Closed before the proposal is asked for, so the reply cannot arrive before the spinner has
    // been checked.
    open = false;
    QTest::mouseClick(find<QPushButton>(*questions, "template-questions-suggest"), Qt::LeftButton);
    // Runs the pending events without settling, because the chat call is still held at the gate.
    QApplication::processEvents();
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(suggest->isVisible());
    release();
    settleAll();
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_TRUE(suggest->isVisible());
    // The reply must land in the editor unchanged, with its line break and both placeholders in
    // braces.
    EXPECT_EQ(find<AufbauEditor>(*sheet, "template-structure")->text(),
              QStringLiteral("## Parties\n{{Customer}} and {{Date}}"));
}

// Typed into the structure while the proposal is written: the typing stays on screen and the
// error line says why the proposal did not replace it.
TEST_F(SheetWidgetTest, TypingWhileTheProposalIsWrittenIsKeptAndSaidSo) {
    const auto t = saved(makeTemplate(storeA, "Offer"));
    auto sheet = embedded(t.id);
    auto* editor = find<AufbauEditor>(*sheet, "template-structure");
    // Holds the reply back, so the typing below surely comes after the request and before the
    // answer.
    open = false;
    QTest::mouseClick(find<QPushButton>(*sheet, "template-suggest"), Qt::LeftButton);
    QDialog* questions = sheet->questionnaire();
    ASSERT_NE(questions, nullptr);
    QTest::mouseClick(find<QPushButton>(*questions, "template-questions-suggest"), Qt::LeftButton);
    QApplication::processEvents();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("My own line"));
    // The reply arrives now, with the structure no longer as it was when the proposal was asked
    // for.
    release();
    settleAll();
    // The exact comparison also shows that nothing of the reply was added before or after the
    // typed line.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("My own line"));
    EXPECT_TRUE(find<QWidget>(*sheet, "template-error-row")->isVisible());
    EXPECT_EQ(find<QLabel>(*sheet, "template-error")->text(),
              QStringLiteral("The structure was changed while the proposal was written, so it was kept and the "
                             "proposal dropped."));
}

TEST_F(SheetWidgetTest, TheStructureColumnNeverLaysItsPartsOverEachOther) {
    const auto t = saved(makeTemplate(storeA, "Offer"));
    // The last size asks for a window 300 high while the frame alone must keep 260, so the column
    // cannot make room by squeezing the editor.
    for (const QSize size : {QSize(1000, 700), QSize(1000, 420), QSize(900, 300)}) {
        SCOPED_TRACE(size.height());
        auto sheet = embedded(t.id);
        sheet->resize(size);
        // Positions are read after the events have run, since the layout follows the resize
        // through them.
        settleAll();
        auto* column = find<QWidget>(*sheet, "template-structure-column");
        auto* frame = find<QWidget>(*sheet, "template-structure-frame");
        ASSERT_TRUE(column && frame);
        EXPECT_GE(frame->height(), 260);
        // Every visible piece of the column below the editor starts under it, inside the column.
        std::vector<QWidget*> below;
        // Takes direct children only, because their positions are all relative to the column and
        // can be compared with the frame's.
        for (QWidget* w : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && w != frame && w->y() > frame->y()) below.push_back(w);
        // Without this an empty list would pass the loop with nothing checked.
        ASSERT_FALSE(below.empty());
        for (QWidget* w : below) {
            // QRect::bottom() is y + height - 1: a frame at y 40 and 260 high has its bottom at
            // 299, and a part directly under it starts at 300.
            EXPECT_GE(w->y(), frame->geometry().bottom()) << w->metaObject()->className();
            EXPECT_LE(w->geometry().bottom(), column->height()) << w->metaObject()->className();
        }
    }
}

TEST_F(SheetWidgetTest, KeyFactRowsShowWhatIsStored) {
    auto t = makeTemplate(storeA, "Review");
    KBTemplateField stars = KBTemplateField::named("Rating");
    stars.type = KBFieldType::stars;
    // A question of blanks tells two rules apart: it is stored, so the mark is filled, but it does
    // not count among the questions asked at the start.
    stars.question = "   ";
    t.fields = {stars};
    // The point starts without a text to search for, so its mark first names the model as the
    // judge.
    t.checklist = {KBChecklistItem{"C1", "Terms?", std::nullopt}};
    saved(t);
    auto sheet = embedded(t.id);
    auto* type = find<QToolButton>(*sheet, "template-field-type");
    EXPECT_EQ(type->text().toStdString(), DraftWording::typName(KBFieldType::stars));
    // One entry for each field type. Entries follow the order of DraftWording::feldtypen(), which
    // the check on the second entry below relies on.
    EXPECT_EQ(type->menu()->actions().size(), 7);
    const auto marks = sheet->findChild<QWidget*>(QStringLiteral("template-field-0"))->findChildren<QLabel*>();
    // Guards the access to the first label, which is the mark that shows whether a question is
    // stored.
    ASSERT_GE(marks.size(), 2);
    EXPECT_TRUE(marks[0]->property("filled").toBool()) << "a question of spaces is stored";
    EXPECT_EQ(find<QLabel>(*sheet, "template-question-count")->text(), QStringLiteral("0 questions at the start"));

    auto* question = find<QLineEdit>(*sheet, "template-field-question");
    question->selectAll();
    QTest::keyClick(question, Qt::Key_Backspace);
    // Emptying the field removes the stored question; it does not leave an empty string behind.
    EXPECT_FALSE(sheet->model().entwurf()->fields[0].question);
    // Reads the label fetched before the typing, so the row has to be updated in place. Rebuilding
    // it on each key would also take the focus from the field.
    EXPECT_FALSE(marks[0]->property("filled").toBool());

    auto* must = find<QLineEdit>(*sheet, "template-check-must-contain");
    auto* checkMark = sheet->findChild<QWidget*>(QStringLiteral("template-check-0"))->findChild<QLabel*>();
    EXPECT_EQ(checkMark->toolTip(), QStringLiteral("The model judges this point"));
    QTest::keyClicks(must, QStringLiteral(" "));
    // A single blank is kept and is enough to move the decision from the model to the search.
    EXPECT_EQ(sheet->model().entwurf()->checklist[0].mustContain, " ");
    EXPECT_EQ(checkMark->toolTip(), QStringLiteral("A search decides this point – no model call"));

    type->menu()->actions().at(1)->trigger();
    EXPECT_EQ(sheet->model().entwurf()->fields[0].type, DraftWording::feldtypen()[1]);
    QTest::mouseClick(find<QPushButton>(*sheet, "template-add-field"), Qt::LeftButton);
    // Row names carry the field's index, so the added field shows up as number 1 after number 0.
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("template-field-1")), nullptr);
}

TEST_F(SheetWidgetTest, StandaloneListDeleteAsksFirst) {
    const auto a = saved(makeTemplate(storeA, "A"));
    auto b = makeTemplate(storeA, "B");
    // Puts B behind A in the list.
    b.position = 1;
    saved(b);
    // The standalone form is given a name, not an id; the check on auswahl() shows that it was
    // resolved to A's id.
    DocumentTemplatesSheet sheet(*drafts, DocumentTemplatesSheet::Options{storeA, std::string("A"), false, {}, false});
    sheet.show();
    settleAll();
    EXPECT_EQ(sheet.model().auswahl(), a.id);
    // Asks through the model for B while A is selected. Nothing is deleted yet; the sheet must
    // first put up its confirmation.
    sheet.model().requestDelete(b);
    QApplication::processEvents();
    ASSERT_NE(sheet.confirmation(), nullptr);
    // Return does not delete: "Cancel" is the default button.
    EXPECT_EQ(qobject_cast<QMessageBox*>(sheet.confirmation())->defaultButton(),
              find<QPushButton>(*sheet.confirmation(), "template-delete-cancel"));
    QTest::mouseClick(find<QPushButton>(*sheet.confirmation(), "template-delete-confirm"), Qt::LeftButton);
    settleAll();
    EXPECT_EQ(store.listDocTemplates(storeA).size(), 1u);
    // A was selected and B deleted, yet the editor goes back to the hint page: after a confirmed
    // delete nothing is selected.
    EXPECT_EQ(find<QStackedWidget>(sheet, "template-editor")->currentIndex(), 0);
}

// A template the full disk refuses is said in the sheet, not dropped without a word.
TEST_F(SheetWidgetTest, ATemplateAFullDiskRefusesIsSaidInTheSheet) {
    saved(makeTemplate(storeA, "A"));
    DocumentTemplatesSheet sheet(*drafts, DocumentTemplatesSheet::Options{storeA, std::string("A"), false, {}, false});
    sheet.show();
    settleAll();
    // A second connection to the database file the store uses, so the trigger also applies to the
    // store's own writes.
    auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
    // Refuses inserts into the template table with SQLite's wording for a full disk. RAISE(ABORT)
    // reports a constraint error and not SQLITE_FULL, so here the reason is in the message text
    // alone. The trigger is created after A has been saved, since A's insert would fail as well.
    db.exec(
        "CREATE TRIGGER full_templates BEFORE INSERT ON kb_doc_templates "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    QTest::mouseClick(find<QPushButton>(sheet, "template-new"), Qt::LeftButton);
    settleAll();
    // The refused template must not be in the store; A is the one that remains.
    EXPECT_EQ(store.listDocTemplates(storeA).size(), 1u);
    EXPECT_TRUE(find<QWidget>(sheet, "template-error-row")->isVisible());
    EXPECT_EQ(find<QLabel>(sheet, "template-error")->text(),
              QStringLiteral("The template was not saved: the disk is full."));
}

}  // namespace
}  // namespace kelvane::testing
