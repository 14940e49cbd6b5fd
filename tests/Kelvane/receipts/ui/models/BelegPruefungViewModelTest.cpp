#include "Kelvane/receipts/ui/BelegPruefungViewModel.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::TempHome;
using Eintrag = BelegPruefungViewModel::Eintrag;
using Filter = BelegPruefungViewModel::Filter;
using S = BelegPruefstatus;

namespace {

Eintrag eintrag(std::string id, S status, std::vector<std::string> zellfehler = {}, bool nachTyp = false) {
    Eintrag e;
    e.dokument.id = std::move(id);
    e.dokument.filename = e.dokument.id + ".pdf";
    e.pruefung.status = status;
    e.pruefung.zellfehler = std::move(zellfehler);
    e.pruefung.nachDokumenttyp = nachTyp;
    return e;
}

std::vector<std::string> ids(const std::vector<Eintrag>& liste) {
    std::vector<std::string> out;
    for (const auto& e : liste) out.push_back(e.dokument.id);
    return out;
}
std::vector<std::string> ids(const std::vector<KBDocument>& liste) {
    std::vector<std::string> out;
    for (const auto& d : liste) out.push_back(d.id);
    return out;
}

Feldsatz satz(bool mitPflicht) {
    Feldsatz s;
    s.id = "s";
    s.name = "Receipts";
    s.felder = {{"titel", "Title", Feldsatzfeld::Art::text, "", mitPflicht},
                {"betrag", "Amount", Feldsatzfeld::Art::zahl, "", false},
                {"datum", "Date", Feldsatzfeld::Art::datum, "", mitPflicht}};
    return s;
}

struct PruefungTest : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    std::vector<std::vector<KBDocument>> nachgelesen;
    std::vector<std::vector<KBDocument>> weiter;
    int gestoppt = 0;

    std::unique_ptr<BelegPruefungViewModel> make(
        std::vector<Eintrag> eintraege, std::optional<QString> weiterTitel = QStringLiteral("Continue to Excel"),
        std::optional<Feldsatz> fs = satz(true)) {
        return std::make_unique<BelegPruefungViewModel>(
            QStringLiteral("Receipts 2026"), std::move(fs), std::move(eintraege), std::nullopt, weiterTitel,
            [this](const std::vector<KBDocument>& d) { nachgelesen.push_back(d); }, [this] { ++gestoppt; },
            [this](const std::vector<KBDocument>& d) { weiter.push_back(d); }, &settings);
    }
};

TEST(BelegPruefungFilterTest, RawValuesAreTheCaseNamesExactly) {
    for (auto f : BelegPruefungViewModel::alleFilter)
        EXPECT_EQ(BelegPruefungViewModel::filterAusRaw(BelegPruefungViewModel::rawValue(f)), f);
    EXPECT_EQ(BelegPruefungViewModel::rawValue(Filter::ohneTreffer), "ohneTreffer");
    EXPECT_FALSE(BelegPruefungViewModel::filterAusRaw("Alle"));
    EXPECT_FALSE(BelegPruefungViewModel::filterAusRaw("ohnetreffer"));
    EXPECT_FALSE(BelegPruefungViewModel::filterAusRaw(""));
    EXPECT_EQ(BelegPruefungViewModel::titel(Filter::fehler), QStringLiteral("Cell errors"));
}

TEST_F(PruefungTest, NoEntries) {
    auto vm = make({});
    const auto k = vm->kennzahlen();
    ASSERT_EQ(k.size(), 3u);
    for (const auto& z : k) EXPECT_EQ(z.anzahl, 0);
    for (auto f : BelegPruefungViewModel::alleFilter) EXPECT_TRUE(vm->angezeigt(f).empty());
    EXPECT_FALSE(vm->ohneTrefferAktiv());
    EXPECT_FALSE(vm->nachzulesendeAktiv());
    EXPECT_EQ(vm->fussText(), QStringLiteral("0 of 0 documents go into the export."));
    EXPECT_FALSE(vm->weiterAktiv());
    EXPECT_FALSE(vm->nachlesenSichtbar());
    EXPECT_EQ(vm->weiterText(), QStringLiteral("Continue to Excel (0)"));
}

TEST_F(PruefungTest, AReadyEntryWithCellErrorsIsInBothListsAndExported) {
    auto vm = make({eintrag("a", S::bereit, {"betrag"})});
    EXPECT_EQ(ids(vm->angezeigt(Filter::bereit)), std::vector<std::string>{"a"});
    EXPECT_EQ(ids(vm->angezeigt(Filter::fehler)), std::vector<std::string>{"a"});
    EXPECT_EQ(ids(vm->exportiert()), std::vector<std::string>{"a"});
    const auto k = vm->kennzahlen();
    ASSERT_EQ(k.size(), 4u);
    EXPECT_EQ(k[0].anzahl, 1);
    EXPECT_EQ(k[3].label, QStringLiteral("cell errors"));
    EXPECT_EQ(k[3].farbe, BelegPruefungViewModel::Farbe::rot);
    EXPECT_EQ(vm->filterText(Filter::fehler), QStringLiteral("Cell errors (1)"));
}

TEST_F(PruefungTest, OnlyUnreadDocumentsAreReadButNeverExported) {
    auto vm = make({eintrag("u1", S::ungelesen), eintrag("u2", S::ungelesen), eintrag("x", S::nichtLesbar)});
    EXPECT_TRUE(vm->nachlesenSichtbar());
    EXPECT_EQ(vm->nachlesenText(), QStringLiteral("Read 2 again"));
    vm->nachlesen();
    ASSERT_EQ(nachgelesen.size(), 1u);
    EXPECT_EQ(ids(nachgelesen[0]), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_FALSE(vm->nachzulesendeAktiv());
    vm->setNachzulesendeMitnehmen(true);
    vm->setOhneTrefferAusnehmen(false);
    EXPECT_TRUE(vm->exportiert().empty());
    EXPECT_EQ(vm->kennzahlen().back().label, QStringLiteral("no text"));
}

TEST_F(PruefungTest, OptionsDecideWhichStatesGoIntoTheExport) {
    auto vm = make({eintrag("r", S::bereit), eintrag("v", S::veraltet), eintrag("o", S::andererFeldsatz),
                    eintrag("n", S::ohneTreffer), eintrag("u", S::ungelesen)});
    EXPECT_TRUE(vm->nachzulesendeAktiv());
    EXPECT_TRUE(vm->ohneTrefferAktiv());
    EXPECT_EQ(ids(vm->exportiert()), std::vector<std::string>{"r"});
    vm->setNachzulesendeMitnehmen(true);
    EXPECT_EQ(ids(vm->exportiert()), (std::vector<std::string>{"r", "v", "o"}));
    vm->setOhneTrefferAusnehmen(false);
    EXPECT_EQ(ids(vm->exportiert()), (std::vector<std::string>{"r", "v", "o", "n"}));
    EXPECT_EQ(vm->fussText(), QStringLiteral("4 of 5 documents go into the export."));
    EXPECT_EQ(vm->ohneTrefferText(), QStringLiteral("Leave out the 1 document(s) without a match"));
    vm->weiter();
    ASSERT_EQ(weiter.size(), 1u);
    EXPECT_EQ(ids(weiter[0]), (std::vector<std::string>{"r", "v", "o", "n"}));
}

TEST_F(PruefungTest, AHandExclusionFollowsTheDocument) {
    auto vm = make({eintrag("r", S::bereit), eintrag("s", S::bereit)});
    vm->setEingeschlossen("r", false);
    EXPECT_EQ(ids(vm->exportiert()), std::vector<std::string>{"s"});
    EXPECT_FALSE(vm->istImExport(vm->eintraege()[0]));
    EXPECT_TRUE(vm->exportierbar(vm->eintraege()[0]));
    // A fresh entry for the same document while the sheet is shown.
    vm->setEintraege({eintrag("r", S::veraltet), eintrag("s", S::bereit)});
    vm->setNachzulesendeMitnehmen(true);
    EXPECT_EQ(ids(vm->exportiert()), std::vector<std::string>{"s"});
    vm->setEingeschlossen("r", true);
    EXPECT_EQ(ids(vm->exportiert()), (std::vector<std::string>{"r", "s"}));
}

TEST_F(PruefungTest, ARunningReadShowsItsProgressAndBlocksContinuing) {
    auto vm = make({eintrag("r", S::bereit), eintrag("u", S::ungelesen)});
    EXPECT_TRUE(vm->weiterAktiv());
    vm->setLauf(BelegPruefungViewModel::Lauf{0, 5});
    EXPECT_EQ(vm->fortschrittText(), QStringLiteral("Reading 1 of 5 …"));
    EXPECT_EQ(vm->fortschrittMaximum(), 5);
    EXPECT_FALSE(vm->weiterAktiv());
    EXPECT_FALSE(vm->nachlesenSichtbar());
    vm->weiter();
    EXPECT_TRUE(weiter.empty());
    vm->stopp();
    EXPECT_EQ(gestoppt, 1);
    vm->setLauf(BelegPruefungViewModel::Lauf{0, 0});
    EXPECT_EQ(vm->fortschrittMaximum(), 1);
    vm->setLauf(std::nullopt);
    EXPECT_TRUE(vm->nachlesenSichtbar());
    EXPECT_TRUE(vm->weiterAktiv());
}

TEST_F(PruefungTest, CloseTitleAndTheContinueButton) {
    auto ohne = make({eintrag("r", S::bereit)}, std::nullopt);
    EXPECT_EQ(ohne->schliessenText(), QStringLiteral("Close"));
    EXPECT_FALSE(ohne->weiterText());
    ohne->weiter();
    EXPECT_TRUE(weiter.empty());
    auto mit = make({eintrag("r", S::bereit)});
    EXPECT_EQ(mit->schliessenText(), QStringLiteral("Cancel"));
    EXPECT_EQ(mit->weiterText(), QStringLiteral("Continue to Excel (1)"));
}

TEST_F(PruefungTest, HeadingDescriptionsAndNote) {
    auto vm = make({eintrag("t", S::bereit, {}, true)});
    EXPECT_EQ(vm->ueberschrift(), QStringLiteral("Check before export – Receipts 2026"));
    EXPECT_TRUE(
        vm->beschreibung().startsWith(QStringLiteral("Field set “Receipts” – 3 fields, required: Title, Date. ")));
    ASSERT_TRUE(vm->notiz());
    EXPECT_TRUE(vm->notiz()->startsWith(QStringLiteral("1 document(s) were read by document type")));

    auto ohnePflicht = make({}, std::nullopt, satz(false));
    EXPECT_TRUE(ohnePflicht->beschreibung().startsWith(QStringLiteral("Field set “Receipts” – 3 fields. Every")));
    EXPECT_FALSE(ohnePflicht->notiz());

    auto ohneSatz = make({eintrag("t", S::bereit, {}, true)}, std::nullopt, std::nullopt);
    EXPECT_TRUE(ohneSatz->beschreibung().startsWith(QStringLiteral("This knowledge store reads by document type")));
    EXPECT_FALSE(ohneSatz->notiz());
}

TEST_F(PruefungTest, RowTexts) {
    auto vm = make({});
    Eintrag e = eintrag("a", S::ohneTreffer, {"betrag", "datum"});
    e.pruefung.fehlendePflicht = {"titel"};
    EXPECT_EQ(vm->hinweis(e), QStringLiteral("Value does not fit: Amount, Date · Missing: Title"));
    EXPECT_TRUE(BelegPruefungViewModel::hinweisRot(e));

    Eintrag typ = eintrag("b", S::bereit, {}, true);
    EXPECT_EQ(vm->hinweis(typ), QStringLiteral("read by document type"));
    EXPECT_FALSE(BelegPruefungViewModel::hinweisRot(typ));
    EXPECT_EQ(vm->hinweis(eintrag("c", S::bereit)), QString());

    // A key the set does not hold, and any key without a set: the column's own title.
    Eintrag fremd = eintrag("d", S::bereit, {"issuer.name"});
    auto ohneSatz = make({}, std::nullopt, std::nullopt);
    const QString standard = QString::fromStdString(Belegfelder::titel("issuer.name", settings));
    EXPECT_EQ(vm->hinweis(fremd), QStringLiteral("Value does not fit: ") + standard);
    Eintrag betrag = eintrag("e", S::bereit, {"betrag"});
    EXPECT_EQ(ohneSatz->hinweis(betrag),
              QStringLiteral("Value does not fit: ") + QString::fromStdString(Belegfelder::titel("betrag", settings)));

    EXPECT_EQ(vm->checkboxHilfe(eintrag("x", S::nichtLesbar)), QStringLiteral("Not exportable in its current state"));
    EXPECT_EQ(vm->checkboxHilfe(eintrag("x", S::bereit)), QStringLiteral("Include in the export"));
    EXPECT_EQ(BelegPruefungViewModel::statusFarbe(S::ungelesen), BelegPruefungViewModel::Farbe::orange);
    EXPECT_EQ(BelegPruefungViewModel::statusFarbe(S::nichtLesbar), BelegPruefungViewModel::Farbe::sekundaer);
    EXPECT_EQ(BelegPruefungViewModel::statusText(S::ungelesen), QStringLiteral("Not read yet"));
}

TEST_F(PruefungTest, ContextMenuItemByStatusAlsoDuringARun) {
    auto vm = make({eintrag("u", S::ungelesen), eintrag("x", S::nichtLesbar), eintrag("r", S::bereit)});
    vm->setLauf(BelegPruefungViewModel::Lauf{1, 3});
    EXPECT_EQ(BelegPruefungViewModel::kontextEintrag(vm->eintraege()[0]),
              QStringLiteral("Read the fields of this document"));
    EXPECT_FALSE(BelegPruefungViewModel::kontextEintrag(vm->eintraege()[1]));
    EXPECT_EQ(BelegPruefungViewModel::kontextEintrag(vm->eintraege()[2]), QStringLiteral("Read the fields again"));
    vm->nachlesen(vm->eintraege()[0]);
    vm->nachlesen(vm->eintraege()[1]);
    ASSERT_EQ(nachgelesen.size(), 1u);
    EXPECT_EQ(ids(nachgelesen[0]), std::vector<std::string>{"u"});
}

}  // namespace
