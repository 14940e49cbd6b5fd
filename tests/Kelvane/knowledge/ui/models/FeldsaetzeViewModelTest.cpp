/*
 * Drives the view model of the field set list over a real settings file, while the stores and the
 * documents already read come from containers in the fixture. Saving a set writes it to the
 * settings; if the edit changes what is read from documents, a lookup runs on the worker and its
 * result comes back through the main executor as a question to the user. Both injected executors
 * hold their tasks until a test runs them, so results that arrive this way can be checked only
 * after settle() or runAll(). Deleting also goes through a question, but takes effect as soon as
 * it is confirmed.
 */
#include "Kelvane/knowledge/ui/fields/FeldsaetzeViewModel.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/Kelvane/knowledge/ui/models/ManualExecutor.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace kelvane;
using kelvane::testing::ManualExecutor;
using kelvane::testing::TempHome;

namespace {

KBProject store(std::string id, std::string name) {
    KBProject p;
    p.id = std::move(id);
    p.name = std::move(name);
    return p;
}

// The file name is built from d.id, since the parameter has been moved from by then.
KBDocument doc(std::string id) {
    KBDocument d;
    d.id = std::move(id);
    d.filename = d.id + ".pdf";
    return d;
}

// The view model keeps using these members, so it must go before them. The tests hold it in a
// local variable, which is destroyed ahead of the fixture.
struct FeldsaetzeTest : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    ManualExecutor worker;
    ManualExecutor main;
    std::vector<KBProject> projects;
    // Documents already read, by field set id. An id without an entry counts as having none.
    std::map<std::string, std::vector<KBDocument>> read;
    // The ids looked up, in order. This tells "never looked up" apart from "looked up and nothing
    // found".
    std::vector<std::string> asked;
    // One entry for each request to read again, with the documents handed over.
    std::vector<std::vector<KBDocument>> reread;
    Signal<> projectsChanged;

    // The callbacks look into the fixture's containers when they are called, so a test may fill
    // read after this. A second call builds another view model over the same settings, which
    // stands for reopening the list.
    std::unique_ptr<FeldsaetzeViewModel> make() {
        FeldsaetzeViewModel::Services d;
        d.projects = [this] { return projects; };
        d.belegDokumente = [this](const std::string& id) {
            asked.push_back(id);
            return read[id];
        };
        d.belegNachlesen = [this](std::vector<KBDocument> docs) { reread.push_back(std::move(docs)); };
        d.projectsChanged = &projectsChanged;
        return std::make_unique<FeldsaetzeViewModel>(settings, d, worker, main);
    }
    // A worker task may post to the main executor and that task may post again, so one pass is not
    // enough; four rounds cover such a chain. The shared main executor is drained too, for work
    // that is posted there and not to the injected one.
    void settle() {
        for (int i = 0; i < 4; ++i) {
            worker.runAll();
            main.runAll();
            MainExecutor::shared().drain();
        }
    }
};

TEST_F(FeldsaetzeTest, AFreshSettingsFileShowsTheBuiltInsUnused) {
    auto vm = make();
    ASSERT_EQ(vm->liste().size(), 3u);
    const auto eingebaute = Feldsatz::eingebaute();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vm->liste()[i].id, eingebaute[i].id);
        EXPECT_TRUE(vm->liste()[i].eingebaut);
        // A set that no store uses shows a dash instead of an empty text.
        EXPECT_EQ(vm->usedByText(vm->liste()[i]), QStringLiteral("–"));
    }
}

TEST_F(FeldsaetzeTest, StoreNamesFollowTheAssignmentsInCodePointOrderWithDuplicates) {
    projects = {store("p1", "b"), store("p2", "A"),     store("p3", "Zeta"),
                store("p4", "A"), store("p5", "Äpfel"), store("p6", "unassigned")};
    const std::string id(Feldsatz::belegeId);
    // Six assignments but five names: "gone" has no store in the list and is left out. "p6" exists
    // but is not assigned, and the two stores named "A" are both kept.
    for (auto p : {"p1", "p2", "p3", "p4", "p5", "gone"}) FeldsatzStore::setzeZuordnung(id, p, settings);
    auto vm = make();
    const QStringList names = vm->speicherNamen(vm->liste()[0]);
    // Upper case before lower case, Ä after z: plain code points, not the locale.
    EXPECT_EQ(names, (QStringList{"A", "A", "Zeta", "b", "Äpfel"}));
    EXPECT_EQ(vm->usedByText(vm->liste()[0]), QStringLiteral("A, A, Zeta, b, Äpfel"));
}

TEST_F(FeldsaetzeTest, OpeningsPrepareTheEditorAndStoreNothing) {
    auto vm = make();
    // The stored value itself is kept for comparison, because a look at the loaded list alone
    // could miss a write.
    const auto vorher = settings.persisted(FeldsatzStore::feldsaetzeKey);

    vm->neu();
    ASSERT_TRUE(vm->ziel());
    EXPECT_TRUE(vm->ziel()->istNeu);
    // 36 characters are a UUID's text without braces: 32 hex digits and 4 hyphens. The next check
    // demands upper case.
    EXPECT_EQ(vm->ziel()->feldsatz.id.size(), 36u);
    EXPECT_EQ(QString::fromStdString(vm->ziel()->feldsatz.id).toUpper().toStdString(), vm->ziel()->feldsatz.id);
    EXPECT_TRUE(vm->ziel()->feldsatz.name.empty());
    EXPECT_TRUE(vm->ziel()->feldsatz.felder.empty());
    EXPECT_FALSE(vm->ziel()->feldsatz.eingebaut);

    const Feldsatz belege = vm->liste()[0];
    vm->duplicate(belege);
    EXPECT_TRUE(vm->ziel()->istNeu);
    EXPECT_EQ(vm->ziel()->feldsatz.name, belege.name + " (copy)");
    EXPECT_NE(vm->ziel()->feldsatz.id, belege.id);
    EXPECT_FALSE(vm->ziel()->feldsatz.eingebaut);
    // The same fields, each with its title written out: a copy's columns are never untitled.
    ASSERT_EQ(vm->ziel()->feldsatz.felder.size(), belege.felder.size());
    for (std::size_t i = 0; i < belege.felder.size(); ++i) {
        const auto& copy = vm->ziel()->feldsatz.felder[i];
        EXPECT_EQ(copy.schluessel, belege.felder[i].schluessel);
        EXPECT_EQ(copy.art, belege.felder[i].art);
        EXPECT_EQ(copy.pflicht, belege.felder[i].pflicht);
        EXPECT_FALSE(copy.titel.empty()) << copy.schluessel;
        EXPECT_EQ(copy.titel, belege.felder[i].anzeigetitel());
    }
    EXPECT_EQ(vm->ziel()->feldsatz.zweck, belege.zweck);

    vm->fromTemplate(Feldsatz::fahrzeug());
    EXPECT_EQ(vm->ziel()->feldsatz.name, Feldsatz::fahrzeug().name);
    EXPECT_FALSE(vm->ziel()->feldsatz.eingebaut);
    EXPECT_NE(vm->ziel()->feldsatz.id, Feldsatz::fahrzeug().id);

    // Unlike the openings above, editing keeps the id and the built-in flag, so saving replaces
    // the set instead of adding one.
    vm->bearbeiten(belege);
    EXPECT_FALSE(vm->ziel()->istNeu);
    EXPECT_EQ(vm->ziel()->feldsatz, belege);

    vm->editorClosed();
    EXPECT_FALSE(vm->ziel());
    EXPECT_EQ(settings.persisted(FeldsatzStore::feldsaetzeKey), vorher);
    EXPECT_EQ(make()->liste().size(), 3u);
}

TEST_F(FeldsaetzeTest, OneTemplateTakenTwiceGivesTwoSetsOfOneName) {
    auto vm = make();
    vm->fromTemplate(Feldsatz::gesundheit());
    const Feldsatz first = vm->ziel()->feldsatz;
    // Saving appends: after the three built-in sets the copies stand at index 3 and 4. The id
    // tells sets apart, so equal names are allowed.
    vm->gespeichert(first, true);
    vm->fromTemplate(Feldsatz::gesundheit());
    const Feldsatz secondTry = vm->ziel()->feldsatz;
    vm->gespeichert(secondTry, true);
    settle();
    ASSERT_EQ(vm->liste().size(), 5u);
    EXPECT_EQ(vm->liste()[3].name, vm->liste()[4].name);
    EXPECT_NE(vm->liste()[3].id, vm->liste()[4].id);
    EXPECT_FALSE(vm->liste()[3].eingebaut);
    EXPECT_TRUE(asked.empty());
}

// Each case alters one thing in the first built-in set. Name, title and the required flag leave
// the values already read valid; purpose, key, kind, hint and the number or order of the fields do
// not.
TEST_F(FeldsaetzeTest, OnlyAChangeOfWhatIsReadAsksAboutReadingAgain) {
    using Change = std::function<void(Feldsatz&)>;
    struct Case {
        const char* name;
        Change aendern;
        bool asks;
    };
    const Case cases[] = {
        {"unchanged", [](Feldsatz&) {}, false},
        {"name", [](Feldsatz& s) { s.name = "Other"; }, false},
        {"title", [](Feldsatz& s) { s.felder[0].titel = "Another title"; }, false},
        {"required", [](Feldsatz& s) { s.felder[0].pflicht = !s.felder[0].pflicht; }, false},
        {"purpose", [](Feldsatz& s) { s.zweck += " more"; }, true},
        {"key", [](Feldsatz& s) { s.felder[0].schluessel = "anders"; }, true},
        {"kind", [](Feldsatz& s) { s.felder[0].art = Feldsatzfeld::Art::janein; }, true},
        {"hint", [](Feldsatz& s) { s.felder[0].hinweis = "read it twice"; }, true},
        {"added", [](Feldsatz& s) { s.felder.emplace_back("extra", "Extra", Feldsatzfeld::Art::text, "", false); },
         true},
        {"removed", [](Feldsatz& s) { s.felder.pop_back(); }, true},
        {"moved", [](Feldsatz& s) { std::swap(s.felder[0], s.felder[1]); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the built-in sets, or the edit saved by the previous case would be the basis of
        // this one.
        settings.remove(FeldsatzStore::feldsaetzeKey);
        asked.clear();
        const std::string id(Feldsatz::belegeId);
        // Documents exist in every case, so a missing question can come only from the comparison
        // of the sets.
        read[id] = {doc("d1"), doc("d2"), doc("d3"), doc("d4")};
        auto vm = make();
        Feldsatz satz = vm->liste()[0];
        c.aendern(satz);
        vm->gespeichert(satz, false);
        settle();
        EXPECT_EQ(FeldsatzStore::load(settings)[0], satz);
        EXPECT_EQ(vm->liste()[0], satz);
        // For a harmless edit the lookup itself is skipped, not just the question.
        EXPECT_EQ(!asked.empty(), c.asks);
        ASSERT_EQ(vm->nachleseFrage().has_value(), c.asks);
        if (c.asks) {
            EXPECT_EQ(vm->nachleseFrage()->dokumente.size(), 4u);
            EXPECT_EQ(
                vm->nachleseTitle(),
                QStringLiteral("Read 4 documents of field set “%1” again?").arg(QString::fromStdString(satz.name)));
            EXPECT_TRUE(vm->nachleseText().contains(QStringLiteral("takes 4 model calls")));
        }
    }
}

TEST_F(FeldsaetzeTest, NewSetsNeverAskAndASetWithoutReadDocumentsAsksNothing) {
    const std::string id(Feldsatz::belegeId);
    read[id] = {doc("d1")};
    auto vm = make();
    Feldsatz copy = vm->liste()[0];
    copy.zweck = "changed";
    vm->gespeichert(copy, true);  // opened as new, although the id exists
    settle();
    // The purpose changed and a document exists, yet no lookup ran: the flag passed to gespeichert
    // decides, not the id.
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(vm->nachleseFrage());

    read[id].clear();
    copy.zweck = "changed again";
    vm->gespeichert(copy, false);
    settle();
    // This time the lookup ran, exactly once, and its empty result raised no question.
    EXPECT_EQ(asked, std::vector<std::string>{id});
    EXPECT_FALSE(vm->nachleseFrage());
}

TEST_F(FeldsaetzeTest, LaterChangesNothingAndReadAgainHandsOverExactlyTheQuestionsDocuments) {
    const std::string id(Feldsatz::belegeId);
    read[id] = {doc("d1"), doc("d2")};
    auto vm = make();
    Feldsatz satz = vm->liste()[0];
    satz.zweck = "x";
    vm->gespeichert(satz, false);
    settle();
    ASSERT_TRUE(vm->nachleseFrage());
    // Taken after the save: later() drops the question but must not undo the edit.
    const auto gespeichert = FeldsatzStore::load(settings);
    vm->later();
    EXPECT_FALSE(vm->nachleseFrage());
    EXPECT_TRUE(reread.empty());
    EXPECT_EQ(FeldsatzStore::load(settings), gespeichert);

    // It takes a new value here. "x" is stored by now, so saving it again would be no change and
    // raise no question.
    satz.zweck = "y";
    vm->gespeichert(satz, false);
    settle();
    ASSERT_TRUE(vm->nachleseFrage());
    vm->rereadNow();
    EXPECT_FALSE(vm->nachleseFrage());
    ASSERT_EQ(reread.size(), 1u);
    ASSERT_EQ(reread[0].size(), 2u);
    EXPECT_EQ(reread[0][0].id, "d1");
    EXPECT_EQ(reread[0][1].id, "d2");
}

TEST_F(FeldsaetzeTest, ANewerLookupReplacesAnOlderOne) {
    auto vm = make();
    Feldsatz a = vm->liste()[0];
    Feldsatz b = vm->liste()[1];
    read[a.id] = {doc("a1")};
    read[b.id] = {doc("b1"), doc("b2")};
    a.zweck = "changed";
    b.zweck = "changed";
    // Both sets are saved before any executor runs, so two lookups are pending at once. They find
    // one and two documents, which shows below whose result stands.
    vm->gespeichert(a, false);
    vm->gespeichert(b, false);
    worker.runAll();  // both lookups finish; the older one is applied first
    main.runAll();
    ASSERT_TRUE(vm->nachleseFrage());
    EXPECT_EQ(vm->nachleseFrage()->feldsatz.id, b.id);
    EXPECT_EQ(vm->nachleseFrage()->dokumente.size(), 2u);
}

TEST_F(FeldsaetzeTest, DeletingNamesTheStoresAndRemovesTheirAssignment) {
    projects = {store("pb", "B"), store("pa", "A")};
    const std::string id(Feldsatz::fahrzeugId);
    FeldsatzStore::setzeZuordnung(id, "pb", settings);
    // Assigned as B, then A, and listed in that order too, yet the text names "A, B": the names
    // are sorted.
    FeldsatzStore::setzeZuordnung(id, "pa", settings);
    auto vm = make();
    // Asking only records the question; the set is removed by deleteConfirmed().
    vm->askDelete(vm->liste()[1]);
    EXPECT_EQ(vm->deleteTitle(),
              QStringLiteral("Delete field set “%1”?").arg(QString::fromStdString(Feldsatz::fahrzeug().name)));
    EXPECT_TRUE(vm->deleteText().startsWith(QStringLiteral("Used by A, B – ")));
    vm->deleteConfirmed();
    EXPECT_FALSE(vm->loeschFrage());
    EXPECT_EQ(vm->liste().size(), 2u);
    EXPECT_FALSE(FeldsatzStore::zugeordnet("pa", settings));
    EXPECT_FALSE(FeldsatzStore::zugeordnet("pb", settings));

    // No store uses this set, so the text starts without the "Used by" part.
    vm->askDelete(vm->liste()[0]);
    EXPECT_EQ(vm->deleteText(),
              QStringLiteral("Fields already read stay with the documents; only the set and its check are gone."));
    vm->deleteCancelled();
    EXPECT_EQ(vm->liste().size(), 2u);
}

TEST_F(FeldsaetzeTest, AfterDeletingAllTheListStaysEmptyAlsoAfterReopening) {
    auto vm = make();
    // The first entry is taken each time because the list shrinks. The loop ends only because
    // deleteConfirmed() updates the list at once, without settle().
    while (!vm->liste().empty()) {
        vm->askDelete(vm->liste()[0]);
        vm->deleteConfirmed();
    }
    EXPECT_TRUE(vm->liste().empty());
    // An emptied list must be stored as empty. If the entry were missing, as in a fresh settings
    // file, the three built-in sets would come back.
    EXPECT_TRUE(make()->liste().empty());
}

TEST_F(FeldsaetzeTest, AChangeSavedElsewhereReloadsTheList) {
    auto vm = make();
    int geaendert = 0;
    QObject::connect(vm.get(), &FeldsaetzeViewModel::listeChanged, [&] { ++geaendert; });
    Feldsatz other;
    other.id = "other-window";
    other.name = "From another window";
    // Written past the view model into the same settings. The news arrives through an executor, so
    // the list still has its three sets until settle().
    FeldsatzStore::speichern(other, settings);
    EXPECT_EQ(vm->liste().size(), 3u);
    settle();
    ASSERT_EQ(vm->liste().size(), 4u);
    EXPECT_EQ(vm->liste()[3].name, "From another window");
    // The number of signals for one reload is left open; at least one is required.
    EXPECT_GE(geaendert, 1);

    // The store list publishing a change redraws the names.
    const int vorher = geaendert;
    // This signal is handled directly, so exactly one more change is counted without settle().
    projectsChanged.emitNow();
    EXPECT_EQ(geaendert, vorher + 1);
}

TEST_F(FeldsaetzeTest, FieldsLineMarksRequiredFields) {
    Feldsatz satz;
    satz.felder = {{"datum", "Date", Feldsatzfeld::Art::datum, "", true},
                   {"betrag", "Amount", Feldsatzfeld::Art::zahl, "", false}};
    // A required field gets " *" behind its title, and a middle dot separates the fields.
    EXPECT_EQ(FeldsaetzeViewModel::felderText(satz), QStringLiteral("Date * · Amount"));
}

}  // namespace
