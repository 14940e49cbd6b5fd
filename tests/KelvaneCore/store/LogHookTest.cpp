// The store's log lines reach CoreLog only after the store's lock is released: a log hook
// that reads from the store returns instead of deadlocking on that lock.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace kelvane::testing {
namespace {

// Runs store operations that write log lines while a log sink calls back into the same store, and
// checks that they return and log the expected tag. The fixture creates its stores first and
// installs the sink last, so lines from the setup are not recorded. One test walks a table of
// cases against a single fixture, so vault state carries over: storeB is encrypted, closed,
// refused another key, opened again for the move and finally decrypted. Reordering the cases would
// change what they meet.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";

struct LogHookTest : ::testing::Test, StoreFixture {
    struct Line {
        std::string tag, message;
        std::size_t projectsSeen = 0;
    };
    std::vector<Line> lines;

    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(storeB, kelvane::testing::storeName("B"));
        store->addDocument("b1", storeB, kelvane::testing::storedName("b1.pdf"), KBSourceType::document, 10, "m",
                           std::nullopt, std::nullopt, dateFromSeconds(100));
        // A sink that reads from the store, as the application's log might (a store name).
        CoreLog::sink = [this](const std::string& tag, const std::string& message) {
            lines.push_back({tag, message, store->listProjects().size()});
        };
    }
    // The sink is global and captures this fixture, so it has to go before the fixture does; a
    // later log line would otherwise call into a destroyed object.
    void TearDown() override { CoreLog::sink = nullptr; }

    // Writes the rows over a connection of its own, past the store, in one transaction so that
    // thousands of inserts share a single commit.
    void fillRequestLog(int n) {
        RawDb raw(file());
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

TEST_F(LogHookTest, AHookThatReadsTheStoreReturns) {
    struct Case {
        const char* name;
        std::function<void(LogHookTest&)> act;
        std::string tag;
    };
    const std::vector<Case> cases = {
        {"request log trimmed",
         [](LogHookTest& t) {
             // The seeded rows carry times 0 to 2100, so the request added through the store, at
             // 9000, is the newest.
             t.fillRequestLog(2101);
             APIRequestRecord r;
             r.id = "x";
             r.projectId = storeA;
             r.endpoint = "/ask";
             r.question = "q";
             r.createdAt = dateFromSeconds(9000);
             t.store->addAPIRequest(r);
         },
         "API-LOG"},
        {"vault encrypted and opened",
         [](LogHookTest& t) { t.store->encryptProjectData(storeB, VaultKeyBundle{}, testKey()); }, "VAULT"},
        {"vault closed", [](LogHookTest& t) { t.store->setVaultKey(std::nullopt, storeB); }, "VAULT DB"},
        {"vault open failed", [](LogHookTest& t) { t.store->setVaultKey(keyFromHex(otherVaultKey), storeB); },
         "VAULT DB"},
        {"document moved into the vault",
         [](LogHookTest& t) {
             t.store->setVaultKey(testKey(), storeB);
             t.store->addDocument("a1", storeA, kelvane::testing::storedName("a1.pdf"), KBSourceType::document, 10, "m",
                                  std::nullopt, std::nullopt, dateFromSeconds(100));
             t.store->moveDocument("a1", storeB, std::nullopt, {{storeB, testKey()}});
         },
         "VAULT"},
        {"vault decrypted", [](LogHookTest& t) { t.store->decryptProjectData(storeB, testKey()); }, "VAULT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases expect the same tag; a line left over from an earlier case would satisfy a
        // later one.
        lines.clear();
        c.act(*this);
        ASSERT_FALSE(lines.empty());
        bool found = false;
        for (const auto& line : lines) {
            EXPECT_EQ(line.projectsSeen, 2u) << line.tag << ": " << line.message;
            // A case may log under further tags too: one line with the expected tag is enough, but
            // the project count is checked on each line.
            found = found || line.tag == c.tag;
        }
        EXPECT_TRUE(found);
    }
}

}  // namespace
}  // namespace kelvane::testing
