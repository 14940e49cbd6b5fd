// An import into a large store through a real `kelvane serve`, keyword-only (the model hub
// refuses at once), from 4 clients, so that a cost growing with the store shows as a slope.
// An invented corpus of English and German letters, invoices and notes (plain text and
// Markdown, 1-40 KB, every one different) is posted to POST /admin/documents; per tenth of
// it the benchmark prints files/s, the server's processor time per file, the sections
// written and the server's resident memory. Beside it: the latency of a delete after 60
// documents and at the end, and of listing the store (whole, and one page of 100), and the
// server's memory before and after 20 whole listings.
//   KELVANE_IMPORT_DOCUMENTS   how many documents (1,000 unless set; 20,000 for the full run)
//   KELVANE_BENCH_PROGRAM      another build of the program to measure (an earlier one, as a
//                              baseline)
// The data folder goes below TMPDIR (on a shared disk the rate is bound by its fsync).
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ProgramUnderTest.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kelvane::testing;
using Clock = std::chrono::steady_clock;

// Starts the program on an empty temporary folder, makes one project and fills it with generated
// documents while reading the process's cost from /proc. Worker threads draw document numbers from
// a shared counter, build each upload body and post it; ten slices of the corpus are measured one
// after the other and kept as Slice values. Delete probes run between the imports, so their cost
// stays outside the slice figures, and the listings come last, when the store is full. Only after
// the server has stopped are the first and last slice compared and the results handed over as
// counters.
constexpr int clients = 4;

int corpusSize() {
    const char* text = std::getenv("KELVANE_IMPORT_DOCUMENTS");
    // Text that is not a number gives 0 from atoi and ends at the lower bound of 100, as does any
    // smaller count. That bound keeps a tenth at 10 files or more, so no slice is empty and the
    // divisions by slice.files hold.
    const int n = text && *text ? std::atoi(text) : 1000;
    return std::max(n, 100);
}

std::filesystem::path program() {
    const char* other = std::getenv("KELVANE_BENCH_PROGRAM");
    return other && *other ? other : KELVANE_PROGRAM;
}

// Standard base64 with padding: three bytes become one 24-bit number, which is cut into four 6-bit
// indexes. "Man" gives 19, 22, 5, 46 and so "TWFu"; the tails "Ma" and "M" give "TWE=" and "TQ==".
std::string base64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() / 3 * 4 + 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts to unsigned char matter where char is signed: a byte from 0x80 up would
        // otherwise be widened as a negative number and set the bits of its neighbours.
        const unsigned n =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += alphabet[(n >> shift) & 63];
    }
    // One or two bytes are left here. The missing ones count as zero bits, and each is marked by
    // one '=' so that the output length stays a multiple of four.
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

const std::vector<std::string> englishWords = {
    "delivery", "invoice",  "customer", "account", "payment", "order",   "shipment", "warehouse", "contract",
    "meeting",  "schedule", "budget",   "report",  "quarter", "office",  "service",  "repair",    "insurance",
    "tenant",   "landlord", "heating",  "parcel",  "refund",  "balance", "supplier", "garden",    "kitchen",
    "project",  "deadline", "summary",  "request", "receipt", "notice",  "renewal",  "licence",   "travel"};
const std::vector<std::string> germanWords = {
    "Lieferung", "Rechnung",     "Kunde",  "Konto",     "Zahlung", "Bestellung", "Sendung",    "Lager",
    "Vertrag",   "Besprechung",  "Termin", "Haushalt",  "Bericht", "Quartal",    "Buero",      "Wartung",
    "Reparatur", "Versicherung", "Mieter", "Vermieter", "Heizung", "Paket",      "Erstattung", "Saldo",
    "Lieferant", "Garten",       "Kueche", "Vorhaben",  "Frist",   "Anfrage",    "Beleg",      "Hinweis"};

// A sentence of 8-16 words, some of them numbered so that the index sees many distinct words.
std::string sentence(std::mt19937& random, bool german) {
    const auto& words = german ? germanWords : englishWords;
    const int n = 8 + static_cast<int>(random() % 9);
    std::string text;
    for (int i = 0; i < n; ++i) {
        if (i) text += ' ';
        text += words[random() % words.size()];
        if (random() % 5 == 0) text += std::to_string(random() % 100000);
    }
    return text + ". ";
}

struct CorpusFile {
    std::string name;
    std::string bytes;
};

// The i-th document: its kind, language and size follow from i alone, so a rerun posts the
// same corpus.
CorpusFile corpusFile(int i) {
    // The multiplier is odd, so the product modulo 2^32 differs for every i and no two documents
    // share a seed. Unsigned arithmetic makes the wrap-around well defined.
    std::mt19937 random(static_cast<unsigned>(i) * 2654435761u + 17);
    // Language and kind together repeat every six documents: English letter, German invoice,
    // English note, German letter, English invoice, German note. Neighbouring slices therefore
    // hold nearly the same mixture.
    const bool german = i % 2 == 1;
    const int kind = i % 3;  // letter, invoice, note
    // The target lies between 1,024 and 40,959 bytes. The loops below stop at the first piece that
    // reaches it, so a text ends slightly above its target.
    const std::size_t size = 1024 + random() % (39 * 1024);
    // A word that belongs to one document alone, for example "zq23757" for i = 3; it goes into the
    // heading or the reference line.
    const std::string tag = "zq" + std::to_string(i * 7919);
    std::string text;
    CorpusFile file;
    if (kind == 2) {
        file.name = (german ? "notiz-" : "note-") + std::to_string(i) + ".md";
        text = "# " + std::string(german ? "Notiz " : "Note ") + std::to_string(i) + " " + tag + "\n\n";
        int heading = 1;
        while (text.size() < size) {
            if (random() % 6 == 0)
                text += "\n## " + std::string(german ? "Abschnitt " : "Section ") + std::to_string(heading++) + "\n\n";
            text += sentence(random, german);
            if (random() % 4 == 0) text += "\n\n";
        }
    } else {
        file.name = std::string(kind == 0 ? (german ? "brief-" : "letter-") : (german ? "rechnung-" : "invoice-")) +
                    std::to_string(i) + ".txt";
        text = std::string(german ? "Sehr geehrte Damen und Herren,\n\n" : "Dear Sir or Madam,\n\n") + "Ref. " + tag +
               "\n\n";
        while (text.size() < size) {
            if (kind == 1 && random() % 3 == 0)
                text += std::string(german ? "Position " : "Item ") + std::to_string(random() % 500) + "  " +
                        std::to_string(random() % 9000) + "," + std::to_string(random() % 100) + " EUR\n";
            else
                text += sentence(random, german);
            if (random() % 5 == 0) text += "\n\n";
        }
        text += german ? "\nMit freundlichen Gruessen\n" : "\nKind regards\n";
    }
    file.bytes = std::move(text);
    return file;
}

// The JSON is joined by hand without escaping. This holds because the file names made here consist
// of letters, digits, '-' and '.', and base64 has no character that JSON must escape; a name with
// a quote or backslash would break the body.
std::string uploadBody(const CorpusFile& file, const std::string& projectId) {
    return "{\"filename\":\"" + file.name + "\",\"mimeType\":\"" +
           (file.name.ends_with(".md") ? "text/markdown" : "text/plain") + "\",\"project\":\"" + projectId +
           "\",\"data\":\"" + base64(file.bytes) + "\"}";
}

// The server's processor time (user and system) in seconds.
double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the command name in parentheses and may itself contain spaces or ')'.
    // Searching for the last ')' makes the field count below independent of that name; if the
    // process is gone the text is empty and the result is 0.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14) user = std::stoull(field);
        if (n == 15) system = std::stoull(field);
    }
    // The two fields count clock ticks: with 100 ticks a second, 250 ticks are 2.5 s. Differences
    // are therefore no finer than one tick, and a very short slice can come out as 0.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The kernel gives VmRSS in kB, so 204800 becomes 200. atof skips the blanks after the label and
// stops before the unit; a process that has ended yields 0.
double residentMB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double millisecondsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes its own copy, because sorting would disturb the caller's order. With an even count it
// returns the upper of the two middle values (index 2 of 4), and with no values 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Gives an empty string for a body that is not JSON, lacks the name or holds something other than
// a string there, so callers test for empty alone. contains() has to come first: operator[] on a
// const object must not be used with a missing key.
std::string field(const std::string& body, const std::string& name) {
    try {
        const auto json = nlohmann::json::parse(body);
        if (json.contains(name) && json[name].is_string()) return json[name].get<std::string>();
    } catch (const std::exception&) {
    }
    return {};
}

// Posts, then deletes, five small documents one at a time; the median time of a delete.
double deleteLatencyMs(ProgramUnderTest& server, const std::string& projectId, int round, int& failed) {
    std::vector<double> times;
    for (int k = 0; k < 5; ++k) {
        // Round and k make the name and text of each probe differ: round 0 uses the numbers 0 to
        // 4, round 1 uses 10 to 14.
        const CorpusFile probe{"probe-" + std::to_string(round) + "-" + std::to_string(k) + ".txt",
                               "A short probe " + std::to_string(round * 10 + k) + " to be deleted."};
        const auto posted = server.request("POST", "/admin/documents", uploadBody(probe, projectId), server.adminKey());
        const std::string id = field(posted.body, "id");
        // A probe that was not stored counts as a failure and adds no time. If all five fail, the
        // returned median is 0.
        if (posted.status != 200 || id.empty()) {
            ++failed;
            continue;
        }
        const auto start = Clock::now();
        // Only this request is timed, not the post before it. A refused delete is counted in
        // failed, yet its time still enters the median.
        if (server.request("DELETE", "/admin/documents/" + id, {}, server.adminKey()).status != 200) ++failed;
        times.push_back(millisecondsSince(start));
    }
    return median(times);
}

// Figures of one tenth of the corpus: seconds is wall time, processor the server's processor
// seconds, p50 the median request time in milliseconds. residentMB is a level read at the end of
// the slice, the others cover its whole span.
struct Slice {
    int files = 0;
    double seconds = 0;
    double processor = 0;
    double residentMB = 0;
    double p50 = 0;
};

void ImportAtScale(benchmark::State& state) {
    const int total = corpusSize();
    const int sliceSize = total / 10;
    const auto folder = makeTempFolder("kelvane-import-scale");
    // Port 0 lets the system choose a free port; its number reaches the server through
    // HF_ENDPOINT.
    const LoopbackSocket refusing = openLoopbackSocket(0);
    int failed = 0;
    std::vector<Slice> slices;
    double deleteAt60 = 0, deleteAtEnd = 0, listWholeMs = 0, listPageMs = 0, listBytes = 0;
    double residentBeforeLists = 0, residentAfterLists = 0, sections = 0;
    for (auto _ : state) {
        ProgramUnderTest server(
            program(), folder,
            {{"KELVANE_HOME", folder.string()}, {"HF_ENDPOINT", "http://127.0.0.1:" + std::to_string(refusing.port)}});
        // Both early exits leave the function rather than just the loop, since the code after the
        // loop reads slices.front() and needs a filled vector.
        if (!server.serve()) {
            state.SkipWithError("kelvane serve did not start");
            return;
        }
        const auto made = server.request("POST", "/admin/projects", "{\"name\":\"Large\"}", server.adminKey());
        const std::string projectId = field(made.body, "id");
        if (projectId.empty()) {
            state.SkipWithError("the store was not made");
            return;
        }
        std::atomic<int> next{0};
        // Written by the worker threads, hence atomic and separate from the plain int failed,
        // which belongs to the main thread; the two are added up once the workers are done.
        std::atomic<int> failures{0};
        // Imports documents [from, to) from 4 clients; the latency of every request.
        auto importRange = [&](int from, int to) {
            next = from;
            // Each client appends to its own vector, so no lock is needed; they are merged after
            // join().
            std::vector<std::vector<double>> latencies(clients);
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c)
                threads.emplace_back([&, c] {
                    // Each client claims the next number atomically, so every document is posted
                    // once. At the end each draws one number too many: after the range 0 to 60 the
                    // counter stands at 64, which is why importRange sets it anew.
                    for (int i = next++; i < to; i = next++) {
                        // Building the text and its base64 form comes before the clock starts. It
                        // stays out of the request latency but is part of the slice's wall time,
                        // and so of files/s.
                        const std::string body = uploadBody(corpusFile(i), projectId);
                        const auto start = Clock::now();
                        const auto answer = server.request("POST", "/admin/documents", body, server.adminKey());
                        latencies[static_cast<std::size_t>(c)].push_back(millisecondsSince(start));
                        if (answer.status != 200) ++failures;
                    }
                });
            for (auto& t : threads) t.join();
            std::vector<double> all;
            for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
            return all;
        };
        // The first slice is taken in two parts, around the delete at 60 documents.
        const int early = std::min(60, sliceSize);
        const double earlyCpuBefore = processorSeconds(server.pid());
        const auto earlyStart = Clock::now();
        auto earlyLatencies = importRange(0, early);
        const double earlySeconds = std::chrono::duration<double>(Clock::now() - earlyStart).count();
        const double earlyCpu = processorSeconds(server.pid()) - earlyCpuBefore;
        deleteAt60 = deleteLatencyMs(server, projectId, 0, failed);
        for (int s = 0; s < 10; ++s) {
            const int from = s == 0 ? early : s * sliceSize;
            // The last slice runs up to total and takes the remainder of the division: 1,234
            // documents give slices of 123 and a last one of 127.
            const int to = s == 9 ? total : (s + 1) * sliceSize;
            const double cpuBefore = processorSeconds(server.pid());
            const auto start = Clock::now();
            auto latencies = importRange(from, to);
            Slice slice;
            slice.files = to - from;
            slice.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            slice.processor = processorSeconds(server.pid()) - cpuBefore;
            // Adds the part imported before the delete probes. Clock and processor time were read
            // afresh after the probes, so their cost appears in neither part.
            if (s == 0) {
                slice.files += early;
                slice.seconds += earlySeconds;
                slice.processor += earlyCpu;
                latencies.insert(latencies.end(), earlyLatencies.begin(), earlyLatencies.end());
            }
            slice.residentMB = residentMB(server.pid());
            slice.p50 = median(latencies);
            slices.push_back(slice);
            std::printf("slice %2d: %5d files, %7.1f files/s, %6.2f ms processor/file, p50 %6.1f ms, RSS %6.1f MB\n",
                        s + 1, slice.files, slice.files / slice.seconds, 1000 * slice.processor / slice.files,
                        slice.p50, slice.residentMB);
            // Shows each line at once even when the output goes to a pipe or file, where it would
            // be buffered.
            std::fflush(stdout);
        }
        deleteAtEnd = deleteLatencyMs(server, projectId, 1, failed);

        const auto stats = server.request("GET", "/admin/stats", {}, server.adminKey());
        try {
            const auto json = nlohmann::json::parse(stats.body);
            // The loop does not stop at the first hit, so if several of these names are present
            // the last one wins: "sections" before "chunks" before "totalChunks". With none of
            // them the count stays 0.
            for (const char* key : {"totalChunks", "chunks", "sections"})
                if (json.contains(key) && json[key].is_number()) sections = json[key].get<double>();
        } catch (const std::exception&) {
        }

        // The idle server's memory, then 20 whole listings and a moment of rest.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        residentBeforeLists = residentMB(server.pid());
        std::vector<double> whole, page;
        for (int k = 0; k < 20; ++k) {
            const auto start = Clock::now();
            const auto listed = server.request("GET", "/admin/documents?project=" + projectId, {}, server.adminKey());
            whole.push_back(millisecondsSince(start));
            if (listed.status != 200) ++failed;
            listBytes = static_cast<double>(listed.body.size());
        }
        // Each round asks for another page, offsets 0 to 1,900, rather than the same one again;
        // all 20 pages are full only in a store of 2,000 documents or more.
        for (int k = 0; k < 20; ++k) {
            const auto start = Clock::now();
            const auto listed = server.request(
                "GET", "/admin/documents?project=" + projectId + "&limit=100&offset=" + std::to_string(k * 100), {},
                server.adminKey());
            page.push_back(millisecondsSince(start));
            if (listed.status != 200) ++failed;
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        residentAfterLists = residentMB(server.pid());
        listWholeMs = median(whole);
        listPageMs = median(page);
        failed += failures;
        // The server is stopped before its data folder is removed below.
        server.stop();
    }
    ::close(refusing.fd);
    std::filesystem::remove_all(folder);

    const Slice& first = slices.front();
    const Slice& last = slices.back();
    const double firstPerFile = first.processor / first.files, lastPerFile = last.processor / last.files;
    state.counters["documents"] = total;
    state.counters["first_files_per_s"] = first.files / first.seconds;
    state.counters["last_files_per_s"] = last.files / last.seconds;
    state.counters["first_cpu_ms_per_file"] = 1000 * firstPerFile;
    state.counters["last_cpu_ms_per_file"] = 1000 * lastPerFile;
    // A value near 1 means that a file costs the same in a full store as in an empty one; 5 ms at
    // first and 15 ms at the end give 3. The test avoids a division by zero when the first slice
    // used less than a clock tick.
    state.counters["cpu_last_over_first"] = firstPerFile > 0 ? lastPerFile / firstPerFile : 0;
    state.counters["delete_ms_at_60"] = deleteAt60;
    state.counters["delete_ms_at_end"] = deleteAtEnd;
    state.counters["list_whole_ms"] = listWholeMs;
    state.counters["list_whole_MB"] = listBytes / 1e6;
    state.counters["list_page_100_ms"] = listPageMs;
    state.counters["rss_MB_before_lists"] = residentBeforeLists;
    state.counters["rss_MB_after_20_lists"] = residentAfterLists;
    state.counters["sections"] = sections;
    state.counters["failed_requests"] = failed;
}
// One iteration is a whole import. A second one would reuse the same folder and append ten more
// slices to the same vector, so first and last would no longer belong to one run.
BENCHMARK(ImportAtScale)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
