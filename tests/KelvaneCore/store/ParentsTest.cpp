// Parent stores: the list-not-chain rule as links are written, positions, the search
// scope, and a parent list that is replaced as one unit.
#include "tests/KelvaneCore/store/StoreTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

const std::string S = "50000000-0000-4000-8000-000000000005";
const std::string A = "A0000000-0000-4000-8000-00000000000A";
const std::string B = "B0000000-0000-4000-8000-00000000000B";
const std::string C = "C0000000-0000-4000-8000-00000000000C";  // may not be a parent
const std::string missing = "D0000000-0000-4000-8000-00000000000D";

using Ids = std::vector<std::string>;

struct ParentsTest : ::testing::Test, StoreFixture {
    void SetUp() override {
        double createdAt = 1;
        for (const auto& id : {S, A, B, C}) {
            store->createProject(id, kelvane::testing::storeName("store"));
            RawDb(file()).exec("UPDATE projects SET created_at = " + std::to_string(createdAt++) + " WHERE id = '" +
                               id + "'");
        }
        store->setProjectCanBeParent(A, true);
        store->setProjectCanBeParent(B, true);
    }
    std::string links(const std::string& child) {
        return RawDb(file()).rows("SELECT parent_id, position FROM kb_project_parents WHERE project_id = '" + child +
                                  "' ORDER BY position");
    }
};

TEST_F(ParentsTest, ListsKeepOnlyPossibleParentsInPositionOrder) {
    EXPECT_TRUE(store->parentProjectIds(S).empty());
    EXPECT_EQ(store->searchScope(S), Ids{S});

    struct Case {
        Ids written;
        Ids readBack;
        std::string stored;
    };
    const std::vector<Case> cases = {
        {{A, S, B}, {A, B}, A + "|0\n" + B + "|1"},
        // A repeated entry replaces its first link with the later position.
        {{A, B, A}, {B, A}, B + "|1\n" + A + "|2"},
        {{C, missing, B}, {B}, B + "|0"},
        {{}, {}, ""},
    };
    for (const auto& c : cases) {
        store->setParentProjectIds(c.written, S);
        EXPECT_EQ(store->parentProjectIds(S), c.readBack);
        EXPECT_EQ(links(S), c.stored);
        Ids scope{S};
        scope.insert(scope.end(), c.readBack.begin(), c.readBack.end());
        EXPECT_EQ(store->searchScope(S), scope);
    }
}

TEST_F(ParentsTest, AStoreThatMayBeAParentNamesNoParents) {
    store->setParentProjectIds({A, B}, S);
    store->setProjectCanBeParent(S, true);  // S offers itself as a parent
    EXPECT_EQ(links(S), "");
    store->setParentProjectIds({A}, S);
    EXPECT_EQ(links(S), "");
    EXPECT_EQ(store->searchScope(S), Ids{S});
    store->setParentProjectIds({A, B}, C);
    store->setParentProjectIds({A}, A);  // a parent never lists parents, not even itself

    // Switching it off keeps the links of others until their list is written again.
    store->setProjectCanBeParent(A, false);
    EXPECT_EQ(store->searchScope(C), (Ids{C, A, B}));
    EXPECT_EQ(store->allParentProjectIds(), (std::map<std::string, Ids>{{C, {A, B}}}));
    store->setParentProjectIds({A, B}, C);
    EXPECT_EQ(store->searchScope(C), (Ids{C, B}));

    store->setProjectArchived(B, true);  // archived stores stay candidates
    auto candidates = store->parentCandidates();
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].id, S);
    EXPECT_EQ(candidates[1].id, B);

    store->deleteProject(B);
    EXPECT_EQ(store->searchScope(C), Ids{C});
}

TEST_F(ParentsTest, AFailedWriteKeepsTheOldList) {
    store->setParentProjectIds({A}, S);
    ASSERT_EQ(RawDb(file()).exec("CREATE TRIGGER refuse BEFORE INSERT ON kb_project_parents WHEN NEW.parent_id = '" +
                                 B + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              SQLITE_OK);
    EXPECT_THROW(store->setParentProjectIds({B, A}, S), KBStoreError);
    EXPECT_EQ(store->parentProjectIds(S), Ids{A});
    EXPECT_EQ(links(S), A + "|0");
    store->setParentProjectIds({A}, S);  // nothing left half-open
    EXPECT_EQ(links(S), A + "|0");
}

}  // namespace
}  // namespace kelvane::testing
