// A store that reads another along is answered from both on every route that retrieves for
// it: the other store's document and question-and-answer pair reach the model and come back as
// sources, with the model behind the program's own client on a fake server on 127.0.0.1.
#include "tests/Kelvane/api/OpenAIFixture.h"

#include "KelvaneCore/store/VaultCrypto.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;
using ::testing::HasSubstr;

// Gives each test two plain stores, "House rules" and "Cases", where the second reads the first
// along. The tests ask in the name of the reading store and look at where the sources came from.
class ReadAlongTest : public OpenAIFixture {
protected:
    // Ids set in SetUp: the two stores, then the two entries of "House rules" and the one entry of
    // "Cases".
    std::string rules, cases, policyId, warrantyId, ownId;

    void SetUp() override {
        OpenAIFixture::SetUp();
        rules = makeStore("House rules");
        store.setProjectCanBeParent(rules, true);
        cases = makeStore("Cases");
        store.setParentProjectIds({rules}, cases);
        // The reading store's own document says nothing of returns or warranties, so an answer
        // about these has to come from the other store.
        ownId = section(cases, "case 17.txt", KBSourceType::document, "The tenant of flat 3 called on Monday.");
        policyId = section(rules, "returns policy.md", KBSourceType::document,
                           "Returns of goods are accepted within 30 days of delivery.");
        warrantyId = section(rules, "How long is the warranty on returned goods?", KBSourceType::qa,
                             "Q: How long is the warranty on returned goods?\nA: Two years from delivery.");
        // The entries above were written straight into the store, past the manager, so it is
        // refreshed only after the last of them.
        manager->refreshNow();
        settle();
    }

    // Adds a document made of a single chunk and returns its new id, by which the tests recognise
    // it among the sources.
    std::string section(const std::string& projectId, const std::string& name, KBSourceType type,
                        const std::string& text) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, projectId, kelvane::testing::storedName(name), type, 10, "test-model", std::nullopt,
                          std::nullopt, std::chrono::system_clock::now());
        // Each section gets the same vector, so the vectors cannot tell one section from another;
        // what sets them apart is their text.
        store.insertChunks(id, projectId, {{0, std::nullopt, text, {1.0f, 0.0f, 0.25f, 0.0f}}}, {});
        return id;
    }

    //! The prompts the model was sent, joined.
    std::string prompts() {
        std::string all;
        for (const auto& request : model.requests()) all += request.body + "\n";
        return all;
    }
};

TEST_F(ReadAlongTest, EveryRouteOfAStoreReadsTheStoresItReadsAlong) {
    struct Route {
        std::string name;
        std::string method;
        std::string target;
        std::string body;
        //! The sources of the answer.
        std::function<J(const J&)> sources;
    };
    // The two POST routes list what they used under "sources", the search under "hits"; this
    // function and the one in the search's row hide that difference from the loop.
    const auto asIs = [](const J& body) { return body["sources"]; };
    const std::vector<Route> routes = {
        {"/ask", "POST", "/ask", J{{"question", "warranty on returned goods"}, {"project", "Cases"}}.dump(), asIs},
        {"/draft-reply", "POST", "/draft-reply",
         J{{"message", "How long is the warranty on returned goods?"}, {"project", "Cases"}}.dump(), asIs},
        {"/admin/search", "GET", "/admin/search?q=warranty%20returned%20goods&project=Cases", "",
         [](const J& body) { return body["hits"]; }},
    };
    // Emptied first, because the last check of this test looks for a log line that must not be
    // there.
    LogManager::shared().clear();
    for (const auto& route : routes) {
        SCOPED_TRACE(route.name);
        replyPlain(R"({"suggestions":["Two years from delivery."]})");
        // The count before the request is also the index of the first request this route causes:
        // with 1 recorded so far, the new one is at [1].
        const auto before = model.requests().size();
        auto response = route.method == "GET" ? admin("GET", route.target) : request("POST", route.target, route.body);
        ASSERT_EQ(response.status, 200) << response.body;
        const J body = J::parse(response.body);
        std::set<std::string> found;
        // A source without a "docId" goes in as an empty string, so it fails the checks below with
        // the body printed instead of throwing here.
        for (const auto& source : route.sources(body)) found.insert(source.value("docId", ""));
        EXPECT_TRUE(found.count(policyId)) << "the other store's document is not among " << body.dump();
        EXPECT_TRUE(found.count(warrantyId)) << "the other store's Q&A pair is not among " << body.dump();
        if (route.name == "/admin/search") {
            for (const auto& hit : body["hits"]) {
                // A hit from the store's own document may be there as well; any other has to carry
                // the name of the store it was read from.
                if (hit["docId"] != ownId) {
                    EXPECT_EQ(hit["project"], "House rules") << hit.dump();
                }
            }
            // The search ends here: what follows looks at the request sent to the model.
            continue;
        }
        // Has to stop the test on failure, since the next lines index the list at `before`.
        ASSERT_GT(model.requests().size(), before) << "the model was not asked";
        // Neither phrase is in the questions asked, so finding them in the model's request shows
        // that the text of both entries was passed on, not just their names.
        EXPECT_THAT(model.requests()[before].body, HasSubstr("30 days of delivery"));
        EXPECT_THAT(model.requests()[before].body, HasSubstr("Two years from delivery"));
        if (route.name != "/draft-reply") continue;
        for (const auto& source : body["sources"]) {
            if (source["docId"] != ownId) {
                EXPECT_EQ(source["project"], "House rules") << source.dump();
            }
        }
    }
    // A store read along is no stranger: its sources are not warned about.
    EXPECT_FALSE(logLineStarting("API /draft-reply: source"));
}

// A store that reads along only what holds the answer: the other store alone has it.
TEST_F(ReadAlongTest, AReplyDraftIsFoundInTheOtherStoreAlone) {
    // This store gets no document of its own, so any source in the answer was read along.
    const std::string empty = makeStore("New cases");
    store.setParentProjectIds({rules}, empty);
    replyPlain(R"({"suggestions":["Two years from delivery."]})");
    auto response = request("POST", "/draft-reply", J{{"message", "warranty"}, {"project", "New cases"}}.dump());
    ASSERT_EQ(response.status, 200) << response.body;
    const J body = J::parse(response.body);
    EXPECT_EQ(body["suggestions"], J::array({"Two years from delivery."}));
    // Stops the test on an empty list, which the next line could not index.
    ASSERT_FALSE(body["sources"].empty());
    EXPECT_EQ(body["sources"][0]["project"], "House rules");
}

// A vault read along: locked, both routes say so rather than that nothing was found; open, both
// answer from it, and the plain store's request row keeps no text drawn from the vault.
TEST_F(ReadAlongTest, AVaultReadAlongIsToldLockedAndReadOpen) {
    const std::string vault = makeStore("Safe rules");
    // The same key encrypts the vault here and opens it again further down.
    const SymmetricKey key(Data(32, 0x42));
    store.encryptProjectData(vault, VaultKeyBundle{}, key);
    store.setProjectCanBeParent(vault, true);
    // Written after the encryption and before the vault is closed, so the locked pass has a
    // document it could have found.
    const std::string sealedId = section(vault, "deposit.md", KBSourceType::document,
                                         "The deposit is paid back within 14 days of the key handover.");
    const std::string claims = makeStore("Claims");
    store.setParentProjectIds({vault}, claims);
    const std::vector<std::pair<std::string, J>> routes = {
        {"/ask", J{{"question", "deposit key handover"}, {"project", "Claims"}}},
        {"/draft-reply", J{{"message", "deposit key handover"}, {"project", "Claims"}}},
    };
    // Only the vault is closed. "Claims" itself is a plain store, so the 423 below comes from the
    // store it reads along.
    store.closeVaultDatabase(vault);
    for (const auto& [target, body] : routes) {
        SCOPED_TRACE(target + " locked");
        auto response = request("POST", target, body.dump());
        EXPECT_EQ(response.status, 423) << response.body;
        EXPECT_THAT(response.body, HasSubstr("This vault is locked.")) << response.body;
    }
    store.openVaultDatabase(vault, key);
    for (const auto& [target, body] : routes) {
        SCOPED_TRACE(target + " open");
        replyPlain(R"({"suggestions":["Within 14 days of the handover."]})");
        auto response = request("POST", target, body.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        const J answer = J::parse(response.body);
        ASSERT_FALSE(answer["sources"].empty()) << response.body;
        // "Claims" holds no documents, so the vault's one document has to be the first source.
        EXPECT_EQ(answer["sources"][0]["docId"], sealedId);
    }
    ASSERT_TRUE(eventually([&] {
        const auto rows = store.listAPIRequests(claims, 10);
        // Two routes asked twice, locked and open, make four rows. The size is tested as well
        // because all_of is true for an empty list, and a status of 0 counts as not finished.
        return rows.size() == 4 && std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.status != 0; });
    }));
    for (const auto& row : store.listAPIRequests(claims, 10)) {
        const auto full = store.apiRequest(row.id);
        ASSERT_TRUE(full);
        // The two locked requests ended with 423 and had nothing to draw on; the two answered ones
        // are those whose text must be absent from the row.
        if (full->status == 200) {
            EXPECT_FALSE(full->answer.has_value()) << full->endpoint << ": " << *full->answer;
        }
    }
}

}  // namespace
}  // namespace kelvane
