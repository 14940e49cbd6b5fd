// Deliveries: sending, what this installation received, marking read, and the file.
#include "tests/Kelvane/sync/SyncFixture.h"

#include "Kelvane/sync/DeliveryStore.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <nlohmann/json.hpp>

#include <regex>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Checks the delivery store through its public calls and through the JSON file it leaves behind.
// open() prepares a sync state, starts the sync service on it and builds the store on top, so a
// test that needs an existing deliveries file writes it before calling open(). The tests then
// compare the list in memory, the entries of the file and the changes queued in the sync service.
// The write counter tells a call that saved from one that found nothing to do.
struct Deliveries : SyncFixture {
    std::unique_ptr<DeliveryStore> deliveries;

    void SetUp() override {
        SyncFixture::SetUp();
        settings.set(DeliveryStore::deviceIdKey, "this-device");
    }
    // The store goes first because its environment holds a plain pointer to the service that the
    // base TearDown() destroys.
    void TearDown() override {
        deliveries.reset();
        SyncFixture::TearDown();
    }
    fs::path file() const { return stateFile().parent_path() / "deliveries.json"; }
    // The state is written before start() so that the service finds the user's record name when it
    // begins; nullopt writes no state and leaves the user unknown. A second call replaces both the
    // state, with an empty pending list, and the service, so the old store has to be reset before
    // it.
    void open(const std::optional<std::string>& me = std::string("_me")) {
        if (me)
            writeState(R"({"zoneTokens":{},"systemFields":{},"pending":[],"subscribed":false,"knownZones":[],)"
                       R"("myUserRecordName":")" +
                       *me + R"("})");
        start();
        DeliveryStore::Environment e;
        e.sync = sync.get();
        e.settings = &settings;
        e.senderName = [] { return std::string("Ada"); };
        deliveries = std::make_unique<DeliveryStore>(std::move(e));
    }
    nlohmann::json written() { return nlohmann::json::parse(readFile(file())); }
};

// Joins the text without escaping, so ids, users and times must not contain quotes or backslashes.
// The extra part follows createdAt and has to bring its own leading comma.
std::string entry(const std::string& id, const std::string& doc, const std::string& from, const std::string& to,
                  const std::string& createdAt, const std::string& extra = "") {
    return R"({"id":")" + id + R"(","projectId":")" + synced + R"(","docId":")" + doc +
           R"(","documentName":"a.pdf","fromUser":"_friend","fromName":"Bo","fromDevice":")" + from +
           R"(","toUser":")" + to + R"(","createdAt":")" + createdAt + "\"" + extra + "}";
}

TEST_F(Deliveries, SendingMakesOneDeliveryPerRecipientAndWritesOnce) {
    open();
    EXPECT_EQ(deliveries->fileURL(), file()) << "beside the sync state";
    deliveries->send("D1", "a/b.pdf", synced, {"_friend", "_me"}, "  Please sign.\n");
    drain();
    ASSERT_EQ(deliveries->deliveries().size(), 2u);
    const auto& first = deliveries->deliveries()[0];
    const auto& second = deliveries->deliveries()[1];
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.toUser, "_friend");
    EXPECT_EQ(second.toUser, "_me");
    EXPECT_EQ(first.fromUser, "_me");
    EXPECT_EQ(first.fromName, "Ada");
    EXPECT_EQ(first.fromDevice, "this-device");
    EXPECT_EQ(first.message, std::optional<std::string>("Please sign."));
    EXPECT_FALSE(first.readAt.has_value());
    // Both recipients are covered by a single save, not one save for each delivery.
    EXPECT_EQ(deliveries->writes(), 1u);
    const auto json = written();
    ASSERT_EQ(json.size(), 2u);
    EXPECT_TRUE(
        std::regex_match(json[0]["createdAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // The nine fields that entry() spells out plus the message make ten; a readAt would be the
    // eleventh.
    EXPECT_EQ(json[0].size(), 10u) << "no readAt";
    EXPECT_EQ(readFile(file()).find('\n'), std::string::npos) << "compact";
    EXPECT_EQ(sync->pending(), (std::vector<CloudSyncService::PendingChange>{
                                   {CloudSyncService::PendingChange::Kind::delivery, synced, first.id, false},
                                   {CloudSyncService::PendingChange::Kind::delivery, synced, second.id, false}}));

    deliveries->send("D2", "c.pdf", synced, {}, "hello");
    EXPECT_EQ(deliveries->writes(), 2u) << "no recipient still rewrites the file";
    EXPECT_EQ(deliveries->deliveries().size(), 2u);

    // A message of nothing but whitespace trims to no message at all, and the key is then left out
    // of the file instead of being written empty.
    deliveries->send("D3", "c.pdf", unsynced, {"_friend"}, " \n\t ");
    drain();
    EXPECT_FALSE(deliveries->deliveries().back().message.has_value());
    EXPECT_FALSE(written().back().contains("message"));
    EXPECT_EQ(sync->pending().size(), 2u) << "a store without sync queues nothing";

    // Read back by a new store, equal field by field.
    const auto before = deliveries->deliveries();
    // The list was copied above, so it outlives the store. The reset also drops the pointer to the
    // service that open() is about to replace.
    deliveries.reset();
    open();
    ASSERT_EQ(deliveries->deliveries().size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(deliveries->deliveries()[i].id, before[i].id);
        EXPECT_EQ(deliveries->deliveries()[i].message, before[i].message);
    }
}

// The refusal has to come before anything is recorded: after the throw there is no delivery in
// memory, no file and no counted write. Reading and marking do not throw in this state, they just
// find nothing.
TEST_F(Deliveries, WithoutTheUsersRecordNameNothingIsSent) {
    open(std::nullopt);
    try {
        deliveries->send("D1", "a.pdf", synced, {"_friend"}, "x");
        ADD_FAILURE() << "the user is not known yet";
    } catch (const KBStoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  KBStoreError::sqlError("The cloud is not ready yet – try again in a moment.").what());
    }
    EXPECT_TRUE(deliveries->deliveries().empty());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(deliveries->received().empty());
    deliveries->markRead("D1");
    EXPECT_EQ(deliveries->writes(), 0u);
}

// Times are compared as instants, not as text: 10:00 at +02:00 is 08:00 UTC, so "new" ties with
// "same time" and stays ahead by its place in the file. "own device" has the latest time of all
// but is left out because this device sent it, and "other user" because it is addressed to someone
// else.
TEST_F(Deliveries, ReceivedNewestFirstAndMarkedReadOnce) {
    writeFile(file(),
              "[" + entry("old", "X", "far", "_me", "2024-05-01T10:00:00Z") + "," +
                  entry("other user", "X", "far", "_you", "2024-05-03T10:00:00Z") + "," +
                  entry("new", "X", "far", "_me", "2024-05-02T10:00:00+02:00") + "," +
                  entry("same time", "Y", "far", "_me", "2024-05-02T08:00:00Z") + "," +
                  entry("own device", "X", "this-device", "_me", "2024-05-04T10:00:00Z") + "," +
                  entry("read", "Z", "far", "_me", "2024-05-01T09:00:00Z", R"(,"readAt":"2024-05-01T09:30:00Z")") +
                  "]");
    open();
    std::vector<std::string> ids;
    for (const auto& d : deliveries->received()) ids.push_back(d.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "same time", "old", "read"})) << "equal times keep their order";
    EXPECT_EQ(deliveries->unreadDelivery("X")->id, "new");
    EXPECT_FALSE(deliveries->unreadDelivery("Z").has_value());

    // Marking goes by document and recipient, without the sender's device that received() looks
    // at. So entries 0, 2 and 4 change, which gives one write and three queued changes.
    deliveries->markRead("X");
    drain();
    EXPECT_FALSE(deliveries->unreadDelivery("X").has_value());
    EXPECT_EQ(deliveries->writes(), 1u);
    const auto json = written();
    ASSERT_EQ(json.size(), 6u);
    EXPECT_TRUE(json[0].contains("readAt"));
    EXPECT_FALSE(json[1].contains("readAt")) << "another user's delivery stays unread";
    EXPECT_TRUE(json[2].contains("readAt"));
    EXPECT_TRUE(json[4].contains("readAt")) << "the own device's delivery is marked too";
    EXPECT_EQ(json[5]["readAt"], "2024-05-01T09:30:00Z");
    EXPECT_EQ(sync->pending().size(), 3u);

    // The first reading time is kept, so a repeated call neither moves it nor saves again.
    const auto firstRead = deliveries->deliveries()[0].readAt;
    deliveries->markRead("X");
    deliveries->markRead("Z");
    EXPECT_EQ(deliveries->deliveries()[0].readAt, firstRead);
    EXPECT_EQ(deliveries->writes(), 1u) << "nothing changed, nothing written";
}

// Loading is all or nothing: the second entry lacks most fields, so the good one is not taken over
// either. The old text must survive beside the file, since the next send writes a list that holds
// just the new delivery.
TEST_F(Deliveries, OneBadEntryLoadsEmptyAndTheFileIsSetAside) {
    const std::string text =
        "[" + entry("good", "X", "far", "_me", "2024-05-01T10:00:00Z") + "," + R"({"id":"bad","projectId":"P"})" + "]";
    writeFile(file(), text);
    open();
    EXPECT_TRUE(deliveries->deliveries().empty());
    deliveries->send("D1", "a.pdf", synced, {"_friend"}, "");
    EXPECT_EQ(readFile(fs::path(file().string() + ".unreadable")), text);
    EXPECT_EQ(written().size(), 1u);
}

// SetUp() stored an id, so it is removed before the store is built. The new one has the length of
// a UUID in text form, 32 digits and 4 hyphens, and must be saved so that later deliveries carry
// the same id.
TEST_F(Deliveries, TheDeviceIdIsMadeOnFirstNeed) {
    settings.remove(DeliveryStore::deviceIdKey);
    open();
    deliveries->send("D1", "a.pdf", synced, {"_friend"}, "");
    const auto stored = settings.string(DeliveryStore::deviceIdKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 36u);
    EXPECT_EQ(deliveries->deliveries()[0].fromDevice, *stored);
    EXPECT_EQ(deliveries->deviceId(), *stored);
    EXPECT_FALSE(DeliveryStore::defaultSenderName().empty());
}

}  // namespace
}  // namespace kelvane::testing
