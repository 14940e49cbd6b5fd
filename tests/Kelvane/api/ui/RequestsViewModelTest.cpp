// The Requests tab's state on a real store: the first load and its marking of stale rows,
// reloads by notification, the newest load winning, the selection and the recording switch.
#include "Kelvane/api/ui/APIRequestsViewModel.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;

// Holds posted work until the test runs it, in the order it chooses.
class HeldExecutor final : public Executor {
public:
    // Stores the task and returns, so a test can check size() between the request for a load and
    // its effects.
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    // The task is moved out and erased under the lock but called after the inner block has
    // released it: size() and post() take the same non-recursive mutex, so a task that posts again
    // would otherwise block itself. An index past the end throws std::out_of_range from at().
    void runAt(std::size_t index) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            task = std::move(tasks_.at(index));
            tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
        }
        task();
    }
    // Takes the front task until none is left, so work that a running task posts is run here too,
    // in posting order.
    void runAll() {
        while (size() > 0) runAt(0);
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

const Date noon = Date(std::chrono::seconds(1'773'144'000));  // 2026-03-10 12:00 UTC

class RequestsViewModelTest : public ::testing::Test {
protected:
    // Declared before the store because the store's path lies under it; members are destroyed in
    // reverse, so the store is closed before its folder goes.
    TempHome home;
    KnowledgeBaseStore store{home.path() / "data"};
    NotificationCenter notifications;
    HeldExecutor reader;
    std::string projectId = KnowledgeBaseStore::makeUUID();
    std::set<std::string> heldOpen;
    std::vector<KBProject> projects;
    bool allStores = true;
    std::vector<bool> allStoresStored;
    std::vector<std::pair<std::string, bool>> projectSwitches;

    void SetUp() override { store.createProject(projectId, kelvane::testing::storeName("Store")); }

    // An empty id stands for the fixture's own store. The lambdas capture the fixture and read its
    // members when called, so a test may change heldOpen, projects or allStores after the model is
    // built.
    std::unique_ptr<APIRequestsViewModel> model(std::string id = {}) {
        APIRequestsViewModel::Services services;
        services.store = &store;
        services.notifications = &notifications;
        services.reader = &reader;
        services.now = [] { return noon; };
        services.timeZoneId = "Europe/Berlin";
        services.locale = "en_US";
        services.projects = [this] { return projects; };
        services.allStoresEnabled = [this] { return allStores; };
        services.heldOpen = [this] { return heldOpen; };
        services.setAllStoresEnabled = [this](bool on) {
            allStoresStored.push_back(on);
            return true;
        };
        services.setProjectLogEnabled = [this](const std::string& id, bool on,
                                               const APIRequestsViewModel::Services::Written& written) {
            projectSwitches.emplace_back(id, on);
            written(std::nullopt);
        };
        // Drops the callback and hands back an empty unsubscribe function, so no change of the
        // recording switch is announced to the model.
        services.observeRecording = [](std::function<void()>) { return std::function<void()>([] {}); };
        return std::make_unique<APIRequestsViewModel>(id.empty() ? projectId : id, std::move(services));
    }
    void add(const std::string& id, std::int64_t status, Date at = noon, std::optional<std::string> session = {}) {
        APIRequestRecord r;
        r.id = id;
        r.projectId = projectId;
        r.endpoint = "/ask";
        r.question = "q " + id;
        r.status = status;
        r.session = std::move(session);
        r.createdAt = at;
        store.addAPIRequest(r);
    }
    // The reader goes first because its tasks hand their results to the main executor; drained the
    // other way round, a finished load would still be waiting there.
    void settle() {
        reader.runAll();
        MainExecutor::shared().drain();
    }
    // Reads the store itself, not the model's records, so it shows what was written. value()
    // throws for an unknown id, which fails the test.
    std::int64_t statusOf(const std::string& id) { return store.apiRequest(id).value().status; }
};

TEST_F(RequestsViewModelTest, FirstLoadMarksStaleRowsExceptThoseStillAnswered) {
    add("done", 200, noon - 2min);
    add("stale", 0, noon - 1min);
    add("running", 0, noon);
    // Both open rows have status 0; being named here is what keeps "running" from being marked
    // along with "stale", which becomes 1.
    heldOpen = {"running"};
    auto vm = model();
    EXPECT_FALSE(vm->loaded());
    vm->reload();
    settle();
    EXPECT_TRUE(vm->loaded());
    EXPECT_TRUE(vm->aufgeraeumt());
    EXPECT_EQ(statusOf("stale"), 1);
    EXPECT_EQ(statusOf("running"), 0);
    EXPECT_EQ(statusOf("done"), 200);
    ASSERT_EQ(vm->records().size(), 3u);
    // The list is newest first: "running" is at noon, the others one and two minutes earlier.
    EXPECT_EQ(vm->records().front().id, "running");

    // Later loads only read: a row opened since then stays open.
    add("later", 0, noon + 1min);
    // With nothing held open any more, a second round of marking would turn both "running" and
    // "later" into 1. Both staying 0 shows that the reload did not mark.
    heldOpen.clear();
    vm->reload();
    settle();
    EXPECT_EQ(statusOf("later"), 0);
    EXPECT_EQ(statusOf("running"), 0);
    EXPECT_EQ(vm->records().size(), 4u);
}

TEST_F(RequestsViewModelTest, OnlyThisStoresNotificationReloads) {
    auto vm = model();
    vm->reload();
    settle();
    EXPECT_TRUE(vm->records().empty());
    // Storing a row posts nothing the model reacts to here: it goes on showing no records until a
    // notification names its store.
    add("one", 200);
    struct Case {
        const char* name;
        std::optional<std::string> object;
        bool reloads;
    };
    // The reloading case has to stay last. Once it has run the model holds one record, and the
    // cases before it expect none.
    const std::vector<Case> cases{{"another store", std::string("other"), false},
                                  {"no object", std::nullopt, false},
                                  {"this store", projectId, true}};
    for (const auto& c : cases) {
        notifications.post("com.oskadel.kelvane.apiRequestLogged", c.object);
        // Drained before counting, so that a reload passed on through the main executor has
        // reached the reader by then. Nothing has been read yet: the held task is run by settle()
        // below.
        MainExecutor::shared().drain();
        EXPECT_EQ(reader.size(), c.reloads ? 1u : 0u) << c.name;
        settle();
        EXPECT_EQ(vm->records().size(), c.reloads ? 1u : 0u) << c.name;
    }
}

TEST_F(RequestsViewModelTest, ASlowOlderLoadNeverReplacesANewerList) {
    add("first", 200);
    auto vm = model();
    vm->reload();
    vm->reload();
    ASSERT_EQ(reader.size(), 2u);
    // Index 1 is the newer of the two loads. It finishes first and reads the one row stored so
    // far.
    reader.runAt(1);
    MainExecutor::shared().drain();
    ASSERT_EQ(vm->records().size(), 1u);
    add("second", 200, noon + 1s);
    // The older load is at index 0 and runs after "second" was stored, so its result would bring
    // two records. The count staying at 1 shows that it was discarded.
    reader.runAt(0);
    MainExecutor::shared().drain();
    EXPECT_EQ(vm->records().size(), 1u);
    EXPECT_TRUE(vm->loaded());
}

TEST_F(RequestsViewModelTest, AFailedReadShowsNoRecords) {
    const std::string vault = KnowledgeBaseStore::makeUUID();
    store.createProject(vault, kelvane::testing::storeName("Vault"));
    // The key is given to this call alone; the model's services receive none. The database is then
    // closed, so the load has to open the encrypted data itself and fails.
    store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x5A)));
    store.closeVaultDatabase(vault);
    auto vm = model(vault);
    vm->reload();
    settle();
    // A failed load still counts as loaded, so the tab does not wait forever. The recording state
    // below does not depend on the read: it comes from the switches, and allStores is true.
    EXPECT_TRUE(vm->loaded());
    EXPECT_TRUE(vm->records().empty());
    EXPECT_TRUE(vm->aufzeichnung());
}

TEST_F(RequestsViewModelTest, SelectionGivesOneRequestOnly) {
    add("a1", 200, noon - 1min, "s");
    add("a2", 500, noon, "s");
    add("b", 200, noon - 2min);
    auto vm = model();
    vm->reload();
    settle();
    // Three records make two rows: a1 and a2 share the session "s" and become one thread, and both
    // are newer than b, so the thread leads.
    ASSERT_EQ(vm->rows().size(), 2u);
    EXPECT_EQ(vm->rows().front().id, "thread:s");
    struct Case {
        std::set<std::string> selection;
        std::optional<std::string> chosen;
    };
    // A request is chosen when the selection is exactly one id of a loaded record. Two ids, a
    // thread's id, an unknown id and an empty selection give none.
    const std::vector<Case> cases{{{"b"}, "b"},
                                  {{"a1", "b"}, std::nullopt},
                                  {{"thread:s"}, std::nullopt},
                                  {{"gone"}, std::nullopt},
                                  {{}, std::nullopt}};
    for (const auto& c : cases) {
        vm->setSelection(c.selection);
        const auto chosen = vm->gewaehlt();
        EXPECT_EQ(chosen ? std::optional<std::string>(chosen->id) : std::nullopt, c.chosen);
    }
    // The filters work on the loaded records at the injected time.
    vm->setPeriod(APIRequestsViewModel::Period::today);
    // Noon UTC is 13:00 in the injected zone, Europe/Berlin, and the rows lie at most two minutes
    // before it, so they fall on the same day.
    EXPECT_EQ(vm->filtered().size(), 3u);
    vm->setErrorsOnly(true);
    // Of the thread only a2 with its 500 is left, and a session with one remaining request is
    // shown under the request's own id instead of "thread:s".
    EXPECT_EQ(vm->rows().size(), 1u);
    EXPECT_EQ(vm->rows().front().id, "a2");
    // The filters add up: period and errors-only are still set when the search is applied.
    vm->setSearch("nothing like it");
    EXPECT_TRUE(vm->rows().empty());
}

TEST_F(RequestsViewModelTest, RecordingByTabAndStore) {
    KBProject off;
    off.id = projectId;
    off.apiLogEnabled = false;
    // Three sources are told apart: a listed store with its own switch off, an id missing from the
    // list, which counts as on while allStores is true, and the tab of all stores, which follows
    // allStores. No load is needed for the answer.
    projects = {off};
    EXPECT_FALSE(model()->aufzeichnung());
    EXPECT_TRUE(model("elsewhere")->aufzeichnung());
    allStores = false;
    EXPECT_FALSE(model("all-projects")->aufzeichnung());
}

}  // namespace
}  // namespace kelvane
