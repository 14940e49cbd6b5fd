// A fresh `kelvane serve` with the default settings (a local language model and an
// embedding model, neither on disk) and no way to the model hub, twice: the hub under a
// name that does not resolve (".invalid", as on a computer without a network), and the
// hub on a loopback port that refuses at once, the baseline; three runs of each. Each run
// posts 200 small documents one after another to POST /admin/documents, then asks
// GET /admin/search 120 questions. Reports the import rate of each, their ratio, the slowest import request (the
// first one asks the hub) and the slowest search.
// KELVANE_BENCH_PROGRAM names another build of the program to measure (an earlier one, as
// a baseline); the data folders go below TMPDIR (on a shared disk the rate is bound by its
// fsync, on a tmpfs by the program).
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kelvane::testing;
using Clock = std::chrono::steady_clock;

constexpr int documents = 200;
constexpr int questions = 120;

std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
    }
    if (i < bytes.size()) {
        unsigned n = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) n |= (unsigned char)bytes[i + 1] << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// About 500 bytes of prose, different for every document, with one word of its own.
std::string documentText(int i) {
    std::string text = "Memo " + std::to_string(i) + " about the delivery code zq" + std::to_string(i * 7919) + ". ";
    for (int s = 0; s < 6; ++s)
        text += "The shipment of week " + std::to_string((i + s) % 52) + " was counted twice and stored in hall " +
                std::to_string((i * 3 + s) % 17) + ". ";
    return text;
}

struct Figures {
    double filesPerSecond = 0;
    double slowestSearchMs = 0;
    double slowestImportMs = 0;
    int failed = 0;
};

std::filesystem::path program() {
    const char* other = std::getenv("KELVANE_BENCH_PROGRAM");
    return other && *other ? other : KELVANE_PROGRAM;
}

Figures run(const std::string& endpoint) {
    const auto folder = makeTempFolder("kelvane-offline-bench");
    Figures figures;
    {
        ProgramUnderTest program(::program(), folder, {{"KELVANE_HOME", folder.string()}, {"HF_ENDPOINT", endpoint}});
        if (!program.serve()) {
            figures.failed = documents;
            return figures;
        }
        const auto start = Clock::now();
        for (int i = 0; i < documents; ++i) {
            const std::string name = "memo-" + std::to_string(i) + (i % 2 ? ".md" : ".txt");
            const std::string body = "{\"filename\":\"" + name + "\",\"mimeType\":\"text/plain\",\"data\":\"" +
                                     base64(documentText(i)) + "\"}";
            const auto posted = Clock::now();
            if (program.request("POST", "/admin/documents", body, program.adminKey()).status != 200) ++figures.failed;
            figures.slowestImportMs = std::max(
                figures.slowestImportMs, std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
        }
        figures.filesPerSecond = documents / std::chrono::duration<double>(Clock::now() - start).count();
        for (int q = 0; q < questions; ++q) {
            const auto asked = Clock::now();
            const std::string word = "zq" + std::to_string((q * 13 % documents) * 7919);
            if (program.request("GET", "/admin/search?q=" + word, {}, program.adminKey()).status != 200)
                ++figures.failed;
            figures.slowestSearchMs = std::max(figures.slowestSearchMs,
                                               std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        }
    }
    std::filesystem::remove_all(folder);
    return figures;
}

// The median rate of three runs of each kind, taken in turn, so that a busy moment of the
// computer does not decide the ratio; the slowest requests of all of them.
Figures summary(std::vector<Figures> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Figures& a, const Figures& b) { return a.filesPerSecond < b.filesPerSecond; });
    Figures out = runs[runs.size() / 2];
    for (const auto& r : runs) {
        out.slowestImportMs = std::max(out.slowestImportMs, r.slowestImportMs);
        out.slowestSearchMs = std::max(out.slowestSearchMs, r.slowestSearchMs);
        out.failed += r.failed;
    }
    out.failed -= runs[runs.size() / 2].failed;
    return out;
}

void OfflineImport(benchmark::State& state) {
    const LoopbackSocket refusing = openLoopbackSocket(0);
    std::vector<Figures> unresolvedRuns, refusedRuns;
    for (auto _ : state) {
        for (int r = 0; r < 3; ++r) {
            unresolvedRuns.push_back(run("http://kelvane-hub.invalid"));
            refusedRuns.push_back(run("http://127.0.0.1:" + std::to_string(refusing.port)));
        }
    }
    ::close(refusing.fd);
    const Figures unresolved = summary(unresolvedRuns), refused = summary(refusedRuns);
    state.counters["unresolved_files_per_s"] = unresolved.filesPerSecond;
    state.counters["refused_files_per_s"] = refused.filesPerSecond;
    state.counters["ratio"] = refused.filesPerSecond > 0 ? unresolved.filesPerSecond / refused.filesPerSecond : 0;
    state.counters["unresolved_slowest_import_ms"] = unresolved.slowestImportMs;
    state.counters["refused_slowest_import_ms"] = refused.slowestImportMs;
    state.counters["unresolved_slowest_search_ms"] = unresolved.slowestSearchMs;
    state.counters["refused_slowest_search_ms"] = refused.slowestSearchMs;
    state.counters["failed_requests"] = unresolved.failed + refused.failed;
}
BENCHMARK(OfflineImport)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
