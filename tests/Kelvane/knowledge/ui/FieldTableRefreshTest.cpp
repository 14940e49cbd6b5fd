// The files area's refresh of the field index and the field columns: which events load the
// index and which recompute the columns, counted around the real index and recomputation.
#include "Kelvane/knowledge/ui/fields/FieldTableRefresh.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/ui/FieldCellEditing.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "tests/Kelvane/knowledge/ui/FieldTableFixture.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

struct Counted {
    std::unique_ptr<FieldTableRefresh> refresh;
    int laden = 0;
    int neu = 0;
};

struct FieldTableRefreshTest : FieldTableFixture {
    KBFortschritt fortschritt;
    std::vector<std::unique_ptr<Counted>> counted;

    void TearDown() override {
        counted.clear();
        FieldTableFixture::TearDown();
    }
    Counted& watch(DocumentListModel& l) {
        auto c = std::make_unique<Counted>();
        c->refresh = std::make_unique<FieldTableRefresh>(l, &fortschritt);
        auto* raw = c.get();
        c->refresh->hooks().laden = [this, raw](const std::vector<KBDocument>& documents) {
            ++raw->laden;
            index->laden(documents);
        };
        c->refresh->hooks().attributSpaltenNeu = [raw, &l] {
            ++raw->neu;
            l.attributSpaltenNeu();
        };
        counted.push_back(std::move(c));
        return *raw;
    }
};

TEST_F(FieldTableRefreshTest, EachShowingLoadsAndRecomputesAndNothingIsHeardWhileHidden) {
    documentWithRecord(storeA, "a.pdf", R"({"net":7})");
    auto& l = list(storeA);
    auto& c = watch(l);
    c.refresh->shown();
    EXPECT_EQ(c.laden, 1);
    // The load took a record in, which recomputes once more.
    EXPECT_EQ(c.neu, 2);
    EXPECT_EQ(index->saetze().size(), 1u);
    const auto& spalten = l.window().state().fieldTable().feldSpalten;
    EXPECT_TRUE(std::any_of(spalten.begin(), spalten.end(), [](const auto& s) { return s.id == "net"; }));

    c.refresh->hidden();
    document(storeA, "b.pdf");
    manager->refresh();
    settleAll();
    fortschritt.setAnalyzedCount(5);
    EXPECT_EQ(c.laden, 1);
    EXPECT_EQ(c.neu, 2);

    c.refresh->shown();  // nothing changed since the last load: it loads and recomputes all the same
    EXPECT_EQ(c.laden, 2);
    EXPECT_EQ(c.neu, 3);
}

TEST_F(FieldTableRefreshTest, DocumentChangesLoadOnACountAndRecomputeOnAnyChange) {
    const std::string id = document(storeA, "a.pdf");
    manager->refresh();
    settleAll();
    auto& l = list(storeA);
    auto& c = watch(l);
    c.refresh->shown();
    const int laden = c.laden, neu = c.neu;

    store.setDocumentAttribute(id, storeA, "Farbe", typed("rot"));  // same count, one document changed
    manager->refresh();
    settleAll();
    EXPECT_EQ(c.laden, laden);
    EXPECT_EQ(c.neu, neu + 1);

    manager->refresh();  // the same list again: nothing
    settleAll();
    EXPECT_EQ(c.neu, neu + 1);

    document(storeA, "b.pdf");  // one more: a load and a recompute
    manager->refresh();
    settleAll();
    EXPECT_EQ(c.laden, laden + 1);
    EXPECT_EQ(c.neu, neu + 2);
}

TEST_F(FieldTableRefreshTest, AnotherContentOrAStoredRecordLoadsAtOnce) {
    const std::string id = document(storeA, "a.pdf");
    store.setDocumentFileInfo(id, 10, std::string("hash-new"));
    manager->refresh();
    settleAll();
    auto& l = list(storeA);
    auto& c = watch(l);
    c.refresh->shown();
    EXPECT_TRUE(index->saetze().empty());

    // A record stored from elsewhere (a package import), same number of documents: it counts at once.
    Belegdatensatz satz;
    satz.docId = id;
    satz.projectId = storeA;
    satz.filename = "a.pdf";
    satz.contentHash = "hash-new";
    satz.felderJSON = R"({"net":7})";
    satz.erfasst = std::chrono::system_clock::now();
    store.setBelegdaten(id, satz.json());
    manager->refresh();
    settleAll();
    EXPECT_EQ(index->saetze().size(), 1u);

    // An older version becomes active: the values read from the newer content go at once.
    const int neu = c.neu;
    store.setDocumentFileInfo(id, 8, std::string("hash-old"));
    manager->refresh();
    settleAll();
    EXPECT_TRUE(index->saetze().empty());
    EXPECT_GT(c.neu, neu);
}

TEST_F(FieldTableRefreshTest, AnalysisProgressLoadsAndIndexChangesRecompute) {
    const std::string id = documentWithRecord(storeA, "a.pdf", R"({"net":7})");
    auto& l = list(storeA);
    auto& c = watch(l);
    c.refresh->shown();
    int laden = c.laden, neu = c.neu;

    fortschritt.setAnalyzedCount(fortschritt.analyzedCount() + 1);
    EXPECT_EQ(c.laden, laden + 1);
    EXPECT_EQ(c.neu, neu);  // nothing new to take in

    index->titelGeaendert();  // the change counter
    EXPECT_EQ(c.neu, neu + 1);
    index->entferne(id);  // the number of records
    EXPECT_EQ(c.neu, neu + 2);
}

TEST_F(FieldTableRefreshTest, EveryFieldSetNoticeReloadsTheSetsAndRaisesTheirCountByOne) {
    auto& l = list(storeA);
    auto& c = watch(l);
    c.refresh->shown();
    const int neu = c.neu;
    const auto& table = l.window().state().fieldTable();
    const int stand = table.feldsatzStand;
    Feldsatz satz;
    satz.id = "mine";
    satz.name = "Mine";
    FeldsatzStore::save({satz}, settings);                        // writes and posts once
    NotificationCenter::shared().post(FeldsatzStore::geaendert);  // a notice that changes nothing
    settleAll();
    EXPECT_EQ(table.feldsatzStand, stand + 2);
    ASSERT_EQ(table.feldsaetze.size(), 1u);
    EXPECT_EQ(table.feldsaetze[0].id, "mine");
    EXPECT_EQ(c.neu, neu + 2);

    c.refresh->hidden();
    NotificationCenter::shared().post(FeldsatzStore::geaendert);
    settleAll();
    EXPECT_EQ(table.feldsatzStand, stand + 2);
}

TEST_F(FieldTableRefreshTest, ARenameInOneStoresWindowRetitlesTheColumnInAnothers) {
    project(storeB, "Beta", false);
    documentWithRecord(storeA, "a.pdf", R"({"net":7})");
    documentWithRecord(storeB, "b.pdf", R"({"net":9})");
    auto& a = list(storeA);
    auto& b = list(storeB);
    watch(a).refresh->shown();
    watch(b).refresh->shown();
    const auto titel = [](DocumentListModel& l) {
        for (const auto& s : l.window().state().fieldTable().feldSpalten)
            if (s.id == "net") return s.titel;
        return std::string("(none)");
    };
    ASSERT_NE(titel(b), "(none)");
    a.fieldEditing().beginRename({"net", titel(a), true, false});
    a.fieldEditing().setUmbenennenText("Netto");
    a.fieldEditing().applyRename();
    EXPECT_EQ(titel(a), "Netto");
    EXPECT_EQ(titel(b), "Netto");
}

TEST_F(FieldTableRefreshTest, AnotherStoreInTheSameWindowIsLoadedAndComputedAtOnce) {
    project(storeB, "Beta", false);
    documentWithRecord(storeA, "a.pdf", R"({"net":7})");
    documentWithRecord(storeB, "b.pdf", R"({"total":9})");
    list(storeB);  // its documents are loaded already: the switch publishes nothing new
    auto& l = list(storeA);
    auto& c = watch(l);
    c.refresh->shown();
    const auto hat = [&l](const char* id) {
        const auto& spalten = l.window().state().fieldTable().feldSpalten;
        return std::any_of(spalten.begin(), spalten.end(), [id](const auto& s) { return s.id == id; });
    };
    EXPECT_TRUE(hat("net"));
    const int laden = c.laden;
    l.window().setArguments({storeB, KnowledgeBaseViewModel::Mode::documents, std::nullopt});
    settleAll();
    EXPECT_GT(c.laden, laden);
    EXPECT_TRUE(hat("total"));
    EXPECT_FALSE(hat("net"));
}

}  // namespace
}  // namespace kelvane::testing
