// The program started on a library that is already there, as a user starts it: what it reads
// later instead of at start-up is still there for the first question, and the launch's own
// work still happens.
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/StoredNames.h"
#include "tests/platform/llm/fixtures/TinyModels.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::json;

// Three stores indexed by keyword only (imported without an embedding model), twelve
// documents each; document `d` alone holds the word "zq<d>".
struct Library {
    std::vector<std::string> storeIds;
    fs::path dataFolder;
};

Library fillLibrary() {
    Library library;
    library.dataFolder = KnowledgeBaseStore::resolvedDataDirectory();
    KnowledgeBaseStore store(library.dataFolder);
    store.openIfNeeded();
    int d = 0;
    for (const std::string name : {"Lager", "Verträge", "Post"}) {
        const std::string projectId = KnowledgeBaseStore::makeUUID();
        library.storeIds.push_back(projectId);
        store.createProject(projectId, kelvane::testing::storeName(name));
        for (int i = 0; i < 12; ++i, ++d) {
            const std::string docId = KnowledgeBaseStore::makeUUID();
            std::vector<KnowledgeBaseStore::ChunkInput> sections;
            for (int s = 0; s < 5; ++s)
                sections.push_back({.seq = s,
                                    .page = std::nullopt,
                                    .text = "Section " + std::to_string(s) + " of memo " + std::to_string(d) +
                                            (s == 3 ? " with the code zq" + std::to_string(d) : std::string()) +
                                            " about the shipment counted twice in hall " + std::to_string(s),
                                    .embedding = {}});
            store.addDocument(docId, projectId, kelvane::testing::storedName("memo-" + std::to_string(d) + ".txt"),
                              KBSourceType::document, 100, "", std::nullopt, std::nullopt,
                              std::chrono::system_clock::now());
            store.insertChunks(docId, projectId, sections, {});
        }
    }
    store.beimBeenden();
    return library;
}

TEST(ProgramStartup, AKeywordOnlyLibraryAnswersTheFirstSearchAfterStartup) {
    TempHome home;
    const Library library = fillLibrary();
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    ASSERT_TRUE(program.serve());

    struct Case {
        std::string label;
        std::string target;
        std::vector<std::string> filenames;
    };
    const std::vector<Case> cases{
        {"the very first question, over every store", "/admin/search?q=zq17", {"memo-17.txt"}},
        {"a document of the last store", "/admin/search?q=zq35", {"memo-35.txt"}},
        {"one store by its id", "/admin/search?q=zq5&project=" + library.storeIds[0], {"memo-5.txt"}},
        {"a word of another store is not found in this one", "/admin/search?q=zq30&project=" + library.storeIds[0], {}},
        {"a word no document holds", "/admin/search?q=zqnowhere", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto answer = program.request("GET", c.target, {}, program.adminKey());
        ASSERT_EQ(answer.status, 200) << answer.body;
        const J body = J::parse(answer.body, nullptr, false);
        EXPECT_EQ(body.value("keywordOnly", false), true) << answer.body;
        std::vector<std::string> filenames;
        for (const auto& hit : body["hits"]) filenames.push_back(hit.value("filename", ""));
        EXPECT_EQ(filenames, c.filenames) << answer.body;
    }
}

// Another program's server on 127.0.0.1, as the servers of tests running beside this one are:
// "/health" is answered for anyone, every other path refused for want of its own keys.
class OtherServer {
public:
    OtherServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 64);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~OtherServer() {
        done_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void serve() {
        while (!done_) {
            pollfd ready{listener_, POLLIN, 0};
            if (::poll(&ready, 1, 20) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, std::size_t(n));
            }
            const bool health = head.starts_with("GET /health ");
            const std::string body = health ? R"({"status":"ok"})" : R"({"error":"Admin API key invalid or missing."})";
            const std::string reply = std::string(health ? "HTTP/1.1 200 OK" : "HTTP/1.1 401 Unauthorized") +
                                      "\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The port found free for the program may be taken by another server before the program binds
// it (a sanitizer build takes seconds to get there): the program then ends at once, and the
// first request must still reach it, not the server that answered "/health" in its place.
TEST(ProgramStartup, TheFirstRequestReachesTheProgramWhenAnotherServerTookItsPort) {
    TempHome home;
    const Library library = fillLibrary();
    OtherServer other;
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    ASSERT_TRUE(program.serve(other.port()));
    EXPECT_NE(program.port(), other.port());
    const auto answer = program.request("GET", "/admin/search?q=zq17", {}, program.adminKey());
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_NE(answer.body.find("memo-17.txt"), std::string::npos) << answer.body;
}

// The clean-up of stored files still runs at launch: a file whose document is gone is removed,
// the files of a live document stay.
TEST(ProgramStartup, TheStoredFilesCleanUpStillRunsAtLaunch) {
    TempHome home;
    const Library library = fillLibrary();
    std::string liveId;
    {
        KnowledgeBaseStore store(library.dataFolder);
        liveId = store.listDocuments(library.storeIds[1], std::nullopt).front().id;
    }
    // The folder of stored originals, one shard folder per first two letters of the id.
    const fs::path files = library.dataFolder / "KnowledgeBaseFiles";
    // In a shard folder of its own: one that another document's file shares is not emptied.
    std::string shard = "C3";
    for (int n = 0xC3; n < 0x1C3; ++n) {
        const char hex[] = "0123456789ABCDEF";
        shard = {hex[(n >> 4) & 0xF], hex[n & 0xF]};
        if (shard != liveId.substr(0, 2) && !fs::exists(files / shard)) break;
    }
    const std::string goneId = shard + "D40000-0000-4000-8000-000000000002";
    const fs::path live = files / liveId.substr(0, 2) / (liveId + ".txt");
    const fs::path gone = files / goneId.substr(0, 2) / (goneId + ".pdf");
    writeFile(live, "kept");
    writeFile(gone, "left over");
    // A file changed in the tick the clean-up starts in counts as made during it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    ASSERT_TRUE(program.serve());
    // The file goes first, its emptied shard folder right after.
    // The launch's pool may be busy with other start-up work for a while on a loaded machine.
    for (int i = 0; i < 3000 && fs::exists(gone.parent_path()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(gone.parent_path()));
    EXPECT_TRUE(fs::exists(live));
}

// With an embedding model on disk the launch starts the pass that embeds the sections indexed
// without one; the program still comes up, and the pass embeds the whole library.
TEST(ProgramStartup, AnEmbeddingModelOnDiskStartsTheProgramAndEmbedsTheLibrary) {
    TempHome home;
    const Library library = fillLibrary();
    writeFile(
        home.path() / "config" / "kelvane" / "com.oskadel.kelvane.json",
        J{{"kbEmbeddingModel", "custom"}, {"kbEmbeddingCustomRepo", tinyModelFolder(tinyEncoder()).string()}}.dump());
    ProgramUnderTest program(KELVANE_PROGRAM, home.path(), {{"KELVANE_HOME", home.path().string()}});
    ASSERT_TRUE(program.serve());
    auto withoutVector = [&] {
        KnowledgeBaseStore store(library.dataFolder);
        std::size_t count = 0;
        for (const auto& section : store.allChunksForReindex()) count += section.embeddingDim == 0 ? 1 : 0;
        return count;
    };
    std::size_t left = withoutVector();
    // Under a full parallel test run the encoder's workers (one per core) wait for each other
    // for a long while: a quiet machine is done within a second.
    for (int i = 0; i < 2400 && left > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = withoutVector();
    }
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(program.request("GET", "/health", {}, program.apiKey()).status, 200);
}

}  // namespace
}  // namespace kelvane::testing
