/*
 * Checks the rules of the review step before an export, using the view model alone. Entries pair a
 * document with its check result; from their status, the two options and exclusions made by hand
 * the model works out which documents are exported. Tiles, filters, row texts and button states
 * have to agree with that result. Actions leave through callbacks, which the fixture records as
 * one document list per call, while a running read is set from outside with setLauf.
 */
#include "Kelvane/receipts/ui/BelegPruefungViewModel.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

using namespace kelvane;
using kelvane::testing::TempHome;
using Eintrag = BelegPruefungViewModel::Eintrag;
using Filter = BelegPruefungViewModel::Filter;
using S = BelegPruefstatus;

namespace {

// The id is moved into the document first and the file name is built from the stored copy, because
// the parameter may be empty after the move.
Eintrag eintrag(std::string id, S status, std::vector<std::string> zellfehler = {}, bool byType = false) {
    Eintrag e;
    e.dokument.id = std::move(id);
    e.dokument.filename = e.dokument.id + ".pdf";
    e.pruefung.status = status;
    e.pruefung.zellfehler = std::move(zellfehler);
    e.pruefung.nachDokumenttyp = byType;
    return e;
}

std::vector<std::string> ids(const std::vector<Eintrag>& liste) {
    std::vector<std::string> out;
    for (const auto& e : liste) out.push_back(e.dokument.id);
    return out;
}
// Documents from the callbacks and entries from the lists can thus be compared in the same way.
std::vector<std::string> ids(const std::vector<KBDocument>& liste) {
    std::vector<std::string> out;
    for (const auto& d : liste) out.push_back(d.id);
    return out;
}

// satz(true) makes Title and Date required and leaves Amount optional; satz(false) requires
// nothing.
Feldsatz satz(bool withRequired) {
    Feldsatz s;
    s.id = "s";
    s.name = "Receipts";
    s.felder = {{"titel", "Title", Feldsatzfeld::Art::text, "", withRequired},
                {"betrag", "Amount", Feldsatzfeld::Art::zahl, "", false},
                {"datum", "Date", Feldsatzfeld::Art::datum, "", withRequired}};
    return s;
}

// The recording vectors and the settings live in the fixture because each model keeps callbacks
// that refer to them. Models are locals of a test and are destroyed first.
struct PruefungTest : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    std::vector<std::vector<KBDocument>> reread;
    std::vector<std::vector<KBDocument>> proceed;
    int stopped = 0;

    // By default there is a continue button and a field set with required fields. Passing nullopt
    // for the title drops the button; passing it for the set stands for a store that reads by
    // document type.
    std::unique_ptr<BelegPruefungViewModel> make(
        std::vector<Eintrag> eintraege, std::optional<QString> weiterTitel = QStringLiteral("Continue to Excel"),
        std::optional<Feldsatz> fs = satz(true)) {
        return std::make_unique<BelegPruefungViewModel>(
            QStringLiteral("Receipts 2026"), std::move(fs), std::move(eintraege), std::nullopt, weiterTitel,
            [this](const std::vector<KBDocument>& d) { reread.push_back(d); }, [this] { ++stopped; },
            [this](const std::vector<KBDocument>& d) { proceed.push_back(d); }, &settings);
    }
};

TEST(BelegPruefungFilterTest, RawValuesAreTheCaseNamesExactly) {
    // Each filter has to survive the trip to its raw string and back.
    for (auto f : BelegPruefungViewModel::alleFilter)
        EXPECT_EQ(BelegPruefungViewModel::filterAusRaw(BelegPruefungViewModel::rawValue(f)), f);
    EXPECT_EQ(BelegPruefungViewModel::rawValue(Filter::ohneTreffer), "ohneTreffer");
    // Matching is exact: other capitalisation or an empty string gives no filter instead of a
    // default one.
    EXPECT_FALSE(BelegPruefungViewModel::filterAusRaw("Alle"));
    EXPECT_FALSE(BelegPruefungViewModel::filterAusRaw("ohnetreffer"));
    EXPECT_FALSE(BelegPruefungViewModel::filterAusRaw(""));
    EXPECT_EQ(BelegPruefungViewModel::titel(Filter::fehler), QStringLiteral("Cell errors"));
}

TEST_F(PruefungTest, NoEntries) {
    auto vm = make({});
    const auto k = vm->keyFigures();
    // Three tiles are present even when all of them count zero; others join when entries call for
    // them.
    ASSERT_EQ(k.size(), 3u);
    for (const auto& z : k) EXPECT_EQ(z.anzahl, 0);
    for (auto f : BelegPruefungViewModel::alleFilter) EXPECT_TRUE(vm->angezeigt(f).empty());
    EXPECT_FALSE(vm->withoutHitsEnabled());
    EXPECT_FALSE(vm->toRereadEnabled());
    EXPECT_EQ(vm->fussText(), QStringLiteral("0 of 0 documents go into the export."));
    EXPECT_FALSE(vm->nextEnabled());
    EXPECT_FALSE(vm->nachlesenVisible());
    // The button text still carries the count when it is 0, while the button itself is disabled.
    EXPECT_EQ(vm->nextText(), QStringLiteral("Continue to Excel (0)"));
}

TEST_F(PruefungTest, AReadyEntryWithCellErrorsIsInBothListsAndExported) {
    // A cell error does not take away readiness, so this single entry is counted both under ready
    // and under cell errors.
    auto vm = make({eintrag("a", S::bereit, {"betrag"})});
    EXPECT_EQ(ids(vm->angezeigt(Filter::bereit)), std::vector<std::string>{"a"});
    EXPECT_EQ(ids(vm->angezeigt(Filter::fehler)), std::vector<std::string>{"a"});
    EXPECT_EQ(ids(vm->exportiert()), std::vector<std::string>{"a"});
    const auto k = vm->keyFigures();
    // The three standing tiles plus the one for cell errors, which comes last.
    ASSERT_EQ(k.size(), 4u);
    EXPECT_EQ(k[0].anzahl, 1);
    EXPECT_EQ(k[3].label, QStringLiteral("cell errors"));
    EXPECT_EQ(k[3].color, BelegPruefungViewModel::Color::red);
    EXPECT_EQ(vm->filterText(Filter::fehler), QStringLiteral("Cell errors (1)"));
}

TEST_F(PruefungTest, OnlyUnreadDocumentsAreReadButNeverExported) {
    auto vm = make({eintrag("u1", S::ungelesen), eintrag("u2", S::ungelesen), eintrag("x", S::nichtLesbar)});
    EXPECT_TRUE(vm->nachlesenVisible());
    EXPECT_EQ(vm->nachlesenText(), QStringLiteral("Read 2 again"));
    // Hands over the unread documents in one call; x is left out because it cannot be read.
    vm->nachlesen();
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(ids(reread[0]), (std::vector<std::string>{"u1", "u2"}));
    // This flag concerns the option to take along records that exist but are out of date. Unread
    // documents have no such record, so the option is disabled here.
    EXPECT_FALSE(vm->toRereadEnabled());
    // Both options are set to their widest, and still neither unread nor unreadable documents are
    // exported.
    vm->setNachzulesendeMitnehmen(true);
    vm->setOhneTrefferAusnehmen(false);
    EXPECT_TRUE(vm->exportiert().empty());
    EXPECT_EQ(vm->keyFigures().back().label, QStringLiteral("no text"));
}

TEST_F(PruefungTest, OptionsDecideWhichStatesGoIntoTheExport) {
    // One entry for each status that can be read. The options then admit them step by step: r
    // alone, then v and o, then n; u stays out, which makes 4 of 5.
    auto vm = make({eintrag("r", S::bereit), eintrag("v", S::veraltet), eintrag("o", S::andererFeldsatz),
                    eintrag("n", S::ohneTreffer), eintrag("u", S::ungelesen)});
    EXPECT_TRUE(vm->toRereadEnabled());
    EXPECT_TRUE(vm->withoutHitsEnabled());
    EXPECT_EQ(ids(vm->exportiert()), std::vector<std::string>{"r"});
    vm->setNachzulesendeMitnehmen(true);
    EXPECT_EQ(ids(vm->exportiert()), (std::vector<std::string>{"r", "v", "o"}));
    vm->setOhneTrefferAusnehmen(false);
    EXPECT_EQ(ids(vm->exportiert()), (std::vector<std::string>{"r", "v", "o", "n"}));
    EXPECT_EQ(vm->fussText(), QStringLiteral("4 of 5 documents go into the export."));
    EXPECT_EQ(vm->ohneTrefferText(), QStringLiteral("Leave out the 1 document without a match"));
    vm->proceed();
    ASSERT_EQ(proceed.size(), 1u);
    EXPECT_EQ(ids(proceed[0]), (std::vector<std::string>{"r", "v", "o", "n"}));
}

TEST_F(PruefungTest, AHandExclusionFollowsTheDocument) {
    auto vm = make({eintrag("r", S::bereit), eintrag("s", S::bereit)});
    vm->setIncluded("r", false);
    EXPECT_EQ(ids(vm->exportiert()), std::vector<std::string>{"s"});
    // exportierbar asks whether the status allows the export, istImExport whether the document
    // really goes in. An exclusion by hand changes just the second.
    EXPECT_FALSE(vm->istImExport(vm->eintraege()[0]));
    EXPECT_TRUE(vm->exportierbar(vm->eintraege()[0]));
    // A fresh entry for the same document while the sheet is shown.
    vm->setEintraege({eintrag("r", S::veraltet), eintrag("s", S::bereit)});
    // Needed for the next check to mean something: r is now out of date and would be left out
    // without this option anyway.
    vm->setNachzulesendeMitnehmen(true);
    EXPECT_EQ(ids(vm->exportiert()), std::vector<std::string>{"s"});
    vm->setIncluded("r", true);
    EXPECT_EQ(ids(vm->exportiert()), (std::vector<std::string>{"r", "s"}));
}

TEST_F(PruefungTest, ARunningReadShowsItsProgressAndBlocksContinuing) {
    auto vm = make({eintrag("r", S::bereit), eintrag("u", S::ungelesen)});
    EXPECT_TRUE(vm->nextEnabled());
    // The text shows finished plus one, so 0 of 5 reads "Reading 1 of 5", while the maximum stays
    // at 5.
    vm->setLauf(BelegPruefungViewModel::Lauf{0, 5});
    EXPECT_EQ(vm->fortschrittText(), QStringLiteral("Reading 1 of 5 …"));
    EXPECT_EQ(vm->fortschrittMaximum(), 5);
    EXPECT_FALSE(vm->nextEnabled());
    EXPECT_FALSE(vm->nachlesenVisible());
    // The model blocks continuing by itself during a run, not just through the disabled button.
    vm->proceed();
    EXPECT_TRUE(proceed.empty());
    // Stopping is passed on through the callback, which is expected to run exactly once.
    vm->stopRun();
    EXPECT_EQ(stopped, 1);
    // A run with a total of 0 reports 1, so the maximum does not drop to 0.
    vm->setLauf(BelegPruefungViewModel::Lauf{0, 0});
    EXPECT_EQ(vm->fortschrittMaximum(), 1);
    // Clearing the run brings back both buttons, since r is still ready and u still unread.
    vm->setLauf(std::nullopt);
    EXPECT_TRUE(vm->nachlesenVisible());
    EXPECT_TRUE(vm->nextEnabled());
}

TEST_F(PruefungTest, CloseTitleAndTheContinueButton) {
    auto without = make({eintrag("r", S::bereit)}, std::nullopt);
    EXPECT_EQ(without->schliessenText(), QStringLiteral("Close"));
    EXPECT_FALSE(without->nextText());
    // With no continue title proceed() does nothing, although r is ready for export.
    without->proceed();
    EXPECT_TRUE(proceed.empty());
    auto mit = make({eintrag("r", S::bereit)});
    EXPECT_EQ(mit->schliessenText(), QStringLiteral("Cancel"));
    EXPECT_EQ(mit->nextText(), QStringLiteral("Continue to Excel (1)"));
}

TEST_F(PruefungTest, HeadingDescriptionsAndNote) {
    auto vm = make({eintrag("t", S::bereit, {}, true)});
    EXPECT_EQ(vm->ueberschrift(), QStringLiteral("Check before export – Receipts 2026"));
    // Required fields are listed by title in the order of the set; Amount is missing from the list
    // because it is optional.
    EXPECT_TRUE(
        vm->beschreibung().startsWith(QStringLiteral("Field set “Receipts” – 3 fields, required: Title, Date. ")));
    ASSERT_TRUE(vm->notiz());
    EXPECT_TRUE(vm->notiz()->startsWith(QStringLiteral("1 document was read by document type")));

    // With nothing required, that part of the sentence falls away and the field count ends it.
    auto withoutRequired = make({}, std::nullopt, satz(false));
    EXPECT_TRUE(withoutRequired->beschreibung().startsWith(QStringLiteral("Field set “Receipts” – 3 fields. Every")));
    EXPECT_FALSE(withoutRequired->notiz());

    auto withoutFieldSet = make({eintrag("t", S::bereit, {}, true)}, std::nullopt, std::nullopt);
    EXPECT_TRUE(
        withoutFieldSet->beschreibung().startsWith(QStringLiteral("This knowledge store reads by document type")));
    // The same entry produced a note with a field set; without a set no note is given.
    EXPECT_FALSE(withoutFieldSet->notiz());
}

TEST_F(PruefungTest, ARecordWithoutARequiredValueIsNotReady) {
    Eintrag missing = eintrag("m", S::bereit);
    // The status alone says ready, but a missing required value overrides it in the ready list,
    // the tile, the status text and the colour.
    missing.pruefung.fehlendePflicht = {"datum"};
    auto vm = make({missing, eintrag("r", S::bereit)});
    EXPECT_EQ(ids(vm->bereit()), std::vector<std::string>{"r"});
    EXPECT_EQ(vm->keyFigures()[0].anzahl, 1);
    EXPECT_EQ(BelegPruefungViewModel::statusText(missing.pruefung), QStringLiteral("Required field missing"));
    EXPECT_EQ(BelegPruefungViewModel::statusColor(missing.pruefung), BelegPruefungViewModel::Color::orange);
    EXPECT_EQ(BelegPruefungViewModel::statusText(eintrag("r", S::bereit).pruefung), QStringLiteral("Ready"));
    // The hint shows the field's title from the set, so the key datum appears as "Date".
    EXPECT_EQ(vm->hinweis(missing), QStringLiteral("Missing: Date"));
}

TEST_F(PruefungTest, EveryRowIsCountedOnceUnderTheStatusItShows) {
    // The tile each row's status text is counted under.
    const std::map<QString, QString> tileOf = {
        {QStringLiteral("Ready"), QStringLiteral("ready")},
        {QStringLiteral("Required field missing"), QStringLiteral("required field missing")},
        {QStringLiteral("Older version – read again"), QStringLiteral("read again")},
        {QStringLiteral("Different fields – read again"), QStringLiteral("read again")},
        {QStringLiteral("Not read yet"), QStringLiteral("read again")},
        {QStringLiteral("No match"), QStringLiteral("no match")},
        {QStringLiteral("No text"), QStringLiteral("no text")}};
    const auto missing = [](std::string id, bool byType) {
        Eintrag e = eintrag(std::move(id), S::bereit, {}, byType);
        e.pruefung.fehlendePflicht = {"datum"};
        return e;
    };
    // In the first case m1 and m2 were read by type but lack a required value, so no note is due.
    // The second has one ready entry read by type and gets the note. The third has a ready entry
    // that was not read by type.
    const std::vector<std::vector<Eintrag>> cases = {
        {missing("m1", true), missing("m2", true), missing("m3", false)},
        {missing("m", true), eintrag("r", S::bereit, {}, true), eintrag("v", S::veraltet),
         eintrag("x", S::nichtLesbar)},
        {eintrag("r", S::bereit, {"betrag"}), eintrag("o", S::ohneTreffer), eintrag("u", S::ungelesen)},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        auto vm = make(cases[c]);
        std::map<QString, int> shown;
        for (const auto& e : vm->angezeigt(Filter::alle))
            ++shown[tileOf.at(BelegPruefungViewModel::statusText(e.pruefung))];
        std::map<QString, int> counted;
        // Cell errors overlap with the status tiles and would count a row twice. Tiles at zero are
        // skipped because the other map holds just the labels that occur.
        for (const auto& k : vm->keyFigures())
            if (k.label != QStringLiteral("cell errors") && k.anzahl > 0) counted[k.label] = k.anzahl;
        EXPECT_EQ(counted, shown) << "case " << c;
        // The index operator inserts a zero when no row is ready; that is harmless here because
        // the two maps have already been compared.
        EXPECT_EQ(static_cast<int>(vm->angezeigt(Filter::bereit).size()), shown[QStringLiteral("ready")])
            << "case " << c;
        // The note speaks of documents that count as ready: only those.
        int readyByType = 0;
        // The condition counts as 0 or 1, so the sum is the number of ready entries read by
        // document type.
        for (const auto& e : cases[c])
            readyByType += e.pruefung.nachDokumenttyp && BelegPruefungViewModel::statusText(e.pruefung) == "Ready";
        EXPECT_EQ(vm->notiz().has_value(), readyByType > 0) << "case " << c;
    }
}

TEST_F(PruefungTest, RowTexts) {
    auto vm = make({});
    Eintrag e = eintrag("a", S::ohneTreffer, {"betrag", "datum"});
    e.pruefung.fehlendePflicht = {"titel"};
    // Cell errors come before missing fields, with commas within a part and a dot between the
    // parts.
    EXPECT_EQ(vm->hinweis(e), QStringLiteral("Value does not fit: Amount, Date · Missing: Title"));
    EXPECT_TRUE(BelegPruefungViewModel::hintRed(e));

    Eintrag typ = eintrag("b", S::bereit, {}, true);
    EXPECT_EQ(vm->hinweis(typ), QStringLiteral("read by document type"));
    // A remark on how the document was read is not an error and is not shown in red.
    EXPECT_FALSE(BelegPruefungViewModel::hintRed(typ));
    EXPECT_EQ(vm->hinweis(eintrag("c", S::bereit)), QString());

    // A key the set does not hold, and any key without a set: the column's own title.
    Eintrag foreign = eintrag("d", S::bereit, {"issuer.name"});
    auto withoutFieldSet = make({}, std::nullopt, std::nullopt);
    // The expected title is computed with the same settings the model was given, so the test does
    // not depend on its wording.
    const QString standard = QString::fromStdString(Belegfelder::titel("issuer.name", settings));
    EXPECT_EQ(vm->hinweis(foreign), QStringLiteral("Value does not fit: ") + standard);
    // The key is part of the field set used above, but this model has no set, so the title comes
    // from Belegfelder instead of reading "Amount".
    Eintrag betrag = eintrag("e", S::bereit, {"betrag"});
    EXPECT_EQ(withoutFieldSet->hinweis(betrag),
              QStringLiteral("Value does not fit: ") + QString::fromStdString(Belegfelder::titel("betrag", settings)));

    EXPECT_EQ(vm->checkboxHelp(eintrag("x", S::nichtLesbar)), QStringLiteral("Not exportable in its current state"));
    EXPECT_EQ(vm->checkboxHelp(eintrag("x", S::bereit)), QStringLiteral("Include in the export"));
    // The colour and the text can also be asked for a bare status, without a whole check result.
    EXPECT_EQ(BelegPruefungViewModel::statusColor(S::ungelesen), BelegPruefungViewModel::Color::orange);
    EXPECT_EQ(BelegPruefungViewModel::statusColor(S::nichtLesbar), BelegPruefungViewModel::Color::secondary);
    EXPECT_EQ(BelegPruefungViewModel::statusText(S::ungelesen), QStringLiteral("Not read yet"));
}

TEST_F(PruefungTest, ContextMenuItemByStatusAlsoDuringARun) {
    auto vm = make({eintrag("u", S::ungelesen), eintrag("x", S::nichtLesbar), eintrag("r", S::bereit)});
    vm->setLauf(BelegPruefungViewModel::Lauf{1, 3});
    // The menu text is worked out from the entry alone by a static function, so the running read
    // cannot affect it.
    EXPECT_EQ(BelegPruefungViewModel::contextMenuEntry(vm->eintraege()[0]),
              QStringLiteral("Read the fields of this document"));
    EXPECT_FALSE(BelegPruefungViewModel::contextMenuEntry(vm->eintraege()[1]));
    EXPECT_EQ(BelegPruefungViewModel::contextMenuEntry(vm->eintraege()[2]), QStringLiteral("Read the fields again"));
    vm->nachlesen(vm->eintraege()[0]);
    // The unreadable entry is ignored without a callback, which is why exactly one call is
    // recorded after two requests.
    vm->nachlesen(vm->eintraege()[1]);
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_EQ(ids(reread[0]), std::vector<std::string>{"u"});
}

}  // namespace
