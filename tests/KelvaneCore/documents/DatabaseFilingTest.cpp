// Form rows read out of a document go into its store's database and come back unchanged.
#include "KelvaneCore/documents/Formularzeilen.h"
#include "tests/support/StoredNames.h"

#include "tests/KelvaneCore/store/StoreTestSupport.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

TEST(DatabaseFilingTest, RowsOfAReadOutRoundTripThroughTheStore) {
    StoreFixture fixture;
    const std::string storeId = "A0000000-0000-4000-8000-000000000001";
    fixture.store->createProject(storeId, kelvane::testing::storeName("Belege"));
    fixture.store->addDocument("d1", storeId, kelvane::testing::storedName("Rechnung.pdf"), KBSourceType::document, 10,
                               "m", std::nullopt, std::nullopt, dateFromSeconds(100));
    // Only the list under "items" yields rows; "supplier" adds none. The rows differ on purpose:
    // one carries check marks, the other text that looks like a formula, and both must survive as
    // they are.
    const auto auslesung = Formularzeilen::ausAuslesung(
        {{"supplier", "ACME"},
         {"items",
          nlohmann::json::array({{{"Pos", "1"}, {"Menge", 2}, {"checkFailed", true}, {"computedField", "Menge"}},
                                 {{"Pos", "2"}, {"Menge", "=SUM(A1)"}}})}});
    ASSERT_EQ(auslesung.zeilen.size(), 2u);

    DatabaseFiling filing(*fixture.store);
    filing.setRows("d1", storeId, auslesung.zeilen);
    EXPECT_EQ(filing.rows("d1"), auslesung.zeilen);
    fixture.reopen();
    // A new filing over the reopened store shows that the rows come from the database and not from
    // the first object.
    DatabaseFiling again(*fixture.store);
    EXPECT_EQ(again.rows("d1"), auslesung.zeilen);
    const auto byDocument = again.rowsByDocument(storeId);
    ASSERT_EQ(byDocument.count("d1"), 1u);
    EXPECT_EQ(byDocument.at("d1"), auslesung.zeilen);
    // Setting rows replaces the document's earlier ones, so an empty list deletes them, and the
    // document then has no entry in the grouped result either.
    again.setRows("d1", storeId, {});
    EXPECT_TRUE(again.rows("d1").empty());
    EXPECT_TRUE(again.rowsByDocument(std::nullopt).empty());
}

}  // namespace
}  // namespace kelvane::testing
