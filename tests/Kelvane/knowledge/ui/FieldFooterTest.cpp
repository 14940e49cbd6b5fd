// The field table's footer, offscreen, over a real store, field index and settings file: the
// reading status, the read action and its question, the totals, the export menu and the
// export's messages, with the export itself scripted.
#include "Kelvane/knowledge/ui/fields/FieldFooter.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/FieldReadingRun.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/receipts/BelegExportAusfuehren.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/support/gui/GuiTestMain.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Runs the footer over a real store and index and compares its widgets with its model's answers. A
// test puts records into the index with satz(), picks columns in the settings, selects documents
// and calls neu() to build the widgets from the new state. Reading and exporting go through
// functions in the window's environment that the fixture replaces; one test puts the program's
// export back. Gebiet sets ICU's default locale for a scope, since the totals write their figures
// by it, and restores the former one at the end.
class Gebiet {
public:
    // The former default is copied in the initialiser list, before the body replaces it; after
    // that it could no longer be asked for.
    explicit Gebiet(const char* name) : vorher_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    // This also runs when a failed ASSERT leaves the test early, so the locale does not carry over
    // into the next test.
    ~Gebiet() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(vorher_, status);
    }

private:
    icu::Locale vorher_;
};

struct FieldFooterTest : KnowledgeBaseFixture {
    // The window's services get a plain pointer to this index, so it has to outlive the window.
    // Tests write to it directly through satz().
    BelegdatenIndex index{settings};
    std::unique_ptr<KnowledgeBaseViewModel> window;
    std::unique_ptr<FieldFooter> footer;
    std::vector<std::string> ids;
    // The scripted export adds one entry here and one to exportZeilen per call. Some tests clear
    // only this list, so the rows of the latest call are read with back().
    std::vector<BelegExport::Form> exportiert;
    std::vector<std::vector<BelegBlatt::Zeile>> exportZeilen;
    // While this is empty the scripted export returns nothing. For a file that stands for a
    // cancelled panel; for the clipboard it is the ordinary result and the message still comes.
    std::function<std::optional<KnowledgeBaseRecords::BelegExportErfolg>()> exportOutcome;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Haushalt", false);
        oeffnen(storeA);
    }
    void TearDown() override {
        // The footer was built on the window, so it goes first.
        footer.reset();
        window.reset();
        KnowledgeBaseFixture::TearDown();
    }
    // Builds window and footer anew for one store, or for all of them with allProjectsID.
    // References taken from the old window, its state or the footer's model are no longer valid
    // afterwards.
    void oeffnen(const std::string& projectId) {
        footer.reset();
        window.reset();
        auto s = services(&view);
        s.belegIndex = &index;
        window = std::make_unique<KnowledgeBaseViewModel>(
            s, KnowledgeBaseViewModel::Arguments{projectId, KnowledgeBaseViewModel::Mode::documents, std::nullopt});
        auto& env = window->fieldReading().environment();
        // The scripted reading answers at once with a record that names the document and holds no
        // fields, so a run can finish without a real reader.
        env.auslesen = [](const KBDocument& d, RequestContext&) {
            Belegdatensatz s;
            s.docId = d.id;
            return s;
        };
        env.exportieren = [this](BelegExport::Form form, const std::vector<BelegBlatt::Zeile>& zeilen,
                                 const std::vector<BelegBlatt::Spalte>&, const std::string&,
                                 const auto&) -> std::optional<KnowledgeBaseRecords::BelegExportErfolg> {
            // Form and rows are noted before the outcome is asked for, so a call that returns
            // nothing can be checked too.
            exportiert.push_back(form);
            exportZeilen.push_back(zeilen);
            return exportOutcome ? exportOutcome() : std::nullopt;
        };
        // What the new window has queued runs before the footer is built on it.
        settleAll();
        footer = std::make_unique<FieldFooter>(*window);
    }
    std::string dokument(const std::string& name) {
        const auto id = KnowledgeBaseFixture::document(storeA, name);
        // The ids stay in the order of creation, so ids[0] belongs to the first document a test
        // adds.
        ids.push_back(id);
        return id;
    }
    // Each step needs the one before: the refresh and the settling bring new documents into the
    // window's scope, the index loads the records of those documents, and the columns are computed
    // from what the index then holds.
    void laden() {
        manager->refresh();
        settleAll();
        index.laden(window->scope().documents());
        DocumentListModel::attributSpaltenNeu(*window);
        settleAll();
    }
    // Puts a record straight into the index, without the store. The vorlage is the mark of the
    // type's fields it was read with: the tests pass "alt" for an outdated record. Columns are not
    // recomputed here, so a test that needs new ones calls attributSpaltenNeu() afterwards.
    void satz(const std::string& id, const std::string& felder, std::optional<std::string> vorlage = std::nullopt) {
        Belegdatensatz s;
        s.docId = id;
        s.projectId = storeA;
        s.filename = id;
        s.felderJSON = felder;
        s.vorlage = std::move(vorlage);
        index.aktualisiere(s);
    }
    FieldFooterModel& model() { return footer->model(); }
    void neu() { footer->rebuild(); }
    template <typename T = QWidget>
    T* find(const char* name) {
        return footer->findChild<T*>(QString::fromUtf8(name));
    }
    // The tooltip comes before the text because the row may shorten what a label shows while the
    // tooltip keeps the whole. A label that was not built gives an empty string.
    QString text(const char* name) {
        auto* label = find<QLabel>(name);
        return label ? label->toolTip().isEmpty() ? label->text() : label->toolTip() : QString();
    }
    void auswahl(std::set<std::string> selected) {
        // The new set replaces the old selection, and its ids are not checked here: tests also
        // pass ids that the table does not show.
        window->state().updateSelection([&](auto& s) { s.selectedDocIds = std::move(selected); });
    }
};

TEST_F(FieldFooterTest, ReadingStatusShowsTheOwnRunBeforeTheManagersReRead) {
    dokument("a.pdf");
    laden();
    neu();
    auto* lesen = find<QPushButton>("kb-beleg-lesen");
    ASSERT_NE(lesen, nullptr);
    EXPECT_EQ(lesen->text(), QStringLiteral("Read Fields (1)"));
    EXPECT_FALSE(footer->isHidden());

    // One of three is done, so the second is under way and the text says 2 of 3. The read button
    // gives way to the progress.
    manager->belegNachlese.set(KnowledgeBaseManager::Progress{1, 3});
    neu();
    EXPECT_EQ(text("kb-beleg-progress-text"), QStringLiteral("Re-reading fields 2 of 3 \u2026"));
    EXPECT_EQ(find<QPushButton>("kb-beleg-lesen"), nullptr);

    // The manager's re-read is still set while these cases run, so their texts show that the
    // window's own run comes first. The count shown is one ahead of the count done: {0, 5} reads
    // "1 of 5". An empty run {0, 0} gets a maximum of 1, because Qt draws a bar whose range is 0
    // to 0 as a busy indicator.
    struct Fall {
        std::pair<int, int> lauf;
        QString text;
        int maximum;
    };
    for (const auto& f : {Fall{{0, 5}, QStringLiteral("Reading 1 of 5 \u2026"), 5},
                          Fall{{0, 0}, QStringLiteral("Reading 1 of 0 \u2026"), 1}}) {
        window->state().updateFieldTable([&](auto& t) { t.belegAuslesen = f.lauf; });
        neu();
        EXPECT_EQ(text("kb-beleg-progress-text"), f.text);
        ASSERT_NE(find<QProgressBar>("kb-beleg-progress"), nullptr);
        EXPECT_EQ(find<QProgressBar>("kb-beleg-progress")->maximum(), f.maximum);
        EXPECT_EQ(find<QProgressBar>("kb-beleg-progress")->value(), 0);
    }
    manager->belegNachlese.set(std::nullopt);
    window->state().updateFieldTable([](auto& t) { t.belegAuslesen.reset(); });
}

TEST_F(FieldFooterTest, TheHelpNamesOutdatedDocumentsOnlyWhenThereAreSome) {
    const auto a = dokument("a.pdf");
    laden();
    // An unread document alone adds no second line to the help; the first outdated record does.
    EXPECT_FALSE(model().readHelp().contains(QLatin1Char('\n')));
    satz(a, R"({"net": 1})", "alt");
    // The document has a record now, so it no longer counts as one without fields, but the
    // record's mark is not that of the current type: 0 and 1.
    EXPECT_TRUE(model().readHelp().endsWith(
        QStringLiteral("\n0 without fields, 1 read with an older version of the document type's fields.")));
}

TEST_F(FieldFooterTest, TheOnePassSummaryAgreesWithEachAnswer) {
    const auto a = dokument("a.pdf");
    const auto b = dokument("b.pdf");
    dokument("c.pdf");
    laden();
    // Compares the summary with the seven single answers for the state of the moment. Both sides
    // are asked without a change in between, so a difference means that they follow different
    // rules, and the trace names the state.
    const auto vergleiche = [&](const char* fall) {
        SCOPED_TRACE(fall);
        const auto summary = model().summary();
        EXPECT_EQ(summary.visible, model().visible());
        EXPECT_EQ(summary.status, model().status());
        EXPECT_EQ(summary.readTitle, model().readTitle());
        EXPECT_EQ(summary.readHelp, model().readHelp());
        EXPECT_EQ(summary.totalsLine, model().totalsLine());
        EXPECT_EQ(summary.exportTitel, model().exportTitel());
        EXPECT_EQ(summary.exportEnabled, model().exportEnabled());
    };
    vergleiche("nothing read");
    satz(a, R"({"net": 1})", "alt");
    satz(b, R"({"net": 2})");
    vergleiche("one outdated, one read");
    auswahl({b});
    vergleiche("a selection");
    window->state().updateSearch([](auto& s) { s.searchQuery = "b"; });
    vergleiche("a search without hits");
    window->state().updateSearch([](auto& s) { s.searchQuery.clear(); });
    window->state().updateFieldTable([](auto& t) { t.belegAuslesen = std::make_pair(1, 3); });
    vergleiche("a run");
    window->state().updateFieldTable([](auto& t) { t.belegAuslesen.reset(); });
    // With field columns the totals are the selection's, without them a selection has none.
    satz(a, R"({"grossAmount": 10, "currency": "EUR"})");
    // The new records take the place of those with net, so the columns have to be computed again
    // before the setting can show currency and grossAmount.
    satz(b, R"({"grossAmount": 5, "currency": "EUR"})");
    DocumentListModel::attributSpaltenNeu(*window);
    settings.set(KBBrowser::belegColumnsKey, "currency|grossAmount");
    settleAll();
    // The figures compared below have a decimal point, which depends on the locale.
    Gebiet en("en_US");
    auswahl({a, b});
    vergleiche("field columns and a selection");
    // 10 and 5 in the same currency make 15.00 EUR.
    EXPECT_TRUE(model().summary().totalsLine.contains(QStringLiteral("15.00 EUR")))
        << model().summary().totalsLine.toStdString();
    auswahl({b});
    EXPECT_TRUE(model().summary().totalsLine.contains(QStringLiteral("5.00 EUR")));
    // "15.00 EUR" also contains "5.00 EUR", so the check above would pass for the wrong sum; this
    // one rules it out.
    EXPECT_FALSE(model().summary().totalsLine.contains(QStringLiteral("15.00")));
}

TEST_F(FieldFooterTest, TheReadActionAsksOnceUnlessTheStoreIsSwitchedOnOrAnswered) {
    dokument("a.pdf");
    laden();
    // Cancel reads nothing and asks again next time.
    model().readAction();
    // The first call only fills the question's slot; the box itself appears with the next build of
    // the footer.
    EXPECT_TRUE(window->state().fieldTable().belegMitlesenFrage);
    neu();
    ASSERT_NE(footer->frage(), nullptr);
    EXPECT_EQ(footer->frage()->text(), QStringLiteral("Read document fields during import from now on?"));
    footer->frage()->findChild<QPushButton*>(QStringLiteral("kb-beleg-frage-abbrechen"))->click();
    settleAll();
    EXPECT_FALSE(window->state().fieldTable().belegMitlesenFrage);
    EXPECT_FALSE(window->fieldReading().laeuft());
    // Cancel leaves no note that the store was asked, which is why the next call asks again.
    EXPECT_TRUE(Belegdaten::liste(Belegdaten::autoGefragtKey, settings).empty());

    model().readAction();
    neu();
    footer->frage()->findChild<QPushButton*>(QStringLiteral("kb-beleg-frage-nur-jetzt"))->click();
    EXPECT_FALSE(window->state().fieldTable().belegMitlesenFrage);
    // The run has been started but moves on only as the main executor is drained, so its progress
    // is still there to see. The loop below takes it to its end before the next step.
    EXPECT_TRUE(window->state().fieldTable().belegAuslesen);
    EXPECT_EQ(Belegdaten::liste(Belegdaten::autoGefragtKey, settings), std::vector<std::string>{storeA});
    // "Only now" notes the store as asked but does not switch it on for later imports.
    EXPECT_TRUE(Belegdaten::liste(Belegdaten::autoProjectsKey, settings).empty());
    while (window->fieldReading().laeuft()) MainExecutor::shared().drain();

    // Answered once: switching the store on and off again never brings the question back.
    Belegdaten::setzeAutomatisch(true, storeA, settings);
    Belegdaten::setzeAutomatisch(false, storeA, settings);
    // The store is off again, yet the note that it was answered remains, so this call goes
    // straight to reading.
    model().readAction();
    EXPECT_FALSE(window->state().fieldTable().belegMitlesenFrage);
    while (window->fieldReading().laeuft()) MainExecutor::shared().drain();
}

// The footer is built anew whenever the table's state moves (an import's progress, say): an
// answer pressed meanwhile is still the answer given once the button is let go.
TEST_F(FieldFooterTest, AnAnswerPressedWhileTheFooterIsBuiltAgainIsTaken) {
    dokument("a.pdf");
    laden();
    model().readAction();
    neu();
    QMessageBox* box = footer->frage();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    auto* onlyNow = box->findChild<QPushButton*>(QStringLiteral("kb-beleg-frage-nur-jetzt"));
    ASSERT_NE(onlyNow, nullptr);
    // The mouse events go to the box's window and not to the button itself, so Qt has to find the
    // button under the pointer and remember it as pressed until the release.
    QWindow* shown = box->windowHandle();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    // The window's coordinates start at the box's corner, so the button's centre is mapped into
    // the box.
    const QPoint at = onlyNow->mapTo(box, onlyNow->rect().center());
    QTest::mousePress(shown, Qt::LeftButton, {}, at);
    // This build falls between press and release. If it replaced the box, the pressed button would
    // be gone, the release would reach nothing and the answer would be lost.
    neu();
    QTest::mouseRelease(shown, Qt::LeftButton, {}, at);
    // The answer was taken, so the box is gone without a further call of neu().
    EXPECT_EQ(footer->frage(), nullptr);
    EXPECT_TRUE(window->state().fieldTable().belegAuslesen);
    EXPECT_EQ(Belegdaten::liste(Belegdaten::autoGefragtKey, settings), std::vector<std::string>{storeA});
    while (window->fieldReading().laeuft()) MainExecutor::shared().drain();
}

TEST_F(FieldFooterTest, StoresSwitchedOnAndTheAllStoresWindowNeverAsk) {
    dokument("a.pdf");
    laden();
    Belegdaten::setzeAutomatisch(true, storeA, settings);
    model().readAction();
    EXPECT_FALSE(window->state().fieldTable().belegMitlesenFrage);
    while (window->fieldReading().laeuft()) MainExecutor::shared().drain();

    Belegdaten::setzeAutomatisch(false, storeA, settings);
    // This replaces window and footer, so model() below belongs to the window over all stores.
    oeffnen(KnowledgeBaseViewModel::allProjectsID);
    model().readAction();
    EXPECT_FALSE(window->state().fieldTable().belegMitlesenFrage);
    while (window->fieldReading().laeuft()) MainExecutor::shared().drain();
}

TEST_F(FieldFooterTest, YesSwitchesTheStoreOnAndReads) {
    dokument("a.pdf");
    laden();
    model().readAction();
    neu();
    footer->frage()->findChild<QPushButton*>(QStringLiteral("kb-beleg-frage-ja"))->click();
    // Yes writes both lists, the stores read automatically and the stores already asked, and
    // starts the run as well.
    EXPECT_EQ(Belegdaten::liste(Belegdaten::autoProjectsKey, settings), std::vector<std::string>{storeA});
    EXPECT_EQ(Belegdaten::liste(Belegdaten::autoGefragtKey, settings), std::vector<std::string>{storeA});
    EXPECT_TRUE(window->state().fieldTable().belegAuslesen);
    while (window->fieldReading().laeuft()) MainExecutor::shared().drain();
}

TEST_F(FieldFooterTest, TotalsSumTheVisibleNumericColumnsOfTheExportDocuments) {
    const auto a = dokument("a.pdf");
    const auto b = dokument("b.pdf");
    const auto c = dokument("c.pdf");
    laden();
    // Amounts come as numbers or as text that holds a number, such as "234". The issuer and the
    // "n/a" in leer are no numbers and must not get a total.
    satz(a, R"({"netAmount": 1000.5, "taxAmount": 200, "issuer": "ACME", "leer": "n/a"})");
    satz(b, R"({"netAmount": "234", "taxAmount": 34.56})");
    satz(c, R"({"netAmount": 5000})");
    DocumentListModel::attributSpaltenNeu(*window);
    settings.set(KBBrowser::belegColumnsKey, "netAmount|taxAmount|issuer|leer");
    settleAll();
    const auto spalten = model().belegColumns();
    ASSERT_EQ(spalten.size(), 4u);
    // The column stays numeric although b gives its value as text.
    EXPECT_TRUE(spalten[0].numerisch);
    {
        Gebiet en("en_US");
        auswahl({a, b});
        neu();
        const auto net = QString::fromStdString(spalten[0].titel);
        const auto tax = QString::fromStdString(spalten[1].titel);
        // 1000.5 + 234 = 1,234.50 and 200 + 34.56 = 234.56. The 5000 of c stays out because c is
        // not selected.
        EXPECT_EQ(model().totalsLine(), QStringLiteral("Totals: %1 1,234.50 \u00B7 %2 234.56").arg(net, tax));
        ASSERT_NE(find<QLabel>("kb-beleg-summen"), nullptr);
    }
    {
        Gebiet de("de_DE");
        auswahl({a, b, c});
        // With c the net sum is 1234.5 + 5000 = 6234.5, written with a dot for the thousands and a
        // comma for the decimals.
        EXPECT_TRUE(model().totalsLine().contains(QStringLiteral("6.234,50")));
    }
    settings.set(KBBrowser::belegColumnsKey, "issuer|leer");
    settleAll();
    // With no numeric column shown the line is empty, although the records still hold amounts, and
    // the footer builds no label for it.
    EXPECT_EQ(model().totalsLine(), QString());
    neu();
    EXPECT_EQ(find<QLabel>("kb-beleg-summen"), nullptr);
}

// Invoices in euros and dollars: the footer totals each currency apart, never one figure.
TEST_F(FieldFooterTest, TotalsOfMixedCurrenciesStandApart) {
    const auto a = dokument("a.pdf");
    const auto b = dokument("b.pdf");
    const auto c = dokument("c.pdf");
    laden();
    satz(a, R"({"grossAmount": 1000, "currency": "EUR"})");
    satz(b, R"({"grossAmount": 173.40, "currency": "USD"})");
    satz(c, R"({"grossAmount": "200", "currency": "EUR"})");
    DocumentListModel::attributSpaltenNeu(*window);
    settings.set(KBBrowser::belegColumnsKey, "currency|grossAmount");
    settleAll();
    const auto spalten = model().belegColumns();
    ASSERT_EQ(spalten.size(), 2u);
    Gebiet en("en_US");
    auswahl({a, b, c});
    neu();
    // The text "200" counts among the euros: 1000 + 200 = 1,200.00 EUR, while the one dollar
    // invoice stands alone with 173.40. The title is spalten[1] because the setting puts currency
    // first, and it stands once, before the first figure.
    EXPECT_EQ(
        model().totalsLine(),
        QStringLiteral("Totals: %1 1,200.00 EUR \u00B7 173.40 USD").arg(QString::fromStdString(spalten[1].titel)));
}

// A long totals text of several currencies with an export message: at every width the footer
// gets in the window, the message stays whole where the row has room for it, the totals are
// never shortened but wrap between figures on a line of their own, and nothing lies under
// the Columns and Export buttons.
TEST_F(FieldFooterTest, LongTotalsAndTheMessageBothStayWhole) {
    // One currency for each of five documents and three amount columns make fifteen separate
    // figures, a text far too long for one row.
    const char* waehrungen[] = {"EUR", "USD", "GBP", "CHF", "SEK"};
    for (int i = 0; i < 5; ++i) dokument("r" + std::to_string(i) + ".pdf");
    laden();
    for (int i = 0; i < 5; ++i)
        satz(ids[static_cast<std::size_t>(i)], nlohmann::json{{"netAmount", 1000.5 + i},
                                                              {"vatAmount", 190.25 + i},
                                                              {"grossAmount", 1200 + i},
                                                              {"currency", waehrungen[i]}}
                                                   .dump());
    DocumentListModel::attributSpaltenNeu(*window);
    settings.set(KBBrowser::belegColumnsKey, "currency|netAmount|vatAmount|grossAmount");
    const QString message = QStringLiteral("Saved: Household receipts 2026.xlsx");
    // The second part of the pair is the path of the saved file. With it the row also holds the
    // buttons that open and show the file, which makes it tighter still.
    window->state().updateFieldTable([&](auto& f) {
        f.belegMeldung =
            std::make_pair(message.toStdString(), std::optional<std::string>("/tmp/Household receipts 2026.xlsx"));
    });
    settleAll();
    for (const char* locale : {"en_US", "de_DE"}) {
        Gebiet gebiet(locale);
        // The text is formatted by the locale in force when the footer is built, so the build
        // comes after the switch of locale.
        neu();
        const QString full = model().totalsLine();
        ASSERT_TRUE(full.contains(QStringLiteral("SEK"))) << full.toStdString();
        // In the window the footer is the last item of the list's column, as wide as the list.
        QWidget holder;
        auto* column = new QVBoxLayout(&holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        column->addWidget(footer.get());
        holder.show();
        for (const int width : {1200, 940, 700, 560, 460}) {
            const std::string at = std::string(locale) + " " + std::to_string(width);
            holder.resize(width, 400);
            // The first pass delivers the resize, after which the footer may arrange itself anew;
            // the second takes in the events that this posts.
            QApplication::processEvents();
            QApplication::processEvents();
            auto* label = find<QLabel>("kb-beleg-summen");
            ASSERT_NE(label, nullptr) << at;
            EXPECT_EQ(label->toolTip(), full) << at;
            // The label has non-breaking spaces inside its figures, so that a line can break only
            // between them. They are turned back into plain ones for the comparison with the
            // model's line.
            EXPECT_EQ(label->text().replace(QChar(0x00A0), QLatin1Char(' ')), full) << at;
            EXPECT_TRUE(label->wordWrap()) << at;
            // Every wrapped line of it shows: the label is as tall as its text at its width.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << at;
            // Label and buttons are mapped into the footer's coordinates, so that their rectangles
            // can be compared whatever their parents are.
            const QRect text(label->mapTo(footer.get(), QPoint()), label->size());
            EXPECT_LE(text.right(), footer->width()) << at;
            EXPECT_LE(text.bottom(), footer->height()) << at;
            for (const char* button : {"kb-beleg-spalten", "kb-beleg-export"}) {
                auto* b = find(button);
                ASSERT_NE(b, nullptr);
                const QRect box(b->mapTo(footer.get(), QPoint()), b->size());
                EXPECT_FALSE(text.intersects(box)) << at << " " << button;
                EXPECT_LE(box.right(), footer->width()) << at << " " << button;
            }
            // The message with its buttons fits a row of the window's default size and wider.
            auto* shown = find<QLabel>("kb-beleg-meldung-text");
            ASSERT_NE(shown, nullptr) << at;
            if (width >= 700) {
                EXPECT_EQ(shown->text(), message) << at;
            }
            // At narrow widths the message may be shortened, but what is left of it has to fit its
            // label without being cut off.
            EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width()) << at;
        }
        // The layout made the holder the footer's parent, and a QWidget deletes its children. The
        // footer belongs to the fixture's unique_ptr, so it is taken out before the holder goes at
        // the end of the round; otherwise it would be deleted twice.
        footer->setParent(nullptr);
    }
}

// Short totals beside the buttons stay in the footer's one row, whole.
TEST_F(FieldFooterTest, ShortTotalsShareTheRowWithTheButtons) {
    const auto a = dokument("a.pdf");
    laden();
    satz(a, R"({"grossAmount": 1200, "currency": "EUR"})");
    DocumentListModel::attributSpaltenNeu(*window);
    settings.set(KBBrowser::belegColumnsKey, "currency|grossAmount");
    settleAll();
    Gebiet en("en_US");
    neu();
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(footer.get());
    holder.resize(940, 300);
    holder.show();
    QApplication::processEvents();
    QApplication::processEvents();
    auto* label = find<QLabel>("kb-beleg-summen");
    auto* spalten = find("kb-beleg-spalten");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(spalten, nullptr);
    EXPECT_EQ(label->text().replace(QChar(0x00A0), QLatin1Char(' ')), model().totalsLine());
    EXPECT_LT(label->geometry().right(), spalten->geometry().left());
    // Both stand in one row when their centres are at nearly the same height; three pixels allow
    // for label and button being of different heights.
    EXPECT_LE(std::abs(label->mapTo(footer.get(), label->rect().center()).y() -
                       spalten->mapTo(footer.get(), spalten->rect().center()).y()),
              3);
    footer->setParent(nullptr);
}

// A reading's message beside the buttons: whole where the row has room, else shortened after
// its last whole word, never inside one, the whole sentence in its tooltip.
TEST_F(FieldFooterTest, AMessageTooLongForTheRowLosesWholeWords) {
    dokument("a.pdf");
    laden();
    settings.set(KBBrowser::belegColumnsKey, "grossAmount");
    // The sentence comes from the reading run itself, so the widths below are tried with a text
    // that the user can really get.
    const QString message = FieldReadingRun::failedText(7);
    // There is no path with this message, so the row holds no buttons for opening or showing a
    // file.
    window->state().updateFieldTable(
        [&](auto& f) { f.belegMeldung = std::make_pair(message.toStdString(), std::optional<std::string>()); });
    settleAll();
    neu();
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(footer.get());
    holder.show();
    struct Case {
        int width;
        bool whole;
    };
    // 450: the list beside the info panel in the default window.
    for (const Case& c : {Case{1200, true}, Case{700, true}, Case{450, false}, Case{380, false}}) {
        SCOPED_TRACE(c.width);
        holder.resize(c.width, 200);
        QApplication::processEvents();
        QApplication::processEvents();
        auto* label = find<QLabel>("kb-beleg-meldung-text");
        ASSERT_NE(label, nullptr);
        const QString shown = label->text();
        // Whole or shortened, the text must not be wider than its label.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
        if (c.whole) {
            EXPECT_EQ(shown, message);
            continue;
        }
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Without the ellipsis the rest has to be the start of the message, character for
        // character.
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(message.startsWith(kept)) << shown.toStdString();
        EXPECT_FALSE(kept.isEmpty());
        // The words kept end where a word of the message ends.
        EXPECT_FALSE(message.at(kept.size()).isLetterOrNumber()) << shown.toStdString();
        // The two checks together place the cut at a word's end. Of "alpha beta", "alpha" passes,
        // since a blank follows; "alph" fails because a letter follows, and "alpha " because it
        // ends in a blank.
        EXPECT_TRUE(kept.back().isLetterOrNumber()) << shown.toStdString();
        EXPECT_EQ(label->toolTip(), message);
    }
    footer->setParent(nullptr);
}

// After a saved export the row holds the message with its two buttons besides the reading,
// Columns and Export buttons: at every width the footer gets in the window, each button shows
// its whole label inside the footer, and the message gives way instead.
TEST_F(FieldFooterTest, EveryButtonKeepsItsWholeLabelBesideASavedExportsMessage) {
    const auto a = dokument("a.pdf");
    dokument("b.pdf");
    laden();
    satz(a, R"({"grossAmount": 1200, "currency": "EUR"})");
    DocumentListModel::attributSpaltenNeu(*window);
    settings.set(KBBrowser::belegColumnsKey, "currency|grossAmount");
    const QString message = QStringLiteral("Saved: Household receipts 2026.csv");
    window->state().updateFieldTable([&](auto& f) {
        f.belegMeldung =
            std::make_pair(message.toStdString(), std::optional<std::string>("/tmp/Household receipts 2026.csv"));
    });
    settleAll();
    Gebiet en("en_US");
    neu();
    QWidget holder;
    auto* column = new QVBoxLayout(&holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch(1);
    column->addWidget(footer.get());
    // The footer is the fixture's: given back before the holder goes, also after a failure.
    struct GivenBack {
        QWidget* footer;
        ~GivenBack() { footer->setParent(nullptr); }
    } givenBack{footer.get()};
    holder.show();
    // The message carries a path, so the button that shows the file has to be there; without it
    // the row would be less crowded than the test means it to be.
    ASSERT_NE(find("kb-beleg-meldung-zeigen"), nullptr);
    for (const int width : {1200, 900, 700, 620, 560, 460}) {
        SCOPED_TRACE(width);
        holder.resize(width, 300);
        QApplication::processEvents();
        QApplication::processEvents();
        // The holder cannot become smaller than its layout's minimum, so a row that needs too much
        // room would show up here as a footer wider than the width asked for.
        EXPECT_LE(footer->width(), width) << "the row is wider than the footer gets";
        // The buttons are found by their base class and not by name, so each one the row holds is
        // checked. Hidden ones are skipped, because their geometry says nothing.
        for (auto* button : footer->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(footer.get())) continue;
            SCOPED_TRACE(button->objectName().toStdString());
            // The size hint is the width the button itself asks for, with its label whole.
            const int wanted = button->sizeHint().width();
            EXPECT_GE(button->width(), wanted) << button->text().toStdString() << " is cut";
            const QRect box(button->mapTo(footer.get(), QPoint()), button->size());
            EXPECT_GE(box.left(), 0);
            EXPECT_LE(box.right(), footer->width());
        }
        auto* shown = find<QLabel>("kb-beleg-meldung-text");
        ASSERT_NE(shown, nullptr);
        EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), shown->width());
        // Whatever the row leaves out of the message can still be read in the tooltip.
        EXPECT_EQ(shown->toolTip(), message);
    }
}

TEST_F(FieldFooterTest, TheExportMenuIsDisabledOnlyWithoutDocumentsAndEntries) {
    neu();
    auto* button = find<QToolButton>("kb-beleg-export");
    ASSERT_NE(button, nullptr);
    // With no document and no record there is nothing to export and nothing to check.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Export (0)"));
    const auto a = dokument("a.pdf");
    const auto b = dokument("b.pdf");
    laden();
    neu();
    EXPECT_TRUE(find<QToolButton>("kb-beleg-export")->isEnabled());  // check entries only
    // Only b gets a record and only a is selected, so the count of 1 on the button can be told
    // apart from the count of read documents by its label.
    satz(b, R"({"net": 1})");
    auswahl({a});
    neu();
    // The marked document counts, also without fields yet: the button says what it writes.
    EXPECT_EQ(find<QToolButton>("kb-beleg-export")->text(), QStringLiteral("Export selection (1)"));
    // neu() may have replaced the button and its menu, so both are looked up again.
    auto* menu = find<QToolButton>("kb-beleg-export")->menu();
    for (auto* action : menu->actions()) EXPECT_TRUE(action->isEnabled());
    choose(menu->findChild<QAction*>(QStringLiteral("kb-beleg-export-pruefen")));
    ASSERT_TRUE(window->state().fieldTable().belegPruefung);
    // Opened from its own entry the check has no export waiting behind it, so there is no title
    // for a continue button.
    EXPECT_FALSE(KnowledgeBaseDialogs::weiterTitel(*window->state().fieldTable().belegPruefung));
}

// The label names a selection exactly when the export takes the selected documents.
TEST_F(FieldFooterTest, TheExportLabelClaimsASelectionOnlyWhenTheTableShowsIt) {
    const auto a = dokument("a.pdf");
    const auto b = dokument("b.pdf");
    project(storeB, "Beta", false);
    const auto other = KnowledgeBaseFixture::document(storeB, "mail.eml");
    laden();
    satz(a, R"({"net": 1})");
    satz(b, R"({"net": 2})");
    // A selected id counts only when the table shows it. With b and other selected, only b counts,
    // which gives 1. In the last two cases nothing selected is left, so the label falls back to
    // the two read documents.
    const struct {
        const char* what;
        std::set<std::string> selected;
        const char* label;
    } cases[] = {
        {"nothing selected", {}, "Export (2)"},
        {"one shown row", {a}, "Export selection (1)"},
        {"a shown row and one of another store", {b, other}, "Export selection (1)"},
        {"only a document of another store", {other}, "Export (2)"},
        {"only a document that is gone", {"gone"}, "Export (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auswahl(c.selected);
        neu();
        EXPECT_EQ(find<QToolButton>("kb-beleg-export")->text().toStdString(), c.label);
    }
}

TEST_F(FieldFooterTest, ExportOutcomesReachTheMessageLineAndTheAlerts) {
    const auto a = dokument("a.pdf");
    const auto b = dokument("b.pdf");
    const auto c = dokument("c.pdf");
    const auto leer = dokument("leer.pdf");
    laden();
    // Three of the four documents get a record; leer stays without one, to tell a marked document
    // from a merely present one.
    for (const auto& id : {a, b, c}) satz(id, R"({"net": 1})");
    DocumentListModel::attributSpaltenNeu(*window);
    settleAll();

    // A marked document without fields is exported as marked: one row without values.
    auswahl({leer});
    model().belegExportieren(BelegExport::Form::zwischenablage, std::vector<std::string>{}, false, std::nullopt);
    ASSERT_EQ(exportiert.size(), 1u);
    EXPECT_EQ(exportZeilen.back().size(), 1u);
    exportiert.clear();

    // With nothing marked, only documents that have a record are taken: a, b and c make 3 rows and
    // leer stays out.
    auswahl({});
    neu();
    choose(find<QToolButton>("kb-beleg-export")
               ->menu()
               ->findChild<QAction*>(QStringLiteral("kb-beleg-export-zwischenablage")));
    ASSERT_EQ(exportiert.size(), 1u);
    EXPECT_EQ(exportZeilen.back().size(), 3u);
    EXPECT_EQ(window->state().fieldTable().belegMeldung->first, "3 rows copied to the clipboard.");
    // The clipboard gives a message but no file, so no success is noted for the window.
    EXPECT_FALSE(window->state().fieldTable().belegExportErfolg);

    // Named documents export exactly, in order.
    KBDocument first, secondDoc;
    for (const auto& d : window->scope().documents()) {
        if (d.id == c) first = d;
        if (d.id == leer) secondDoc = d;
    }
    exportOutcome = [] {
        KnowledgeBaseRecords::BelegExportErfolg e;
        e.url = "/tmp/x.xlsx";
        return std::optional(e);
    };
    // The documents are named as c and then leer. The rows keep that order, and leer gets a row
    // although it has no fields.
    model().belegExportieren(BelegExport::Form::excel, std::vector<std::string>{"net"}, false,
                             std::vector<KBDocument>{first, secondDoc});
    ASSERT_EQ(exportZeilen.back().size(), 2u);
    EXPECT_EQ(exportZeilen.back()[0].id, c);
    EXPECT_EQ(exportZeilen.back()[1].id, leer);
    EXPECT_EQ(window->state().fieldTable().belegMeldung->first, "Saved: x.xlsx");
    EXPECT_EQ(window->state().fieldTable().belegMeldung->second, "/tmp/x.xlsx");
    ASSERT_TRUE(window->state().fieldTable().belegExportErfolg);
    // The scripted outcome sets only the path; the 2 rows are counted on the way back through the
    // model.
    EXPECT_EQ(window->state().fieldTable().belegExportErfolg->zeilen, 2);
    neu();
    EXPECT_NE(find("kb-beleg-meldung-oeffnen"), nullptr);
    EXPECT_NE(find("kb-beleg-meldung-zeigen"), nullptr);

    // A cancelled panel shows nothing new; the stand-in fails with its sentence.
    window->state().updateFieldTable([](auto& t) { t.belegMeldung.reset(); });
    // With no function set, the export returns nothing, as after a cancelled panel. The message
    // was cleared before, so one from the last export cannot be taken for a new one.
    exportOutcome = nullptr;
    model().belegExportieren(BelegExport::Form::csv, std::vector<std::string>{"net"}, false, std::nullopt);
    EXPECT_FALSE(window->state().fieldTable().belegMeldung);

    // The program's export fails with the file system's sentence when the place cannot be written.
    struct Blocked final : BelegExport::ExportZiel {
        std::filesystem::path place;
        std::optional<std::filesystem::path> folder() override { return std::nullopt; }
        std::optional<std::filesystem::path> speichern(const std::string&, BelegExport::Form) override { return place; }
    };
    auto blocked = std::make_shared<Blocked>();
    blocked->place = home.path() / "taken";
    // A folder that is not empty stands where the file should go, so the file system refuses the
    // write. The folder above it exists and is not the cause.
    std::filesystem::create_directories(blocked->place / "inside");
    BelegExport::installTarget(blocked);
    QSignalSpy fehler(&window->dialogs(), &KnowledgeBaseDialogs::exportFailed);
    // The scripted export is replaced by the one that a new FieldReadingRun brings along, so the
    // rows go the program's own way to the target.
    window->fieldReading().environment().exportieren = FieldReadingRun(*window).environment().exportieren;
    model().belegExportieren(BelegExport::Form::csv, std::vector<std::string>{"net"}, false, std::nullopt);
    // The target is shared by the whole program, so it is taken back before any check can end the
    // test early.
    BelegExport::installTarget(nullptr);
    // Only the beginning is compared, since the reason that follows comes from the file system and
    // differs between platforms.
    EXPECT_EQ(window->state().fieldTable().belegMeldung->first.rfind("Could not save \u201ctaken\u201d: ", 0), 0u);
    ASSERT_EQ(fehler.count(), 1);
    neu();
    // The failure left no file behind, so there is nothing to open or show; the message can still
    // be closed.
    EXPECT_EQ(find("kb-beleg-meldung-oeffnen"), nullptr);
    EXPECT_EQ(find("kb-beleg-meldung-zeigen"), nullptr);
    find<QToolButton>("kb-beleg-meldung-schliessen")->click();
    EXPECT_FALSE(window->state().fieldTable().belegMeldung);
}

// The check sheet's continuation keeps the documents the footer counts: read field records,
// whether or not the store holds custom field values for them, and the export writes them.
TEST_F(FieldFooterTest, ContinuingFromTheCheckExportsTheDocumentsTheFooterCounts) {
    const auto a = dokument("a.pdf");
    const auto b = dokument("b.pdf");
    const auto unread = dokument("unread.pdf");
    laden();
    satz(a, R"({"net": 1})");
    satz(b, R"({"net": 2})");
    // The delayed call runs at once instead of waiting, so the export request is already in its
    // slot when continuePruefung() returns.
    window->dialogs().environment().later = [](std::chrono::milliseconds, std::function<void()> fire) { fire(); };
    neu();
    EXPECT_EQ(find<QToolButton>("kb-beleg-export")->text(), QStringLiteral("Export (2)"));

    std::vector<KBDocument> chosen;
    // The unread document is handed over as well, so that the continuation has something to drop.
    for (const auto& d : window->scope().documents())
        if (d.id == a || d.id == b || d.id == unread) chosen.push_back(d);
    window->state().updateFieldTable(
        [](auto& f) { f.belegPruefung = KnowledgeBaseRecords::BelegPruefungAnfrage{BelegExport::Form::csv}; });
    window->dialogs().continuePruefung(chosen);
    const auto& anfrage = window->state().fieldTable().belegExportAnfrage;
    ASSERT_TRUE(anfrage && anfrage->dokumente);
    std::vector<std::string> kept;
    for (const auto& d : *anfrage->dokumente) kept.push_back(d.id);
    // Both lists are sorted because the test is about which documents are kept, not about their
    // order.
    std::sort(kept.begin(), kept.end());
    std::vector<std::string> expected{a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(model().exportColumnsInputs(*anfrage).anzahlZeilen, 2);

    exportOutcome = [] {
        KnowledgeBaseRecords::BelegExportErfolg e;
        e.url = "/tmp/x.csv";
        return std::optional(e);
    };
    // No documents are passed here: they come from the request still waiting in the window, hence
    // the two rows.
    window->dialogs().exportWithColumns({"net"}, false);
    ASSERT_EQ(exportZeilen.size(), 1u);
    EXPECT_EQ(exportZeilen.back().size(), 2u);
    ASSERT_TRUE(window->state().fieldTable().belegExportErfolg);
    EXPECT_EQ(window->state().fieldTable().belegExportErfolg->zeilen, 2);
}

// An export with no row to give writes nothing and says so; it never ends in silence.
TEST_F(FieldFooterTest, AnExportWithoutRowsSaysSo) {
    dokument("unread.pdf");
    laden();
    const struct {
        BelegExport::Form form;
        const char* message;
    } cases[] = {
        {BelegExport::Form::csv, "Nothing was exported: none of these documents has read fields."},
        {BelegExport::Form::excel, "Nothing was exported: none of these documents has read fields."},
        {BelegExport::Form::zwischenablage, "Nothing was copied: none of these documents has read fields."},
    };
    for (const auto& c : cases) {
        // Each form is tried in two ways: with an empty list of documents, and with none given,
        // where the footer picks its own and finds no record. Both end with no row.
        for (const bool named : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.form)) + (named ? " named" : " defaults"));
            // The old message is cleared in every round; otherwise the one from the round before
            // could satisfy the check.
            window->state().updateFieldTable([](auto& t) { t.belegMeldung.reset(); });
            exportiert.clear();
            model().belegExportieren(
                c.form, std::vector<std::string>{"net"}, false,
                named ? std::optional<std::vector<KBDocument>>(std::vector<KBDocument>{}) : std::nullopt);
            // The export function is not even called, so no panel opens and no empty file is
            // written.
            EXPECT_TRUE(exportiert.empty());
            ASSERT_TRUE(window->state().fieldTable().belegMeldung);
            EXPECT_EQ(window->state().fieldTable().belegMeldung->first, c.message);
            // There is no path with the message, since no file came of it.
            EXPECT_FALSE(window->state().fieldTable().belegMeldung->second);
            EXPECT_FALSE(window->state().fieldTable().belegExportErfolg);
        }
    }
}

TEST_F(FieldFooterTest, TheEvaluationOpensWithTheTitleAndTab) {
    const auto a = dokument("a.pdf");
    laden();
    satz(a, R"({"net": 1})");
    DocumentListModel::attributSpaltenNeu(*window);
    std::vector<std::pair<QString, bool>> opened;
    std::size_t zeilen = 0;
    // The scripted evaluation only notes what it is given, so title, tab and rows can be checked
    // without opening a window.
    window->fieldReading().environment().evaluation = [&](const BelegDatenbasis& basis, const QString& titel,
                                                          bool diagramm) {
        opened.emplace_back(titel, diagramm);
        zeilen = basis.zeilen.size();
    };
    // The argument is passed through as the choice of the diagram tab.
    model().belegAuswertung(true);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, QStringLiteral("Haushalt"));
    EXPECT_TRUE(opened[0].second);
    EXPECT_EQ(zeilen, 1u);
    window->state().updateSearch([](auto& s) { s.searchQuery = "  Rechnung "; });
    // The search text joins the store's name without its outer blanks and in quotation marks.
    EXPECT_EQ(model().belegTitel(), "Haushalt \u2013 \u201CRechnung\u201D");
}

}  // namespace
}  // namespace kelvane::testing
