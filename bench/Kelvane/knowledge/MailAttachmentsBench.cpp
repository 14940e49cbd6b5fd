// A mail whose attachments are many small text files, imported as an upload to
// POST /admin/documents imports it (the manager's ingestData on the file's bytes, sections
// stored without vectors, as without an embedding model):
//  - ManyAttachments/100000: 100,000 attachments, of which the first 1,000 become documents
//    and the rest are named in the log;
//  - ManyAttachments/1000: as many attachments as a mail may make documents of, the baseline.
// Reports the time of the import, the documents in the store afterwards and the process's
// peak resident memory above what it held before.
#include "bench/Kelvane/knowledge/ManagerRig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace kelvane;

using bench::peakMB;
using bench::storeId;

struct Rig : bench::ManagerRig {
    Rig()
        : ManagerRig(
              [](const std::vector<std::string>& texts) { return std::vector<std::vector<float>>(texts.size()); }, "") {
    }
};

std::string mailWithAttachments(std::int64_t count) {
    std::string mail =
        "From: Anna <anna@example.com>\r\nTo: Ben <ben@example.com>\r\nSubject: Many files\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/plain\r\n\r\nSee the attachments.\r\n";
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        mail += "--XX\r\nContent-Type: text/plain; name=\"note-" + n +
                ".txt\"\r\nContent-Disposition: attachment; filename=\"note-" + n + ".txt\"\r\n\r\nNote number " + n +
                " of the long mail.\r\n";
    }
    return mail + "--XX--\r\n";
}

void ManyAttachments(benchmark::State& state) {
    Rig rig;
    const std::string mail = mailWithAttachments(state.range(0));
    const double before = peakMB();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto [id, chunks, outcome] =
            rig.manager->ingestData("many.eml", "message/rfc822", mail, storeId, std::nullopt, false);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (id.empty()) state.SkipWithError("the mail was not imported");
    }
    rig.settle();
    state.counters["documents"] = static_cast<double>(rig.store.listDocuments(storeId, KBSourceType::document).size());
    state.counters["mailMB"] = static_cast<double>(mail.size()) / 1e6;
    state.counters["peakAboveMiB"] = peakMB() - before;
}

BENCHMARK(ManyAttachments)->Arg(1'000)->Arg(100'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
