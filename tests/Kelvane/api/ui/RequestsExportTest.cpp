// The Requests tab's files and actions on a real store and a real request folder: the raw
// head's size, the export object and file, vault-sealed texts and attachments, saving an
// attachment, clearing, the counters and the recording switch.
#include "Kelvane/api/APIRequestLog.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/api/APIRequestsExport.h"
#include "Kelvane/api/ui/APIRequestsViewModel.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/paths/AtomicFile.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs each task inside post(), on the calling thread. Work handed to it is finished when post()
// returns, so a test only has to drain MainExecutor afterwards to see results that were sent on to
// the main side.
class AtOnce final : public Executor {
public:
    void post(Task task) override { task(); }
};

const Date noon = Date(std::chrono::seconds(1'773'144'000));  // 2026-03-10 12:00 UTC

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// string, not an error, so a missing file shows up as a mismatch in the comparison that follows.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RequestsExportTest : public ::testing::Test {
protected:
    TempHome home;
    // Declaration order matters: data is built from home, and store from data. Destruction runs
    // the other way round, so the store goes before the temporary home does.
    fs::path data = home.path() / "data";
    KnowledgeBaseStore store{data};
    NotificationCenter notifications;
    AtOnce reader;
    std::string projectId = KnowledgeBaseStore::makeUUID();
    // Vault keys by project id, looked up afresh on each request for a key. A test adds an entry
    // to make a vault readable and removes it to take the key away again, with no need to install
    // the environment a second time.
    std::map<std::string, SymmetricKey> keys;
    std::vector<KBProject> projects;
    bool allStores = true;
    std::set<std::string> heldOpen;
    // These two lists only record what the model asked to store. allStores stays as it was, so
    // switching off does not change what the next read returns.
    std::vector<bool> allStoresStored;
    std::vector<std::pair<std::string, bool>> projectSwitches;

    void SetUp() override {
        store.createProject(projectId, kelvane::testing::storeName("Store"));
        APIRequestLog::Environment env;
        env.store = &store;
        env.vaultKey = [this](const std::string& id) -> std::optional<SymmetricKey> {
            auto it = keys.find(id);
            if (it == keys.end()) return std::nullopt;
            return it->second;
        };
        // The environment is shared by the whole process and folder() is not created by it here,
        // so the next line makes the directory that put() writes into.
        APIRequestLog::useEnvironment(env);
        fs::create_directories(folder());
    }
    // The environment holds a pointer to store and a lambda capturing this. It has to be replaced
    // while the fixture still exists, or the next user of the log would reach destroyed objects.
    void TearDown() override { APIRequestLog::useEnvironment({}); }

    fs::path folder() { return data / APIRequestLog::folderName; }
    // ASSERT_TRUE leaves only this helper when the write fails. The calling test is marked as
    // failed but carries on.
    void put(const std::string& name, std::string_view bytes) {
        ASSERT_TRUE(platform::AtomicFile::write(folder() / name, bytes, 0600));
    }
    // Writes a row only; files belonging to the request come from put(). The returned record is a
    // copy, so a test can change its fields without touching the store until it calls
    // addAPIRequest again.
    APIRequestRecord add(const std::string& id, std::int64_t status = 200, std::string project = {}) {
        APIRequestRecord r;
        r.id = id;
        r.projectId = project.empty() ? projectId : project;
        r.endpoint = "/ask";
        r.question = "q " + id;
        r.status = status;
        r.createdAt = noon;
        store.addAPIRequest(r);
        return r;
    }
    // Returns a model whose first load is complete: the reader runs inline and the drain delivers
    // what was queued for the main side. An empty id selects the fixture's own project. Anything
    // changed in the store afterwards is unknown to the model, which several tests rely on.
    std::unique_ptr<APIRequestsViewModel> model(std::string id = {}) {
        APIRequestsViewModel::Services services;
        services.store = &store;
        services.notifications = &notifications;
        services.reader = &reader;
        services.now = [] { return noon; };
        services.timeZoneId = "UTC";
        services.locale = "en_US";
        services.projects = [this] { return projects; };
        services.allStoresEnabled = [this] { return allStores; };
        services.heldOpen = [this] { return heldOpen; };
        services.setAllStoresEnabled = [this](bool on) {
            allStoresStored.push_back(on);
            return true;
        };
        // Answers through written before returning, with nullopt, so a switch is settled within
        // the call that made it.
        services.setProjectLogEnabled = [this](const std::string& id, bool on,
                                               const APIRequestsViewModel::Services::Written& written) {
            projectSwitches.emplace_back(id, on);
            written(std::nullopt);
        };
        // Never calls the observer and hands back an empty unsubscribe function; recording changes
        // therefore don't reach the model by themselves.
        services.observeRecording = [](std::function<void()>) { return std::function<void()>([] {}); };
        auto vm = std::make_unique<APIRequestsViewModel>(id.empty() ? projectId : id, std::move(services));
        vm->reload();
        MainExecutor::shared().drain();
        return vm;
    }
    // The key is 32 bytes of 0x5A. A test that opens this vault's database must build the same
    // key.
    std::string lockedVault() {
        const std::string vault = KnowledgeBaseStore::makeUUID();
        store.createProject(vault, kelvane::testing::storeName("Vault"));
        store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x5A)));
        return vault;
    }
    // The string is just a byte container here: ciphertext may hold zero bytes, and both the
    // string and put()'s string_view carry the length.
    std::string sealed(std::string_view plain, const SymmetricKey& key) {
        Data bytes =
            VaultCrypto::seal(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()), key);
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST(RequestsExportRules, RequestSizeComesFromTheHeadOnly) {
    struct Case {
        std::string raw;
        std::optional<std::int64_t> size;
    };
    // The blank line ends the head, so a length in the body is ignored, while a head without a
    // blank line still counts. An unreadable value doesn't stop the search: "x" is passed over and
    // the next line gives 7. One leading plus is accepted, but "+-5" is not a number, "12 34" is
    // not cut down to 12, and twenty nines exceed what int64 can hold.
    const std::vector<Case> cases = {
        {"POST /ask HTTP/1.1\nContent-Length: 12\n\n{}", 12},
        {"POST /ask HTTP/1.1\nCONTENT-LENGTH:\t42 \n\n", 42},
        {"POST /ask HTTP/1.1\nHost: x\n\ncontent-length: 5\n", std::nullopt},
        {"POST /ask HTTP/1.1\nContent-Length: x\nContent-Length: 7\n\n", 7},
        {"POST / HTTP/1.1\nContent-Length: +5\n", 5},
        {"POST / HTTP/1.1\nContent-Length: +-5\n", std::nullopt},
        {"POST / HTTP/1.1\nContent-Length: 99999999999999999999\n", std::nullopt},
        {"POST / HTTP/1.1\nContent-Length: 12 34\n", std::nullopt},
        {"POST / HTTP/1.1\nContent-Length:", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(APIRequestsExport::anfrageGroesse(c.raw), c.size) << c.raw;
}

// The part before the " · " is used when it looks like a file name: "Invoice 7.pdf" does, "What is
// the total" has no extension and gives way to "id.pdf". Without a separator the whole question is
// tried.
TEST(RequestsExportRules, ProposedNameIsTheQuestionsFileNameElseTheAttachments) {
    APIRequestRecord r;
    r.question = "Invoice 7.pdf · What is the total?";
    EXPECT_EQ(APIRequestsExport::suggestedName(r, "id.pdf"), "Invoice 7.pdf");
    r.question = "What is the total · and the tax";
    EXPECT_EQ(APIRequestsExport::suggestedName(r, "id.pdf"), "id.pdf");
    r.question = "scan.png";
    EXPECT_EQ(APIRequestsExport::suggestedName(r, "id.png"), "scan.png");
}

// Empty and absent are treated differently by field: an empty model is dropped, an empty session
// stays, and an absent system is written as an empty string.
TEST_F(RequestsExportTest, ExportObjectKeepsOnlyTheValuesThatAreThere) {
    APIRequestRecord r = add("a");
    r.model = "";
    r.session = "";
    r.system = std::nullopt;
    r.traceJSON = "{not json";
    // The quarter second must vanish: createdAt is expected in whole seconds below.
    r.createdAt = noon + 250ms;
    // 0xFF and 0xFE can't occur in UTF-8, and a JSON string must be valid UTF-8, so requestRaw is
    // left out as a whole.
    put("a.request.txt", "POST /ask\n\n\xff\xfe");
    put("a.response.txt", "HTTP/1.1 200 OK\n\n{\"answer\":\"/x\"}");
    // The record never names its attachment; it is found through the id at the start of the file
    // name.
    put("a.png", "png bytes");
    auto object = APIRequestsExport::alsJSON(r);
    EXPECT_FALSE(object.contains("model"));
    EXPECT_EQ(object.at("session"), "");
    EXPECT_EQ(object.at("system"), "");
    EXPECT_FALSE(object.contains("trace"));
    EXPECT_FALSE(object.contains("requestRaw"));
    EXPECT_EQ(object.at("responseRaw"), "HTTP/1.1 200 OK\n\n{\"answer\":\"/x\"}");
    EXPECT_EQ(object.at("attachment"), "a.png");
    EXPECT_EQ(object.at("createdAt"), "2026-03-10T12:00:00Z");
    EXPECT_FALSE(object.contains("client"));
    EXPECT_FALSE(object.contains("costUSD"));

    // A trace needn't be an object. It goes in as parsed JSON, not as a string, and a cost of 0.0
    // is a value, unlike an unset one.
    r.traceJSON = "[1, 2]";
    r.costUSD = 0.0;
    object = APIRequestsExport::alsJSON(r);
    EXPECT_TRUE(object.at("trace").is_array());
    EXPECT_EQ(object.at("costUSD"), 0.0);

    // The exported file escapes slashes and has its keys in alphabetical order; the copied text
    // further down leaves slashes plain.
    const std::string exported = APIRequestsExport::exportText(nlohmann::json::array({object}));
    EXPECT_NE(exported.find(R"("endpoint": "\/ask")"), std::string::npos);
    EXPECT_LT(exported.find("\"attachment\""), exported.find("\"createdAt\""));
    const std::string copied = APIRequestsExport::copyText(object);
    EXPECT_NE(copied.find(R"("endpoint": "/ask")"), std::string::npos);
}

TEST_F(RequestsExportTest, ExportReplacesTheFileAndCountsOnlyRequestsStillThere) {
    add("one");
    add("two");
    const fs::path target = home.path() / "api-requests.json";
    // Far longer than the export, so any old bytes left behind the new text would make the parse
    // below fail.
    ASSERT_TRUE(platform::AtomicFile::write(target, std::string(10'000, 'x'), 0644));
    auto vm = model();
    ASSERT_EQ(vm->records().size(), 2u);
    // "two" goes between choosing the file and reading it.
    store.deleteAPIRequests(projectId);
    // The model still lists two records, but only "one" is in the store again. The note's 1 shows
    // that the export counts what it reads back, not what is loaded.
    add("one");
    vm->exportJSON(target);
    MainExecutor::shared().drain();
    EXPECT_EQ(vm->exportNote(), "1 request exported to api-requests.json.");
    auto array = nlohmann::json::parse(slurp(target));
    ASSERT_EQ(array.size(), 1u);
    EXPECT_EQ(array[0].at("id"), "one");
}

TEST_F(RequestsExportTest, AFailedExportSaysSo) {
    add("one");
    auto vm = model();
    // A file where the folder should be.
    ASSERT_TRUE(platform::AtomicFile::write(home.path() / "plain", "x", 0600));
    // The parent is a regular file, so nothing can be created beneath it.
    vm->exportJSON(home.path() / "plain" / "api-requests.json");
    MainExecutor::shared().drain();
    ASSERT_TRUE(vm->exportNote());
    EXPECT_TRUE(vm->exportNote()->starts_with("Export failed: ")) << *vm->exportNote();
}

TEST_F(RequestsExportTest, SealedFilesOpenWithTheKeyIntoThePrivateFolderOnly) {
    const std::string vault = KnowledgeBaseStore::makeUUID();
    store.createProject(vault, kelvane::testing::storeName("Vault"));
    const SymmetricKey key(Data(32, 0x21));
    keys[vault] = key;
    APIRequestRecord r = add("v", 200, vault);
    // Sealed files carry .enc after their usual name. Callers still ask with the plain suffix, and
    // anhangName gives the name without .enc.
    put("v.request.txt.enc", sealed("POST /ask\nContent-Length: 3\n\nabc", key));
    put("v.png.enc", sealed("picture", key));
    EXPECT_EQ(APIRequestsExport::rohText(r, APIRequestLog::requestSuffix), "POST /ask\nContent-Length: 3\n\nabc");
    EXPECT_EQ(APIRequestsExport::anhangName("v"), "v.png");

    const fs::path privateFolder = home.path() / "private";
    auto copy = APIRequestsExport::readableAttachment(r, privateFolder);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->parent_path(), privateFolder);
    EXPECT_EQ(slurp(*copy), "picture");
    // Decrypted content is readable and writable by the owner alone.
    EXPECT_EQ(fs::status(*copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Reading must leave no decrypted copy beside the sealed files. Directory order is
    // unspecified, hence the sort before comparing.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder())) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"v.png.enc", "v.request.txt.enc"}));

    // Without the key both calls come back empty, even though an earlier call already put a
    // readable copy into the private folder.
    keys.clear();
    EXPECT_FALSE(APIRequestsExport::rohText(r, APIRequestLog::requestSuffix));
    EXPECT_FALSE(APIRequestsExport::readableAttachment(r, privateFolder));
}

TEST_F(RequestsExportTest, SavingAnAttachmentNeverLosesTheTargetOrTheStoredFile) {
    put("s.pdf", "stored");
    const fs::path stored = folder() / "s.pdf";
    const fs::path target = home.path() / "copy.pdf";
    ASSERT_TRUE(platform::AtomicFile::write(target, "old", 0644));

    // The result is the error: something on failure, nothing on success. A missing source must be
    // noticed before the target is touched.
    EXPECT_TRUE(APIRequestsExport::anhangSichern(home.path() / "s.pdf", target));  // no such source
    EXPECT_EQ(slurp(target), "old");

    EXPECT_FALSE(APIRequestsExport::anhangSichern(stored, target));
    EXPECT_EQ(slurp(target), "stored");

    // Source and target are the same file here. Removing the target first would destroy the only
    // copy.
    EXPECT_FALSE(APIRequestsExport::anhangSichern(stored, stored));
    EXPECT_EQ(slurp(stored), "stored");
    // A sealed attachment's readable copy chosen back onto the stored file changes nothing.
    const fs::path copyOfIt = home.path() / "s.pdf";
    ASSERT_TRUE(platform::AtomicFile::write(copyOfIt, "plain", 0600));
    EXPECT_FALSE(APIRequestsExport::anhangSichern(copyOfIt, stored));
    EXPECT_EQ(slurp(stored), "stored");
}

TEST_F(RequestsExportTest, ClearingDeletesRowsThenTheFilesOfTheLoadedRequests) {
    add("one");
    put("one.request.txt", "raw");
    put("one.png", "x");
    // No row has this id. Clearing goes by the ids the model loaded and doesn't sweep the folder,
    // so this file has to survive.
    put("later.request.txt", "of a request loaded by nobody");
    auto vm = model();
    vm->clearAll();
    MainExecutor::shared().drain();
    EXPECT_TRUE(vm->records().empty());
    EXPECT_EQ(store.countAPIRequests(projectId), 0);
    EXPECT_FALSE(fs::exists(folder() / "one.request.txt"));
    EXPECT_FALSE(fs::exists(folder() / "one.png"));
    EXPECT_TRUE(fs::exists(folder() / "later.request.txt"));
}

TEST_F(RequestsExportTest, ClearingALockedVaultKeepsRowsAndFiles) {
    const std::string vault = lockedVault();
    keys[vault] = SymmetricKey(Data(32, 0x5A));
    // The database must be open for add() and for the model's load; it is closed only afterwards,
    // so the model holds a record whose row it can no longer delete.
    store.openVaultDatabase(vault, keys[vault]);
    add("v", 200, vault);
    put("v.request.txt.enc", "sealed");
    auto vm = model(vault);
    ASSERT_EQ(vm->records().size(), 1u);
    store.closeVaultDatabase(vault);
    vm->clearAll();
    MainExecutor::shared().drain();
    // Rows go first, and files only once that has worked. Otherwise the kept row would point at a
    // file that is gone.
    EXPECT_TRUE(fs::exists(folder() / "v.request.txt.enc"));
    // Counting needs the database open again.
    store.openVaultDatabase(vault, keys[vault]);
    EXPECT_EQ(store.countAPIRequests(vault), 1);
}

TEST_F(RequestsExportTest, CountersAndTheNoteLine) {
    for (auto [id, status] :
         std::vector<std::pair<std::string, int>>{{"run", 0}, {"quit", 1}, {"stop", 499}, {"ok", 200}, {"bad", 500}})
        add(id, status);
    // "run" has status 0 and is listed as held open, which makes it the one running request of the
    // five.
    heldOpen = {"run"};
    auto vm = model();
    EXPECT_EQ(vm->countLine(), "5 of 5 requests");
    EXPECT_EQ(vm->laufendAnzahl(), 1u);
    EXPECT_EQ(vm->fehlerAnzahl(), 2u);
    // The counters follow the rows on show: with the filter on, two of five remain and the running
    // count falls from 1 to 0.
    vm->setErrorsOnly(true);
    EXPECT_EQ(vm->countLine(), "2 of 5 requests");
    EXPECT_EQ(vm->laufendAnzahl(), 0u);
}

TEST_F(RequestsExportTest, RecordingSwitchByTab) {
    // This id stands for all projects, so its switch goes to setAllStoresEnabled, while any other
    // id goes to setProjectLogEnabled.
    auto all = model("all-projects");
    EXPECT_TRUE(all->aufzeichnung());
    all->aufzeichnungUmschalten();
    EXPECT_EQ(allStoresStored, std::vector<bool>{false});

    // projects is empty, so this id matches no project. Recording still reads as on, and toggling
    // asks for off under that id.
    auto missing = model("missing");
    EXPECT_TRUE(missing->aufzeichnung());
    missing->aufzeichnungUmschalten();
    EXPECT_EQ(projectSwitches, (std::vector<std::pair<std::string, bool>>{{"missing", false}}));
    EXPECT_NE(missing->aufzeichnungsHinweis(), all->aufzeichnungsHinweis());
}

TEST_F(RequestsExportTest, CopyReadsTheRequestAgainWithItsTrace) {
    APIRequestRecord r = add("t");
    r.traceJSON = R"({"steps":[]})";
    // The same id replaces the row instead of adding another, as the single record below shows.
    store.addAPIRequest(r);
    auto vm = model();
    ASSERT_EQ(vm->records().size(), 1u);
    // The loaded list leaves the trace text out, yet the model knows that there is one. Copying
    // therefore has to fetch the full record from the store.
    EXPECT_FALSE(vm->records()[0].traceJSON);
    vm->setSelection({"t"});
    EXPECT_TRUE(vm->selectedHasTrace());
    std::string copied;
    vm->copyJSON("t", [&](const std::string& text) { copied = text; });
    MainExecutor::shared().drain();
    // Both sides are parsed, so spacing and layout don't matter, only the content.
    EXPECT_EQ(nlohmann::json::parse(copied).at("trace"), nlohmann::json::parse(*r.traceJSON));
}

}  // namespace
}  // namespace kelvane
