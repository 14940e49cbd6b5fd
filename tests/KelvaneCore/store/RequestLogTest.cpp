// The API request log: upsert by id, the automatic trim, lists, pruning, vault routing.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kelvane::testing {
namespace {

// Drives the request log through the store and looks at the main file directly wherever the
// location of a row matters. A request is written first as an open row with status 0 and again
// under the same id once it is answered. Rows of an ordinary store live in the main database,
// those of an encrypted one in its vault file, which can be used only while its key is set.
// Trimming happens as part of a write, while pruning and marking are separate calls that return
// how many rows they changed.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string vaultB = "B0000000-0000-4000-8000-000000000002";

struct RequestLogTest : ::testing::Test, StoreFixture {
    void SetUp() override { store->createProject(storeA, kelvane::testing::storeName("A")); }
    // The status is left at its default of 0, so a record from here counts as still being answered
    // until a test sets another value.
    static APIRequestRecord record(const std::string& id, double created, const std::string& project = storeA) {
        APIRequestRecord r;
        r.id = id;
        r.projectId = project;
        r.endpoint = "/ask";
        r.question = "q " + id;
        r.createdAt = dateFromSeconds(created);
        return r;
    }
    //! Fills rows 0 … n-1 directly (ids "r0000" …, created_at = index).
    void fill(int n) {
        // Direct inserts bypass addAPIRequest and with it the automatic trim, so the row count can
        // be brought right up to the limit.
        RawDb raw(file());
        // One transaction around the loop spares a separate commit for each of the roughly two
        // thousand rows.
        raw.exec("BEGIN");
        for (int i = 0; i < n; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "r%04d", i);
            raw.exec(std::string("INSERT INTO api_requests (id, project_id, endpoint, question, status, duration_ms, "
                                 "created_at) VALUES ('") +
                     id + "', '" + storeA + "', '/ask', 'q', 200, 1, " + std::to_string(i) + ")");
        }
        raw.exec("COMMIT");
    }
};

TEST_F(RequestLogTest, TheWriteAbove2100TrimsTo2000AndLogs) {
    fill(2099);
    // Capturing starts after the rows are filled in, so the emptiness check below concerns the
    // 2100th write alone.
    LogCapture log;
    store->addAPIRequest(record("x2100", 5000));  // the 2100th: nothing is deleted
    EXPECT_EQ(store->countAPIRequests(storeA), 2100);
    EXPECT_TRUE(log.lines.empty());
    // This write makes 2101 rows, and 101 are deleted at once, namely 0 to 100. The gap between
    // the two limits keeps the trim from running on each write: from 2000 rows it takes another
    // 101 new ones to trigger it.
    store->addAPIRequest(record("x2101", 5001));
    EXPECT_EQ(store->countAPIRequests(storeA), 2000);
    EXPECT_TRUE(log.has("API-LOG", "aufgeräumt: 2101 → 2000 in " + storeA));
    // The 2000 newest stay: the two new ones and rows 101 … 2098.
    EXPECT_EQ(RawDb(file()).rows("SELECT min(created_at) FROM api_requests"), "101.0");
}

TEST_F(RequestLogTest, ARewriteKeepsQuestionEndpointAndCreationTime) {
    APIRequestRecord open = record("r1", 100);
    open.session = "sess";
    open.client = "curl";
    store->addAPIRequest(open);
    APIRequestRecord done = record("r1", 999);
    // The second write carries different values for the fields that must not change, so a plain
    // replace would show up. Its client is unset, and the stored \"curl\" has to outlive that as
    // well.
    done.question = "other";
    done.endpoint = "/v1/chat/completions";
    done.session = "other";
    done.answer = "Antwort";
    done.status = 200;
    done.durationMs = 1234;
    done.tokensIn = 5;
    done.costUSD = 0.25;
    done.model = "m";
    done.system = "sys";
    done.traceJSON = "{\"version\":1}";
    store->addAPIRequest(done);
    auto read = store->apiRequest("r1");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->question, "q r1");
    EXPECT_EQ(read->endpoint, "/ask");
    EXPECT_EQ(read->session, std::optional<std::string>("sess"));
    EXPECT_EQ(read->client, std::optional<std::string>("curl"));
    EXPECT_EQ(read->createdAt, dateFromSeconds(100));
    EXPECT_EQ(read->answer, std::optional<std::string>("Antwort"));
    EXPECT_EQ(read->status, 200);
    EXPECT_EQ(read->durationMs, 1234);
    EXPECT_EQ(read->costUSD, std::optional<double>(0.25));
    EXPECT_EQ(read->system, std::optional<std::string>("sys"));
    EXPECT_EQ(read->traceJSON, done.traceJSON);
    EXPECT_EQ(store->listAPIRequests(storeA, 10).front().traceJSON, std::nullopt);  // lists never carry it
    // … but say whether one is stored, as the single read does.
    EXPECT_TRUE(read->hasTrace);
    EXPECT_TRUE(store->listAPIRequests(storeA, 10).front().hasTrace);
    EXPECT_TRUE(store->listAPIRequests(storeA, "sess", 10).front().hasTrace);
    // Created at 50, before r1 at 100, this row comes last in the newest-first list, which is why
    // back() finds it below.
    APIRequestRecord plain = record("r2", 50);
    store->addAPIRequest(plain);
    EXPECT_FALSE(store->apiRequest("r2")->hasTrace);
    EXPECT_FALSE(store->listAPIRequests(storeA, 10).back().hasTrace);
    EXPECT_EQ(store->apiRequest("ghost"), std::nullopt);
}

TEST_F(RequestLogTest, ListsMarkingAndPruning) {
    // b and a share the time 1 and are added in reverse id order, so the list can only show a
    // before b if ties are settled by id.
    for (auto [id, t] : std::vector<std::pair<std::string, double>>{{"b", 1}, {"a", 1}, {"c", 2}, {"d", 3}, {"e", 4}}) {
        auto r = record(id, t);
        r.session = "s";
        // Only c stays open, so it is the one row of this store that marking may change.
        r.status = id == "c" ? 0 : 200;
        store->addAPIRequest(r);
    }
    std::vector<std::string> ids;
    for (const auto& r : store->listAPIRequests(storeA, 10)) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"e", "d", "c", "a", "b"}));
    ids.clear();
    for (const auto& r : store->listAPIRequests(storeA, "s", 3)) ids.push_back(r.id);
    // A session list takes the newest three but returns them oldest first, so a and b fall out and
    // c leads.
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "d", "e"}));

    // A request still being answered keeps its open row; another store's open row is not touched.
    const std::string storeC = "C0000000-0000-4000-8000-000000000003";
    store->createProject(storeC, kelvane::testing::storeName("C"));
    auto other = record("x", 5, storeC);
    store->addAPIRequest(other);
    // The ids passed in are requests still in progress, and their open rows are skipped. In the
    // next call the id matches no row, so c is marked as aborted.
    EXPECT_EQ(store->markStaleAPIRequestsAborted(storeA, {"c"}), 0);
    EXPECT_EQ(store->apiRequest("c")->status, 0);
    EXPECT_EQ(store->markStaleAPIRequestsAborted(storeA, {"elsewhere"}), 1);
    EXPECT_EQ(store->apiRequest("c")->status, KnowledgeBaseStore::apiRequestAborted);
    EXPECT_EQ(store->apiRequest("x")->status, 0);
    EXPECT_EQ(store->markStaleAPIRequestsAborted(storeA), 0);

    // With neither a date nor a count there is no limit to apply, and a negative count is treated
    // the same way. Only an explicit 0 empties the log, as the last prune shows.
    EXPECT_EQ(store->pruneAPIRequests(storeA, std::nullopt, std::nullopt), 0);
    EXPECT_EQ(store->pruneAPIRequests(storeA, std::nullopt, -1), 0);
    // The date limit is exclusive: a and b at 1 go, while c at exactly 2 stays. Keeping two rows
    // then removes c and leaves d and e.
    EXPECT_EQ(store->pruneAPIRequests(storeA, dateFromSeconds(2), std::nullopt), 2);
    EXPECT_EQ(store->pruneAPIRequests(storeA, std::nullopt, 2), 1);
    EXPECT_EQ(store->countAPIRequests(storeA), 2);
    EXPECT_EQ(store->pruneAPIRequests(storeA, std::nullopt, 0), 2);
    EXPECT_EQ(store->countAPIRequests(storeA), 0);
}

TEST_F(RequestLogTest, VaultStores) {
    store->createProject(vaultB, kelvane::testing::storeName("B"));
    // Encrypting leaves the vault open under the given key, so the two writes below need no
    // separate unlock.
    store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    store->addAPIRequest(record("v1", 1, vaultB));
    store->addAPIRequest(record("v2", 2, vaultB));
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM api_requests"), "0");
    // The lookup gets only the request id, so it has to search the open vaults as well as main.
    EXPECT_EQ(store->apiRequest("v1")->projectId, vaultB);
    EXPECT_EQ(store->pruneAPIRequests(vaultB, std::nullopt, 1), 1);
    store->setVaultKey(std::nullopt, vaultB);
    // Without the key, reads behave as if the log were empty instead of throwing; the writes below
    // must throw, or a record would be lost unnoticed.
    EXPECT_EQ(store->countAPIRequests(vaultB), 0);
    EXPECT_TRUE(store->listAPIRequests(vaultB, 10).empty());
    EXPECT_EQ(store->apiRequest("v2"), std::nullopt);
    for (const auto& write : std::vector<std::function<void()>>{
             [&] { store->addAPIRequest(record("v3", 3, vaultB)); },
             [&] { store->markStaleAPIRequestsAborted(vaultB); },
             [&] { store->pruneAPIRequests(vaultB, std::nullopt, 0); }, [&] { store->deleteAPIRequests(vaultB); }}) {
        try {
            write();
            // ADD_FAILURE lets the loop go on, so the remaining kinds of write are still tried
            // after one fails.
            ADD_FAILURE() << "a locked vault took a write";
        } catch (const KBStoreError& e) {
            EXPECT_STREQ(e.what(), "Document store error: This vault is locked.");
        }
    }
}

// Rows an earlier version kept in main for a vault leave it at the next unlock, and no
// trace of their text stays in the main file.
TEST_F(RequestLogTest, AVaultsRowsLeftInMainMoveIntoItsFileAtTheNextUnlock) {
    // The word is unusual enough that finding its bytes in a file can only mean the text of this
    // row.
    const std::string secret = "Quarzwolkenfrage";
    store->createProject(vaultB, kelvane::testing::storeName("B"));
    store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    store->addAPIRequest(record("during", 2, vaultB));
    store->setVaultKey(std::nullopt, vaultB);
    {
        // The inner block closes the raw connection before the store call that follows it.
        RawDb raw(file());
        ASSERT_EQ(raw.exec("INSERT INTO api_requests (id, project_id, endpoint, question, answer, status, "
                           "duration_ms, trace_json, created_at) VALUES ('before', '" +
                           vaultB + "', '/ask', '" + secret + "', '" + secret + "', 200, 1, '" + secret + "', 1)"),
                  SQLITE_OK);
    }
    store->beimBeenden();
    // This guards the later check: if the text never reached the main file itself, for instance
    // because it was still in a write-ahead log, its absence afterwards would prove nothing.
    ASSERT_TRUE(fileBytesContain(file(), secret));

    store->setVaultKey(testKey(), vaultB);
    // Counting rows is not enough, because SQLite can leave the bytes of a deleted row in free
    // space until they are overwritten.
    EXPECT_FALSE(fileBytesContain(file(), secret));
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM api_requests"), "0");
    // The text must not be readable in the vault file either, although the row is now there, as
    // the reads through the store confirm.
    EXPECT_FALSE(fileBytesContain(folder / "vaults" / (vaultB + ".sqlite"), secret));
    std::vector<std::string> ids;
    for (const auto& r : store->listAPIRequests(vaultB, 10)) ids.push_back(r.id);
    // The moved row joins the one written while the vault was open and keeps its creation time: 1
    // sorts behind 2 in the newest-first list.
    EXPECT_EQ(ids, (std::vector<std::string>{"during", "before"}));
    EXPECT_EQ(store->apiRequest("before")->answer, secret);
}

}  // namespace
}  // namespace kelvane::testing
