// The store window's entries that open sheets from its rows and panel, in the window the
// program builds: the content area and the sheets registered as the program registers them.
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"

#include "Kelvane/dashboard/CalendarDeadlineService.h"
#include "Kelvane/editors/doctypes/ui/DokumenttypAusAuslesungSheet.h"
#include "Kelvane/knowledge/ui/list/DocumentContentArea.h"
#include "Kelvane/knowledge/ui/sheets/DocumentDeadlineSheet.h"
#include "Kelvane/knowledge/ui/header/DocumentHeaderBar.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/knowledge/ui/sheets/DocumentNoteSheet.h"
#include "Kelvane/knowledge/ui/FieldSetSheets.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseParts.h"
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "content/defaults/TagRulesStore.h"

#include <QApplication>
#include <QTest>
#include <QDateEdit>
#include <QDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QListView>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Mode = KnowledgeBaseViewModel::Mode;
using Indicator = DocumentListView::Indicator;

// Puts a real window over a prepared store and uses it as a user would, through mouse events on
// row indicators and actions of the context menu. Tests put their data into the store, let the
// manager refresh and settle, and then call show(). A trigger changes the view model's state, the
// window fills a sheet slot from that state, and saving in the sheet goes back to the store, so
// the tests check along this path. Sheets are registered in a shared registry during set-up and
// taken out after the window is gone.
struct StoreWindowEntriesTest : KnowledgeBaseFixture {
    // Deadlines go to calendars on disk, as the program keeps them.
    platform::VdirCalendarStore calendars{home.path() / "calendars"};
    // Holds on to the calendar store declared above, and members are built in declaration order,
    // so the two must not change places. The callback does nothing.
    CalendarDeadlineService calendar{calendars, [](const std::string&, const std::string&) {}};
    std::unique_ptr<KnowledgeBaseView> window;

    // The base set-up has to come first, since the manager and store used here are its own. Parts
    // and sheets are registered before any test calls show(), so the window finds the real ones
    // when it looks them up.
    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        KnowledgeBaseManager::DocumentServices documentServices;
        documentServices.deadlines = &calendar;
        manager->useDocumentServices(documentServices);
        DocumentContentArea::registerPart();
        DocumentNoteSheet::registerSheet(KnowledgeBaseParts::shared());
        DocumentDeadlineSheet::registerSheet(KnowledgeBaseParts::shared());
        FieldSetSheets::registerSheets();
        // A store with its folder, so the window shows its files.
        project(storeA, "Alpha", true);
        manager->selectProject(storeA);
        settleAll();
    }
    // The registry is shared by the whole process and outlives the test, so what SetUp registered
    // is removed by name; a sheet newly registered there needs its name in this list too. The
    // window goes first because, as a member, it would otherwise be destroyed only after the base
    // TearDown has run.
    void TearDown() override {
        window.reset();
        for (const char* name :
             {"content-area", "document-note", "document-deadline", "feldsatz-editor", "feldsatz-vorschlag",
              "beleg-pruefung", "beleg-export-spalten", "dokumenttyp-aus-auslesung"})
            KnowledgeBaseParts::shared().remove(name);
        KnowledgeBaseFixture::TearDown();
    }
    // Replaces any earlier window, and the new one is complete before the old one is destroyed.
    // The returned reference, and widgets found through it, last until the next call or until the
    // window is reset.
    KnowledgeBaseView& show() {
        window = std::make_unique<KnowledgeBaseView>(services(&view),
                                                     KnowledgeBaseViewModel::Arguments{storeA, Mode::documents, {}});
        // Wide enough for the default columns beside a name with both its indicators.
        window->resize(1500, 640);
        window->show();
        pump();
        return *window;
    }
    // Settled work can post Qt events, and handling these can queue new work, so one pass may stop
    // halfway, for example between a state change and the sheet it opens. Three passes are a fixed
    // number and no wait: whatever depends on another process or on elapsed time needs qWaitFor
    // around this.
    void pump() {
        for (int i = 0; i < 3; ++i) {
            settleAll();
            QCoreApplication::processEvents();
        }
    }
    // Looked up by object name on every call, so it belongs to the current window even after
    // show() has built another. It needs show() to have run.
    DocumentListView& list() {
        auto* list = window->findChild<DocumentListView*>("kb-document-list");
        EXPECT_NE(list, nullptr);
        return *list;
    }
    //! Where the row of the document shows the indicator.
    QRect indicator(const std::string& docId, Indicator which) {
        // The rectangle comes from the delegate's own geometry for the row, so the tests hold no
        // pixel positions. It is in viewport coordinates, which click() and tooltipAt() expect. If
        // the row or the indicator is missing, the failure is recorded and an empty rectangle
        // returned, which callers can check with isEmpty().
        auto& l = list();
        const auto row = l.rows().rowOfDocument(docId);
        EXPECT_TRUE(row.has_value()) << docId;
        if (!row) return {};
        const auto& r = l.rows().rows()[static_cast<std::size_t>(*row)];
        const auto rects = DocumentRowDelegate::indicatorRects(r, l.listView()->visualRect(l.rows().index(*row)));
        const auto& rect = which == Indicator::note ? rects.note : rects.deadline;
        EXPECT_TRUE(rect.has_value());
        return rect.value_or(QRect());
    }
    // The events go straight to the viewport, where an item view receives its mouse input, and
    // sendEvent handles them before it returns. The release names the left button as its cause but
    // no button as still held, as Qt reports it. Pumping afterwards lets the window open what the
    // click asked for.
    void click(const QPoint& at) {
        QWidget* viewport = list().listView()->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
        pump();
    }
    // Sends the help event that resting the pointer would cause. The text is read from QToolTip,
    // which is global to the application, so it is the tooltip showing at that moment.
    QString tooltipAt(const QPoint& at) {
        QWidget* viewport = list().listView()->viewport();
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::text();
    }
};

// Follows one deadline from the stored value through indicator, tooltip and sheet back to the
// store. The second document has neither note nor deadline and shows that the indicator comes from
// the data.
TEST_F(StoreWindowEntriesTest, TheDeadlineIndicatorOpensTheDeadlineSheetWhichSaves) {
    const auto id = document(storeA, "lease.pdf");
    const auto plain = document(storeA, "plain.pdf");
    KBDeadline deadline;
    deadline.docId = id;
    deadline.kind = KBDeadline::Kind::event;
    // Ten days ahead, while the sheet later picks day 40, so a save that kept the old date would
    // be noticed.
    deadline.date = std::chrono::system_clock::now() + std::chrono::hours(24 * 10);
    deadline.leadDays = 2;
    store.setDeadline(deadline);
    manager->refresh();
    settleAll();
    auto& v = show();
    auto& l = list();
    ASSERT_TRUE(l.rows().rowOfDocument(plain));
    // Copied, because it is only needed for the geometry of a row without indicators.
    const auto plainRow = l.rows().rows()[static_cast<std::size_t>(*l.rows().rowOfDocument(plain))];
    const auto none = DocumentRowDelegate::indicatorRects(
        plainRow, l.listView()->visualRect(l.rows().index(*l.rows().rowOfDocument(plain))));
    EXPECT_FALSE(none.note || none.deadline) << "a row without note or deadline has no indicator";

    const QRect at = indicator(id, Indicator::deadline);
    ASSERT_FALSE(at.isEmpty());
    const auto& row = l.rows().rows()[static_cast<std::size_t>(*l.rows().rowOfDocument(id))];
    // The expected text is taken from the row itself, so the test does not depend on how a date is
    // worded or on today's date.
    EXPECT_EQ(tooltipAt(at.center()), row.document->deadline->text) << "the tooltip is the date";

    click(at.center());
    // The click is first checked in the state, which names the document to edit, and then in the
    // slot, where the window has put a dialog for it.
    ASSERT_TRUE(v.model().state().dialogs().deadlineDocToEdit);
    EXPECT_EQ(v.model().state().dialogs().deadlineDocToEdit->id, id);
    EXPECT_TRUE(v.model().state().selection().selectedDocIds.empty()) << "the indicator does not select the row";
    auto* slot = v.sheetSlot("document-deadline");
    ASSERT_NE(slot, nullptr);
    // The cast gives null for any other dialog class, so it tells the registered sheet from a
    // neutral dialog in the same slot.
    auto* sheet = qobject_cast<DocumentDeadlineSheet*>(slot->dialog());
    ASSERT_NE(sheet, nullptr) << "the real sheet, not the neutral one";
    EXPECT_EQ(sheet->model().leadDays(), 2) << "it starts from the stored deadline";

    EXPECT_TRUE(sheet->isVisible());
    const QDate day = QDate::currentDate().addDays(40);
    sheet->dateField()->setDate(day);
    // The date set in the field must have reached the model before saving. Both sides are compared
    // as local calendar days, since the model holds a time point and the field a day.
    EXPECT_EQ(DocumentDeadlineSheetModel::localDay(sheet->model().date()), day);
    sheet->findChild<QPushButton*>("deadline-save")->click();
    pump();
    EXPECT_FALSE(v.model().state().dialogs().deadlineDocToEdit) << "saving closes the sheet";
    // Read again from the store, so the check covers what was written and not what the sheet still
    // holds.
    const auto saved = store.deadline(id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(DocumentDeadlineSheetModel::localDay(saved->date), day);
}

// Gives one row both indicators, to check their order and that a click on one opens its own sheet
// and leaves the other closed.
TEST_F(StoreWindowEntriesTest, TheNoteIndicatorShowsTheNoteAndOpensTheNoteSheet) {
    const auto id = document(storeA, "call.pdf");
    store.setNote(id, storeA, "call.pdf", "Call back on Monday", std::vector<float>{1.0f, 0.0f, 0.0f});
    KBDeadline reminder;
    reminder.docId = id;
    reminder.kind = KBDeadline::Kind::reminder;
    // An hour in the past, so this also shows that a deadline already reached keeps its indicator.
    reminder.date = std::chrono::system_clock::now() - std::chrono::hours(1);
    store.setDeadline(reminder);
    manager->refresh();
    settleAll();
    auto& v = show();
    const QRect note = indicator(id, Indicator::note);
    const QRect deadline = indicator(id, Indicator::deadline);
    ASSERT_FALSE(note.isEmpty());
    // QRect::right() is the last pixel inside the rectangle, so two indicators that touch still
    // pass.
    EXPECT_LE(note.right(), deadline.left()) << "the note comes before the deadline";
    EXPECT_EQ(tooltipAt(note.center()), "Call back on Monday");

    click(note.center());
    ASSERT_TRUE(v.model().state().dialogs().noteDocToEdit);
    EXPECT_EQ(v.model().state().dialogs().noteDocToEdit->id, id);
    EXPECT_FALSE(v.model().state().dialogs().deadlineDocToEdit);
    auto* slot = v.sheetSlot("document-note");
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(qobject_cast<DocumentNoteSheet*>(slot->dialog()), nullptr);
}

TEST_F(StoreWindowEntriesTest, ARecordReadFreelyOpensTheDocumentTypeSheetWhichCreatesTheType) {
    const auto id = document(storeA, "sorting.jpg");
    Belegdatensatz satz;
    satz.docId = id;
    satz.projectId = storeA;
    satz.filename = "sorting.jpg";
    // Three plain fields and a "rows" array holding one object. The plain fields should become the
    // type's fields and the keys of the row object its columns. nlohmann::json sorts object keys,
    // so "Supplier", though written first, is expected after "Date".
    satz.felderJSON = nlohmann::json{{"Supplier", "Acme"},
                                     {"Date", "2024-01-01"},
                                     {"Total", "12.00"},
                                     {"rows", {{{"Item", "Bolt"}, {"Qty", "2"}}}}}
                          .dump();
    auto& v = show();
    // What the fields section's create button asks for.
    v.model().state().updateFieldTable(
        [&](auto& t) { t.belegTypAnlegen = KnowledgeBaseRecords::BelegTypVorschlag{satz}; });
    pump();
    auto* slot = v.sheetSlot("dokumenttyp-aus-auslesung");
    ASSERT_NE(slot, nullptr);
    auto* sheet = qobject_cast<DokumenttypAusAuslesungSheet*>(slot->dialog());
    ASSERT_NE(sheet, nullptr) << "the real sheet, not the neutral one";
    EXPECT_EQ(sheet->model().felder(), (QStringList{"Date", "Supplier", "Total"}));
    ASSERT_TRUE(sheet->model().spalten());
    EXPECT_EQ(*sheet->model().spalten(), (QStringList{"Item", "Qty"}));

    // The settings may already hold types, so the test checks growth by one and not a fixed
    // number.
    const auto before = TagRulesStore(settings).load().size();
    sheet->nameFeld()->setText("Sorting protocol");
    // QLineEdit::setText emits textChanged but not textEdited, which typing would emit as well.
    // Setting the name on the model too keeps the test independent of the signal the sheet listens
    // to.
    sheet->model().setName("Sorting protocol");
    sheet->createButton()->click();
    pump();
    EXPECT_FALSE(v.model().state().fieldTable().belegTypAnlegen) << "creating closes the sheet";
    const auto types = TagRulesStore(settings).load();
    // Asserted before back() is used: with exactly one more entry, the last one is expected to be
    // the new type.
    ASSERT_EQ(types.size(), before + 1);
    EXPECT_EQ(types.back().displayName, "Sorting protocol");
}

// The header's toggle hides and shows the open window's info panel at once, and the setting
// follows.
TEST_F(StoreWindowEntriesTest, TheInfoPanelToggleHidesAndShowsThePanelAtOnce) {
    // SetUp does not register the header, so it has to be done here before the window is built.
    DocumentHeaderBar::registerPart();
    // Starts from a known value, so that the first click hides the panel and the second shows it.
    settings.set("kbShowInfoPanel", true);
    auto& v = show();
    auto* toggle = v.findChild<QToolButton*>("kb-info-panel-toggle");
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(v.findChild<QWidget*>("kb-info-panel-box"), nullptr);
    // Kept to compare the pointer later: the same address after the toggle means the content area
    // was not rebuilt.
    auto* area = v.findChild<DocumentContentArea*>("content-area");
    toggle->click();
    pump();
    // findChild also finds hidden widgets, so null means that the box has left the window and was
    // not merely made invisible.
    EXPECT_EQ(v.findChild<QWidget*>("kb-info-panel-box"), nullptr);
    EXPECT_EQ(v.findChild<QWidget*>("kb-info-panel-handle"), nullptr);
    EXPECT_FALSE(settings.boolValue("kbShowInfoPanel"));
    EXPECT_EQ(v.findChild<DocumentContentArea*>("content-area"), area) << "the list stays as it is";
    toggle->click();
    pump();
    auto* box = v.findChild<QWidget*>("kb-info-panel-box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_NE(v.findChild<QWidget*>("kb-info-panel-handle"), nullptr);
    // TearDown's list does not contain this name, so the test takes its own registration out
    // again.
    KnowledgeBaseParts::shared().remove("header-bar");
}

// A document without a deadline gets one from its context menu's "Deadline…"; the same entry
// edits it, and the sheet's remove takes it away again.
TEST_F(StoreWindowEntriesTest, ADeadlineIsAddedEditedAndRemovedFromTheContextMenu) {
    const auto id = document(storeA, "lease.pdf");
    manager->refresh();
    settleAll();
    auto& v = show();
    // Takes the document as the window currently has it, builds its context menu, triggers the
    // entry and returns the sheet now in the slot, or null if there is none. Each call builds a
    // new menu, which is deleted on return, after pumping has let the sheet open.
    const auto chooseDeadline = [&] {
        KBDocument shown;
        for (const auto& d : v.model().scope().documents())
            if (d.id == id) shown = d;
        EXPECT_EQ(shown.id, id);
        std::unique_ptr<QMenu> menu(list().documentMenu(shown));
        QAction* entry = nullptr;
        for (auto* action : menu->actions())
            if (action->text() == "Deadline…") entry = action;
        EXPECT_NE(entry, nullptr);
        if (entry) entry->trigger();
        pump();
        auto* slot = v.sheetSlot("document-deadline");
        return slot ? qobject_cast<DocumentDeadlineSheet*>(slot->dialog()) : nullptr;
    };
    auto* sheet = chooseDeadline();
    ASSERT_NE(sheet, nullptr);
    // Opening the sheet must not store anything yet; the deadline appears with the save.
    EXPECT_FALSE(store.deadline(id));
    const QDate day = QDate::currentDate().addDays(20);
    sheet->dateField()->setDate(day);
    sheet->findChild<QPushButton*>("deadline-save")->click();
    pump();
    ASSERT_TRUE(store.deadline(id)) << "added";
    EXPECT_EQ(DocumentDeadlineSheetModel::localDay(store.deadline(id)->date), day);
    EXPECT_FALSE(indicator(id, Indicator::deadline).isEmpty()) << "the row shows it";

    // The same entry again, now for a document that has a deadline. The new day is 25 days ahead
    // instead of 20, so a save that left the old one in place fails the check.
    sheet = chooseDeadline();
    ASSERT_NE(sheet, nullptr);
    sheet->dateField()->setDate(day.addDays(5));
    sheet->findChild<QPushButton*>("deadline-save")->click();
    pump();
    ASSERT_TRUE(store.deadline(id));
    EXPECT_EQ(DocumentDeadlineSheetModel::localDay(store.deadline(id)->date), day.addDays(5)) << "edited";

    // The sheet is fetched anew, because saving closed the one before.
    sheet = chooseDeadline();
    ASSERT_NE(sheet, nullptr);
    auto* remove = sheet->findChild<QPushButton*>("deadline-remove");
    ASSERT_NE(remove, nullptr);
    remove->click();
    pump();
    EXPECT_FALSE(store.deadline(id)) << "removed";
}

// A note or a deadline saved while another client deleted the document: the window says the
// document is gone, as the store puts it, and keeps nothing for it.
TEST_F(StoreWindowEntriesTest, ASheetSavedForADocumentDeletedMeanwhileSaysItIsGone) {
    // One case for each sheet: the menu entry's exact text, the name of the slot it fills, the
    // file to create, and the steps that fill in and save the open dialog. The texts are compared
    // whole, so the space before the ellipsis in one of them matters.
    struct Entry {
        const char* item;
        const char* slot;
        const char* file;
        std::function<void(QDialog&)> fillAndSave;
    };
    const std::vector<Entry> entries = {
        {"Edit Note …", "document-note", "offer.pdf",
         [](QDialog& sheet) {
             sheet.findChild<QPlainTextEdit*>("note-editor-text")->setPlainText("Kaution bis Mai");
             sheet.findChild<QPushButton*>("note-editor-save")->click();
         }},
        {"Deadline…", "document-deadline", "lease.pdf",
         [](QDialog& sheet) { sheet.findChild<QPushButton*>("deadline-save")->click(); }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.item);
        const auto id = document(storeA, entry.file);
        manager->refresh();
        settleAll();
        auto& v = show();
        KBDocument shown;
        for (const auto& d : v.model().scope().documents())
            if (d.id == id) shown = d;
        ASSERT_EQ(shown.id, id);
        {
            // The menu lives only in this block and is gone before the document is deleted.
            std::unique_ptr<QMenu> menu(list().documentMenu(shown));
            QAction* action = nullptr;
            for (auto* a : menu->actions())
                if (a->text() == entry.item) action = a;
            ASSERT_NE(action, nullptr);
            action->trigger();
            pump();
        }
        auto* slot = v.sheetSlot(entry.slot);
        ASSERT_NE(slot, nullptr);
        ASSERT_NE(slot->dialog(), nullptr);

        // Deleted in the store directly and without a manager refresh, so the sheet stays open on
        // a document that no longer exists, as when another client removes it.
        store.deleteDocument(id);
        // Cleared just before saving, so the message checked below comes from this save.
        manager->lastError.set(std::nullopt);
        entry.fillAndSave(*slot->dialog());
        pump();
        EXPECT_EQ(manager->lastError().value_or("no error"),
                  "Nothing was saved: what it belongs to no longer exists in the document store.");
        EXPECT_FALSE(store.deadline(id));
        EXPECT_EQ(store.notesByDocument(storeA).count(id), 0u);
        // Ends this window before the next case. Without it, show() would build the new window
        // while the old one still existed.
        window.reset();
    }
}

// A document with a kept version offers "Versions…", which opens the versions sheet's slot; one
// without offers none.
TEST_F(StoreWindowEntriesTest, AKeptVersionIsReachedFromTheContextMenu) {
    const auto id = document(storeA, "scan.pdf");
    const auto plain = document(storeA, "plain.pdf");
    // Adds "v1", ten minutes old and inactive, then "v2", one minute old and active, so the
    // document has one kept version beside the current one.
    for (const bool active : {false, true}) {
        KBDocumentVersion v;
        v.id = active ? "v2" : "v1";
        v.docId = id;
        v.createdAt = std::chrono::system_clock::now() - std::chrono::minutes(active ? 1 : 10);
        v.byteSize = 1200;
        v.isActive = active;
        store.addVersion(v);
    }
    manager->refresh();
    settleAll();
    auto& v = show();
    // Returns an action that belongs to its menu, so the menu must not be deleted here; it is
    // handed to the window, which deletes it later. The window flags are passed along because
    // setParent with a parent alone would reset them.
    const auto versionsEntry = [&](const std::string& docId) -> QAction* {
        KBDocument shown;
        for (const auto& d : v.model().scope().documents())
            if (d.id == docId) shown = d;
        auto* menu = list().documentMenu(shown);
        menu->setParent(window.get(), menu->windowFlags());
        for (auto* action : menu->actions())
            if (action->text() == "Versions…") return action;
        return nullptr;
    };
    EXPECT_EQ(versionsEntry(plain), nullptr);
    QAction* entry = versionsEntry(id);
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    pump();
    ASSERT_TRUE(v.model().state().dialogs().versionsDocTarget);
    EXPECT_EQ(v.model().state().dialogs().versionsDocTarget->id, id);
    EXPECT_NE(v.sheetSlot("document-versions"), nullptr);
}

// "Show in File Manager" that no file manager answers says so in the store's window, in one
// sentence; a file manager that shows the file leaves the window as it was.
TEST_F(StoreWindowEntriesTest, AFileManagerThatFailsIsNamedInTheWindow) {
    const fs::path own = home.path() / "papers" / "scan.pdf";
    fs::create_directories(own.parent_path());
    std::ofstream(own) << "%PDF-1.4";
    const std::string id = document(storeA, "scan.pdf");
    store.setDocumentSource(id, own.string(), std::nullopt);
    manager->refresh();
    settleAll();
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    // Writes a shell script that ends with the given status, so 3 gives a script with "exit 3".
    // The earlier one is removed first, and without a status nothing takes its place, which is how
    // the case without any xdg-open comes about.
    const auto program = [&](const char* name, const std::optional<int> exitStatus) {
        fs::remove(bin / name);
        if (!exitStatus) return;
        std::ofstream(bin / name) << "#!/bin/sh\nexit " << *exitStatus << "\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    // Copied into a string, since setenv may invalidate the pointer that getenv returned. The
    // value is put back at the end.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The shell the stand-ins run in, and nothing else of the desktop's.
    fs::create_symlink("/bin/sh", bin / "sh");
    ::setenv("PATH", bin.c_str(), 1);
    MainViewState::registerState(view);
    view.windowBecameKey();
    auto& v = show();
    // The case's name for the trace, the exit status of xdg-open or none if it does not exist, and
    // whether the window is expected to show the sentence.
    struct Case {
        const char* what;
        std::optional<int> xdgOpen;
        bool said;
    };
    for (const auto& c : std::vector<Case>{
             {"xdg-open finds no method", 3, true},
             {"xdg-open fails to open it", 4, true},
             {"no xdg-open at all", std::nullopt, true},
             {"the folder opens", 0, false},
         }) {
        SCOPED_TRACE(c.what);
        manager->lastError.set(std::nullopt);
        // Fails in every case, so the outcome rests on xdg-open.
        program("dbus-send", 1);
        program("xdg-open", c.xdgOpen);
        KBDocument shown;
        for (const auto& d : v.model().scope().documents())
            if (d.id == id) shown = d;
        auto* menu = list().documentMenu(shown);
        QAction* reveal = nullptr;
        // Compared by its beginning, so more text after it does not matter.
        for (auto* action : menu->actions())
            if (action->text().startsWith("Show in File Manager")) reveal = action;
        ASSERT_NE(reveal, nullptr);
        reveal->trigger();
        delete menu;
        const QString sentence = QStringLiteral("No file manager could show \u201Cscan.pdf\u201D.");
        const auto statusSays = [&] {
            for (auto* label : window->findChildren<QLabel*>("kb-status-error"))
                if (label->text() == sentence) return true;
            return false;
        };
        if (c.said) {
            // The programs run as processes of their own and take real time, so the label is
            // polled for up to five seconds, pumping on each try.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    pump();
                    return statusSays();
                },
                5000))
                << manager->lastError().value_or("no error");
        } else {
            // Success gives no sign to wait for, so the test allows half a second in which a wrong
            // message could appear and then checks that there is none.
            QTest::qWait(500);
            pump();
            EXPECT_FALSE(manager->lastError().has_value()) << *manager->lastError();
            EXPECT_FALSE(statusSays());
        }
    }
    ::setenv("PATH", path.c_str(), 1);
    MainViewState::unregisterState(view);
}

// A file saved as a new version of a document of the same name: the row's menu offers
// "Versions…" as soon as the import has finished, without a restart.
TEST_F(StoreWindowEntriesTest, SavingANewVersionOffersVersionsAtOnce) {
    KnowledgeBaseManager::BatchServices batch;
    // The import has to finish without an embedding model. The other services do nothing, and
    // sleep returns at once, so no pause slows the test.
    batch.loadEmbeddingModel = [] { throw KBStoreError::sqlError("no embedding model here"); };
    batch.analyzeDocument = [](const std::string&, const std::string&) {};
    batch.suggestTags = [](const KBDocument&) {};
    batch.notifyImport = [](const std::string&) {};
    batch.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    manager->useBatchServices(batch);
    // The folder differs but the file name does not, so "first" and "second" each give a
    // minutes.txt, and the second import meets a document of the same name.
    const auto write = [&](const std::string& folder, const std::string& text) {
        const fs::path file = home.path() / folder / "minutes.txt";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return file;
    };
    // The import goes on after ingest returns, so this waits up to ten seconds until the callback
    // has run and the manager is no longer indexing. The choices are keyed by file name and say
    // what to do on a name conflict.
    const auto importNow = [&](const fs::path& file, const std::map<std::string, VersionConflictChoice>& choices) {
        bool done = false;
        manager->ingest({file}, storeA, std::nullopt, {}, choices, [&](int, int, int) { done = true; });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                pump();
                return done && !manager->isIndexing();
            },
            10000));
        pump();
    };
    // The store's folder on disk, which holds the files under their names.
    BoundFolders folders;
    folders.bound[storeA] = home.path() / "Alpha";
    fs::create_directories(folders.bound[storeA]);
    KnowledgeBaseManager::DocumentServices documentServices;
    // This is a new set of services given in place of the one from SetUp, so the calendar is named
    // again beside the folders.
    documentServices.deadlines = &calendar;
    documentServices.folders = &folders;
    manager->useDocumentServices(documentServices);
    importNow(write("first", "The minutes of the first meeting."), {});
    ASSERT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 1u)
        << manager->lastIngestSummary().value_or("no import");
    auto& v = show();
    // Builds the menu anew on each call, so the answer reflects the window's documents at that
    // moment. Neither a refresh nor a new window comes between the two checks, which is what "at
    // once" means here.
    const auto versionsOffered = [&] {
        KBDocument shown;
        for (const auto& d : v.model().scope().documents())
            if (d.filename == "minutes.txt") shown = d;
        EXPECT_FALSE(shown.id.empty());
        auto* menu = list().documentMenu(shown);
        bool offered = false;
        for (auto* action : menu->actions()) offered = offered || action->text() == "Versions…";
        delete menu;
        return offered;
    };
    EXPECT_FALSE(versionsOffered()) << "one file has no versions";
    importNow(write("second", "The minutes of the second meeting."), {{"minutes.txt", VersionConflictChoice::version}});
    ASSERT_TRUE(manager->lastIngestSummary().has_value());
    EXPECT_NE(manager->lastIngestSummary()->find("1 saved as new version"), std::string::npos)
        << *manager->lastIngestSummary();
    EXPECT_TRUE(versionsOffered()) << "no \"Versions…\" after saving a new version";
}

}  // namespace
}  // namespace kelvane::testing
