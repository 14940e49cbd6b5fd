/*
 * Drives the field set page, its editor sheet and the proposal sheet as real widgets, with
 * simulated mouse and key input. The page works over a settings file in a temporary home, and
 * lambdas supply its documents and record what it hands over for reading again. Opening, closing
 * and rebuilding partly happen in queued work, so the tests call settle() after an action and look
 * the widgets up afresh. Where work runs off the main thread, they poll with a bounded number of
 * tries. The sheets are also tested alone, with callbacks that count what they deliver.
 */
#include "Kelvane/knowledge/ui/fields/FeldsaetzePage.h"
#include "Kelvane/knowledge/ui/FeldsatzEditorSheet.h"
#include "Kelvane/knowledge/ui/FeldsatzVorschlagSheet.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSizeGrip>
#include <QTest>

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// Runs the main executor's work and the widgets' deferred deletions until both are quiet.
void settle() {
    // Several rounds are needed because one step can queue the next, such as a closed editor
    // causing a page rebuild. Deferred deletions are sent explicitly, since processEvents alone
    // does not carry them out.
    for (int i = 0; i < 20; ++i) {
        MainExecutor::shared().drain();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A widget that is not found is reported by name, but EXPECT_NE does not end the test, so the null
// still goes back to the caller.
template <typename T>
T* child(QWidget* root, const QString& name) {
    auto* w = root->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

KBDocument doc(std::string id) {
    KBDocument d;
    d.id = std::move(id);
    return d;
}

// The page's services capture this fixture, so a page must not outlive the test body. The tests
// hold it in a local unique_ptr for that reason.
struct PageTest : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    std::vector<KBProject> projects;
    std::vector<KBDocument> read;
    std::vector<std::vector<KBDocument>> reread;

    FeldsaetzePage* make() {
        FeldsaetzeViewModel::Services d;
        d.projects = [this] { return projects; };
        // The set's id is ignored: whichever set is asked about, the answer is the list the test
        // put into read.
        d.belegDokumente = [this](const std::string&) { return read; };
        // Each call adds one batch, so a test can check both how often reading was requested and
        // with how many documents.
        d.belegNachlesen = [this](std::vector<KBDocument> docs) { reread.push_back(std::move(docs)); };
        auto* page = new FeldsaetzePage(new FeldsaetzeViewModel(settings, d));
        page->resize(900, 600);
        page->show();
        return page;
    }
};

TEST_F(PageTest, AFreshInstallationListsTheBuiltInsWithTheirMarks) {
    std::unique_ptr<FeldsaetzePage> page(make());
    EXPECT_EQ(page->objectName(), QStringLiteral("field-sets-page"));
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i);
        EXPECT_EQ(child<QLabel>(page.get(), "feldsatz-name-" + n)->text(),
                  QString::fromStdString(Feldsatz::eingebaute()[static_cast<std::size_t>(i)].name));
        EXPECT_EQ(child<QLabel>(page.get(), "feldsatz-builtin-" + n)->text(), QStringLiteral("Built-in"));
        // The fixture has no projects, so no set is in use and the column shows a dash.
        EXPECT_EQ(child<QLabel>(page.get(), "feldsatz-used-" + n)->text(), QStringLiteral("–"));
    }
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("feldsaetze-empty")), nullptr);
    auto* kopf = child<QWidget>(page.get(), QStringLiteral("feldsaetze-header"));
    QStringList titel;
    // The labels come in the order they were added to the header, so this compares the order of
    // the titles as well as their wording.
    for (auto* label : kopf->findChildren<QLabel*>()) titel << label->text();
    EXPECT_EQ(titel, (QStringList{"NAME", "FIELDS", "USED BY"}));
    EXPECT_NE(page->findChild<QPushButton*>(QStringLiteral("feldsatz-neu")), nullptr);
}

// In the settings window the page has about 600 px: it fits them, its header stands over its
// columns, and no description runs into the fields above it.
TEST_F(PageTest, FitsANarrowSettingsWindowWithoutCutsOrOverlaps) {
    std::unique_ptr<FeldsaetzePage> page(make());
    // The same page is resized from 600 to 900, so the layout has to adapt to a new width and not
    // just suit its first one.
    for (const int width : {600, 900}) {
        SCOPED_TRACE(width);
        page->resize(width, 600);
        page->show();
        settle();
        QApplication::processEvents();
        // A larger minimum would keep the page from shrinking to the window's width, whatever its
        // columns do.
        EXPECT_LE(page->minimumSizeHint().width(), width);
        auto* list = child<QWidget>(page.get(), QStringLiteral("feldsatz-row-0"))->parentWidget();
        EXPECT_LE(list->width(), width);
        // Positions are mapped into the list, because header titles and row labels have different
        // parents and their own x values could not be compared.
        const auto x = [&](const QString& name) {
            auto* w = child<QWidget>(page.get(), name);
            return w->mapTo(list, QPoint(0, 0)).x();
        };
        auto* header = child<QWidget>(page.get(), QStringLiteral("feldsaetze-header"));
        QWidget* usedTitle = nullptr;
        for (auto* label : header->findChildren<QLabel*>())
            if (label->text() == QStringLiteral("USED BY")) usedTitle = label;
        ASSERT_NE(usedTitle, nullptr);
        EXPECT_EQ(usedTitle->mapTo(list, QPoint(0, 0)).x(), x(QStringLiteral("feldsatz-used-0")));
        for (int row = 0; row < 3; ++row) {
            const QString n = QString::number(row);
            auto* fields = child<QLabel>(page.get(), QStringLiteral("feldsatz-fields-") + n);
            auto* purpose = child<QLabel>(page.get(), QStringLiteral("feldsatz-purpose-") + n);
            // A wrapped label needs more height the narrower it gets. If it had less than
            // heightForWidth asks for, its last line would be cut.
            EXPECT_GE(fields->height(), fields->heightForWidth(fields->width())) << row;
            EXPECT_GE(purpose->y(), fields->y() + fields->height()) << row;
            // The delete button's left edge plus 22 pixels must still lie within the list, so the
            // row's buttons are not pushed out on the right.
            EXPECT_LE(x(QStringLiteral("feldsatzLoeschen-") + n) + 22, list->width()) << row;
            // The purpose: two lines at most, the whole sentence or its start ending in "…",
            // and all of what it shows inside the label.
            const QString shown = purpose->text();
            const QString whole = QString::fromStdString(Feldsatz::eingebaute()[static_cast<std::size_t>(row)].zweck);
            EXPECT_LE(shown.count(QLatin1Char('\n')), 1) << row;
            // simplified() turns the line break put in for wrapping into a space, so a purpose
            // wrapped in full equals its source. Only a shortened one differs, and it must then
            // offer the whole sentence as a tooltip.
            if (shown.simplified() != whole.simplified()) {
                EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << row << ": " << shown.toStdString();
                EXPECT_EQ(purpose->toolTip(), whole) << row;
            }
            // One line break means two lines, so the label must be at least twice the line spacing
            // high.
            EXPECT_GE(purpose->height(), (shown.count(QLatin1Char('\n')) + 1) * purpose->fontMetrics().lineSpacing())
                << row;
            // Each line is measured alone against the contents rectangle, because the height check
            // would not notice text running out at the side.
            for (const QString& line : shown.split(QLatin1Char('\n')))
                EXPECT_LE(purpose->fontMetrics().horizontalAdvance(line), purpose->contentsRect().width()) << row;
            // No empty room under the row's text: the row ends with its tallest column.
            auto* rowWidget = child<QWidget>(page.get(), QStringLiteral("feldsatz-row-") + n);
            const int textBottom = purpose->mapTo(rowWidget, QPoint(0, purpose->height())).y();
            EXPECT_LE(rowWidget->height(), textBottom + 8 + 2) << row;
        }
    }
}

TEST_F(PageTest, DuplicatingOpensTheEditorWithTheCopyAndSavingAddsIt) {
    std::unique_ptr<FeldsaetzePage> page(make());
    QTest::mouseClick(child<QPushButton>(page.get(), QStringLiteral("feldsatzDuplizieren-0")), Qt::LeftButton);
    settle();
    FeldsatzEditorSheet* editor = page->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(child<QLineEdit>(editor, QStringLiteral("feldsatz-name"))->text(), QStringLiteral("Receipts (copy)"));
    // Duplicating only opens the editor with a copy. The stored list still has 3 sets and grows to
    // 4 when the copy is saved.
    EXPECT_EQ(FeldsatzStore::load(settings).size(), 3u);
    QTest::mouseClick(child<QPushButton>(editor, QStringLiteral("feldsatz-sichern")), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->editor(), nullptr);
    const auto liste = FeldsatzStore::load(settings);
    ASSERT_EQ(liste.size(), 4u);
    EXPECT_EQ(liste[3].name, "Receipts (copy)");
    EXPECT_FALSE(liste[3].eingebaut);
    EXPECT_EQ(child<QLabel>(page.get(), QStringLiteral("feldsatz-name-3"))->text(), QStringLiteral("Receipts (copy)"));
    // The copy of a built-in set is an ordinary one, so its row carries no built-in mark.
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("feldsatz-builtin-3")), nullptr);
    EXPECT_EQ(page->nachleseFrage(), nullptr);
}

TEST_F(PageTest, ADoubleClickOnARowEditsItsSet) {
    std::unique_ptr<FeldsaetzePage> page(make());
    auto* zeile = child<QWidget>(page.get(), QStringLiteral("feldsatz-row-2"));
    // The point near the corner keeps the double click on the row itself. Without a position QTest
    // would hit the centre, where a child widget may lie.
    QTest::mouseDClick(zeile, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    ASSERT_NE(page->editor(), nullptr);
    ASSERT_TRUE(page->model().ziel());
    // Editing works on the existing set, unlike duplicating, so saving would replace it and not
    // add another.
    EXPECT_FALSE(page->model().ziel()->istNeu);
    EXPECT_EQ(page->model().ziel()->feldsatz.id, std::string(Feldsatz::gesundheitId));
    EXPECT_EQ(child<QLineEdit>(page->editor(), QStringLiteral("feldsatz-name"))->text(), QStringLiteral("Health"));
    QTest::keyClick(page->editor(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(page->editor(), nullptr);
    // Escape has to clear the model's target as well as the editor, or the page would still count
    // as editing.
    EXPECT_FALSE(page->model().ziel());
}

TEST_F(PageTest, AChangedKeyAsksAndReadAgainHandsTheDocumentsOver) {
    // These four documents give the number in the question and the size of the batch handed over
    // later.
    read = {doc("d1"), doc("d2"), doc("d3"), doc("d4")};
    std::unique_ptr<FeldsaetzePage> page(make());
    QTest::mouseClick(child<QPushButton>(page.get(), QStringLiteral("feldsatzBearbeiten-1")), Qt::LeftButton);
    settle();
    ASSERT_NE(page->editor(), nullptr);
    auto* key = child<QLineEdit>(page->editor(), QStringLiteral("feldsatz-row-key-0"));
    // Selecting the old key first makes the typed text replace it, so the stored key is exactly
    // "anders".
    key->selectAll();
    QTest::keyClicks(key, QStringLiteral("anders"));
    QTest::mouseClick(child<QPushButton>(page->editor(), QStringLiteral("feldsatz-sichern")), Qt::LeftButton);
    // The lookup runs on the pool; wait for its answer without a clock.
    for (int i = 0; i < 500 && !page->nachleseFrage(); ++i) {
        settle();
        QTest::qWait(1);
    }
    QMessageBox* frage = page->nachleseFrage();
    // The polling loop also ends when its tries run out, so the question has to be checked before
    // it is used.
    ASSERT_NE(frage, nullptr);
    EXPECT_EQ(frage->text(), QStringLiteral("Read 4 documents of field set “Vehicle” again?"));
    QTest::mouseClick(child<QPushButton>(frage, QStringLiteral("feldsatz-nachlese-jetzt")), Qt::LeftButton);
    settle();
    // Confirming hands over a single batch with all four documents, not one call for each.
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(reread[0].size(), 4u);
    EXPECT_EQ(FeldsatzStore::load(settings)[1].felder[0].schluessel, "anders");
}

TEST_F(PageTest, DeletingEverySetShowsTheEmptyText) {
    std::unique_ptr<FeldsaetzePage> page(make());
    for (int i = 0; i < 3; ++i) {
        // The rows are numbered anew after each deletion, so index 0 always names the first set
        // still there.
        QTest::mouseClick(child<QPushButton>(page.get(), QStringLiteral("feldsatzLoeschen-0")), Qt::LeftButton);
        settle();
        ASSERT_NE(page->loeschFrage(), nullptr);
        QTest::mouseClick(child<QPushButton>(page->loeschFrage(), QStringLiteral("feldsatz-loeschen-bestaetigen")),
                          Qt::LeftButton);
        settle();
    }
    EXPECT_EQ(child<QLabel>(page.get(), QStringLiteral("feldsaetze-empty"))->text(),
              QStringLiteral("No field sets. Add one or start from a template."));
    // A second page over the same settings shows that the empty list was stored: the built-in sets
    // do not come back once all are deleted.
    std::unique_ptr<FeldsaetzePage> again(make());
    EXPECT_NE(again->findChild<QLabel*>(QStringLiteral("feldsaetze-empty")), nullptr);
}

TEST_F(PageTest, RegisteredAsFieldSetsPageContent) {
    FeldsaetzePage::registerView();
    EXPECT_TRUE(ViewRegistry::shared().contains(QStringLiteral("field-sets-page")));
    // The registry is shared by the whole process, so the entry is taken out again to leave
    // nothing behind for other tests.
    ViewRegistry::shared().remove(QStringLiteral("field-sets-page"));
}

// The keys "betrag" and "datum" differ to begin with, so the set can be saved, and a test makes a
// conflict by typing one over the other.
Feldsatz twoFields() {
    Feldsatz s;
    s.id = "X";
    s.name = "Set";
    s.felder = {{"betrag", "Amount", Feldsatzfeld::Art::zahl, "", false},
                {"datum", "Date", Feldsatzfeld::Art::datum, "", true}};
    return s;
}

TEST(EditorSheetTest, ADuplicateKeyTurnsRedAndBlocksSaving) {
    int called = 0;
    FeldsatzEditorSheet sheet(twoFields(), false, std::nullopt, [&](const Feldsatz&) { ++called; });
    sheet.show();
    EXPECT_GE(sheet.minimumWidth(), 680);
    EXPECT_GE(sheet.minimumHeight(), 460);
    EXPECT_EQ(sheet.maximumSize(), QSize(2400, 1800));
    EXPECT_TRUE(sheet.isSizeGripEnabled());
    auto* key = child<QLineEdit>(&sheet, QStringLiteral("feldsatz-row-key-1"));
    key->selectAll();
    QTest::keyClicks(key, QStringLiteral("betrag"));
    EXPECT_TRUE(key->property("doppelt").toBool());
    // Both rows with the key are marked, not just the one edited last, since either could be
    // changed to solve the conflict.
    EXPECT_TRUE(child<QLineEdit>(&sheet, QStringLiteral("feldsatz-row-key-0"))->property("doppelt").toBool());
    EXPECT_EQ(child<QLabel>(&sheet, QStringLiteral("feldsatz-footer"))->text(),
              QStringLiteral("Key used twice: betrag"));
    auto* sichern = child<QPushButton>(&sheet, QStringLiteral("feldsatz-sichern"));
    EXPECT_FALSE(sichern->isEnabled());
    // Return is a second way to save beside the button, so it has to respect the conflict too: no
    // callback, and the sheet stays open.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(called, 0);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(child<QLabel>(&sheet, QStringLiteral("feldsatz-fields-header"))->text(), QStringLiteral("FIELDS (2)"));
}

TEST(EditorSheetTest, ArrowsAtTheEndsAreDisabledAndAddedRowsTakeTheFocus) {
    FeldsatzEditorSheet sheet(twoFields(), false, std::nullopt, {});
    sheet.show();
    EXPECT_FALSE(child<QPushButton>(&sheet, QStringLiteral("feldsatzZeileHoch-0"))->isEnabled());
    EXPECT_TRUE(child<QPushButton>(&sheet, QStringLiteral("feldsatzZeileRunter-0"))->isEnabled());
    // With two rows the last has index 1, so it cannot move down, just as row 0 cannot move up.
    EXPECT_FALSE(child<QPushButton>(&sheet, QStringLiteral("feldsatzZeileRunter-1"))->isEnabled());
    QTest::mouseClick(child<QPushButton>(&sheet, QStringLiteral("feldsatz-feld-neu")), Qt::LeftButton);
    settle();
    auto* titel = child<QLineEdit>(&sheet, QStringLiteral("feldsatz-row-title-2"));
    // focusWidget() on the sheet names the child that would have the focus even if the window is
    // not active, so this does not depend on a window manager.
    EXPECT_EQ(sheet.focusWidget(), titel);
    QTest::keyClicks(titel, QStringLiteral("Issuer name"));
    // The key of a new row follows its title as it is typed: the space goes, the first word starts
    // small and the next with a capital, so "Issuer name" gives issuerName.
    EXPECT_EQ(child<QLineEdit>(&sheet, QStringLiteral("feldsatz-row-key-2"))->text(), QStringLiteral("issuerName"));
}

TEST(EditorSheetTest, EscapeClosesWithoutSavingAndReturnSaves) {
    int called = 0;
    {
        // The sheet lives on the stack, so closing may only hide it. One that deleted itself on
        // closing would be destroyed twice.
        FeldsatzEditorSheet sheet(twoFields(), false, std::nullopt, [&](const Feldsatz&) { ++called; });
        sheet.show();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(called, 0);
    }
    FeldsatzEditorSheet sheet(twoFields(), false, std::nullopt, [&](const Feldsatz&) { ++called; });
    sheet.show();
    QTest::keyClick(&sheet, Qt::Key_Return);
    // The counter was still 0 after Escape, so the 1 comes from Return alone.
    EXPECT_EQ(called, 1);
    EXPECT_FALSE(sheet.isVisible());
}

TEST(EditorSheetTest, ANoteShowsUnderTheDescription) {
    // The second argument marks the set as new and so gives the title checked below. The note is
    // optional, and the other tests pass none.
    FeldsatzEditorSheet sheet(twoFields(), true, QStringLiteral("Proposal from your documents"), {});
    EXPECT_EQ(child<QLabel>(&sheet, QStringLiteral("feldsatz-editor-hint"))->text(),
              QStringLiteral("Proposal from your documents"));
    EXPECT_EQ(child<QLabel>(&sheet, QStringLiteral("feldsatz-editor-title"))->text(), QStringLiteral("New Field Set"));
}

// CoreServices keeps its chat handler in static state. Resetting before and after each test stops
// a handler from answering in another one, or from being called after the variables it captured
// are gone.
struct ProposalSheetTest : ::testing::Test {
    TempHome home;
    LogManager log{home.path() / "logs", "kelvane.test.vorschlag.sheet"};
    void SetUp() override { CoreServices::reset(); }
    void TearDown() override { CoreServices::reset(); }
    FeldsatzVorschlagViewModel::Options options() {
        FeldsatzVorschlagViewModel::Options o;
        o.log = &log;
        return o;
    }
};

TEST_F(ProposalSheetTest, WithoutDocumentsProposeIsDisabled) {
    // The purpose is filled in, so the empty document list is all that can keep the button
    // disabled.
    FeldsatzVorschlagSheet sheet("Garage", {}, {}, {}, options());
    sheet.show();
    EXPECT_EQ(sheet.width(), 480);
    EXPECT_FALSE(child<QPushButton>(&sheet, QStringLiteral("feldsatz-vorschlag-start"))->isEnabled());
    EXPECT_EQ(child<QLineEdit>(&sheet, QStringLiteral("feldsatz-vorschlag-zweck"))->text(), QStringLiteral("Garage"));
}

TEST_F(ProposalSheetTest, AFailureShowsItsLineAndCancelClosesWithoutACall) {
    // The handler replaces the model and answers with a word that holds no field list, which leads
    // to the error line and not to a proposal.
    CoreServices::chatHandler = [](const std::optional<std::string>&, const std::string&, const std::optional<Data>&,
                                   const std::string&, const TokenCallback&) -> std::string { return "nothing"; };
    int received = 0;
    // The document's text comes from a lambda, 80 characters long, so the run has something to
    // send. The last callback counts accepted proposals and must stay at 0.
    FeldsatzVorschlagSheet sheet(
        "Garage", {doc("a")}, [](const KBDocument&) { return std::string(80, 'y'); },
        [&](const Feldsatz&) { ++received; }, options());
    sheet.show();
    auto* start = child<QPushButton>(&sheet, QStringLiteral("feldsatz-vorschlag-start"));
    QTest::mouseClick(start, Qt::LeftButton);
    // Checked straight after the click, without settling: the input is locked and the running line
    // visible before any answer can be processed.
    EXPECT_FALSE(child<QLineEdit>(&sheet, QStringLiteral("feldsatz-vorschlag-zweck"))->isEnabled());
    EXPECT_TRUE(child<QLabel>(&sheet, QStringLiteral("feldsatz-proposal-running"))->isVisible());
    // The run ends later through queued work, so each try settles and then waits a millisecond,
    // and the limit of 500 keeps a stuck run from hanging the test.
    for (int i = 0; i < 500 && sheet.model().laeuft(); ++i) {
        settle();
        QTest::qWait(1);
    }
    EXPECT_EQ(child<QLabel>(&sheet, QStringLiteral("feldsatz-proposal-error"))->text(),
              QStringLiteral("The model did not answer with a usable field list."));
    // A failure leaves the sheet open and the button enabled, so the user can try again with the
    // purpose still there.
    EXPECT_TRUE(start->isEnabled());
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(received, 0);
}

}  // namespace
