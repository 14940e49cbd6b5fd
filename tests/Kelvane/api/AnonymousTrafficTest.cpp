// Anonymous traffic the server refuses on its head costs the owner nothing: no row of the
// request log, no file beside it, while the owner's admin key and a colleague with the
// password are answered all along. The request log's files go with their rows and keep
// within the folder's byte cap.
#include "tests/Kelvane/api/RequestLogFixture.h"

#include "Kelvane/api/PasswordGuesses.h"
#include "Kelvane/websharing/WebfreigabeStore.h"

#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

class AnonymousTrafficTest : public RequestLogFixture {
protected:
    fs::path logFolder() const { return data / std::string(APIRequestLog::folderName); }
    std::size_t filesInLog() const {
        std::error_code error;
        std::size_t count = 0;
        for (fs::directory_iterator it(logFolder(), error), end; !error && it != end; it.increment(error)) ++count;
        return count;
    }
    std::uint64_t bytesInLog() const {
        std::error_code error;
        std::uint64_t total = 0;
        for (fs::directory_iterator it(logFolder(), error), end; !error && it != end; it.increment(error))
            total += it->file_size();
        return total;
    }
    std::int64_t rows(const std::vector<std::string>& stores) {
        std::int64_t total = store.countAPIRequests(std::string(RAGEngine::allProjectsID));
        for (const auto& id : stores) total += store.countAPIRequests(id);
        return total;
    }
    void TearDown() override {
        APIServer::useWebPasswordWait({});
        PasswordGuesses::shared().forget();
        PasswordThrottle::shared().forget();
        APIRequestLog::settleFiles();
        RequestLogFixture::TearDown();
    }
};

// Every kind of request refused on its head, from one address and from several, thousands
// of each: none leaves a row or a file, and the owner and a colleague are answered during and
// after the flood.
TEST_F(AnonymousTrafficTest, RefusedRequestsWriteNothingAndHoldNobodyBack) {
    startServer();
    APIServer::useWebPasswordWait([](std::chrono::milliseconds) {});
    const std::string locked = makeStore("Locked");
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(Webfreigabe{locked, "locked", WebfreigabeStore::hash("pw")}, locked, ""));
    const std::string json = "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    struct Kind {
        std::string request;
        std::set<int> statuses;
        bool pageOn;
    };
    const std::vector<Kind> kinds = {
        {"GET /web/page?doc=x HTTP/1.1\r\n\r\n", {503}, false},
        {"GET /web/projects HTTP/1.1\r\n\r\n", {503}, false},
        {"POST /web/ask?project=" + locked + " HTTP/1.1\r\n" + json, {503}, false},
        {"POST /web/projects HTTP/1.1\r\n" + json, {405}, true},
        {"GET /web/Bad_Slug HTTP/1.1\r\n\r\n", {404}, true},
        {"GET /nothing HTTP/1.1\r\n\r\n", {404}, true},
        {"POST /web/ask?project=nothing HTTP/1.1\r\n" + json, {404}, true},
        {"POST /web/ask?project=" + locked + " HTTP/1.1\r\n" + json, {401}, true},
        {"POST /web/ask HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 2000000\r\n\r\n", {413}, true},
        {"GET /admin/projects HTTP/1.1\r\n\r\n", {401}, true},
        {"GET /v1/models HTTP/1.1\r\n\r\n", {401}, true},
        {"POST /ask HTTP/1.1\r\n" + json, {401}, true},
    };
    const std::vector<std::string> sources = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    const std::int64_t rowsBefore = rows({locked});
    const std::size_t filesBefore = filesInLog();

    for (bool pageOn : {false, true}) {
        settings.set(SettingsKeys::apiServerWebEnabled, pageOn);
        std::vector<const Kind*> round;
        for (const auto& kind : kinds)
            if (kind.pageOn == pageOn) round.push_back(&kind);
        // Bounded in count and in time: it runs under the sanitizers too.
        constexpr int perThread = 1'000;
        const auto stopAt = std::chrono::steady_clock::now() + 40s;
        std::atomic<bool> done{false};
        std::atomic<int> sent{0}, unexpected{0};
        std::vector<std::thread> flood;
        for (std::size_t t = 0; t < 6; ++t) {
            // One thread stays on one address; the others spread over several.
            flood.emplace_back([&, t] {
                for (int i = 0; i < perThread && std::chrono::steady_clock::now() < stopAt; ++i) {
                    const Kind& kind = *round[(t + static_cast<std::size_t>(i)) % round.size()];
                    const char* source = t == 0 ? "127.0.0.2" : sources[(t + i) % sources.size()].c_str();
                    auto response = roundTrip(port, kind.request, source);
                    ++sent;
                    if (!kind.statuses.count(response.status)) ++unexpected;
                }
            });
        }
        std::thread owner([&] {
            // The owner and a colleague during the flood, each within a generous bound.
            while (!done) {
                auto started = std::chrono::steady_clock::now();
                auto admin = roundTrip(port, "GET /admin/projects HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n\r\n");
                EXPECT_EQ(admin.status, 200);
                EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
                if (pageOn) {
                    const std::string body = nlohmann::json{{"project", locked}, {"question", "Q?"}}.dump();
                    started = std::chrono::steady_clock::now();
                    auto colleague = roundTrip(port, "POST /web/ask?project=" + locked +
                                                         " HTTP/1.1\r\nX-Web-Password: pw\r\nContent-Type: "
                                                         "application/json\r\nContent-Length: " +
                                                         std::to_string(body.size()) + "\r\n\r\n" + body);
                    EXPECT_EQ(colleague.status, 200) << colleague.raw.substr(0, 300);
                    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
                }
                std::this_thread::sleep_for(50ms);
            }
        });
        for (auto& thread : flood) thread.join();
        done = true;
        owner.join();
        EXPECT_EQ(unexpected.load(), 0) << "page " << (pageOn ? "on" : "off");
        EXPECT_GT(sent.load(), 1'000);
    }
    // After the flood as well; the colleague's answers are their own rows.
    EXPECT_EQ(roundTrip(port, "GET /admin/projects HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\n\r\n").status, 200);
    ASSERT_TRUE(eventually([] { return APIServer::runningLogWork() == 0; }));
    APIRequestLog::settleFiles();
    // The owner's own admin requests are recorded ("all stores"); nothing refused is.
    std::int64_t recordedByOwner = 0;
    for (const auto& row : store.listAPIRequests(std::string(RAGEngine::allProjectsID), 10'000))
        if (row.endpoint.starts_with("/web") || row.endpoint == "/nothing" || row.endpoint == "/ask") ++recordedByOwner;
    EXPECT_EQ(recordedByOwner, 0);
    for (const auto& row : store.listAPIRequests(locked, 10'000)) EXPECT_EQ(row.endpoint, "/web/ask");
    EXPECT_GE(rows({locked}), rowsBefore);
    EXPECT_LE(filesInLog(), filesBefore + static_cast<std::size_t>(rows({locked}) - rowsBefore) * 3);
}

// The rows a store's cap trims take their files with them, and the folder stays within its
// byte cap with its newest files kept.
TEST_F(AnonymousTrafficTest, TheLogsFilesGoWithTheirRowsAndKeepWithinTheCap) {
    std::vector<std::string> ids;
    fs::create_directories(logFolder());
    for (int i = 0; i < 2'150; ++i) {
        auto entry = APIRequestLog::begin(std::string(RAGEngine::allProjectsID), "/ask", std::nullopt, std::nullopt,
                                          "Q" + std::to_string(i), std::nullopt);
        ASSERT_TRUE(entry);
        std::ofstream(logFolder() / (entry->id + std::string(APIRequestLog::requestSuffix))) << "request " << i;
        ids.push_back(entry->id);
        advance(1s);  // rows are ordered by their time
    }
    APIRequestLog::settleFiles();
    const auto kept = store.countAPIRequests(std::string(RAGEngine::allProjectsID));
    EXPECT_LT(kept, 2'101);
    EXPECT_EQ(filesInLog(), static_cast<std::size_t>(kept));
    EXPECT_FALSE(fs::exists(logFolder() / (ids.front() + std::string(APIRequestLog::requestSuffix))));
    EXPECT_TRUE(fs::exists(logFolder() / (ids.back() + std::string(APIRequestLog::requestSuffix))));

    // A small cap: the oldest files go until the folder is back under it.
    auto env = APIRequestLog::environment();
    env.folderByteCap = 64 * 1024;
    APIRequestLog::useEnvironment(env);
    const std::string text(2'000, 'x');
    std::string last;
    for (int i = 0; i < 100; ++i) {
        last = "cap-" + std::to_string(i);
        APIRequestLog::rohAntwortSpeichern(text, last, std::string(RAGEngine::allProjectsID));
    }
    APIRequestLog::settleFiles();
    EXPECT_LE(bytesInLog(), env.folderByteCap);
    EXPECT_TRUE(fs::exists(logFolder() / (last + std::string(APIRequestLog::responseSuffix))));
}

// The clean-up reads the row ids once: orphans go, the files of rows stay.
TEST_F(AnonymousTrafficTest, TheCleanUpKeepsTheFilesOfRowsOnly) {
    std::vector<std::string> rowsKept;
    for (int i = 0; i < 50; ++i) {
        auto entry = APIRequestLog::begin(std::string(RAGEngine::allProjectsID), "/ask", std::nullopt, std::nullopt,
                                          "Q", std::nullopt);
        ASSERT_TRUE(entry);
        APIRequestLog::rohSpeichern("request", entry->id, entry->projectId);
        rowsKept.push_back(entry->id);
    }
    for (int i = 0; i < 5'000; ++i) std::ofstream(logFolder() / ("ORPHAN-" + std::to_string(i) + ".request.txt"));
    APIRequestLog::settleFiles();
    APIRequestLog::anhaengeAufraeumen();
    EXPECT_EQ(filesInLog(), rowsKept.size());
    for (const auto& id : rowsKept)
        EXPECT_TRUE(fs::exists(logFolder() / (id + std::string(APIRequestLog::requestSuffix))));
}

}  // namespace
}  // namespace kelvane
