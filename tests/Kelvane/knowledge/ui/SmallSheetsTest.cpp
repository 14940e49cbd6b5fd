/*
 * Checks the small sheets for tags, notes, deadlines and question-answer pairs at two levels.
 * Plain tests build a sheet directly with callbacks that record what it hands on, and check
 * values, enabled buttons and that a second confirmation does nothing. Fixture tests build the
 * sheet by its registered name for a window model over a real store, press its buttons, let the
 * work settle and read the result back.
 */
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include "Kelvane/knowledge/ui/sheets/DocumentDeadlineSheet.h"
#include "Kelvane/knowledge/ui/sheets/DocumentNoteSheet.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/sheets/NewTagSheet.h"
#include "Kelvane/knowledge/ui/sheets/QAEditorSheet.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <thread>
#include <memory>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

// One call of the create callback. Comparing whole lists of these catches a second call as well as
// a wrong name or colour.
struct Created {
    std::string name;
    std::optional<std::string> color;
    bool operator==(const Created&) const = default;
};

struct SmallSheetsTest : KnowledgeBaseFixture {
    // A registry of the test's own, not the shared one, so the registrations end with the fixture
    // and need no removal.
    KnowledgeBaseParts parts;
    SmallSheetsTest() {
        NewTagSheet::registerSheet(parts);
        DocumentNoteSheet::registerSheet(parts);
        DocumentDeadlineSheet::registerSheet(parts);
        QAEditorSheet::registerSheet(parts);
    }
    KBDocument documentRow(const std::string& id) {
        for (const auto& d : store.listDocuments(storeA, std::nullopt))
            if (d.id == id) return d;
        // Fails the test at once, but still has to return something, so the caller goes on with an
        // empty document.
        ADD_FAILURE() << id;
        return {};
    }
};

// A moment of local time.
Date local(int year, int month, int day, int hour, int minute) {
    // std::tm counts years from 1900 and months from 0: March 2026 is stored as 126 and 2.
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    // Leaves it to mktime to find out whether daylight saving time applies. With a fixed 0, a
    // summer time would come out an hour off in zones that observe it.
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

}  // namespace

TEST(NewTagSheet, TheNameIsTrimmedOfWhiteSpaceAndHandedOnOnce) {
    struct Case {
        std::string typed;
        std::optional<std::string> handed;
    };
    const Case cases[] = {
        {"", std::nullopt},        {"   ", std::nullopt},      {" \t ", std::nullopt},
        {"  Urgent \t", "Urgent"}, {"Two words", "Two words"}, {"\nLine\n", "Line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<Created> created;
        NewTagSheet sheet([&](const std::string& n, const std::optional<std::string>& color) {
            created.push_back({n, color});
        });
        sheet.show();
        sheet.nameField()->setText(QString::fromStdString(c.typed));
        // setText() does not emit textEdited, which Qt sends for user input alone, so the test
        // emits it to run whatever the sheet does on typing.
        Q_EMIT sheet.nameField()->textEdited(sheet.nameField()->text());
        EXPECT_EQ(sheet.createButton()->isEnabled(), c.handed.has_value());
        QTest::keyClick(sheet.nameField(), Qt::Key_Return);
        // A second confirmation after Return. For a real name it must not hand the name on again,
        // and for a blank one neither way may do anything.
        sheet.createButton()->click();
        if (c.handed) {
            EXPECT_EQ(created, (std::vector<Created>{{*c.handed, std::nullopt}})) << "no swatch: no colour";
            EXPECT_EQ(sheet.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(created.empty());
            EXPECT_TRUE(sheet.isVisible()) << "a blank name keeps the sheet open";
        }
    }
}

TEST(NewTagSheet, ASwatchChoosesItsPaletteValueAndRingsOnlyItself) {
    std::vector<Created> created;
    NewTagSheet sheet([&](const std::string& n, const std::optional<std::string>& color) {
        created.push_back({n, color});
    });
    ASSERT_EQ(sheet.swatches().size(), 10);
    sheet.swatches()[1]->click();
    for (int i = 0; i < sheet.swatches().size(); ++i) EXPECT_EQ(sheet.swatches()[i]->isChecked(), i == 1) << i;
    // A checkable button normally switches off when pressed again; here the chosen colour has to
    // stay.
    sheet.swatches()[1]->click();
    EXPECT_TRUE(sheet.swatches()[1]->isChecked()) << "pressing it again keeps the colour";
    sheet.nameField()->setText("Tax");
    Q_EMIT sheet.nameField()->textEdited("Tax");
    sheet.createButton()->click();
    EXPECT_EQ(created, (std::vector<Created>{{"Tax", std::string("#2563EB")}}));

    // Cancel hands nothing on.
    std::vector<Created> none;
    NewTagSheet cancelled([&](const std::string& n, const std::optional<std::string>& c) { none.push_back({n, c}); });
    cancelled.nameField()->setText("Tax");
    Q_EMIT cancelled.nameField()->textEdited("Tax");
    cancelled.findChild<QPushButton*>("new-tag-cancel")->click();
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST_F(SmallSheetsTest, TheNewTagSheetOfTheWindowAssignsTheTagToItsDocument) {
    project(storeA, "Office", false);
    const std::string doc = document(storeA, "invoice.pdf");
    KnowledgeBaseViewModel& window = open(storeA);
    // The third argument is the record the sheet is for, and its type differs by sheet: a document
    // id here, a whole document for notes and deadlines, and true for a new pair. The parent is
    // null, so the unique_ptr is the sheet's sole owner.
    std::unique_ptr<QDialog> dialog(parts.makeSheet("new-tag", window, doc, nullptr));
    auto* sheet = dynamic_cast<NewTagSheet*>(dialog.get());
    ASSERT_NE(sheet, nullptr);
    sheet->swatches()[0]->click();
    sheet->nameField()->setText(" Paid ");
    Q_EMIT sheet->nameField()->textEdited(" Paid ");
    sheet->createButton()->click();
    settleAll();
    const auto tags = window.scope().tagsByDoc.get();
    ASSERT_TRUE(tags.count(doc));
    ASSERT_EQ(tags.at(doc).size(), 1u);
    EXPECT_EQ(tags.at(doc)[0].name, "Paid");
}

TEST_F(SmallSheetsTest, TheNoteSheetStartsFromTheStoredNoteAndSavesThroughTheManager) {
    project(storeA, "Office", false);
    const std::string bare = document(storeA, "bare.pdf");
    const std::string noted = document(storeA, "lease.pdf");
    // The note is written and settled before the window opens, so the window finds it already
    // stored.
    blocking([&] {
        manager->setNoteNow(documentRow(noted), "Renewal due in March.\nAsk about the garage.");
        return 0;
    });
    settleAll();
    KnowledgeBaseViewModel& window = open(storeA);

    std::unique_ptr<QDialog> empty(parts.makeSheet("document-note", window, documentRow(bare), nullptr));
    auto* first = dynamic_cast<DocumentNoteSheet*>(empty.get());
    ASSERT_NE(first, nullptr);
    first->show();
    EXPECT_EQ(first->editor()->toPlainText(), "");
    EXPECT_EQ(first->findChild<QLabel*>("note-editor-title")->text(), "Note for \"bare.pdf\"");

    std::unique_ptr<QDialog> full(parts.makeSheet("document-note", window, documentRow(noted), nullptr));
    auto* second = dynamic_cast<DocumentNoteSheet*>(full.get());
    ASSERT_NE(second, nullptr);
    second->show();
    EXPECT_EQ(second->editor()->toPlainText(), "Renewal due in March.\nAsk about the garage.");

    // Only spaces and line breaks: the manager clears the note.
    second->editor()->setPlainText("  \n ");
    second->saveButton()->click();
    EXPECT_EQ(second->result(), QDialog::Accepted);
    settleAll();
    // Looks for the entry itself: a blank text must remove the note, not store an empty one.
    EXPECT_FALSE(window.scope().notesByDoc.get().count(noted));
}

TEST(DocumentNoteSheet, SavingAlwaysGoesThroughUntrimmedAndCancelWritesNothing) {
    KBDocument doc;
    doc.id = "D1";
    doc.filename = "report.pdf";
    std::vector<std::string> saved;
    auto save = [&](const KBDocument& d, const std::string& text) {
        EXPECT_EQ(d.id, "D1");
        saved.push_back(text);
    };
    DocumentNoteSheet unchanged(doc, " kept as is \n", save);
    unchanged.show();
    unchanged.saveButton()->click();
    // The first press disabled the button, and click() on a disabled button does nothing.
    unchanged.saveButton()->click();
    EXPECT_EQ(saved, (std::vector<std::string>{" kept as is \n"})) << "once, unchanged and untrimmed";
    EXPECT_FALSE(unchanged.saveButton()->isEnabled());

    DocumentNoteSheet cancelled(doc, "note", save);
    cancelled.show();
    cancelled.editor()->setPlainText("changed");
    cancelled.findChild<QPushButton*>("note-editor-cancel")->click();
    // Still the one save from the first sheet, since both share the callback.
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST(DocumentDeadlineSheet, ANewDeadlineIsAnEventOneCalendarMonthAheadWithoutWarning) {
    struct Case {
        Date now, expected;
    };
    // The day is cut to the length of the target month: 31 January becomes 28 February in 2026 and
    // 29 February in the leap year 2028. December moves into the next year, and the time of day is
    // kept throughout.
    const Case cases[] = {
        {local(2026, 3, 14, 9, 30), local(2026, 4, 14, 9, 30)},
        {local(2026, 1, 31, 18, 5), local(2026, 2, 28, 18, 5)},
        {local(2028, 1, 31, 7, 0), local(2028, 2, 29, 7, 0)},
        {local(2026, 12, 15, 12, 0), local(2027, 1, 15, 12, 0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DocumentDeadlineSheetModel::oneMonthLater(c.now), c.expected);
    }
    KBDocument doc;
    doc.id = "D1";
    doc.filename = "lease.pdf";
    DocumentDeadlineSheetModel::Services services;
    // A fixed clock makes the default date predictable: one month after 31 January 2026 is 28
    // February, as in the second case above.
    services.now = [] { return local(2026, 1, 31, 18, 5); };
    DocumentDeadlineSheet sheet(doc, std::nullopt, services);
    sheet.show();
    EXPECT_EQ(sheet.model().kind(), KBDeadline::Kind::event);
    EXPECT_TRUE(sheet.findChild<QPushButton*>("deadline-kind-event")->isChecked());
    EXPECT_EQ(sheet.dateField()->date(), QDate(2026, 2, 28));
    EXPECT_EQ(sheet.model().leadDays(), 0);
    // Without a stored deadline the button does not exist at all, so callers have to expect null.
    EXPECT_EQ(sheet.removeButton(), nullptr);
    EXPECT_EQ(sheet.findChild<QLabel*>("deadline-title")->text(), "Deadline for \"lease.pdf\"");

    // Picking a day keeps the time of day; a day in the past is accepted.
    sheet.dateField()->setDate(QDate(2025, 6, 2));
    // The field holds just a day; the 18:05 comes from the clock set above and must survive the
    // change.
    EXPECT_EQ(sheet.model().date(), local(2025, 6, 2, 18, 5));
    // The warning stays within 0 and 90 days.
    sheet.leadDaysField()->setValue(500);
    EXPECT_EQ(sheet.model().leadDays(), 90);
    EXPECT_EQ(sheet.findChild<QLabel*>("deadline-lead-label")->text(), "Remind 90 days in advance");
    // Goes in through the model, past the spin box, so the lower limit has to hold without the
    // field's own range.
    sheet.model().setLeadDays(-3);
    EXPECT_EQ(sheet.findChild<QLabel*>("deadline-lead-label")->text(), "Remind 0 days in advance");
}

TEST(DocumentDeadlineSheet, AStoredDeadlineFillsTheSheetAndSaveOrRemoveHandOverOnce) {
    KBDocument doc;
    doc.id = "D1";
    doc.filename = "lease.pdf";
    KBDeadline stored;
    stored.docId = "D1";
    stored.kind = KBDeadline::Kind::reminder;
    stored.date = local(2026, 5, 1, 8, 0);
    stored.leadDays = 7;
    std::vector<std::string> calls;
    DocumentDeadlineSheetModel::Services services;
    services.save = [&](const KBDocument& d, KBDeadline::Kind kind, Date date, std::int64_t lead) {
        // Flattens a call into one string in which the date becomes 1 if it is still 1 May at 8:00
        // and 0 otherwise. An untouched sheet therefore gives "save D1 reminder 1 7", which also
        // shows that the time of day was not lost in the date field.
        calls.push_back("save " + d.id + " " + std::string(rawValue(kind)) + " " +
                        std::to_string(date == local(2026, 5, 1, 8, 0)) + " " + std::to_string(lead));
    };
    services.remove = [&](const KBDocument& d) { calls.push_back("remove " + d.id); };

    DocumentDeadlineSheet sheet(doc, stored, services);
    sheet.show();
    EXPECT_TRUE(sheet.findChild<QPushButton*>("deadline-kind-reminder")->isChecked());
    EXPECT_EQ(sheet.dateField()->date(), QDate(2026, 5, 1));
    EXPECT_EQ(sheet.leadDaysField()->value(), 7);
    ASSERT_NE(sheet.removeButton(), nullptr);
    sheet.saveButton()->click();
    sheet.saveButton()->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"save D1 reminder 1 7"})) << "a second press writes nothing";
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    DocumentDeadlineSheet removing(doc, stored, services);
    removing.show();
    // Leaves an unsaved change in the sheet, so the count of 2 below shows that Remove does not
    // save it on the way: one call from the first sheet and one removal.
    removing.findChild<QPushButton*>("deadline-kind-event")->click();
    removing.removeButton()->click();
    EXPECT_EQ(calls.back(), "remove D1");
    EXPECT_EQ(calls.size(), 2u);

    DocumentDeadlineSheet cancelled(doc, stored, services);
    cancelled.show();
    cancelled.findChild<QPushButton*>("deadline-cancel")->click();
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(SmallSheetsTest, TheWindowsDeadlineSheetOffersRemoveOnlyWithAStoredDeadline) {
    project(storeA, "Office", false);
    const std::string doc = document(storeA, "lease.pdf");
    KnowledgeBaseViewModel& window = open(storeA);
    std::unique_ptr<QDialog> dialog(parts.makeSheet("document-deadline", window, documentRow(doc), nullptr));
    auto* sheet = dynamic_cast<DocumentDeadlineSheet*>(dialog.get());
    ASSERT_NE(sheet, nullptr);
    // The document was just created and has no deadline, so the sheet built from the window's data
    // must come without the button.
    EXPECT_EQ(sheet->removeButton(), nullptr);
    EXPECT_EQ(sheet->objectName(), "document-deadline");
}

TEST(QAEditorSheet, SaveNeedsBothTextsAndHandsThemOnAsTyped) {
    struct Case {
        std::string question, answer;
        bool enabled;
    };
    // Blank covers spaces, tabs, line breaks and the zero-width space E2 80 8B, for either text.
    // The last case keeps its outer spaces, unlike a tag name, which its sheet trims.
    const Case cases[] = {
        {"", "An answer", false},
        {"Who?", "", false},
        {" \t ", "An answer", false},
        {"Who?", "  ", false},
        {"Who?", "\n\n", false},
        {"Who?", "\xE2\x80\x8B", false},
        {"  Who is our contact?  ", " Anna ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question + "|" + c.answer);
        std::vector<std::pair<std::string, std::string>> saved;
        QAEditorSheet sheet([&](const std::string& q, const std::string& a) { saved.emplace_back(q, a); });
        sheet.show();
        sheet.questionField()->setText(QString::fromStdString(c.question));
        sheet.answerEditor()->setPlainText(QString::fromStdString(c.answer));
        EXPECT_EQ(sheet.saveButton()->isEnabled(), c.enabled);
        // Return and the click are two confirmations in a row; together they must give one pair
        // when both texts are filled and none otherwise.
        QTest::keyClick(sheet.questionField(), Qt::Key_Return);
        sheet.saveButton()->click();
        if (c.enabled) {
            EXPECT_EQ(saved, (std::vector<std::pair<std::string, std::string>>{{c.question, c.answer}}));
            EXPECT_EQ(sheet.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(saved.empty());
        }
    }
    int calls = 0;
    QAEditorSheet cancelled([&](const std::string&, const std::string&) { ++calls; });
    cancelled.questionField()->setText("Who?");
    cancelled.answerEditor()->setPlainText("Anna");
    // Both texts are filled, so Save would be possible, and it is Escape that keeps the pair from
    // being handed on.
    QTest::keyClick(&cancelled, Qt::Key_Escape);
    EXPECT_EQ(calls, 0);
}

TEST_F(SmallSheetsTest, TheWindowsQASheetStoresThePairInItsStore) {
    project(storeA, "Office", false);
    KnowledgeBaseViewModel& window = open(storeA);
    // Both pairs go to the same store, so the final count shows that the first was kept and the
    // second was not.
    for (const auto& [question, answer] :
         {std::pair<std::string, std::string>{"  Who is our contact?  ", " Anna "}, {"Only breaks?", "\n\n"}}) {
        std::unique_ptr<QDialog> dialog(parts.makeSheet("qa-editor", window, true, nullptr));
        auto* sheet = dynamic_cast<QAEditorSheet*>(dialog.get());
        ASSERT_NE(sheet, nullptr);
        sheet->questionField()->setText(QString::fromStdString(question));
        sheet->answerEditor()->setPlainText(QString::fromStdString(answer));
        // An answer of line breaks is blank: Save is not offered, so the sheet never closes on nothing.
        EXPECT_EQ(sheet->saveButton()->isEnabled(), answer != "\n\n");
        sheet->saveButton()->click();
        // The pair is stored on the window's worker, which waits for the main executor.
        std::atomic<bool> stored{false};
        // The marker is queued behind the save, so once it has run the save is done too. The loop
        // keeps draining the main executor because the worker may be waiting for it, and a plain
        // wait would block both. The flag is atomic as two threads use it, and it outlives the
        // task since the loop ends only after it is set.
        worker.post([&stored] { stored = true; });
        while (!stored) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        settle();
    }
    const auto pairs = store.listDocuments(storeA, KBSourceType::qa);
    ASSERT_EQ(pairs.size(), 1u) << "an answer of line breaks stores nothing";
    // The sheet hands the question on with its spaces, so the trimming seen here happens on the
    // way into the store.
    EXPECT_EQ(pairs[0].filename, "Who is our contact?");
}
