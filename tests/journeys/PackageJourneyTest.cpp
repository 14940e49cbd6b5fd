// A journey through a store's package: exported with its documents, imported as a new store
// onto the folder the first store is bound to. The folder is refused with a sentence that says
// why, another is asked for, and leaving that question leaves no empty store behind. And a
// store with read fields, its field set, drafts and a deadline taken to a fresh data folder.
#include "tests/journeys/Journey.h"
#include "tests/journeys/Steps.h"
#include "tests/Kelvane/packages/PackageFiles.h"
#include "tests/support/PeakMemory.h"

#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/window/ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <memory>
#include <string>

namespace kelvane::journeys {
namespace {

namespace fs = std::filesystem;

// Runs `act` once when a visible window `matches` (a modal dialog the next click opens).
void whenDialog(std::function<bool(QWidget*)> matches, std::function<void(QWidget*)> act, const char* what) {
    // The timer belongs to the application, so it goes on ticking after this function returns and
    // also inside the event loop of a modal dialog. That is why callers arm it before the click
    // that opens the dialog. What `act` captures by reference must still be alive when the dialog
    // shows.
    auto* timer = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, matches, act, waited, what] {
        for (auto* window : QApplication::topLevelWidgets())
            if (window->isVisible() && matches(window)) {
                // Stopped before `act` runs: if `act` lets events through, a timer still ticking
                // would find the same window and answer it twice. deleteLater puts off the
                // deletion until control is back in the event loop, so the lambda and its captures
                // stay alive while `act` works.
                timer->stop();
                timer->deleteLater();
                act(window);
                return;
            }
        // Counts ticks of 25 rather than clock time: 2400 ticks make 60000, and the next one
        // reports the failure. A busy event loop therefore stretches the wait. The counter is
        // shared because the lambda is not mutable and could not change a captured int. The
        // failure does not stop the test; the caller's own wait has to end it.
        if ((*waited += 25) > 60000) {
            timer->deleteLater();
            ADD_FAILURE() << "no " << what << " showed";
        }
    });
    timer->start(25);
}

// True for a save, an open and a folder dialog alike. Two watchers with this test must not wait at
// the same time, or both would take the first file dialog that shows.
bool isFileDialog(QWidget* window) {
    return qobject_cast<QFileDialog*>(window) != nullptr;
}

// The button of a message box or dialog button box showing `text`.
QAbstractButton* buttonShowing(QWidget* box, const QString& text) {
    // Compares the whole text as shown, so "OK" does not match a longer label, and passes over
    // hidden buttons. The first match wins; null when there is none.
    for (auto* button : box->findChildren<QAbstractButton*>())
        if (button->isVisible() && shownText(button) == text) return button;
    return nullptr;
}

// The assertion returns from this function only. A caller's lambda carries on after a missing
// button, and the failure stays on record.
void pressButton(Journey& journey, QWidget* box, const QString& text) {
    QAbstractButton* button = buttonShowing(box, text);
    ASSERT_TRUE(button) << "no button " << text.toStdString();
    journey.click(button);
}

// Types `text` into a file dialog's name field and presses Return; the list of completions
// the typing opened is closed first, as a user's Esc does.
void answer(Journey& journey, QWidget* dialog, const QString& text) {
    // "fileNameEdit" is the object name Qt's own file dialog gives its name field, and "buttonBox"
    // further down is that of its row of buttons.
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(field);
    field->selectAll();
    journey.type(field, text);
    Journey::settle(200);
    // An open popup takes the keyboard, so Return would go to the list of completions and not to
    // the name field. The pause before gives the list time to appear, the one after lets it go.
    if (auto* popup = QApplication::activePopupWidget()) popup->close();
    Journey::settle(100);
    journey.key(field, Qt::Key_Return);
    // The dialog may be deleted once it is accepted, so it is watched through a QPointer. Gone and
    // hidden both count as closed; a plain pointer would dangle in the first case.
    EXPECT_TRUE(
        Journey::waitFor([dialog = QPointer<QWidget>(dialog)] { return !dialog || !dialog->isVisible(); }, 5000))
        << "the file dialog stayed open after " << text.toStdString();
}

// Finds the button by its role and not by its label, so the wording of Cancel does not matter.
void cancelFileDialog(Journey& journey, QWidget* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_TRUE(buttons);
    for (auto* button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::RejectRole) journey.click(static_cast<QWidget*>(button));
}

// Names are kept as often as they show: a second store called "Alpha" would give two entries.
// Comparing the list before and after an import therefore notices a new store even when it shares
// its name with an old one.
QStringList storeNames() {
    QStringList names;
    for (auto* window : QApplication::topLevelWidgets())
        for (auto* label : window->findChildren<QLabel*>())
            if (label->isVisible() && label->objectName().startsWith(QStringLiteral("sidebar-project-name-")))
                names << label->text();
    return names;
}

// Runs in two halves, export and import. Each half arms its watchers first, then makes the one
// click that sets the dialogs going, then waits for variables the watchers fill in. Those
// variables are captured by reference, so the waits also keep them in scope while the dialogs are
// answered.
TEST(Journeys, APackageImportedOntoAnotherStoresFolderSaysSoAndLeavesNoEmptyStore) {
    Journey journey("package-refused-folder");
    journey.skipFirstRun();
    journey.run([&] {
        const fs::path alpha = journey.home() / "Alpha";
        storeWithFiles(journey, alpha,
                       {{"lease.txt", "The lease of the flat ends in May."},
                        {"offer.txt", "The painter's offer stands until June."}});
        // A fatal failure inside a helper ends only that helper, so it has to be asked for here
        // before going on without a store.
        if (::testing::Test::HasFatalFailure()) return;
        const QString id = storeId(QStringLiteral("Alpha"));
        ASSERT_FALSE(id.isEmpty());

        // Exported with its documents.
        const fs::path package = journey.home() / "Alpha.kelvane";
        bool saved = false;
        // This watcher and the next two can wait side by side because they match different
        // windows: an object name, a file dialog, and a message box whose text contains
        // "exported". The order in which they are armed does not matter, only that it happens
        // before storeAction.
        whenDialog([](QWidget* w) { return w->objectName() == QStringLiteral("export-choice-alert"); },
                   [&](QWidget* box) {
                       journey.picture("export-choice");
                       pressButton(journey, box, QStringLiteral("With Documents"));
                   },
                   "export choice");
        whenDialog(
            isFileDialog,
            [&](QWidget* dialog) {
                // With the dialog moved to the journey's home, the bare name "Alpha.kelvane" typed
                // below resolves to the path in `package`.
                qobject_cast<QFileDialog*>(dialog)->setDirectory(QString::fromStdString(journey.home().string()));
                Journey::settle(300);
                answer(journey, dialog, QString::fromStdString(package.filename().string()));
                saved = true;
            },
            "save dialog");
        bool reported = false;
        whenDialog(
            [](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                return box && box->informativeText().contains(QStringLiteral("exported"));
            },
            [&](QWidget* box) {
                journey.picture("exported");
                pressButton(journey, box, QStringLiteral("OK"));
                reported = true;
            },
            "export report");
        storeAction(journey, id, QStringLiteral("Export Knowledge Store…"));
        // `saved` says only that the file dialog was answered. Whether the package exists is asked
        // after the report, since the file may still be being written when the dialog closes.
        ASSERT_TRUE(Journey::waitFor([&] { return saved; }, 20000)) << "the package was not saved";
        // The export's report, answered once it shows.
        EXPECT_TRUE(Journey::waitFor([&] { return reported; }, 30000)) << "the export said nothing";
        ASSERT_TRUE(fs::exists(package)) << "no package was written";

        // Imported as a new store, onto Alpha's folder: refused, said why, asked again; the
        // second question is left with Cancel.
        const QStringList before = storeNames();
        QString refusal;
        int folderQuestions = 0;
        // Answers the first file dialog of the import, the one asking for the package. The watcher
        // for the folder question is armed later, inside the import mode's answer; armed here as
        // well, it would take this dialog for its own and count it as a folder question.
        whenDialog(
            isFileDialog,
            [&](QWidget* dialog) {
                qobject_cast<QFileDialog*>(dialog)->setDirectory(QString::fromStdString(journey.home().string()));
                Journey::settle(300);
                answer(journey, dialog, QString::fromStdString(package.filename().string()));
            },
            "open dialog");
        whenDialog([](QWidget* w) { return w->objectName() == QStringLiteral("import-mode-dialog"); },
                   [&](QWidget* box) {
                       journey.picture("import-mode");
                       pressButton(journey, box, QStringLiteral("Import as New Knowledge Store"));
                       // From here each answer arms the watcher for the next window: folder
                       // question, refusal, folder question again. The nesting keeps the two file
                       // dialogs apart, as each watcher comes into being only after the window
                       // before it was answered.
                       whenDialog(
                           isFileDialog,
                           [&](QWidget* dialog) {
                               // First of two counts. This one is for the question answered with
                               // Alpha's folder, the other for the question asked again after the
                               // refusal. An import that gave up after refusing would stay at 1
                               // and fail the wait below.
                               ++folderQuestions;
                               journey.picture("folder-question");
                               answer(journey, dialog, QString::fromStdString(alpha.string()));
                               whenDialog(
                                   [](QWidget* w) {
                                       auto* box = qobject_cast<QMessageBox*>(w);
                                       return box && box->text() == QStringLiteral("This folder cannot be used");
                                   },
                                   [&](QWidget* w) {
                                       // Copied before OK is pressed, because the box may be gone
                                       // afterwards. The box is recognised by its headline, while
                                       // the reason is in the informative text.
                                       refusal = qobject_cast<QMessageBox*>(w)->informativeText();
                                       journey.picture("folder-refused");
                                       pressButton(journey, w, QStringLiteral("OK"));
                                       whenDialog(
                                           isFileDialog,
                                           [&](QWidget* again) {
                                               ++folderQuestions;
                                               journey.picture("folder-asked-again");
                                               cancelFileDialog(journey, again);
                                           },
                                           "second folder question");
                                   },
                                   "refusal");
                           },
                           "folder question");
                   },
                   "import mode question");
        journey.click(QStringLiteral("sidebar-import-project"));
        // Reaching 2 proves the whole chain ran: package chosen, mode chosen, folder refused,
        // folder asked for again. On a timeout the message tells how far it came.
        ASSERT_TRUE(Journey::waitFor([&] { return folderQuestions == 2; }, 60000))
            << "folder questions: " << folderQuestions << ", refusal: " << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QStringLiteral("already belongs to the knowledge store")))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QStringLiteral("Alpha"))) << refusal.toStdString();
        // Time for a late message box or a late store to appear. The two checks that follow look
        // for something absent and would pass too early without the pause.
        Journey::settle(2000);
        journey.picture("after-import");
        // Nothing claims success, and no store came of it.
        for (auto* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
                ADD_FAILURE() << "a message stayed open: " << box->text().toStdString() << " – "
                              << box->informativeText().toStdString();
        // Compares the whole list, so a store lost or renamed by the refused import is noticed as
        // well as one added.
        EXPECT_EQ(storeNames(), before) << "the import left a store behind";
        // The refused import must also leave the documents of the folder's owner where they were.
        EXPECT_EQ(fs::exists(alpha / "lease.txt"), true);
    });
}

// ---- A round trip to another computer ----

constexpr const char* exportingHome = "KELVANE_JOURNEY_PACKAGE_EXPORTING_HOME";
// Set together with the variable above for the second process. The one above decides which part of
// the test runs; this one is read only when that one is set.
constexpr const char* packageFile = "KELVANE_JOURNEY_PACKAGE_FILE";

// What a vehicle's papers say, as "Label: value" lines the stand-in model reads off.
std::string vehiclePaper(const std::string& provider, const std::string& date, const std::string& mileage,
                         const std::string& work) {
    // One label to a line, for example "Provider: Garage Berg" and "Mileage: 48200". The vehicle
    // is the same in both papers, so it is the provider that tells their rows apart when the
    // columns are checked after the import.
    return "Workshop invoice for the family car.\nProvider: " + provider + "\nDate: " + date +
           "\nVehicle: Volvo V70 B-KL 412\nMileage: " + mileage + "\nWorkdone: " + work + "\n";
}

// Both processes use these four texts: the first start writes the drafts with them, the second
// looks for them after the import. Changing one here changes both sides at once.
const QString firstDraft = QStringLiteral("Letter to the garage");
const QString firstDraftText = QStringLiteral("The brakes squeak again after the repair.");
const QString secondDraft = QStringLiteral("Note on the inspection");
const QString secondDraftText = QStringLiteral("The next inspection is due in spring.");

// The texts of the field cells the store's rows show.
QStringList fieldCells(Journey& journey) {
    // Reads the cells from the view's row data and leaves out those of other kinds. Without a
    // visible list the result is empty, so a caller that polls simply goes on waiting.
    QStringList texts;
    auto* view = qobject_cast<DocumentListView*>(journey.visible(QStringLiteral("kb-document-list")));
    if (!view) return texts;
    for (const auto& row : view->rows().rows())
        for (const auto& cell : row.cells)
            if (cell.kind == DocumentListColumns::RowCell::Kind::field) texts << cell.text;
    return texts;
}

// The sidebar's row of the draft titled `title` (its title and date lie over the row).
QWidget* draftRow(Journey& journey, const QString& title) {
    auto* main = journey.mainWindow();
    if (!main) return nullptr;
    for (auto* row : main->findChildren<QWidget*>()) {
        const QString name = row->objectName();
        // Both ends of the name are tested because other widgets may share the prefix. The title
        // is then sought among the labels inside the row and must match exactly.
        if (!row->isVisible() || !name.startsWith(QStringLiteral("sidebar-draft-")) ||
            !name.endsWith(QStringLiteral("-label")))
            continue;
        for (auto* label : row->findChildren<QLabel*>())
            if (label->text() == title) return row;
    }
    return nullptr;
}

// Which of the two drafts the sidebar lists, by title.
QStringList sidebarDrafts(Journey& journey) {
    QStringList titles;
    // The result follows the order of this list, not that of the sidebar, and drafts with other
    // titles are left out. Comparing it with both titles therefore asks whether both are there,
    // and says nothing about their order.
    for (const QString& title : {firstDraft, secondDraft})
        if (draftRow(journey, title)) titles << title;
    return titles;
}

// The store's page, its Settings tab: the field set it reads with and how many documents have fields.
struct FieldSetShown {
    // Either text stays empty when its widget does not turn up, so a comparison with the expected
    // text fails instead of a null pointer being read.
    QString chosen;
    QString status;
};
// Moves the window to the store's Settings tab and leaves it there. Callers that need the
// documents afterwards have to go back with clickStoreRow.
FieldSetShown fieldSetOf(Journey& journey, const QString& id) {
    journey.click(journey.find(QStringLiteral("sidebar-project-") + id));
    journey.click(journey.find(QStringLiteral("kb-subtab-settings"), 10000));
    FieldSetShown shown;
    if (auto* picker = journey.find<QComboBox>(QStringLiteral("kb-beleg-feldsatz"), 10000))
        shown.chosen = picker->currentText();
    if (auto* status = journey.find<QLabel>(QStringLiteral("kb-beleg-status-text"), 5000))
        shown.status = status->text();
    return shown;
}

// A blank draft from "+ New", given a title and a line of text, closed by Ctrl+W.
void writeDraft(Journey& journey, const QString& title, const QString& text) {
    journey.choose(QStringLiteral("kb-add-menu"), QStringLiteral("kb-new-document"));
    // The blank draft sits in a menu opened by the entry chosen just before, so it is picked from
    // the open menu and not through the button again.
    journey.chooseInOpenMenu(QStringLiteral("kb-new-document-blank"), 1000);
    auto* editor = journey.find(QStringLiteral("document-draft"), 15000);
    ASSERT_TRUE(editor) << "\"+ New Document\" opened no draft";
    auto* page = journey.find<QTextEdit>(QStringLiteral("draft-text"));
    ASSERT_TRUE(page);
    journey.click(page);
    journey.type(page, text);
    auto* titleField = journey.find<QLineEdit>(QStringLiteral("draft-title"));
    ASSERT_TRUE(titleField);
    journey.click(titleField);
    // Selects the title already in the field, so that typing replaces it instead of adding to it.
    // sidebarDrafts compares whole titles and would miss a mixed one.
    journey.key(titleField, Qt::Key_A, Qt::ControlModifier);
    journey.type(titleField, title);
    journey.key(titleField, Qt::Key_Return);
    Journey::settle(300);
    journey.picture("draft-" + title.toStdString());
    journey.key(editor->window(), Qt::Key_W, Qt::ControlModifier);
    // The next call looks for "document-draft" by name. If this draft were still open, that search
    // could find it and type the second text into the first draft.
    EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("document-draft")); }, 5000));
}

// The start on the first computer: a store of two vehicle papers, their fields read against the
// Vehicle field set, a deadline on one, two drafts; exported with its documents to `package`.
void fillAndExport(const fs::path& home, const fs::path& package) {
    // Runs in a process of its own, started by the round trip test below, with the data folder it
    // was handed. Its failures reach the other process through the exit status. What it leaves for
    // that process are the package and the file "deadline-day".
    Journey journey("package-round-trip-export", home);
    journey.skipFirstRun();
    journey.run([&] {
        storeWithFiles(journey, home / "Car",
                       {{"brakes.txt", vehiclePaper("Garage Berg", "2024-03-12", "48200", "brake pads changed")},
                        {"inspection.txt", vehiclePaper("Test Centre North", "2024-05-02", "49100", "inspection")}});
        if (::testing::Test::HasFatalFailure()) return;
        const QString id = storeId(QStringLiteral("Car"));
        ASSERT_FALSE(id.isEmpty());

        // The Vehicle field set, chosen on the store's Settings tab by the keyboard.
        journey.click(journey.find(QStringLiteral("sidebar-project-") + id));
        journey.click(journey.find(QStringLiteral("kb-subtab-settings"), 10000));
        // One Down key per round, with the choice checked before the key. If "Vehicle" were two
        // entries below the current one, rounds one and two would press the key and round three
        // would break. The loop may also run out with another set chosen; the assertion after it
        // catches that.
        for (int step = 0; step < 5; ++step) {
            // The section is drawn anew once its counts are in: a user waits until it stands still.
            QPointer<QComboBox> picker;
            ASSERT_TRUE(Journey::waitFor(
                [&] {
                    // The picker counts as settled when the same widget is still shown 300 ms
                    // later. If the section was redrawn in between, the QPointer is null or the
                    // visible picker is another one, and the wait tries again. A key sent to a
                    // picker about to be replaced would be lost.
                    auto* shown = qobject_cast<QComboBox*>(journey.visible(QStringLiteral("kb-beleg-feldsatz")));
                    if (!shown) return false;
                    picker = shown;
                    Journey::settle(300);
                    return picker && journey.visible(QStringLiteral("kb-beleg-feldsatz")) == picker;
                },
                10000))
                << "the field set's picker does not settle";
            if (picker->currentText() == QStringLiteral("Vehicle")) break;
            journey.key(picker, Qt::Key_Down);
        }
        journey.picture("field-set");
        // Goes to the tab again and reads the picker found there, so the choice has to have
        // outlasted the redrawing, not just shown for a moment. Fields read against another set
        // would make the later checks meaningless.
        ASSERT_EQ(fieldSetOf(journey, id).chosen.toStdString(), "Vehicle");

        // The fields read from the footer, once.
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Car"), QStringLiteral("Document Store")));
        ASSERT_TRUE(readFieldsFromTheFooter(journey, 2)) << "the footer offers no reading of the two papers";
        // Both the offer to read and the progress must be gone; either one still showing keeps the
        // wait going.
        ASSERT_TRUE(Journey::waitFor(
            [&] {
                return !journey.visible(QStringLiteral("kb-beleg-lesen")) &&
                       !journey.visible(QStringLiteral("kb-beleg-progress"));
            },
            60000))
            << "the reading did not end";
        journey.picture("fields-read");
        EXPECT_EQ(fieldSetOf(journey, id).status.toStdString(), "2 of 2 documents have document fields.");
        // fieldSetOf left the Settings tab open, and the row menu used next belongs to the list of
        // documents.
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Car"), QStringLiteral("Document Store")));

        // A deadline on the brakes' invoice, on the day the sheet offers.
        ASSERT_TRUE(chooseFromRowMenu(journey, QStringLiteral("brakes.txt"), QStringLiteral("Deadline…")));
        auto* date = journey.find<QDateEdit>(QStringLiteral("deadline-date"));
        ASSERT_TRUE(date);
        // The sheet proposes the day, so the test cannot know it beforehand. It is written down in
        // ISO form for the other process to compare with, and before the save, since the field may
        // go away with the sheet.
        std::ofstream(home / "deadline-day") << date->date().toString(Qt::ISODate).toStdString();
        journey.click(QStringLiteral("deadline-save"));
        EXPECT_TRUE(Journey::waitFor([&] { return !journey.visible(QStringLiteral("document-deadline")); }, 5000));

        // Two drafts.
        writeDraft(journey, firstDraft, firstDraftText);
        // writeDraft returns early on a fatal failure, possibly with its draft still open, so the
        // second draft is not begun on top of it.
        if (::testing::Test::HasFatalFailure()) return;
        writeDraft(journey, secondDraft, secondDraftText);
        if (::testing::Test::HasFatalFailure()) return;
        // The export's report counts two drafts, so both have to be listed before the export
        // starts.
        EXPECT_TRUE(Journey::waitFor([&] { return sidebarDrafts(journey).size() == 2; }, 10000))
            << sidebarDrafts(journey).join(u'|').toStdString();
        journey.picture("filled");

        // Exported with its documents; the report counts what went.
        QString report;
        whenDialog([](QWidget* w) { return w->objectName() == QStringLiteral("export-choice-alert"); },
                   [&](QWidget* box) { pressButton(journey, box, QStringLiteral("With Documents")); }, "export choice");
        whenDialog(
            isFileDialog,
            [&](QWidget* dialog) {
                qobject_cast<QFileDialog*>(dialog)->setDirectory(
                    QString::fromStdString(package.parent_path().string()));
                Journey::settle(300);
                answer(journey, dialog, QString::fromStdString(package.filename().string()));
            },
            "save dialog");
        whenDialog(
            [](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                return box && box->informativeText().contains(QStringLiteral("exported"));
            },
            [&](QWidget* box) {
                // The text doubles as the signal that the report was answered: the matcher asks
                // for the word "exported", so it cannot be empty here, and the wait below needs no
                // flag of its own.
                report = qobject_cast<QMessageBox*>(box)->informativeText();
                journey.picture("exported");
                pressButton(journey, box, QStringLiteral("OK"));
            },
            "export report");
        storeAction(journey, id, QStringLiteral("Export Knowledge Store…"));
        ASSERT_TRUE(Journey::waitFor([&] { return !report.isEmpty(); }, 60000)) << "the export said nothing";
        // The store's one chat goes too.
        EXPECT_TRUE(report.contains(QStringLiteral(
            "Knowledge Store \"Car\" exported: 2 documents, 0 Q&A pairs, 1 chat, 2 drafts, 1 deadline.")))
            << report.toStdString();
        // What stays behind is said too.
        EXPECT_TRUE(report.contains(QStringLiteral("Calendar entries are made anew on import.")))
            << report.toStdString();
        EXPECT_TRUE(fs::exists(package)) << "no package at " << package;
    });
}

// A package of a megabyte that unpacks to a GiB of zeros is refused from what it declares:
// the window says why at once, asks nothing, makes no store, and its memory stays where it was.
TEST(Journeys, ABombPackageIsRefusedAtOnceWithoutFillingMemory) {
    Journey journey("package-bomb");
    journey.skipFirstRun();
    const fs::path package = journey.home() / "Bomb.kelvane";
    // 1 << 30 bytes are 1,073,741,824, the "1.07 GB" of the refusal in decimal units. The next
    // assertion holds the package below 2 MiB, so it unpacks to more than 512 times its size, well
    // beyond the 200 the refusal names.
    ProjectArchive::testing::zeroBombPackage(package, ProjectArchive::testing::minimalManifest("Bomb"),
                                             "documents/zeros.txt", 1ULL << 30);
    ASSERT_LT(fs::file_size(package), 2u << 20);
    journey.run([&] {
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        QString said;
        whenDialog(
            isFileDialog,
            [&](QWidget* dialog) {
                qobject_cast<QFileDialog*>(dialog)->setDirectory(
                    QString::fromStdString(package.parent_path().string()));
                Journey::settle(300);
                answer(journey, dialog, QString::fromStdString(package.filename().string()));
            },
            "open dialog");
        // No watcher is armed for the import mode question. Should the program ask it before
        // refusing, nobody would answer, `said` would stay empty and the wait would fail.
        whenDialog(
            [](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                return box && box->informativeText().startsWith(QStringLiteral("Import failed"));
            },
            [&](QWidget* box) {
                said = qobject_cast<QMessageBox*>(box)->informativeText();
                journey.picture("bomb-refused");
                pressButton(journey, box, QStringLiteral("OK"));
            },
            "refusal");
        // Measures the click and the wait only, so building the package is left out. The dialogs
        // are answered inside this span, because their watchers run while it waits.
        const std::uint64_t growth = kelvane::testing::peakMemoryGrowth([&] {
            journey.click(QStringLiteral("sidebar-import-project"));
            EXPECT_TRUE(Journey::waitFor([&] { return !said.isEmpty(); }, 60000)) << "the import said nothing";
        });
        // Checked in two pieces because the packed size stands between them, and that depends on
        // how well the zeros were compressed.
        EXPECT_TRUE(said.contains(QStringLiteral("the entry “documents/zeros.txt” unpacks to 1.07 GB from ")) &&
                    said.endsWith(QStringLiteral("more than 200 times its packed size")))
            << said.toStdString();
        // 64 MiB is a sixteenth of what the entry unpacks to, so unpacking it into memory would go
        // far past the limit while ordinary growth from the dialogs has room.
        EXPECT_LT(growth, 64u << 20);
        EXPECT_FALSE(storeNames().contains(QStringLiteral("Bomb")));
    });
}

// One test in two roles. Without the variable it starts itself again in a second process with the
// variable set; that process fills a store, exports it and returns here at once. The first process
// then imports the package into its own data folder, so what it finds there can only have come
// through the package.
TEST(Journeys, APackageCarriesDocumentsFieldsItsFieldSetDraftsAndADeadlineToAFreshDataFolder) {
    if (const char* home = std::getenv(exportingHome)) {
        fillAndExport(home, std::getenv(packageFile));
        return;
    }
    Journey journey("package-round-trip");
    // The first computer's data folder, and the package it hands over.
    const fs::path first = journey.home() / "first computer";
    const fs::path package = journey.home() / "Car.kelvane";
    fs::create_directories(first);
    // The name is taken from the running test, so the second process runs this same test even
    // after a renaming.
    const std::string self = std::string("Journeys.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const int status = runAgain(self, {{exportingHome, first.string()}, {packageFile, package.string()}}, 280);
    ASSERT_EQ(status, 0) << "the start on the first computer failed";
    ASSERT_TRUE(fs::exists(package));
    std::string deadlineDay;
    // Reads up to the first white space, which an ISO date does not contain. A missing file leaves
    // the string empty, the date invalid, and the test stops at the assertion below.
    std::ifstream(first / "deadline-day") >> deadlineDay;
    const QDate day = QDate::fromString(QString::fromStdString(deadlineDay), Qt::ISODate);
    ASSERT_TRUE(day.isValid()) << deadlineDay;

    // A fresh data folder: the package imported as a new store onto a folder of its own.
    journey.skipFirstRun();
    journey.run([&] {
        journey.click(QStringLiteral("mode-knowledge"));
        pastTheIntroduction(journey);
        const fs::path folder = journey.home() / "Car";
        fs::create_directories(folder);
        QString finished;
        whenDialog(
            isFileDialog,
            [&](QWidget* dialog) {
                qobject_cast<QFileDialog*>(dialog)->setDirectory(
                    QString::fromStdString(package.parent_path().string()));
                Journey::settle(300);
                answer(journey, dialog, QString::fromStdString(package.filename().string()));
            },
            "open dialog");
        whenDialog([](QWidget* w) { return w->objectName() == QStringLiteral("import-mode-dialog"); },
                   [&](QWidget* box) {
                       journey.picture("import-mode");
                       pressButton(journey, box, QStringLiteral("Import as New Knowledge Store"));
                       // Armed only after the mode was chosen, since the watcher for the package's
                       // dialog matches file dialogs too. Here the full path is typed, so the
                       // dialog need not be moved first.
                       whenDialog(
                           isFileDialog,
                           [&](QWidget* dialog) {
                               journey.picture("folder-question");
                               answer(journey, dialog, QString::fromStdString(folder.string()));
                           },
                           "folder question");
                   },
                   "import mode question");
        whenDialog(
            [](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                return box && box->text() == QStringLiteral("Import finished");
            },
            [&](QWidget* box) {
                finished = qobject_cast<QMessageBox*>(box)->informativeText();
                journey.picture("import-finished");
                pressButton(journey, box, QStringLiteral("OK"));
            },
            "import report");
        journey.click(QStringLiteral("sidebar-import-project"));
        ASSERT_TRUE(Journey::waitFor([&] { return !finished.isEmpty(); }, 120000)) << "the import said nothing";
        // Both papers have to be new: the folder was made empty just before, so nothing could be
        // replaced or skipped.
        EXPECT_TRUE(finished.startsWith(QStringLiteral("2 new documents imported, 0 replaced, 0 skipped")))
            << finished.toStdString();

        // Looked up by name in this process; the id the first start used is not handed over.
        const QString id = storeId(QStringLiteral("Car"));
        ASSERT_FALSE(id.isEmpty());
        // The documents, with their fields: nothing offered to read again, both ready to export.
        ASSERT_TRUE(clickStoreRow(journey, QStringLiteral("Car"), QStringLiteral("Document Store")));
        EXPECT_TRUE(journey.findText(QStringLiteral("brakes.txt"), 30000));
        EXPECT_TRUE(journey.findText(QStringLiteral("inspection.txt"), 30000));
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                auto* exporting = journey.visible(QStringLiteral("kb-beleg-export"));
                return exporting && shownText(exporting) == QStringLiteral("Export (2)");
            },
            30000))
            << "the footer does not offer the two read papers for export";
        // The message after << is built only when the expectation fails, that is when the button
        // was found, so shownText is not reached in the passing case.
        EXPECT_FALSE(journey.visible(QStringLiteral("kb-beleg-lesen")))
            << "the footer offers to read again: "
            << shownText(journey.visible(QStringLiteral("kb-beleg-lesen"))).toStdString();
        // The providers read on the first computer, in their column.
        journey.choose(QStringLiteral("kb-beleg-spalten"), QStringLiteral("kb-beleg-column-provider"));
        // Both names have to show in the same look, since the rows may fill one after the other.
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                const QStringList shown = fieldCells(journey);
                return shown.contains(QStringLiteral("Garage Berg")) &&
                       shown.contains(QStringLiteral("Test Centre North"));
            },
            10000))
            << "the field cells show " << fieldCells(journey).join(u'|').toStdString();
        journey.picture("documents");

        // The deadline, on its day.
        auto* list = documentList(journey);
        std::optional<Tip> tip;
        // The predicate stores each try in `tip`, so the one that ends the wait is kept for the
        // checks on its day and place. The assertion after it guards the dereference when no tip
        // ever came.
        EXPECT_TRUE(Journey::waitFor(
            [&] { return (tip = tipBesideName(list, rowOf(list, QStringLiteral("brakes.txt")))).has_value(); }, 10000))
            << "the brakes' invoice shows no deadline";
        ASSERT_TRUE(tip);
        EXPECT_TRUE(namesDay(tip->text, day)) << tip->text.toStdString();
        // The other row's first dated tip is a column's, further right; the last tip gone first.
        Journey::waitFor([] { return !QToolTip::isVisible(); }, 3000);
        // No tip at all is fine. If there is one, it has to lie more than 8 pixels right of the
        // deadline's: with that at x = 300, a tip at 305 would count as a deadline and one at 309
        // as a column's.
        if (const auto other = tipBesideName(list, rowOf(list, QStringLiteral("inspection.txt")))) {
            EXPECT_GT(other->at.x(), tip->at.x() + 8) << "the inspection got a deadline: " << other->text.toStdString();
        }

        // The drafts in the sidebar, and one opened with its text.
        EXPECT_TRUE(Journey::waitFor(
            [&] {
                return sidebarDrafts(journey) == QStringList{firstDraft, secondDraft};
            },
            10000))
            << "the sidebar lists the drafts " << sidebarDrafts(journey).join(u'|').toStdString();
        if (QWidget* row = draftRow(journey, firstDraft)) {
            // The labels lie over the row, so the click goes to the parent at the row's centre.
            // geometry() is already in the parent's coordinates and needs no conversion.
            journey.clickAt(row->parentWidget(), row->geometry().center());
            auto* page = journey.find<QTextEdit>(QStringLiteral("draft-text"), 10000);
            ASSERT_TRUE(page) << "the draft does not open";
            // Polled because the page can be there before its text is. Only this draft is opened;
            // the second is checked by its title alone.
            EXPECT_TRUE(Journey::waitFor([&] { return page->toPlainText().contains(firstDraftText); }, 10000))
                << "the draft's text is gone: " << page->toPlainText().toStdString();
            journey.picture("draft");
        }

        // The field set the store reads with, and the fields of both papers.
        const FieldSetShown fields = fieldSetOf(journey, id);
        EXPECT_EQ(fields.chosen.toStdString(), "Vehicle");
        EXPECT_EQ(fields.status.toStdString(), "2 of 2 documents have document fields.");
        journey.picture("field-set");

        // The import's line in the log of Document Processing counts what came.
        journey.click(QStringLiteral("mode-processing"));
        // The toggle is pressed only when the log has not shown by itself within two seconds, as
        // pressing it on an open log would hide it.
        if (!Journey::waitFor([&] { return journey.visible(QStringLiteral("processing-log")) != nullptr; }, 2000))
            journey.click(QStringLiteral("processing-log-toggle"));
        auto* log = journey.find<QTextEdit>(QStringLiteral("processing-log"), 10000);
        ASSERT_TRUE(log);
        // The same counts as in the export's report on the first computer: two documents, no
        // pairs, one chat, two drafts, one deadline. Nothing was lost on the way and nothing came
        // twice.
        EXPECT_TRUE(log->toPlainText().contains(
            QStringLiteral("Knowledge Store \"Car\" imported: 2 documents are being indexed, 0 Q&A pairs, 1 chat, 2 "
                           "drafts, 1 deadline.")))
            << log->toPlainText().toStdString();
        journey.picture("log");
    });
}

}  // namespace
}  // namespace kelvane::journeys
