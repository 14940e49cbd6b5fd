// The store settings' "Document Fields" section, offscreen, over a real store, field index and
// settings file.
#include "Kelvane/knowledge/ui/fields/FieldSetSection.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/FieldReadingRun.h"
#include "Kelvane/knowledge/ui/FieldSetSheets.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Each test gets its own index, view model and section over storeA, all using the settings of the
// base fixture. The section reads the window only when rebuilt, so a test changes state first,
// calls rebuild() and then looks widgets up by object name.
struct FieldSetSectionTest : KnowledgeBaseFixture {
    BelegdatenIndex index{settings};
    std::unique_ptr<KnowledgeBaseViewModel> window;
    std::unique_ptr<FieldSetSection> section;
    std::vector<std::string> opened;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Haushalt", false);
        auto s = services(&view);
        s.belegIndex = &index;
        // Only the scene name is recorded and the value is dropped, so a test can see which window
        // was asked for without one being opened.
        s.openWindow = [this](const std::string& scene, const SceneValue&) { opened.push_back(scene); };
        window = std::make_unique<KnowledgeBaseViewModel>(
            s, KnowledgeBaseViewModel::Arguments{storeA, KnowledgeBaseViewModel::Mode::documents, std::nullopt});
        // The reading step is replaced by one that returns a record carrying just the document's
        // id, so a run started by the button finishes without asking a model.
        window->fieldReading().environment().auslesen = [](const KBDocument& d, RequestContext&) {
            Belegdatensatz satz;
            satz.docId = d.id;
            return satz;
        };
        settleAll();
        section = std::make_unique<FieldSetSection>(*window);
    }
    // The section holds a reference to the window, so it goes first, and both go before the base
    // fixture takes down the services they were built from.
    void TearDown() override {
        section.reset();
        window.reset();
        KnowledgeBaseFixture::TearDown();
    }
    // The order matters: the manager has to refresh and settle before the window's scope lists the
    // documents, the index loads exactly that list, and the section then counts from both.
    void laden() {
        manager->refresh();
        settleAll();
        index.laden(window->scope().documents());
        section->rebuild();
    }
    // Puts a record straight into the index, as if the document had been read. The empty JSON
    // object is enough for it to count. The section does not change until the caller rebuilds it.
    void satz(const std::string& id) {
        Belegdatensatz s;
        s.docId = id;
        s.projectId = storeA;
        s.filename = id;
        s.felderJSON = "{}";
        index.aktualisiere(s);
    }
    template <typename T = QWidget>
    T* find(const char* name) {
        return section->findChild<T*>(QString::fromUtf8(name));
    }
    // A missing label gives a null string, so a comparison with expected text fails instead of
    // crashing.
    QString text(const char* name) {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    Feldsatz fahrzeug() {
        Feldsatz fs;
        fs.id = "fs-auto";
        fs.name = "Fahrzeug";
        for (const char* key : {"plate", "km"}) {
            Feldsatzfeld f;
            f.schluessel = key;
            f.titel = key;
            fs.felder.push_back(f);
        }
        return fs;
    }
};

TEST_F(FieldSetSectionTest, AnEmptyStoreHasNothingToProposeOrRead) {
    section->rebuild();
    EXPECT_EQ(text("kb-beleg-status-text"), QStringLiteral("0 of 0 documents have document fields."));
    // The proposal button stays in place and is merely disabled, while the read button and the
    // progress bar are not created at all, hence the checks for null.
    EXPECT_FALSE(find<QPushButton>("kb-beleg-feldsatz-vorschlag")->isEnabled());
    EXPECT_EQ(find("kb-beleg-jetzt-lesen"), nullptr);
    EXPECT_EQ(find("kb-beleg-progress"), nullptr);
}

// Of the four entries the question-and-answer pair is not counted, which leaves three, and only
// "mit" gets a record: 1 of 3. Two then lack fields, but "leer" is not offered for reading, so the
// button names 1, which is "offen".
TEST_F(FieldSetSectionTest, CountsTakeDocumentsProperAndReadNowTakesTheRemainingReadable) {
    const auto mit = document(storeA, "mit.pdf");
    const auto offen = document(storeA, "offen.pdf");
    const auto leer = KnowledgeBaseStore::makeUUID();
    store.addDocument(leer, storeA, kelvane::testing::storedName("leer.pdf"), KBSourceType::document, 1, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    const auto qa = KnowledgeBaseStore::makeUUID();
    store.addDocument(qa, storeA, kelvane::testing::storedName("Frage"), KBSourceType::qa, 1, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    laden();
    satz(mit);
    section->rebuild();
    EXPECT_EQ(text("kb-beleg-status-text"), QStringLiteral("1 of 3 documents have document fields."));
    EXPECT_TRUE(find<QPushButton>("kb-beleg-feldsatz-vorschlag")->isEnabled());
    auto* jetzt = find<QPushButton>("kb-beleg-jetzt-lesen");
    ASSERT_NE(jetzt, nullptr);
    EXPECT_EQ(jetzt->text(), QStringLiteral("Read now for the remaining 1"));
    jetzt->click();
    ASSERT_TRUE(window->state().fieldTable().belegAuslesen);
    // The pair is documents done and documents in total. It is checked before the main executor is
    // drained, so the click itself must have set it.
    EXPECT_EQ(*window->state().fieldTable().belegAuslesen, std::make_pair(0, 1));
    section->rebuild();
    // The text names the document being read, not the number finished: 0 done of 1 shows as 1 of
    // 1.
    EXPECT_EQ(text("kb-beleg-progress-text"), QStringLiteral("Reading 1 of 1 \u2026"));
    EXPECT_EQ(find("kb-beleg-jetzt-lesen"), nullptr);
    while (window->fieldReading().laeuft()) MainExecutor::shared().drain();
    (void)offen;

    // A total of 0 needs its own case because a QProgressBar with minimum and maximum both 0 turns
    // into a busy indicator. The bar's maximum is therefore held at 1, while the text still shows
    // the 0.
    window->state().updateFieldTable([](auto& f) { f.belegAuslesen = std::make_pair(0, 0); });
    section->rebuild();
    EXPECT_EQ(find<QProgressBar>("kb-beleg-progress")->maximum(), 1);
    EXPECT_EQ(text("kb-beleg-progress-text"), QStringLiteral("Reading 1 of 0 \u2026"));
    window->state().updateFieldTable([](auto& f) { f.belegAuslesen.reset(); });
}

TEST_F(FieldSetSectionTest, TheFieldSetPickerAssignsAndTheSecondSwitchFollowsIt) {
    FeldsatzStore::speichern(fahrzeug(), settings);
    window->state().updateFieldTable([&](auto& f) { f.feldsaetze = FeldsatzStore::load(settings); });
    // Set before any assignment, so the end of the test can tell a switch that was merely hidden
    // from one whose setting was lost.
    Belegdaten::setzeNurMitTyp(true, storeA, settings);
    section->rebuild();
    auto* picker = find<QComboBox>("kb-beleg-feldsatz");
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_TRUE(picker->itemData(1).isNull() || picker->itemData(1).toString().isEmpty());  // the separator
    ASSERT_NE(find<QCheckBox>("kb-beleg-nur-typ"), nullptr);
    EXPECT_TRUE(find<QCheckBox>("kb-beleg-nur-typ")->isChecked());

    const int stand = window->state().fieldTable().feldsatzStand;
    // Index 0 is the entry for no set and index 1 the separator, so a real set must come after 1.
    // The same check catches the -1 that findData returns for an unknown id.
    const int i = picker->findData(QStringLiteral("fs-auto"));
    ASSERT_GT(i, 1);
    picker->setCurrentIndex(i);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // has to send it itself.
    Q_EMIT picker->activated(i);
    EXPECT_EQ(FeldsatzStore::zugeordnet(storeA, settings), "fs-auto");
    EXPECT_EQ(window->state().fieldTable().feldsatzStand, stand + 1);
    section->rebuild();
    EXPECT_EQ(find("kb-beleg-nur-typ"), nullptr);
    EXPECT_TRUE(text("kb-beleg-erklaerung").contains(QStringLiteral("against the 2 fields of \u201CFahrzeug\u201D")));
    // A user choosing with the keyboard keeps the picker when counts come in meanwhile.
    EXPECT_EQ(find<QComboBox>("kb-beleg-feldsatz"), picker);
    // findChild would be content with the first match. Counting shows that the rebuild left no
    // second picker beside the kept one.
    EXPECT_EQ(section->findChildren<QComboBox*>(QStringLiteral("kb-beleg-feldsatz")).size(), 1);
    EXPECT_EQ(picker->currentIndex(), i);
    EXPECT_EQ(picker->findData(QStringLiteral("fs-auto")), i);

    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    EXPECT_EQ(FeldsatzStore::zugeordnet(storeA, settings), std::nullopt);
    // Choosing no set removes the store's entry from the assignments instead of leaving an empty
    // value behind.
    EXPECT_FALSE(settings.object(FeldsatzStore::assignmentKey).value_or(nlohmann::json::object()).contains(storeA));
    section->rebuild();
    ASSERT_NE(find<QCheckBox>("kb-beleg-nur-typ"), nullptr);
    EXPECT_TRUE(find<QCheckBox>("kb-beleg-nur-typ")->isChecked());
}

TEST_F(FieldSetSectionTest, SwitchesWriteTheirListsAndManageOpensTheFieldSetPage) {
    // The "x" stands for another store. Switching off must remove only storeA, and switching on
    // appends it, so the list goes from storeA, x to x and then to x, storeA.
    settings.set(Belegdaten::autoProjectsKey, nlohmann::json::array({storeA, "x"}));
    section->rebuild();
    auto* autoSchalter = find<QCheckBox>("kb-beleg-auto");
    EXPECT_TRUE(autoSchalter->isChecked());
    autoSchalter->setChecked(false);
    EXPECT_EQ(Belegdaten::liste(Belegdaten::autoProjectsKey, settings), std::vector<std::string>{"x"});
    autoSchalter->setChecked(true);
    EXPECT_EQ(Belegdaten::liste(Belegdaten::autoProjectsKey, settings), (std::vector<std::string>{"x", storeA}));

    find<QPushButton>("kb-beleg-feldsaetze-verwalten")->click();
    // Two things have to happen together: the shared state selects the tab, and the window is
    // requested by its scene name.
    EXPECT_EQ(SettingsWindowState::shared().selectedTab(), SettingsTab::fieldSets);
    EXPECT_EQ(opened, std::vector<std::string>{"settings"});

    // This store has no documents, so the button is disabled and click() would do nothing.
    // Enabling it by hand lets the test reach the action behind it.
    find<QPushButton>("kb-beleg-feldsatz-vorschlag")->setEnabled(true);
    find<QPushButton>("kb-beleg-feldsatz-vorschlag")->click();
    EXPECT_TRUE(window->state().fieldTable().feldsatzVorschlagOffen);
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

TEST(FieldSetProposalDocumentsTest, EveryReadableDocumentReachesTheSheetAndNoQAPair) {
    std::vector<KBDocument> docs;
    for (int i = 0; i < 12; ++i) {
        KBDocument d;
        d.id = "d" + std::to_string(i);
        d.chunkCount = 1;
        docs.push_back(d);
    }
    // Both extra entries are copies of a readable document with a new id and one changed property,
    // so only that property can be why they are left out.
    KBDocument qa = docs.front();
    qa.id = "qa";
    qa.sourceType = KBSourceType::qa;
    KBDocument leer = docs.front();
    leer.id = "leer";
    leer.chunkCount = 0;
    docs.push_back(qa);
    docs.push_back(leer);
    const auto lesbar = FieldSetSheets::readableDocuments(docs);
    // All twelve must come through, so the list is not cut to a smaller sample here, and d11 at
    // the end shows that the order is kept.
    ASSERT_EQ(lesbar.size(), 12u);
    EXPECT_EQ(lesbar.back().id, "d11");
}

}  // namespace
}  // namespace kelvane::testing
