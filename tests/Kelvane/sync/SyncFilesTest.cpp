// Share roles, the zone-wide share and the downloads of original and version files
// against a scripted cloud database, and this version's backend without a cloud.
#include "tests/Kelvane/sync/SyncFixture.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <nlohmann/json.hpp>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Role = CloudSyncService::ShareRole;
using Participant = CloudShareParticipant;

// Covers how a participant's role is worked out, how the share of a whole zone is found and how
// original and version files are downloaded. The role test calls static functions on hand-made
// shares and needs no service. The others start the service from the fixture, script the answers
// of the private database through its two handlers and compare the noted calls as text. Downloads
// are also checked on disk, where a failed one must leave the folder as it was. Starting without
// the scripted container shows what the service answers when it has no cloud.
CloudShare shareWithRoles(std::optional<CloudFieldValue> roles) {
    CloudShare share;
    if (roles) share.record.fields["kelvRoles"] = *roles;
    return share;
}

// Being the owner wins over the map, and a usable map entry wins over the permission. Of the
// permissions just readOnly leads to read; an unknown one counts as full, like readWrite.
TEST(ShareRoles, OwnerMapAndPermissionDecideInThatOrder) {
    // "_owner" and "_reader" are mapped against their other data on purpose, so a wrong order
    // shows: "_owner" would drop to read, and "_reader" would get read from its permission instead
    // of full.
    const std::string map = R"({"_owner":"read","_adder":"add","_shouty":"Full","_reader":"full"})";
    struct Case {
        const char* what;
        Participant::Role role;
        Participant::Permission permission;
        const char* user;  // nullptr: no identity
        std::optional<CloudFieldValue> roles;
        Role expected;
    };
    const auto readOnly = Participant::Permission::readOnly;
    const auto readWrite = Participant::Permission::readWrite;
    const auto user = Participant::Role::privateUser;
    // Where the map cannot be used, the expected role is the one the permission gives. "_adder" is
    // mapped to add, so full for the malformed text and read for the number show that the map was
    // passed over.
    const std::vector<Case> cases = {
        {"the owner, whatever the map says", Participant::Role::owner, readOnly, "_owner", map, Role::owner},
        {"mapped", user, readOnly, "_adder", map, Role::add},
        {"mapped above the permission", user, readOnly, "_reader", map, Role::full},
        {"another spelling is ignored", user, readOnly, "_shouty", map, Role::read},
        {"unmapped, read only", user, readOnly, "_nobody", map, Role::read},
        {"unmapped, read and write", user, readWrite, "_nobody", map, Role::full},
        {"no permission known", user, Participant::Permission::unknown, "_nobody", map, Role::full},
        {"no identity", user, readOnly, nullptr, map, Role::read},
        {"malformed roles", user, readWrite, "_adder", std::string("{not json"), Role::full},
        {"roles that are no text", user, readOnly, "_adder", std::int64_t(3), Role::read},
        {"no roles", user, readWrite, "_adder", std::nullopt, Role::full},
    };
    for (const auto& c : cases) {
        Participant participant;
        participant.role = c.role;
        participant.permission = c.permission;
        // Without a user the record name stays unset, so there is nothing to look up in the map
        // and the permission decides.
        if (c.user) participant.userRecordName = c.user;
        EXPECT_EQ(CloudSyncService::role(participant, shareWithRoles(c.roles)), c.expected) << c.what;
    }

    EXPECT_TRUE(CloudSyncService::rolesMap(shareWithRoles(std::string(R"({"a":"read","b":2})"))).empty())
        << "one value that is no text spoils the map";
    // All four entries are counted, "Full" among them: the map keeps text it does not know as a
    // role, and the spelling matters later, when the role is decided.
    EXPECT_EQ(CloudSyncService::rolesMap(shareWithRoles(map)).size(), 4u);
    EXPECT_FALSE(CloudSyncService::canDeleteAny(Role::read));
    EXPECT_FALSE(CloudSyncService::canDeleteAny(Role::add));
    EXPECT_TRUE(CloudSyncService::canDeleteAny(Role::full));
    EXPECT_TRUE(CloudSyncService::canDeleteAny(Role::owner));
    EXPECT_EQ(CloudSyncService::shareRoleFromRaw("owner"), Role::owner);
    EXPECT_FALSE(CloudSyncService::shareRoleFromRaw("Owner").has_value());
}

using SyncFiles = SyncFixture;

// Copies the text, because the errors passed in are temporaries and what() points into them.
std::string sentence(const KBStoreError& error) {
    return error.what();
}

// Built through the same factory the expected error comes from, so the comparison holds even if
// what() adds something to the sentence.
const std::string notStored = sentence(KBStoreError::sqlError("The original file is not stored in the cloud."));
const std::string incomplete = sentence(KBStoreError::sqlError("The cloud record is incomplete."));
const std::string noCloud = "Cloud sync is not available in this version.";

// Turns the outcome into text, so that a call which wrongly succeeds shows up as "no failure" in
// the comparison. Anything not derived from std::exception passes through.
template <typename F>
std::string failure(F work) {
    try {
        work();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

// Sorted because a directory is listed in no fixed order. A missing folder gives the same empty
// list as an empty one, so callers cannot tell the two apart.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// With no handler set the scripted fetch throws, and existingShare() has to turn that into no
// share instead of passing the error on. The share is asked for under a fixed record name in the
// zone named after the project.
TEST_F(SyncFiles, TheZoneWideShareOrNone) {
    start();
    EXPECT_FALSE(sync->existingShare(synced).has_value()) << "a failed fetch gives none";
    EXPECT_EQ(privateDB.calls, std::vector<std::string>{"fetch cloudkit.zoneshare@" + synced + "@__defaultOwner__"});

    privateDB.onFetch = [](const CloudRecordID& id) -> CloudDatabase::Fetched {
        CloudShare share;
        share.record.id = id;
        share.participants = {{Participant::Role::owner, Participant::Permission::readWrite, "_me"}};
        return share;
    };
    const auto share = sync->existingShare(synced);
    ASSERT_TRUE(share.has_value());
    EXPECT_EQ(share->participants.size(), 1u);

    privateDB.onFetch = [](const CloudRecordID& id) -> CloudDatabase::Fetched {
        return CloudRecord{id, "Project", {}};
    };
    EXPECT_FALSE(sync->existingShare(synced).has_value()) << "a record that is no share";

    // The reset ends the old service first; start() alone would build the new one while the old
    // one still exists.
    sync.reset();
    start(false);
    EXPECT_FALSE(sync->existingShare(synced).has_value());
}

// Gives each test a listed document in the synced project and a cloud that hands out one file. The
// handler reads served at the time of the call, so a test can change or clear it after the service
// has started.
struct Downloads : SyncFiles {
    std::string doc = KnowledgeBaseStore::makeUUID();
    fs::path asset = home.path() / "cloud" / "asset";
    std::optional<fs::path> served;  // the asset the cloud hands out; none: a record without file

    void SetUp() override {
        SyncFiles::SetUp();
        writeFile(asset, "new content");
        served = asset;
        store.addDocument(doc, synced, kelvane::testing::storedName("Report.PDF"), KBSourceType::document, 11, "m",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        // Answers each requested id with a record and no error. Clearing served gives a record
        // that exists but lacks the file field, which is a different case from a record that could
        // not be fetched.
        privateDB.onFetchRecords = [this](const std::vector<CloudRecordID>& ids) {
            std::vector<CloudDatabase::RecordResult> results;
            for (const auto& id : ids) {
                CloudRecord record{id, "Document", {}};
                if (served) record.fields["file"] = CloudAsset{*served};
                results.push_back({id, record, nullptr});
            }
            return results;
        };
        start();
    }
};

// The stored name is the document id with the extension in lower case, so "Report.PDF" ends up as
// the id plus ".pdf". The download has to land on exactly that path, or the old content would
// remain beside it.
TEST_F(Downloads, TheOriginalReplacesTheStoredFileAndIsRegistered) {
    const fs::path old = files.storedFileURL(doc, "Report.PDF");
    writeFile(old, "old content");
    const fs::path stored = sync->fetchOriginal(doc, synced);
    EXPECT_EQ(stored, old);
    EXPECT_EQ(readFile(stored), "new content");
    EXPECT_EQ(files.knownStoredName(doc), doc + ".pdf");
    EXPECT_EQ(entries(old.parent_path()), std::vector<std::string>{doc + ".pdf"}) << "no partial file is left";
    EXPECT_EQ(privateDB.calls, std::vector<std::string>{"records " + doc + "@" + synced + "@__defaultOwner__ [file]"});
    // The name is known at once, but the row in the store is looked for after this wait.
    files.sync();
    const auto rows = store.storedFileRows();
    EXPECT_TRUE(std::find(rows.begin(), rows.end(),
                          KnowledgeBaseStore::StoredFileRow{doc, doc + ".pdf", std::string("pdf")}) != rows.end());
}

TEST_F(Downloads, AFailedCopyKeepsThePreviousFile) {
    const fs::path old = files.storedFileURL(doc, "Report.PDF");
    writeFile(old, "old content");
    // Nothing was ever created at this path, so the copy itself fails. The old file must still be
    // whole afterwards, which means it may not be removed or overwritten before the new bytes are
    // there.
    served = home.path() / "cloud" / "vanished";
    EXPECT_THROW(sync->fetchOriginal(doc, synced), fs::filesystem_error);
    EXPECT_EQ(readFile(old), "old content");
    EXPECT_EQ(entries(old.parent_path()), std::vector<std::string>{doc + ".pdf"});
}

// Tells four failures apart: a record without a file, a document the store does not list, a result
// that carries an error and a call that throws as a whole. The first two share one sentence.
TEST_F(Downloads, WhatTheCloudOrTheStoreLacksFailsWithItsSentence) {
    served.reset();
    EXPECT_EQ(failure([&] { sync->fetchOriginal(doc, synced); }), notStored) << "a record without a file";
    served = asset;
    const std::string stranger = KnowledgeBaseStore::makeUUID();
    EXPECT_EQ(failure([&] { sync->fetchOriginal(stranger, synced); }), notStored) << "not listed here";
    EXPECT_EQ(privateDB.calls.size(), 2u) << "both records were fetched";
    EXPECT_FALSE(fs::exists(files.shardDirectory(stranger) / (stranger + ".pdf")));

    // Here the call succeeds but its single result holds an error. The text "unknown item" does
    // not reach the caller, who gets the sentence for an incomplete record.
    privateDB.onFetchRecords = [](const std::vector<CloudRecordID>& ids) {
        return std::vector<CloudDatabase::RecordResult>{
            {ids.at(0), std::nullopt, std::make_exception_ptr(std::runtime_error("unknown item"))}};
    };
    EXPECT_EQ(failure([&] { sync->fetchOriginal(doc, synced); }), incomplete);
    EXPECT_EQ(failure([&] { sync->fetchVersionFile("V1", doc, synced, "pdf"); }), incomplete);
    // Without a handler the whole call throws, and that error keeps its own text.
    privateDB.onFetchRecords = nullptr;
    EXPECT_EQ(failure([&] { sync->fetchOriginal(doc, synced); }), "operation failed") << "passed on unchanged";

    sync.reset();
    start(false);
    EXPECT_EQ(failure([&] { sync->fetchOriginal(doc, synced); }), noCloud);
    EXPECT_EQ(failure([&] { sync->fetchVersionFile("V1", doc, synced, "pdf"); }), noCloud);
    EXPECT_FALSE(fs::exists(files.shardDirectory(doc) / (doc + ".pdf")));
}

TEST_F(Downloads, AVersionFileLandsInTheShardFolder) {
    const std::string local = KnowledgeBaseStore::makeUUID();
    store.addDocument(local, unsynced, kelvane::testing::storedName("a.txt"), KBSourceType::document, 1, "m",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // The project is checked before the cloud is asked, which is why the list of calls is still
    // empty.
    EXPECT_EQ(failure([&] { sync->fetchVersionFile("V1", local, unsynced, "txt"); }), notStored);
    EXPECT_TRUE(privateDB.calls.empty()) << "an unsynced store never asks the cloud";

    sync->fetchVersionFile("V1", doc, synced, "");
    // Version "V1" is the record "v_V1" in the cloud, while on disk it is named after the
    // document, with "_vV1" before the extension.
    const fs::path file = files.shardDirectory(doc) / (doc + "_vV1.pdf");
    EXPECT_EQ(readFile(file), "new content");
    EXPECT_EQ(privateDB.calls, std::vector<std::string>{"records v_V1@" + synced + "@__defaultOwner__ [file]"});
    EXPECT_NE(debugText().find("===== CLOUD SYNC =====\ndownloaded version V1 of " + doc + "\n"), std::string::npos)
        << debugText();

    served.reset();
    EXPECT_EQ(failure([&] { sync->fetchVersionFile("V2", doc, synced, "pdf"); }), notStored);
}

// A file of an encrypted project may reach the disk only in sealed form, so without the key the
// download has to fail and not fall back to plain bytes.
TEST_F(Downloads, AVaultDownloadIsSealedOrNotWrittenAtAll) {
    const std::string vault = "C3000000-0000-4000-8000-000000000003";
    const std::string secret = KnowledgeBaseStore::makeUUID();
    store.createProject(vault, kelvane::testing::storeName("Vault"));
    store.setProjectSyncEnabled(vault, true);
    store.addDocument(secret, vault, kelvane::testing::storedName("secret.docx"), KBSourceType::document, 11, "m",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    const SymmetricKey dek(VaultCrypto::randomBytes(32));
    // The project is now encrypted, but vaultKey is still empty, so the service sees a locked
    // vault.
    store.encryptProjectData(vault,
                             VaultCrypto::makeBundle(dek, "password1", VaultCrypto::generateRecoveryCode(), 1000), dek);
    const fs::path shard = files.shardDirectory(secret);

    // Locked: nothing is written, neither plain nor sealed.
    EXPECT_EQ(failure([&] { sync->fetchOriginal(secret, vault); }), sentence(KBStoreError::vaultLocked()));
    EXPECT_EQ(failure([&] { sync->fetchVersionFile("V1", secret, vault, "docx"); }),
              sentence(KBStoreError::vaultLocked()));
    EXPECT_TRUE(entries(shard).empty());

    // The service asks the fixture for the key through a callback, so setting it here unlocks the
    // vault without a restart.
    vaultKey = dek;
    const fs::path stored = sync->fetchOriginal(secret, vault);
    EXPECT_EQ(stored, shard / (secret + ".docx.enc"));
    const std::string sealed = readFile(stored);
    // Opening with the project's own key must give back the cloud's bytes, which shows that the
    // file was sealed with that key and not merely renamed.
    const Data opened = VaultCrypto::open(Data(sealed.begin(), sealed.end()), dek);
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "new content");
    EXPECT_EQ(files.knownStoredName(secret), secret + ".docx.enc");
    sync->fetchVersionFile("V1", secret, vault, "docx");
    EXPECT_EQ(entries(shard), (std::vector<std::string>{secret + ".docx.enc", secret + "_vV1.docx.enc"}))
        << "no plain bytes of a vault file";
}

}  // namespace
}  // namespace kelvane::testing
