// The routes that take a list, through a real `kelvane serve`, at 1,000 and 10,000 items:
// a document's tags, a folder's tags (the folder holding 20 documents) and a document's
// rows, and the tags a question to `/ask` is kept to (tags the store has: the question goes on
// to the search and the model, which is not there); a chat's messages (`/v1/chat/completions`),
// a reply draft's history (`/draft-reply`) and the documents an admin chat's question is kept
// to, each answered without a model. Each figure is one request's time,
// answered as it should be; a cost that grows with the square of the items shows as a ratio
// far past 10 between the two sizes (the counter "ms").
//   KELVANE_BENCH_PROGRAM      another build of the program (an earlier one, as a baseline)
//   KELVANE_BENCH_LIST_ITEMS   other sizes, "1000,4000" (an earlier build takes minutes at 10,000)
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kelvane::testing;
using Clock = std::chrono::steady_clock;

std::filesystem::path program() {
    const char* other = std::getenv("KELVANE_BENCH_PROGRAM");
    return other && *other ? other : KELVANE_PROGRAM;
}

std::string field(const std::string& body, const std::string& name) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object() && json.contains(name) && json[name].is_string()) return json[name].get<std::string>();
    return {};
}

// One server and store for the whole run.
struct Served {
    std::filesystem::path folder = makeTempFolder("kelvane-list-routes");
    ProgramUnderTest server{program(), folder, {{"KELVANE_HOME", folder.string()}}};
    std::string projectId;
    bool ready = false;
    int documents = 0;

    Served() {
        server.setReplyTimeout(std::chrono::minutes(20));
        if (!server.serve()) return;
        projectId = field(server.request("POST", "/admin/projects", R"({"name":"Lists"})", key()).body, "id");
        ready = !projectId.empty();
    }
    ~Served() {
        server.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    const std::string& key() { return server.adminKey(); }
    std::string newDocument() {
        const std::string name = "note-" + std::to_string(++documents) + ".txt";
        nlohmann::json body = {{"filename", name},
                               {"mimeType", "text/plain"},
                               {"project", projectId},
                               {"data", "U29tZSB0ZXh0IG9mIGEgbm90ZS4="}};
        return field(server.request("POST", "/admin/documents", body.dump(), key()).body, "id");
    }
};

Served& served() {
    static Served instance;  // its server stops at exit
    return instance;
}

// Runs `request` once per iteration and reports its time; another answer than `expected`
// (any but a refusal of the request, 400 to 499, when 0) is an error.
template <typename Prepare>
void measure(benchmark::State& state, Prepare prepare, int expected = 200) {
    auto& s = served();
    if (!s.ready) {
        state.SkipWithError("kelvane serve did not start");
        return;
    }
    const auto items = static_cast<std::size_t>(state.range(0));
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto [method, target, body, withAPIKey] = prepare(s, items);
        state.ResumeTiming();
        const auto start = Clock::now();
        const auto answer = s.server.request(method, target, body, withAPIKey ? s.server.apiKey() : s.key());
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const bool fits = expected == 0 ? answer.status < 400 || answer.status > 499 : answer.status == expected;
        state.counters["status"] = answer.status;
        if (!fits) {
            state.SkipWithError(
                ("answered " + std::to_string(answer.status) + ": " + answer.body.substr(0, 200)).c_str());
            return;
        }
    }
    state.counters["ms"] = total / static_cast<double>(state.iterations());
    state.counters["items"] = static_cast<double>(items);
}

struct Request {
    std::string method;
    std::string target;
    std::string body;
    bool withAPIKey = false;  //!< else the admin key
};

nlohmann::json names(std::size_t count) {
    static int run = 0;
    const std::string prefix = "t" + std::to_string(++run) + "-";
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(prefix + std::to_string(i));
    return list;
}

void BM_DocumentTags(benchmark::State& state) {
    measure(state, [](Served& s, std::size_t items) {
        const std::string id = s.newDocument();
        return Request{"POST", "/admin/documents/" + id + "/tags", nlohmann::json{{"tags", names(items)}}.dump()};
    });
}

void BM_FolderTags(benchmark::State& state) {
    measure(state, [](Served& s, std::size_t items) {
        static int folders = 0;
        nlohmann::json made = {{"name", "Folder " + std::to_string(++folders)}, {"project", s.projectId}};
        const std::string folder = field(s.server.request("POST", "/admin/folders", made.dump(), s.key()).body, "id");
        for (int i = 0; i < 20; ++i)
            s.server.request("PATCH", "/admin/documents/" + s.newDocument(),
                             nlohmann::json{{"folderId", folder}}.dump(), s.key());
        return Request{"POST", "/admin/folders/" + folder + "/tags", nlohmann::json{{"tags", names(items)}}.dump()};
    });
}

void BM_DocumentRows(benchmark::State& state) {
    measure(state, [](Served& s, std::size_t items) {
        const std::string id = s.newDocument();
        nlohmann::json rows = nlohmann::json::array();
        for (std::size_t i = 0; i < items; ++i)
            rows.push_back(
                {{"values", {{"Item", "Line " + std::to_string(i)}, {"Amount", std::to_string(i) + ".50"}}}});
        return Request{"PUT", "/admin/documents/" + id + "/rows", nlohmann::json{{"rows", rows}}.dump()};
    });
}

void BM_AskTagFilter(benchmark::State& state) {
    measure(
        state,
        [](Served& s, std::size_t items) {
            const auto tags = names(items);
            s.server.request("POST", "/admin/documents/" + s.newDocument() + "/tags",
                             nlohmann::json{{"tags", tags}}.dump(), s.key());
            nlohmann::json body = {{"question", "What does the note say?"}, {"project", s.projectId}, {"tags", tags}};
            return Request{"POST", "/ask", body.dump(), true};
        },
        0);
}

nlohmann::json repeated(std::size_t count, const nlohmann::json& item) {
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(item);
    return list;
}

// A chat's messages, every one the user's (no model is there: the answer is the model's absence).
void BM_ChatMessages(benchmark::State& state) {
    measure(
        state,
        [](Served&, std::size_t items) {
            nlohmann::json body = {{"model", "kelvane"},
                                   {"messages", repeated(items, {{"role", "user"}, {"content", "What is new?"}})}};
            return Request{"POST", "/v1/chat/completions", body.dump(), true};
        },
        0);
}

// A reply draft's history of earlier messages.
void BM_DraftReplyHistory(benchmark::State& state) {
    measure(
        state,
        [](Served& s, std::size_t items) {
            s.newDocument();  // a store with something in it to draft from
            nlohmann::json body = {{"message", "What does the text of the note say?"},
                                   {"project", s.projectId},
                                   {"history", repeated(items, "Thanks for the letter of last week.")}};
            return Request{"POST", "/draft-reply", body.dump(), true};
        },
        0);
}

// The documents an admin chat's question is kept to (the store's own ones, repeated).
void BM_ChatDocIds(benchmark::State& state) {
    measure(
        state,
        [](Served& s, std::size_t items) {
            static std::string chat;
            static std::vector<std::string> documents;
            if (chat.empty()) {
                chat = field(
                    s.server.request("POST", "/admin/chats", nlohmann::json{{"project", s.projectId}}.dump(), s.key())
                        .body,
                    "id");
                for (int i = 0; i < 20; ++i) documents.push_back(s.newDocument());
            }
            nlohmann::json ids = nlohmann::json::array();
            for (std::size_t i = 0; i < items; ++i) ids.push_back(documents[i % documents.size()]);
            nlohmann::json body = {{"text", "What do they say?"}, {"docIds", ids}, {"timeout", 5}};
            return Request{"POST", "/admin/chats/" + chat + "/messages", body.dump()};
        },
        0);
}

std::vector<std::int64_t> sizes() {
    std::vector<std::int64_t> out;
    if (const char* given = std::getenv("KELVANE_BENCH_LIST_ITEMS"); given && *given) {
        std::stringstream list(given);
        std::string item;
        while (std::getline(list, item, ','))
            if (!item.empty()) out.push_back(std::stoll(item));
    }
    if (out.empty()) out = {1'000, 10'000};
    return out;
}

void sized(benchmark::internal::Benchmark* b) {
    for (auto n : sizes()) b->Arg(n);
    b->ArgName("items")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_DocumentTags)->Apply(sized);
BENCHMARK(BM_FolderTags)->Apply(sized);
BENCHMARK(BM_DocumentRows)->Apply(sized);
BENCHMARK(BM_AskTagFilter)->Apply(sized);
BENCHMARK(BM_ChatMessages)->Apply(sized);
BENCHMARK(BM_DraftReplyHistory)->Apply(sized);
BENCHMARK(BM_ChatDocIds)->Apply(sized);

}  // namespace
