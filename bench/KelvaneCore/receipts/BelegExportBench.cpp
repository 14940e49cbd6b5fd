// The XLSX export of a large sheet (100,000 rows of 12 columns: texts, amounts, dates),
// and the packing of its six parts by our stored-ZIP writer beside libzip doing the same.
// Peak memory is the process's peak resident size: run one benchmark per process
// (--benchmark_filter) to compare it.
#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/receipts/XLSXSchreiber.h"
#include "KelvaneCore/receipts/export/BelegExport.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zip.h>

#include <string>
#include <vector>

using namespace kelvane;

namespace {

constexpr int rowCount = 100000;

// Built on the first call and shared afterwards. The key and the kind of column j (j % 3: 0 text,
// 1 amount, 2 date) must agree with the values zeilen() stores under the same key.
const std::vector<BelegBlatt::Spalte>& spalten() {
    static const std::vector<BelegBlatt::Spalte> s = [] {
        std::vector<BelegBlatt::Spalte> out;
        for (int j = 0; j < 12; ++j) {
            const int art = j % 3;
            out.push_back({"k" + std::to_string(j), "Column " + std::to_string(j), art == 1, art == 2});
        }
        return out;
    }();
    return s;
}

// The 100,000 rows are built once per process and then handed out by reference, so a benchmark
// that calls this before its loop keeps their cost out of its timing.
const std::vector<BelegBlatt::Zeile>& zeilen() {
    static const std::vector<BelegBlatt::Zeile> z = [] {
        std::vector<BelegBlatt::Zeile> out;
        out.reserve(rowCount);
        for (int i = 0; i < rowCount; ++i) {
            KBDocument d;
            d.id = std::to_string(i);
            d.filename = "2024-01-01 - Invoice - " + std::to_string(i) + ".pdf";
            std::map<std::string, nlohmann::json> w;
            for (int j = 0; j < 12; ++j) {
                const std::string k = "k" + std::to_string(j);
                // The ampersand makes the XML writer escape each supplier text, and the modulus
                // leaves 977 different names that repeat through the sheet.
                if (j % 3 == 0) w[k] = "Supplier & Co. " + std::to_string(i % 977);
                if (j % 3 == 1) w[k] = (i % 1000) * 1.25 + j;
                // Months stay within 1 to 9 and days within 10 to 19, so the fixed digits always
                // complete a valid date: row 13 gives month 1 + 4 and day 13, that is 2024-05-13.
                if (j % 3 == 2) w[k] = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
            }
            out.push_back(BelegBlatt::Zeile{d.id, d, std::nullopt, std::move(w)});
        }
        return out;
    }();
    return z;
}

// Prepares the six package parts as finished strings, so that both ZIP benchmarks pack identical
// bytes and neither times the making of the XML. The cell table is freed on return, but it has
// already raised the process's peak.
std::vector<Zip::Eintrag> teile() {
    std::vector<std::vector<XLSXSchreiber::Zelle>> cells;
    const auto exportSpalten = BelegExport::exportSpalten(spalten());
    std::vector<XLSXSchreiber::Spalte> beschreibung;
    for (const auto& s : exportSpalten) beschreibung.push_back({s.titel, std::nullopt});
    for (const auto& z : zeilen()) {
        auto& reihe = cells.emplace_back();
        for (const auto& s : exportSpalten) reihe.push_back(BelegExport::zelle(z, s));
    }
    return {{"[Content_Types].xml", XLSXSchreiber::contentTypes()},
            {"_rels/.rels", XLSXSchreiber::packageRelationships()},
            {"xl/workbook.xml", XLSXSchreiber::workbook("Receipts")},
            {"xl/_rels/workbook.xml.rels", XLSXSchreiber::workbookRelationships()},
            {"xl/styles.xml", XLSXSchreiber::styles()},
            {"xl/worksheets/sheet1.xml", XLSXSchreiber::blatt(beschreibung, cells, {})}};
}

// Linux reports ru_maxrss in KiB, hence the division by 1024. The value is a high-water mark and
// never falls, so a difference of two readings shows only growth beyond the highest point reached
// before.
double peakMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Xlsx(benchmark::State& state) {
    // Called for its effect: the rows are built before the first peak reading and before the
    // timing starts, so neither figure includes them.
    zeilen();
    const double vorher = peakMiB();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string daten = BelegExport::xlsx(zeilen(), spalten(), "Receipts");
        bytes = daten.size();
        benchmark::DoNotOptimize(daten.data());
    }
    state.counters["file_MiB"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["peak_rss_MiB"] = peakMiB();
    state.counters["peak_growth_MiB"] = peakMiB() - vorher;
}

void BM_ZipStored(benchmark::State& state) {
    const auto eintraege = teile();
    const double vorher = peakMiB();
    for (auto _ : state) {
        const std::string archiv = Zip::archiv(eintraege);
        benchmark::DoNotOptimize(archiv.data());
    }
    state.counters["peak_rss_MiB"] = peakMiB();
    state.counters["peak_growth_MiB"] = peakMiB() - vorher;
}

void BM_LibzipStored(benchmark::State& state) {
    // These strings must outlive each zip_close below, because the sources made from them only
    // point at their bytes.
    const auto eintraege = teile();
    const double vorher = peakMiB();
    for (auto _ : state) {
        zip_error_t fehler;
        zip_error_init(&fehler);
        zip_source_t* ziel = zip_source_buffer_create(nullptr, 0, 0, &fehler);
        // Closing the archive gives up its reference to the target. This extra one keeps the
        // target alive so the finished bytes can still be read, and the zip_source_free below
        // releases it.
        zip_source_keep(ziel);
        zip_t* archiv = zip_open_from_source(ziel, ZIP_TRUNCATE, &fehler);
        for (const auto& e : eintraege) {
            // The last argument 0 tells libzip not to free the buffer, which stays owned by
            // eintraege. Adding the file then passes the source object itself to the archive.
            zip_source_t* source = zip_source_buffer(archiv, e.daten.data(), e.daten.size(), 0);
            const zip_int64_t index = zip_file_add(archiv, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // Without this libzip would deflate the entry, and the comparison with the stored-ZIP
            // writer would no longer be like for like.
            zip_set_file_compression(archiv, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        // The archive is written here, into the memory target; the calls before it only registered
        // the entries.
        zip_close(archiv);
        zip_source_open(ziel);
        // The end position gives the archive's size for the string; the read then has to start
        // from the beginning again.
        zip_source_seek(ziel, 0, SEEK_END);
        const zip_int64_t groesse = zip_source_tell(ziel);
        std::string daten(static_cast<std::size_t>(groesse), '\0');
        zip_source_seek(ziel, 0, SEEK_SET);
        zip_source_read(ziel, daten.data(), static_cast<zip_uint64_t>(groesse));
        zip_source_close(ziel);
        zip_source_free(ziel);
        zip_error_fini(&fehler);
        benchmark::DoNotOptimize(daten.data());
    }
    state.counters["peak_rss_MiB"] = peakMiB();
    state.counters["peak_growth_MiB"] = peakMiB() - vorher;
}

}  // namespace

BENCHMARK(BM_Xlsx)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZipStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibzipStored)->Unit(benchmark::kMillisecond);
