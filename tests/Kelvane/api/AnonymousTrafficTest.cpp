// The request log's files go with their rows and keep within the folder's byte cap.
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
