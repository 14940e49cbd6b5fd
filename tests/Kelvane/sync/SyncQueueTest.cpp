// The change hooks, the coalescing queue, the saved state and the deletion of a store's zone.
#include "tests/Kelvane/sync/SyncFixture.h"

#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/RequestContext.h"
#include "platform/paths/Paths.h"

#include <nlohmann/json.hpp>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Change = CloudSyncService::PendingChange;
using Kind = Change::Kind;

using SyncQueue = SyncFixture;

// A hook works in two steps. The call itself marks a deletion in recentLocalDeletions under the
// key "store|record"; the test for sync and the queueing run in a task that is done after drain().
// So "d3" of the unsynced store is marked at once but does not become a queue entry.
TEST_F(SyncQueue, HooksQueueForSyncedStoresAndMarkDeletionsFirst) {
    start();
    sync->projectChanged(synced);
    sync->documentChanged("d1", synced);
    sync->documentChanged("d2", unsynced);
    sync->documentDeleted("d3", unsynced);
    sync->versionChanged("v1", synced);
    sync->versionDeleted("v2", synced);
    sync->tagChanged("t1");
    sync->sessionChanged("c1", synced, true);
    sync->sessionChanged("c2", std::string(RAGEngine::allProjectsID), true);
    sync->messageChanged("m1", std::string(RAGEngine::allProjectsID));
    sync->messageChanged("m2", synced);
    sync->folderChanged("f1", synced, true);
    sync->fieldDefChanged("k1", synced, false);
    sync->smartSearchChanged("s1", unsynced, true);
    sync->docTemplateChanged("p1", synced, true);
    EXPECT_TRUE(sync->pending().empty()) << "the hooks only start their tasks";
    EXPECT_EQ(sync->recentLocalDeletions.count(unsynced + "|d3"), 1u) << "marked before the sync test";
    drain();

    // Entries stand in the order of the hook calls. A version's record name is "v_" plus its id,
    // and tags go to a zone of their own. Missing are d2, d3 and s1, whose store has no sync, and
    // c2 and m1, which belong to allProjectsID.
    const std::vector<Change> expected = {
        {Kind::project, synced, "project", false},
        {Kind::document, synced, "d1", false},
        {Kind::documentVersion, synced, "v_v1", false},
        {Kind::documentVersion, synced, "v_v2", true},
        {Kind::tag, "tags", "t1", false},
        {Kind::chatSession, synced, "c1", true},
        {Kind::chatMessage, synced, "m2", false},
        {Kind::folder, synced, "f1", true},
        {Kind::fieldDef, synced, "k1", false},
        {Kind::docTemplate, synced, "p1", true},
    };
    EXPECT_EQ(sync->pending(), expected);
    for (const std::string& key : std::vector<std::string>{unsynced + "|d3", synced + "|v_v2", synced + "|c1",
                                                           synced + "|f1", unsynced + "|s1", synced + "|p1"})
        EXPECT_EQ(sync->recentLocalDeletions.count(key), 1u) << key;
    EXPECT_EQ(sync->recentLocalDeletions.count(std::string(RAGEngine::allProjectsID) + "|c2"), 0u);
    // The count shows that k1, reported with false, left no mark either.
    EXPECT_EQ(sync->recentLocalDeletions.size(), 6u);

    // Tags need some store with sync on, whichever store uses them.
    store.setProjectSyncEnabled(synced, false);
    // No store has sync on now, so t2 is not queued and t3 leaves just its mark. The entries
    // queued before stay: switching the flag in the store does not empty the queue.
    sync->tagChanged("t2");
    sync->tagDeleted("t3");
    drain();
    EXPECT_EQ(sync->pending().size(), expected.size());
    EXPECT_EQ(sync->recentLocalDeletions.count("tags|t3"), 1u);
    store.setProjectSyncEnabled(unsynced, true);
    sync->tagChanged("t2");
    drain();
    EXPECT_EQ(sync->pending().back(), (Change{Kind::tag, "tags", "t2", false}));

    // Work that applies the cloud's own changes reports nothing and marks nothing.
    RequestContext remote;
    remote.applyingRemoteTask = true;
    {
        // The unsynced store has sync on by now, so without the binding these calls would leave
        // marks and delete a zone. The binding ends with the block, before drain(), so a task that
        // is still waiting then cannot count on finding it in force.
        RequestContext::Binding binding(remote);
        sync->documentDeleted("d9", unsynced);
        sync->tagDeleted("t9");
        sync->projectDeleted(unsynced, true);
    }
    drain();
    EXPECT_EQ(sync->recentLocalDeletions.count(unsynced + "|d9"), 0u);
    EXPECT_EQ(sync->recentLocalDeletions.count("tags|t9"), 0u);
    // Holds for the whole test: queueing makes no cloud call by itself, and the skipped
    // projectDeleted sends no zone deletion.
    EXPECT_TRUE(privateDB.calls.empty());
    EXPECT_EQ(sync->accountAvailable(), false);
    EXPECT_FALSE(sync->lastSync().has_value());
}

// Kind, store and record name identify an entry. A new report removes the older entry with the
// same three and goes to the end, so a, b, then a deleted leaves b, a (deleted).
TEST_F(SyncQueue, TheNewestReportOfARecordWinsAtTheEnd) {
    start();
    sync->documentChanged("a", synced);
    sync->documentChanged("b", synced);
    sync->documentDeleted("a", synced);
    drain();
    EXPECT_EQ(sync->pending(),
              (std::vector<Change>{{Kind::document, synced, "b", false}, {Kind::document, synced, "a", true}}));
    EXPECT_EQ(sync->recentLocalDeletions.count(synced + "|a"), 1u);

    sync->folderChanged("a", synced, false);  // another kind: its own entry
    // Replaces the queued deletion of document "a" and leaves folder "a" alone. The mark's key has
    // no kind in it, so a document and a folder with the same name in one store share a mark.
    sync->documentChanged("a", synced);
    drain();
    EXPECT_EQ(sync->pending(), (std::vector<Change>{{Kind::document, synced, "b", false},
                                                    {Kind::folder, synced, "a", false},
                                                    {Kind::document, synced, "a", false}}));
    EXPECT_EQ(sync->recentLocalDeletions.count(synced + "|a"), 0u) << "a later change clears the mark";

    // Repeating a report with the same flag still moves the entry: b, folder a, document a becomes
    // folder a, document a, b.
    sync->documentChanged("b", synced);
    drain();
    EXPECT_EQ(sync->pending().back(), (Change{Kind::document, synced, "b", false}));
    EXPECT_EQ(sync->pending().size(), 3u);

    // Every change reaches the file at once; a new service reads the same queue.
    const auto queue = sync->pending();
    // The old service has to be gone first, so that the new one rebuilds the queue from the file,
    // order included.
    sync.reset();
    start();
    EXPECT_EQ(sync->pending(), queue);
}

// The state file first appears when a change is queued; a hook call or a deletion mark alone does
// not cause a save. An unknown store id is treated like a store without sync.
TEST_F(SyncQueue, AStoreWithoutSyncLeavesNoFile) {
    start();
    sync->documentChanged("d", unsynced);
    sync->documentDeleted("e", unsynced);
    sync->versionDeleted("v", unsynced);
    sync->projectDeleted(unsynced, false);
    sync->documentChanged("d", "no such store");
    drain();
    EXPECT_TRUE(sync->pending().empty());
    EXPECT_FALSE(fs::exists(stateFile()));
    EXPECT_EQ(sync->recentLocalDeletions.count(unsynced + "|e"), 1u);
    EXPECT_EQ(sync->recentLocalDeletions.count(unsynced + "|v_v"), 1u);
    EXPECT_TRUE(privateDB.calls.empty());
}

TEST_F(SyncQueue, AListOfSyncedStoresCanStandInForTheStore) {
    start();
    // Once set, this function decides which stores sync and the flags in the store are not asked:
    // synced loses its change, unsynced gets one.
    sync->syncedProjectIds = [] { return std::vector<std::string>{unsynced}; };
    sync->documentChanged("d1", synced);
    sync->documentChanged("d2", unsynced);
    drain();
    EXPECT_EQ(sync->pending(), (std::vector<Change>{{Kind::document, unsynced, "d2", false}}));
    // An empty list means that no store syncs. It does not fall back to the store's flags, where
    // synced is still on, so the tag is not queued and d2 remains the one entry.
    sync->syncedProjectIds = [] { return std::vector<std::string>{}; };
    sync->tagChanged("t");
    drain();
    EXPECT_EQ(sync->pending().size(), 1u);
}

TEST_F(SyncQueue, TheStateFileLivesInTheApplicationsOwnFolder) {
    // Built from the store alone, without start(), so stateURL() gives the path the service picks
    // by itself.
    CloudSyncService service(store);
    EXPECT_EQ(service.stateURL(), platform::Paths::dataHome() / "kelvane" / "Kelvane" / "cloudsync.json");
}

TEST_F(SyncQueue, FieldsOfTheStateAreCarriedAsRead) {
    // nlohmann::json makes an object of a brace list whose elements are all pairs starting with a
    // string, and an array of other lists. So zoneTokens becomes an object and knownZones an array
    // of two names.
    const nlohmann::json carried = {
        {"databaseToken", "AAE="},
        {"zoneTokens", {{synced, "AQI="}}},
        {"systemFields", {{"r1", "Aw=="}}},
        {"pending", nlohmann::json::array()},
        {"subscribed", true},
        {"knownZones", {synced, "tags"}},
        {"unresolvedTagAssignments", {{"d1", {"t1"}}}},
        {"pendingChatImages", {{"m1", {"a", "b"}}}},
        {"sharedDatabaseToken", "BA=="},
        {"zoneOwners", {{"Z9", "_owner"}}},
        {"subscribedShared", false},
        {"keepOnRevoke", {{"Z9", {"d1"}}}},
        {"myUserRecordName", "_me"},
        {"deliverySubscribed", true},
        {"uploadedVersionFiles", {"v1"}},
        {"later", 1},
    };
    writeState(carried.dump());
    start();
    EXPECT_EQ(sync->myUserRecordName(), std::optional<std::string>("_me"));
    // Loading does not write the file, so a change is queued to force a save.
    sync->documentChanged("d1", synced);
    drain();
    auto written = nlohmann::json::parse(readFile(stateFile()));
    EXPECT_EQ(written["pending"], nlohmann::json::parse(R"([{"kind":"document","zoneName":")" + synced +
                                                        R"(","recordName":"d1","deleted":false}])"));
    // The service does not know the key "later" and drops it on saving. With pending taken out of
    // both sides, the rest must match key for key, so a field that is read but not written back
    // fails here.
    auto expected = carried;
    expected.erase("later");
    written.erase("pending");
    expected.erase("pending");
    EXPECT_EQ(written, expected);

    // Without the optional keys the file is written back without them.
    sync.reset();
    writeState(R"({"zoneTokens":{},"systemFields":{},"pending":[],"subscribed":false,"knownZones":[]})");
    start();
    sync->documentChanged("d2", synced);
    drain();
    written = nlohmann::json::parse(readFile(stateFile()));
    // These are the five keys of the text above. An absent optional key must stay absent and not
    // come back as null or empty.
    EXPECT_EQ(written.size(), 5u) << written.dump();
}

TEST_F(SyncQueue, AnUnreadableStateLoadsEmptyAndIsSetAsideAtTheFirstSave) {
    const std::string queued = R"({"kind":"document","zoneName":"Z","recordName":"r","deleted":false})";
    // One bad part discards the whole state: the second case holds a well-formed entry and lacks
    // just knownZones, yet pending() is empty after the load.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"an unknown kind",
         R"({"zoneTokens":{},"systemFields":{},"pending":[{"kind":"todo","zoneName":"Z","recordName":"r","deleted":false}],"subscribed":false,"knownZones":[]})"},
        {"no knownZones", R"({"zoneTokens":{},"systemFields":{},"pending":[)" + queued + R"(],"subscribed":false})"},
        {"a token that is no Base64",
         R"({"zoneTokens":{"Z":"%%"},"systemFields":{},"pending":[],"subscribed":false,"knownZones":[]})"},
        {"no JSON", "{\"zoneTokens\":"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        // Removes the copy left by the previous round, so that the check below sees one made in
        // this round.
        fs::remove(fs::path(stateFile().string() + ".unreadable"));
        writeState(text);
        start();
        EXPECT_TRUE(sync->pending().empty());
        EXPECT_EQ(readFile(stateFile()), text) << "nothing is written before a change";
        sync->documentChanged("d1", synced);
        drain();
        EXPECT_EQ(readFile(fs::path(stateFile().string() + ".unreadable")), text);
        const auto written = nlohmann::json::parse(readFile(stateFile()));
        // The one entry is d1; nothing from the discarded file is merged back in.
        EXPECT_EQ(written["pending"].size(), 1u);
        EXPECT_EQ(written["knownZones"], nlohmann::json::array());
        // If this second save set the file aside again, the copy would hold the state written for
        // d1 and the original text would be lost.
        sync->documentChanged("d2", synced);
        drain();
        EXPECT_EQ(readFile(fs::path(stateFile().string() + ".unreadable")), text) << "set aside once";
        sync.reset();
    }
}

TEST_F(SyncQueue, DeletingASyncedStorePurgesItsZoneWhateverTheCloudSays) {
    // Two of the three queued changes lie in the zone of synced, the third in "tags". The owner
    // "_friend" puts the zone into the shared database. "X" is there to show that the entries of
    // another zone survive.
    const std::string state =
        R"({"zoneTokens":{")" + synced + R"(":"AQ==","X":"Ag=="},"systemFields":{},)" +
        R"("pending":[{"kind":"document","zoneName":")" + synced +
        R"(","recordName":"d","deleted":false},{"kind":"tag","zoneName":"tags","recordName":"t","deleted":false},)" +
        R"({"kind":"project","zoneName":")" + synced + R"(","recordName":"project","deleted":false}],)" +
        R"("subscribed":false,"knownZones":[")" + synced + R"(","X"],"zoneOwners":{")" + synced +
        R"(":"_friend","X":"_other"}})";
    for (bool scripted : {true, false}) {
        SCOPED_TRACE(scripted ? "scripted cloud" : "no cloud");
        writeState(state);
        start(scripted);
        // The zone deletion fails in the scripted cloud, and the local state has to be purged all
        // the same.
        sharedDB.failZones = true;
        sync->projectDeleted(synced, true);
        drain();
        if (scripted) {
            EXPECT_EQ(sharedDB.calls, std::vector<std::string>{"delete zone " + synced + "@_friend"});
            EXPECT_TRUE(privateDB.calls.empty());
        }
        EXPECT_EQ(sync->pending(), (std::vector<Change>{{Kind::tag, "tags", "t", false}}));
        const auto written = nlohmann::json::parse(readFile(stateFile()));
        EXPECT_EQ(written["knownZones"], nlohmann::json::array({"X"}));
        EXPECT_EQ(written["zoneTokens"], nlohmann::json({{"X", "Ag=="}}));
        EXPECT_EQ(written["zoneOwners"], nlohmann::json({{"X", "_other"}}));
        sync.reset();
        // The recorded calls outlive the service; the last part of the test expects an empty list.
        sharedDB.calls.clear();
    }

    // A store that was not synced keeps its queued changes.
    writeState(state);
    start();
    // The second argument says whether the store was synced. With false the three entries stay and
    // no zone deletion is sent, even though the state lists the zone as known.
    sync->projectDeleted(synced, false);
    drain();
    EXPECT_EQ(sync->pending().size(), 3u);
    EXPECT_TRUE(sharedDB.calls.empty());
}

// An entry in zoneOwners decides both the owner in the zone id and the database. "mine" has none
// and falls back to the current user's default name and the private database; it need not be in
// knownZones for that.
TEST_F(SyncQueue, ZonesOfOthersLiveInTheSharedDatabase) {
    writeState(
        R"({"zoneTokens":{},"systemFields":{},"pending":[],"subscribed":false,"knownZones":[],"zoneOwners":{"Z":"_friend"}})");
    start();
    EXPECT_EQ(sync->zoneID("Z"), (CloudZoneID{"Z", "_friend"}));
    EXPECT_EQ(sync->zoneID("mine"), (CloudZoneID{"mine", std::string(CloudZoneID::currentUserDefaultName)}));
    EXPECT_EQ(sync->database("Z").scope(), CloudDatabase::Scope::sharedScope);
    EXPECT_EQ(sync->database("mine").scope(), CloudDatabase::Scope::privateScope);
}

}  // namespace
}  // namespace kelvane::testing
