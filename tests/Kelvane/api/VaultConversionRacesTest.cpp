// Clients uploading and deleting over the API while the window turns their store into a vault
// and back: afterwards every upload answered 200 is a document whose original is kept in the
// store's form (sealed in the vault, plain after it), one refused says why (409) and left
// nothing, and a document deleted with 200 left no file in either form.
#include "tests/Kelvane/api/AdminFixture.h"

#include "Kelvane/knowledge/VaultSession.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <set>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

class VaultConversionRaces : public AdminFixture {
protected:
    std::unique_ptr<VaultSession> vault;
    std::string projectId;

    void SetUp() override {
        AdminFixture::SetUp();
        // The manager again, with a vault session, as the program has it.
        settle();
        APIServer::useAdminManager(nullptr);
        manager.reset();
        VaultSession::Environment v;
        v.store = &store;
        v.chat = chat.get();
        v.settings = &settings;
        v.debugLog = &debugLog;
        v.files = &files;
        v.refresh = [this] {
            if (manager) manager->refresh();
        };
        v.resume = [] {};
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
        m.embed = [](const std::vector<std::string>& texts) {
            return std::vector<std::vector<float>>(texts.size(), {1.0f, 0.0f, 0.0f});
        };
        m.embeddingModel = [] { return std::string("test-model"); };
        manager = std::make_unique<KnowledgeBaseManager>(store, m);
        settle();
        APIServer::useAdminManager(manager.get());
        projectId = makeStore("Letters");
    }
    void TearDown() override {
        settle();
        APIServer::useAdminManager(nullptr);
        manager.reset();
        vault.reset();
        AdminFixture::TearDown();
    }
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

TEST_F(VaultConversionRaces, WritesDuringAConversionAreKeptInTheStoresFormOrRefused) {
    struct Row {
        const char* name;
        bool toVault;
    };
    const Row rows[] = {
        {"uploads and deletes racing the making of a vault", true},
        {"uploads and deletes racing the turning back into a plain store", false},
    };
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
            std::mt19937 random(static_cast<unsigned>(round));
            std::vector<std::pair<std::string, std::string>> wanted;
            for (int i = 0; i < 6; ++i) {
                ++sent;
                wanted.emplace_back("new " + std::to_string(sent) + ".txt",
                                    "New letter number " + std::to_string(sent));
            }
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
            while (conversion.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
                MainExecutor::shared().drain();
            conversion.get();
            bool done = false;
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
            const auto sealedOnly = [&](const std::string& id) {
                const auto names = filesOf(id);
                if (names.empty()) return false;
                return std::all_of(names.begin(), names.end(),
                                   [&](const std::string& n) { return n.ends_with(".enc") == row.toVault; });
            };
            for (std::size_t i = 0; i < wanted.size(); ++i) {
                const auto& answer = uploads[i];
                ASSERT_TRUE(answer.status == 200 || answer.status == 409) << answer.status << " " << answer.body;
                if (answer.status == 409) {
                    EXPECT_EQ(json(answer).value("error", ""), KBStoreError::convertingText);
                    continue;
                }
                const std::string id = json(answer).value("id", "");
                ASSERT_TRUE(store.document(id)) << "an upload told 200 is no document";
                EXPECT_TRUE(sealedOnly(id))
                    << wanted[i].first << " is not kept in the store's form: " << ::testing::PrintToString(filesOf(id));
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
                    EXPECT_TRUE(store.document(doomed[i])) << "a refused deletion removed the document";
                }
            }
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

}  // namespace
}  // namespace kelvane
