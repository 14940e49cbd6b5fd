// How soon `kelvane serve` answers after exec, on a large library and on an empty data
// folder (the baseline). The large library holds 50 stores of 100 documents each, 20
// sections a document (10^5 sections), indexed by keyword only as an import without an
// embedding model leaves them, each document with its stored original below
// "KnowledgeBaseFiles"; it is written once through the store itself, opened once by the
// program (its one-time work on a library done), and kept in the
// build tree (KELVANE_BENCH_LIBRARY), and every run starts on a fresh copy of it below
// TMPDIR. Each run measures exec to the first answered GET /ping and exec to the first
// answered GET /admin/search (a keyword question; no model is on disk). Five runs of each,
// taken in turn; the medians and the slowest are reported.
// KELVANE_BENCH_PROGRAM names another build of the program to measure (an earlier one).
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/storedfiles/StoredFileShard.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kelvane;
using namespace kelvane::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int stores = 50;
constexpr int documentsPerStore = 100;
constexpr int sectionsPerDocument = 20;
constexpr int runs = 5;
// Written last, so that a fill cut short is made again.
constexpr const char* marker = "filled-with-originals";

fs::path program() {
    const char* other = std::getenv("KELVANE_BENCH_PROGRAM");
    return other && *other ? other : KELVANE_PROGRAM;
}

// The word only document `d` of the library holds.
std::string ownWord(int d) {
    return "zq" + std::to_string(d * 7919 + 13);
}

// About 300 bytes of prose per section, different for every section.
std::string sectionText(int d, int s) {
    std::string text = "Section " + std::to_string(s) + " of memo " + std::to_string(d) + ". ";
    if (s == sectionsPerDocument / 2) text += "The delivery code is " + ownWord(d) + ". ";
    for (int i = 0; i < 4; ++i)
        text += "The shipment of week " + std::to_string((d + s + i) % 52) + " was counted twice in hall " +
                std::to_string((d * 3 + s * 7 + i) % 17) + " by crew " + std::to_string((d + i) % 29) + ". ";
    return text;
}

// Writes the library through the store into `home` (a KELVANE_HOME), then makes the keys
// with the program's own verb.
void fillLibrary(const fs::path& home) {
    const auto started = Clock::now();
    fs::remove_all(home);
    fs::create_directories(home);
    ::setenv("KELVANE_HOME", home.c_str(), 1);
    {
        KnowledgeBaseStore store(KnowledgeBaseStore::resolvedDataDirectory());
        store.openIfNeeded();
        const Date added = std::chrono::system_clock::now();
        const fs::path originals = KnowledgeBaseStore::resolvedDataDirectory() / "KnowledgeBaseFiles";
        int d = 0;
        for (int p = 0; p < stores; ++p) {
            const std::string projectId = KnowledgeBaseStore::makeUUID();
            store.createProject(projectId, kelvane::testing::storeName("Store " + std::to_string(p)));
            for (int i = 0; i < documentsPerStore; ++i, ++d) {
                const std::string docId = KnowledgeBaseStore::makeUUID();
                std::vector<KnowledgeBaseStore::ChunkInput> sections;
                std::size_t bytes = 0;
                for (int s = 0; s < sectionsPerDocument; ++s) {
                    sections.push_back({.seq = s, .page = std::nullopt, .text = sectionText(d, s), .embedding = {}});
                    bytes += sections.back().text.size();
                }
                store.addDocument(docId, projectId, kelvane::testing::storedName("memo-" + std::to_string(d) + ".txt"),
                                  KBSourceType::document, std::int64_t(bytes), "", "hash-" + std::to_string(d),
                                  std::nullopt, added);
                store.insertChunks(docId, projectId, sections, {});
                std::string original;
                for (const auto& section : sections) original += section.text + "\n";
                writeFile(originals / storedFileShard(docId) / (docId + ".txt"), original);
                store.setStoredFile(docId, docId + ".txt", "txt");
            }
        }
        store.beimBeenden();
    }
    ::unsetenv("KELVANE_HOME");
    // The one-time work of a first start on a library (recording the stored originals among
    // it) is done here, by the program itself, as on a library it has opened before.
    {
        ProgramUnderTest first(program(), home, {{"KELVANE_HOME", home.string()}});
        if (!first.serve()) throw std::runtime_error("kelvane serve did not start on the library");
        first.request("GET", "/admin/search?q=" + ownWord(1), {}, first.adminKey());
        const fs::path settings = home / "config" / "kelvane";
        auto recorded = [&] {
            for (const auto& entry : fs::directory_iterator(settings))
                if (readFile(entry.path()).find("kb.storedFiles.shardMigration.v1") != std::string::npos) return true;
            return false;
        };
        for (int i = 0; i < 1200 && !recorded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!recorded()) throw std::runtime_error("the first start did not record the stored originals");
    }
    for (const auto& stray : {"run-out.txt", "run-err.txt", "serve-out.txt", "serve-err.txt"}) fs::remove(home / stray);
    writeFile(home / marker, "1");
    std::cerr << "library filled in " << std::chrono::duration<double>(Clock::now() - started).count() << " s\n";
}

// The cached library, filled when missing.
const fs::path& library() {
    static const fs::path home = [] {
        fs::path folder = KELVANE_BENCH_LIBRARY;
        if (!fs::exists(folder / marker)) fillLibrary(folder);
        return folder;
    }();
    return home;
}

// An empty data folder with its keys only.
fs::path emptyHome() {
    const auto home = makeTempFolder("kelvane-startup-empty");
    ProgramUnderTest keys(program(), home, {{"KELVANE_HOME", home.string()}});
    keys.adminKey();
    return home;
}

struct Figures {
    double pingMs = 0;
    double searchMs = 0;
    bool failed = false;
    int hits = 0;
};

double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The library's folders and files; a program's sockets and other runtime leftovers are no part
// of it (and cannot be copied).
void copyLibrary(const fs::path& source, const fs::path& target) {
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path to = target / fs::relative(it->path(), source);
        if (it->is_directory()) {
            fs::create_directories(to);
        } else if (it->is_regular_file()) {
            fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing);
        }
    }
}

// One start on a copy of `source`: the first /ping answered, then the first /admin/search.
Figures run(const fs::path& source, bool search) {
    const auto home = makeTempFolder("kelvane-startup-run");
    copyLibrary(source, home);
    Figures figures;
    {
        ProgramUnderTest server(program(), home, {{"KELVANE_HOME", home.string()}});
        const std::string adminKey = server.adminKey();
        const auto started = Clock::now();
        if (!server.launch()) return {.failed = true};
        while (server.request("GET", "/ping").status != 200) {
            if (since(started) > 60000) return {.failed = true};
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        figures.pingMs = since(started);
        if (search) {
            // A question only one document answers; document 2,345 lives in the 24th store.
            for (;;) {
                const auto answer = server.request("GET", "/admin/search?q=" + ownWord(2345), {}, adminKey);
                if (answer.status == 200) {
                    figures.hits = answer.body.find("memo-2345.txt") != std::string::npos ? 1 : 0;
                    break;
                }
                if (since(started) > 60000) return {.failed = true};
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            figures.searchMs = since(started);
        }
    }
    fs::remove_all(home);
    return figures;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void Startup(benchmark::State& state) {
    const fs::path& large = library();
    const fs::path empty = emptyHome();
    std::vector<double> ping, search, emptyPing;
    int failed = 0, missed = 0;
    for (auto _ : state) {
        for (int r = 0; r < runs; ++r) {
            const Figures a = run(large, true);
            const Figures b = run(empty, false);
            failed += a.failed + b.failed;
            if (!a.failed) {
                ping.push_back(a.pingMs);
                search.push_back(a.searchMs);
                missed += 1 - a.hits;
            }
            if (!b.failed) emptyPing.push_back(b.pingMs);
        }
    }
    fs::remove_all(empty);
    state.counters["large_ping_ms"] = median(ping);
    state.counters["large_search_ms"] = median(search);
    state.counters["empty_ping_ms"] = median(emptyPing);
    state.counters["large_ping_slowest_ms"] = ping.empty() ? 0 : *std::max_element(ping.begin(), ping.end());
    state.counters["large_search_slowest_ms"] = search.empty() ? 0 : *std::max_element(search.begin(), search.end());
    state.counters["ping_ratio"] = median(emptyPing) > 0 ? median(ping) / median(emptyPing) : 0;
    state.counters["failed_runs"] = failed;
    state.counters["searches_without_the_document"] = missed;
}
BENCHMARK(Startup)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
