// Clients uploading and deleting over the API while the window turns their store into a vault
// and back: afterwards every upload answered 200 is a document whose original is kept in the
// store's form (sealed in the vault, plain after it), one refused says why (409) and left
// nothing, and a document deleted with 200 left no file in either form.
#include "tests/Kelvane/api/AdminFixture.h"

#include "Kelvane/knowledge/VaultSession.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "tests/support/TestChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

// Rebuilds the fixture's manager around a VaultSession and adds the conversion, unlock and upload
// helpers. The races test and the killed child run on it directly, and ConversionRun drives it by
// hand.
class VaultConversionRaces : public AdminFixture {
protected:
    // The manager holds this as a raw pointer, so the session is made before the manager and
    // destroyed after it.
    std::unique_ptr<VaultSession> vault;
    std::string projectId;

    void SetUp() override {
        AdminFixture::SetUp();
        // The manager again, with a vault session, as the program has it.
        settle();
        // The server lets go of the fixture's manager before that manager is destroyed, so no
        // route is left with a dangling pointer. The new one is handed over only once it is built
        // and settled.
        APIServer::useAdminManager(nullptr);
        manager.reset();
        VaultSession::Environment v;
        v.store = &store;
        v.chat = chat.get();
        v.settings = &settings;
        v.debugLog = &debugLog;
        v.files = &files;
        // The session exists before the new manager and outlives it in TearDown, so its callbacks
        // into the manager check for null. They read the member at the time of the call, and so
        // reach whichever manager is current.
        v.refresh = [this] {
            if (manager) manager->refresh();
        };
        v.resume = [] {};
        v.settleRemovals = [this](const std::string& id) {
            if (manager) manager->settleInterruptedRemovals(id);
        };
        v.removeDecryptedCopies = [this](const std::string& id) { files.removeDecryptedCopies(id); };
        v.openFailed = [](const std::string&, const std::string&) {};
        v.now = [] { return std::chrono::system_clock::now(); };
        vault = std::make_unique<VaultSession>(v);
        KnowledgeBaseManager::Collaborators m;
        m.settings = &settings;
        m.group = &group;
        m.sync = &sync;
        m.debugLog = &debugLog;
        m.chat = chat.get();
        m.files = &files;
        m.vault = vault.get();
        m.removeMailSettings = [](const std::string&) {};
        // Each text gets the same fixed vector, one per text, so documents can be indexed without
        // a model.
        m.embed = [](const std::vector<std::string>& texts) {
            return std::vector<std::vector<float>>(texts.size(), {1.0f, 0.0f, 0.0f});
        };
        m.embeddingModel = [] { return std::string("test-model"); };
        manager = std::make_unique<KnowledgeBaseManager>(store, m);
        settle();
        APIServer::useAdminManager(manager.get());
        // A run over the files of an earlier one (killed) finds its store.
        for (const auto& project : store.listProjects())
            if (project.name == kelvane::testing::storeName("Letters").text()) projectId = project.id;
        // Only a home without the store gets a new one. ConversionRun relies on this: after a
        // kill, its SetUp must come back with the id the store had before.
        if (projectId.empty()) projectId = makeStore("Letters");
    }
    // SetUp in reverse: pending work is settled while the manager still exists, the server forgets
    // the manager, then the manager goes before the session it points to.
    void TearDown() override {
        settle();
        APIServer::useAdminManager(nullptr);
        manager.reset();
        vault.reset();
        AdminFixture::TearDown();
    }
    // Writes the HTTP request by hand. The content headers are sent only with a body; a DELETE
    // without one is the request line, the key header and the blank line that ends the headers.
    Response call(const std::string& method, const std::string& target, const std::string& body = "") {
        std::string request = method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n";
        if (!body.empty())
            request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        return roundTrip(port, request + "\r\n" + body);
    }
    static std::string base64(const std::string& bytes) {
        return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    std::string uploadBody(const std::string& name, const std::string& text) {
        return nlohmann::json{
            {"filename", name}, {"mimeType", "text/plain"}, {"data", base64(text)}, {"project", projectId}}
            .dump();
    }
    //! From a client thread, while the test's thread serves the main executor.
    Response upload(const std::string& name, const std::string& text) {
        return call("POST", "/admin/documents", uploadBody(name, text));
    }
    //! Runs a conversion off this thread while this one serves the main executor.
    void convert(bool toVault) {
        // The conversion gets a thread of its own because this one has to keep draining the main
        // executor. Blocking on the future right away would leave the work queued there unserved.
        auto conversion = std::async(std::launch::async, [&] {
            if (toVault)
                manager->encryptProject(projectId, password, false);
            else
                manager->decryptProject(projectId);
        });
        while (conversion.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            MainExecutor::shared().drain();
        // Rethrows here what the conversion threw, so a failed conversion fails the test instead
        // of passing unseen.
        conversion.get();
        settle();
    }
    //! Opens the vault with its password, as Unlock does, and waits for what follows it.
    void unlockVault() {
        const auto bundle = store.vaultBundle(projectId);
        ASSERT_TRUE(bundle);
        // The key is derived from the bundle stored with the project, so this also works in a
        // process that did not make the vault.
        const auto key = VaultCrypto::unlockWithPassword(*bundle, password);
        {
            // The server's routes read the session's keys, as the program wires them.
            std::lock_guard lock(clockMutex);
            // The key goes to two places: this map, which the routes read, and the session below.
            // The lock covers only the map and is released before unlock is called.
            vaultKeys[projectId] = key;
        }
        vault->unlock(projectId, key);
        // Unlocking starts tasks that go on after the call returns. The executor is drained until
        // none is left, so callers find the vault with that work finished.
        while (vault->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        settle();
    }
    // convert seals with this and unlockVault opens with it, often in different processes, so a
    // vault made by one run opens in the next only while both use the same text.
    static constexpr const char* password = "correct horse battery";
    //! The names of the files the stored-file area keeps for a document.
    std::vector<std::string> filesOf(const std::string& docId) {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(files.shardDirectory(docId), error), end; !error && it != end;
             it.increment(error))
            if (it->path().filename().string().starts_with(docId)) names.push_back(it->path().filename().string());
        return names;
    }
};

// Each round makes documents, starts clients that upload and delete after short random pauses,
// converts the store meanwhile, checks each answer against the store and its files, then converts
// back so that the next round starts from the same form.
TEST_F(VaultConversionRaces, WritesDuringAConversionAreKeptInTheStoresFormOrRefused) {
    struct Row {
        const char* name;
        bool toVault;
    };
    const Row rows[] = {
        {"uploads and deletes racing the making of a vault", true},
        {"uploads and deletes racing the turning back into a plain store", false},
    };
    // Counts on across rounds and rows, so no two documents share a name or text: the first round
    // makes old 1 to 3 and new 4 to 9, the second starts with old 10.
    int sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // Documents to delete during the conversion, made before it.
            std::vector<std::string> doomed;
            for (int i = 0; i < 3; ++i) {
                const std::string number = std::to_string(++sent);
                const auto answer =
                    admin("POST", "/admin/documents", uploadBody("old " + number + ".txt", "Old letter " + number));
                ASSERT_EQ(answer.status, 200) << answer.body;
                doomed.push_back(json(answer).value("id", ""));
            }
            // Seeded with the round number, so the pauses of a given round are the same in each
            // run of the test, though the interleaving of the threads is not.
            std::mt19937 random(static_cast<unsigned>(round));
            std::vector<std::pair<std::string, std::string>> wanted;
            for (int i = 0; i < 6; ++i) {
                ++sent;
                wanted.emplace_back("new " + std::to_string(sent) + ".txt",
                                    "New letter number " + std::to_string(sent));
            }
            // Sized before the threads start: each client writes only its own element, and the
            // vectors never reallocate under them.
            std::vector<Response> uploads(wanted.size()), deletions(doomed.size());
            std::vector<std::thread> clients;
            for (std::size_t i = 0; i < wanted.size(); ++i)
                clients.emplace_back([&, i, pause = random() % 20] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    uploads[i] = upload(wanted[i].first, wanted[i].second);
                });
            for (std::size_t i = 0; i < doomed.size(); ++i)
                clients.emplace_back([&, i, pause = random() % 20] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    deletions[i] = call("DELETE", "/admin/documents/" + doomed[i]);
                });
            auto conversion = std::async(std::launch::async, [&] {
                if (row.toVault)
                    manager->encryptProject(projectId, "correct horse battery", false);
                else
                    manager->decryptProject(projectId);
            });
            // Draining here serves the conversion and the clients' requests alike, since both run
            // on other threads while this one owns the main executor.
            while (conversion.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                MainExecutor::shared().drain();
            conversion.get();
            bool done = false;
            // Clients may still be waiting for answers when the conversion ends. Joining them on
            // this thread would stop the draining their requests can depend on, so another thread
            // does the joins.
            std::thread joiner([&] {
                for (auto& client : clients) client.join();
                done = true;
            });
            while (!done) {
                MainExecutor::shared().drain();
                std::this_thread::yield();
            }
            joiner.join();
            settle();
            ASSERT_EQ(store.project(projectId)->isVault, row.toVault);
            // Tells whether each file of a document is in the form this row ends in, sealed or
            // plain. With toVault, "x.enc" gives true == true and passes, while a plain "x" beside
            // it gives false == true and fails.
            const auto sealedOnly = [&](const std::string& id) {
                const auto names = filesOf(id);
                // all_of is true for an empty range, so a document without any file has to be
                // refused here.
                if (names.empty()) return false;
                return std::all_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return n.ends_with(".enc") == row.toVault; });
            };
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                const auto& answer = uploads[i];
                // A request during the conversion has two allowed outcomes, done or refused as
                // converting. Any other status, a server error or a lost connection, ends the
                // test.
                ASSERT_TRUE(answer.status == 200 || answer.status == 409) << answer.status << " " << answer.body;
                if (answer.status == 409) {
                    EXPECT_EQ(json(answer).value("error", ""), KBStoreError::convertingText);
                    continue;
                }
                const std::string id = json(answer).value("id", "");
                ASSERT_TRUE(store.document(id)) << "an upload told 200 is no document";
                EXPECT_TRUE(sealedOnly(id))
                    << wanted[i].first << " is not kept in the store's form: " << ::testing::PrintToString(filesOf(id));
                // The text is read back only in the row that ends plain; for the vault row the
                // check is on the form of the files.
                if (!row.toVault) {
                    const auto content = admin("GET", "/admin/documents/" + id + "/content");
                    EXPECT_EQ(content.status, 200) << content.body;
                    EXPECT_EQ(content.body, wanted[i].second);
                }
            }
            for (std::size_t i = 0; i < doomed.size(); ++i) {
                const auto& answer = deletions[i];
                ASSERT_TRUE(answer.status == 200 || answer.status == 409) << answer.status << " " << answer.body;
                if (answer.status == 200) {
                    EXPECT_FALSE(store.document(doomed[i])) << "a document deleted with 200 is there";
                    EXPECT_TRUE(filesOf(doomed[i]).empty())
                        << "a document deleted with 200 left " << ::testing::PrintToString(filesOf(doomed[i]));
                } else {
                    // A refusal must have changed nothing, so a deletion answered 409 still finds
                    // its document.
                    EXPECT_TRUE(store.document(doomed[i])) << "a refused deletion removed the document";
                }
            }
            // The EXPECT checks above let the round run on to report all they find. Stopping here
            // keeps a broken store from being converted again and burying the first failure under
            // others.
            if (::testing::Test::HasFailure()) return;
            // Back to where the row started, for its next round.
            auto back = std::async(std::launch::async, [&] {
                if (row.toVault)
                    manager->decryptProject(projectId);
                else
                    manager->encryptProject(projectId, "correct horse battery", false);
            });
            while (back.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                MainExecutor::shared().drain();
            back.get();
            settle();
        }
        // The next row starts from the other form.
        if (row.toVault) {
            auto to = std::async(std::launch::async,
                                 [&] { manager->encryptProject(projectId, "correct horse battery", false); });
            while (to.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                MainExecutor::shared().drain();
            to.get();
            settle();
        }
    }
}

// The child the test below starts and kills: over the files the test made, it serves the API,
// and once told to go turns the store into a vault or back, then waits to be killed.
TEST_F(VaultConversionRaces, DISABLED_ChildConvertsUntilKilled) {
    const char* ready = std::getenv("KELVANE_CONVERSION_READY");
    const char* go = std::getenv("KELVANE_CONVERSION_GO");
    const char* to = std::getenv("KELVANE_CONVERSION_TO");
    // Without these variables there is no parent to give the signal or the kill, and the loops
    // below would not end, so a run by hand is skipped.
    if (!ready || !go || !to || !std::getenv("KELVANE_TEST_SHARED_HOME"))
        GTEST_SKIP() << "started by the test that kills it";
    // A start of its own over the files, as the program's next start after the kill.
    if (std::string(to) == "start") {
        // The user opens the vault, as after any start.
        if (store.project(projectId)->isVault) unlockVault();
        return;
    }
    const bool toVault = std::string(to) == "vault";
    // The vault was made by the parent's run, so this process opens it with the password before
    // turning it back.
    if (!toVault) unlockVault();
    // The port in the file tells the parent both that the child is up and where to connect. It is
    // published after the unlock, so no client reaches a vault that is still closed.
    publishFile(ready, std::to_string(port));
    // The executor is served while waiting, because the parent asks for the project list before it
    // gives the signal.
    while (!fs::exists(go)) {
        MainExecutor::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto began = std::chrono::steady_clock::now();
    convert(toVault);
    // Written next to the signal file, where the parent looks for it. The time includes the
    // settling at the end of convert, and the parent scales its later kills by it.
    publishFile(
        fs::path(go).parent_path() / "converted",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count()));
    // Goes on serving clients after the conversion and never returns, so the process ends only by
    // the parent's kill, and TearDown does not run in it.
    for (;;) {
        MainExecutor::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A body that is no JSON, such as the empty one of a request cut off by the kill, becomes an empty
// object, so looking up a field gives its default instead of throwing.
nlohmann::json bodyOf(const Response& response) {
    auto value = nlohmann::json::parse(response.body, nullptr, false);
    return value.is_discarded() ? nlohmann::json::object() : value;
}

// Lets a plain TEST create the fixture several times, each over the home set in the environment at
// that moment. The empty TestBody makes the class concrete and the using lines make protected
// members public. The framework does not run SetUp and TearDown on such an object, so the caller
// must, in that order.
struct ConversionRun : VaultConversionRaces {
    void TestBody() override {}
    using VaultConversionRaces::admin;
    using VaultConversionRaces::convert;
    using VaultConversionRaces::filesOf;
    using VaultConversionRaces::projectId;
    using VaultConversionRaces::SetUp;
    using VaultConversionRaces::store;
    using VaultConversionRaces::TearDown;
    using VaultConversionRaces::unlockVault;
    using VaultConversionRaces::uploadBody;
};

// The program converting a store is killed with SIGKILL at some moment of the conversion while
// clients upload and delete: the next start finds the store whole in one form or the other,
// every upload told 200 is there with its content, every document deleted with 200 left no
// file, and no file of the store is in the other form (no ".enc" file in a plain store, sealed
// with a key that went, none plain in a vault once it is opened).
TEST(VaultConversionKills, AConversionKilledMidWayLosesNoWriteToldOK) {
    struct Row {
        const char* name;
        bool toVault;
    };
    const Row rows[] = {
        {"killed while making a vault", true},
        {"killed while turning a vault back into a plain store", false},
    };
    int sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Measured in round 0 and used by the seven rounds after it. It is kept per row, since the
        // two directions need not take equally long.
        std::chrono::milliseconds took{0};
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const fs::path home = makeTempFolder("kelvane-killed-conversion");
            ::setenv("KELVANE_TEST_SHARED_HOME", home.c_str(), 1);
            std::map<std::string, std::string> kept;  // id → text, told 200
            std::vector<std::string> doomed;
            {
                // Scoped so that this run has let go of the files before the child opens them.
                ConversionRun first;
                first.SetUp();
                for (int i = 0; i < 24; ++i) {
                    const std::string text = "Old letter " + std::to_string(++sent) + " about the lease.";
                    const auto answer = first.admin("POST", "/admin/documents",
                                                    first.uploadBody("old " + std::to_string(sent) + ".txt", text));
                    ASSERT_EQ(answer.status, 200) << answer.body;
                    const std::string id = bodyOf(answer).value("id", "");
                    kept[id] = text;
                    // The first 4 of the 24 are to be deleted, yet they stay in kept as well: a
                    // document leaves it only when its deletion is shown to have happened.
                    if (i < 4) doomed.push_back(id);
                }
                // The second row starts from a vault, so the conversion is done here, where
                // nothing disturbs it.
                if (!row.toVault) first.convert(true);
                first.TearDown();
            }
            ::unsetenv("KELVANE_TEST_SHARED_HOME");

            const fs::path ready = home / "ready", go = home / "go";
            std::vector<std::string> environment =
                childTestEnvironment({{"KELVANE_TEST_SHARED_HOME", home.string()},
                                      {"KELVANE_CONVERSION_READY", ready.string()},
                                      {"KELVANE_CONVERSION_GO", go.string()},
                                      {"KELVANE_CONVERSION_TO", row.toVault ? "vault" : "plain"}});
            const char* childTest = "VaultConversionRaces.DISABLED_ChildConvertsUntilKilled";
            const fs::path output = home / "child.txt";
            TestChild child(childTest, environment, output);
            ASSERT_TRUE(child.started());
            ASSERT_TRUE(child.waitFor(ready)) << "the child ended before it started: " << readFile(output);
            const auto port = static_cast<std::uint16_t>(std::stoi(readFile(ready)));
            // Like the fixture's call, but to the child's port, as the server under test is in the
            // other process.
            const auto call = [&](const std::string& method, const std::string& target, const std::string& body) {
                std::string request = method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n";
                if (!body.empty())
                    request +=
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
                return roundTrip(port, request + "\r\n" + body);
            };

            // Gives each round of each row a seed of its own: round 3 uses 22 when making a vault
            // and 23 when turning it back.
            std::mt19937 random(static_cast<unsigned>(round * 7 + (row.toVault ? 1 : 2)));
            std::vector<std::pair<std::string, std::string>> wanted;
            for (int i = 0; i < 10; ++i) {
                ++sent;
                wanted.emplace_back("new " + std::to_string(sent) + ".txt",
                                    "New letter number " + std::to_string(sent) + " about the garden.");
            }
            std::vector<Response> uploads(wanted.size()), deletions(doomed.size());
            std::string project;
            {
                // The store's id, as the child serves it.
                const auto listed = bodyOf(call("GET", "/admin/projects", ""));
                for (const auto& p : listed.value("projects", nlohmann::json::array()))
                    if (p.value("name", "") == kelvane::testing::storeName("Letters").text())
                        project = p.value("id", "");
            }
            ASSERT_FALSE(project.empty());
            std::vector<std::thread> clients;
            // Every way out, a failed check too, ends the child and joins its clients: a thread
            // left joinable ends the test run instead of failing this test.
            struct Ending {
                TestChild& child;
                std::vector<std::thread>& clients;
                // The kill comes first, as it breaks the connections of clients still waiting for
                // an answer, which could otherwise hold up the joins. This object is declared
                // after the answers, the texts and the call helper, so it is destroyed before them
                // and no thread outlives what it refers to.
                ~Ending() {
                    child.kill();
                    for (auto& client : clients)
                        if (client.joinable()) client.join();
                }
            } ending{child, clients};
            // The pauses of 0 to 29 ms start before the signal is given, so some requests can
            // arrive ahead of the conversion and others during it.
            for (std::size_t i = 0; i < wanted.size(); ++i)
                clients.emplace_back([&, i, pause = random() % 30] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    const nlohmann::json body = {
                        {"filename", wanted[i].first},
                        {"mimeType", "text/plain"},
                        {"data", base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(wanted[i].second.data()),
                                                        wanted[i].second.size()))},
                        {"project", project}};
                    uploads[i] = call("POST", "/admin/documents", body.dump());
                });
            for (std::size_t i = 0; i < doomed.size(); ++i)
                clients.emplace_back([&, i, pause = random() % 30] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                    deletions[i] = call("DELETE", "/admin/documents/" + doomed[i], "");
                });
            writeFile(go, "go");
            if (round == 0) {
                // After the conversion, which tells how long one takes here.
                ASSERT_TRUE(child.waitFor(home / "converted")) << readFile(output);
                took = std::chrono::milliseconds(std::stoll(readFile(home / "converted")));
            } else {
                // At moments over the conversion: the key, the rows, the files, just after.
                const double at[] = {0.3, 0.6, 0.85, 0.93, 0.97, 1.0, 1.05};
                std::this_thread::sleep_for(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took * at[round - 1]));
            }
            child.kill();
            for (auto& client : clients) client.join();
            // Leaves nothing to join for the destructor of ending, which still runs when the round
            // is over.
            clients.clear();
            // The next start is a process of its own: what it finds left by a killed one is
            // older than itself.
            {
                // All the variables are set, even the ready path this mode does not use: with one
                // missing the child would skip before opening the vault, and a skipped test still
                // exits with 0.
                TestChild start(childTest,
                                childTestEnvironment({{"KELVANE_TEST_SHARED_HOME", home.string()},
                                                      {"KELVANE_CONVERSION_READY", (home / "unused").string()},
                                                      {"KELVANE_CONVERSION_GO", go.string()},
                                                      {"KELVANE_CONVERSION_TO", "start"}}),
                                home / "start.txt");
                ASSERT_TRUE(start.started());
                start.wait();
                EXPECT_TRUE(start.exitedWith(0)) << "the next start failed";
            }

            ::setenv("KELVANE_TEST_SHARED_HOME", home.c_str(), 1);
            {
                ConversionRun next;
                next.SetUp();
                // SetUp looks the store up by name and makes a new one if it finds none, so a
                // different id means that the kill lost the store.
                ASSERT_EQ(next.projectId, project);
                // Both forms are accepted, since the kill may fall before or after the point where
                // the store changes over. The checks below follow the form that was found.
                const bool isVault = next.store.project(project)->isVault;
                if (isVault) next.unlockVault();
                for (std::size_t i = 0; i < wanted.size(); ++i) {
                    const auto& answer = uploads[i];
                    // Only a 200 is a promise. An upload that was refused or cut off need not be
                    // there; if it did land, the loop over the listed documents still checks its
                    // files.
                    if (answer.status != 200) continue;
                    kept[bodyOf(answer).value("id", "")] = wanted[i].second;
                }
                for (std::size_t i = 0; i < doomed.size(); ++i) {
                    // Not answered: cut off by the kill, it may have gone before.
                    if (deletions[i].status == 0 && !next.store.document(doomed[i])) {
                        kept.erase(doomed[i]);
                        EXPECT_TRUE(next.filesOf(doomed[i]).empty())
                            << "a document that went left " << ::testing::PrintToString(next.filesOf(doomed[i]));
                    }
                    if (deletions[i].status != 200) continue;
                    kept.erase(doomed[i]);
                    EXPECT_FALSE(next.store.document(doomed[i])) << "a document deleted with 200 is there";
                    EXPECT_TRUE(next.filesOf(doomed[i]).empty())
                        << "a document deleted with 200 left " << ::testing::PrintToString(next.filesOf(doomed[i]));
                }
                // What is left are the old documents not deleted and the uploads answered 200.
                // Each is read through the API, so a sealed original must also decrypt to the
                // exact text that was sent.
                for (const auto& [id, text] : kept) {
                    ASSERT_TRUE(next.store.document(id)) << "a document told 200 is gone: " << text;
                    const auto content = next.admin("GET", "/admin/documents/" + id + "/content");
                    EXPECT_EQ(content.status, 200) << text << ": " << content.body;
                    EXPECT_EQ(content.body, text);
                }
                // Goes through what the store lists rather than what the clients were told, so
                // documents from unanswered uploads are covered as well. Each needs at least one
                // file, and one file in the other form is enough to fail.
                for (const auto& document : next.store.listDocuments(project, std::nullopt)) {
                    const auto names = next.filesOf(document.id);
                    EXPECT_FALSE(names.empty()) << document.filename << " is listed without its original";
                    for (const auto& name : names)
                        EXPECT_EQ(name.ends_with(".enc"), isVault)
                            << document.filename << " keeps " << name << " in the form its store left"
                            << (isVault ? "" : ", sealed with a key that is gone");
                }
                // Called by hand before the home is removed, so the server, the manager and the
                // session are done with the files by then.
                next.TearDown();
            }
            ::unsetenv("KELVANE_TEST_SHARED_HOME");
            fs::remove_all(home);
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace kelvane
