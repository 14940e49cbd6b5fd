// Fixture of the sync tests: a real store on a fresh home, the real stored-file area, a
// debug log of the test's own and a scripted cloud database that answers as the test
// says and records what it was asked. Hook tasks run when the test drains the main executor.
#pragma once

#include "Kelvane/knowledge/StoredFiles.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudDatabase.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

// Builds what a sync test needs on a fresh home: real settings, log, store and stored files, with
// a scripted cloud in place of a real one. SetUp() creates one project with sync and one without
// but starts no service, so a test can first write a state file or set handlers and then call
// start(). The service reaches the databases through a container that refers to the fixture's own
// two, so their handlers and noted calls stay available when the service is replaced. Background
// work is awaited with drain().
inline const std::string synced = "5A000000-0000-4000-8000-000000000001";
inline const std::string unsynced = "B0000000-0000-4000-8000-000000000002";

//! A cloud database that answers by script and notes every call.
struct ScriptedDatabase final : CloudDatabase {
    explicit ScriptedDatabase(Scope s) : scope_(s) {}
    Scope scope() const override { return scope_; }
    // The calls are noted before the failure is thrown, so a test can see what was attempted even
    // when failZones is set.
    void modifyRecordZones(const std::vector<CloudZoneID>& save, const std::vector<CloudZoneID>& remove) override {
        for (const auto& z : save) calls.push_back("save zone " + z.zoneName + "@" + z.ownerName);
        for (const auto& z : remove) calls.push_back("delete zone " + z.zoneName + "@" + z.ownerName);
        if (failZones) throw std::runtime_error("network down");
    }
    // An unset handler stands for a failing fetch, and the attempt is noted all the same.
    Fetched fetchRecord(const CloudRecordID& id) override {
        calls.push_back("fetch " + id.recordName + "@" + id.zone.zoneName + "@" + id.zone.ownerName);
        if (!onFetch) throw std::runtime_error("record not found");
        return onFetch(id);
    }
    // Notes one line for each id, not one for the call, with the keys joined by commas in
    // brackets: a request for the file field ends in "[file]". The handler gets the ids but not
    // the keys.
    std::vector<RecordResult> fetchRecords(const std::vector<CloudRecordID>& ids,
                                           const std::vector<std::string>& keys) override {
        std::string joined;
        for (const auto& k : keys) joined += (joined.empty() ? "" : ",") + k;
        for (const auto& id : ids)
            calls.push_back("records " + id.recordName + "@" + id.zone.zoneName + "@" + id.zone.ownerName + " [" +
                            joined + "]");
        if (!onFetchRecords) throw std::runtime_error("operation failed");
        return onFetchRecords(ids);
    }

    Scope scope_;
    // Grows over the whole test, also across a restart of the service, so a comparison with the
    // full list covers everything asked so far.
    std::vector<std::string> calls;
    bool failZones = false;
    std::function<Fetched(const CloudRecordID&)> onFetch;
    std::function<std::vector<RecordResult>(const std::vector<CloudRecordID>&)> onFetchRecords;
};

struct ScriptedContainer final : CloudContainer {
    // Keeps references, so both databases have to outlive the container; as members of the fixture
    // declared before the service, they do.
    ScriptedContainer(ScriptedDatabase& p, ScriptedDatabase& s) : private_(p), shared_(s) {}
    std::string identifier() const override { return std::string(defaultIdentifier); }
    CloudDatabase& privateCloudDatabase() override { return private_; }
    CloudDatabase& sharedCloudDatabase() override { return shared_; }
    ScriptedDatabase& private_;
    ScriptedDatabase& shared_;
};

// The order of the members matters: they are built from top to bottom and destroyed in reverse.
// The stored files take pointers to the store, the settings and the log, and the service comes
// last because it uses nearly everything above it.
struct SyncFixture : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    StoredFiles files{
        {home.path() / "kb" / "KnowledgeBaseFiles", &store, &settings, &debugLog, home.path() / "private"}};
    ScriptedDatabase privateDB{CloudDatabase::Scope::privateScope};
    ScriptedDatabase sharedDB{CloudDatabase::Scope::sharedScope};
    //! The vault session's answer: the unlocked key, or none while locked.
    std::optional<SymmetricKey> vaultKey;
    std::unique_ptr<CloudSyncService> sync;

    // The log is switched on because debugText() reads it back, and its folder is created up
    // front.
    void SetUp() override {
        store.useSettings(&settings);
        settings.set(SettingsKeys::debugLogEnabled, true);
        std::filesystem::create_directories(debugLog.file().parent_path());
        store.createProject(synced, kelvane::testing::storeName("Synced"));
        store.setProjectSyncEnabled(synced, true);
        store.createProject(unsynced, kelvane::testing::storeName("Local"));
    }
    // Tasks are run to their end while the service still exists; after that it is destroyed and
    // the stored files finish their own work.
    void TearDown() override {
        drain();
        sync.reset();
        files.sync();
    }

    std::filesystem::path stateFile() const { return home.path() / "support" / "Kelvane" / "cloudsync.json"; }

    //! Starts the service; `scripted` false keeps this version's null backend.
    void start(bool scripted = true) {
        // The callbacks capture the fixture and look at its members when called, not when the
        // service starts.
        CloudSyncService::Environment e;
        e.store = &store;
        e.stateFile = stateFile();
        e.debugLog = &debugLog;
        if (scripted) e.makeContainer = [this] { return std::make_unique<ScriptedContainer>(privateDB, sharedDB); };
        e.files.shardDirectory = [this](const std::string& docId) { return files.shardDirectory(docId); };
        e.files.storedFileURL = [this](const std::string& docId, const std::string& name) {
            return files.storedFileURL(docId, name);
        };
        e.files.versionFileName = StoredFiles::versionFileName;
        e.files.registerStoredFile = [this](const std::optional<std::string>& name,
                                            const std::optional<std::string>& ext,
                                            const std::string& docId) { files.registerStoredFile(name, ext, docId); };
        // The project id is ignored: one key answers for every vault, and an empty one means
        // locked.
        e.files.vaultKey = [this](const std::string&) { return vaultKey; };
        sync = std::make_unique<CloudSyncService>(std::move(e));
    }
    //! Runs the main executor until the service's tasks have ended.
    void drain() {
        // Running tasks may put work on the main executor, so it is emptied again and again until
        // none is left, with a yield to let other threads move on. The last pass takes what was
        // queued in the meantime, and it also runs when there is no service.
        while (sync && sync->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
    }
    //! A state file as given, before the service starts.
    void writeState(const std::string& json) { writeFile(stateFile(), json); }
    std::string debugText() {
        // Waits for the log's pending lines before the file is read; a log that was not written
        // yet gives an empty text.
        debugLog.sync();
        return std::filesystem::exists(debugLog.file()) ? readFile(debugLog.file()) : std::string();
    }
};

}  // namespace kelvane::testing
