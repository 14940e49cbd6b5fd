// The mounted drive resolves a path through each parent's listing, read once and kept while
// the store's files stay unchanged; a listing read anew costs what the folders on the way hold:
//  - GetattrThreeDeep: getattr of a document in "Akten/Eins/Zwei/Drei", whose folder holds
//    all 2,000 documents of the store;
//  - ReaddirOfItsFolder: one readdir of that folder (which also writes its snapshot).
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/StoredNames.h"
#include "drive/fuse/DriveFilesystem.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using kelvane::KnowledgeBaseStore;

constexpr int documentCount = 2000;
const std::string storeId = "A0000000-0000-4000-8000-000000000001";

//! A data folder with one store, three nested folders and 2,000 documents in the deepest.
struct Library {
    fs::path home;
    fs::path data;

    Library() {
        std::string pattern = (fs::temp_directory_path() / "kelvane-bench-drive-XXXXXX").string();
        home = ::mkdtemp(pattern.data());
        ::setenv("KELVANE_HOME", home.c_str(), 1);
        data = kelvane::drive::FileProviderStore::sharedDataDirectory();
        {
            KnowledgeBaseStore kb(data);
            kb.upsertProject(storeId, kelvane::testing::storeName("Akten"), kelvane::dateFromSeconds(1), std::nullopt);
            std::optional<std::string> parent;
            int n = 0;
            for (const char* name : {"Eins", "Zwei", "Drei"}) {
                const std::string id = "f" + std::to_string(++n);
                kb.createFolder(storeId, parent, kelvane::testing::folderName(name), id, kelvane::dateFromSeconds(n),
                                std::nullopt, std::nullopt, {}, std::nullopt);
                parent = id;
            }
            for (int i = 0; i < documentCount; ++i) {
                const std::string id = "d" + std::to_string(i);
                kb.addDocument(id, storeId, kelvane::testing::storedName("Dokument " + std::to_string(i) + ".pdf"),
                               kelvane::KBSourceType::document, 1000, "model", std::nullopt, std::nullopt,
                               kelvane::dateFromSeconds(10 + i));
                kb.setStoredFile(id, id + ".pdf", "pdf");
            }
        }
        sqlite3* db = nullptr;
        sqlite3_open((data / "KnowledgeBase.sqlite").c_str(), &db);
        sqlite3_exec(db, "UPDATE kb_documents SET folder_id = 'f3'", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~Library() {
        std::error_code error;
        fs::remove_all(home, error);
    }
};

Library& library() {
    static Library instance;
    return instance;
}

void GetattrThreeDeep(benchmark::State& state) {
    kelvane::drive::DriveFilesystem filesystem(library().data);
    struct stat info {};
    for (auto _ : state) {
        if (filesystem.getattr("/Akten/Eins/Zwei/Drei/Dokument 1999.pdf", info) != 0) state.SkipWithError("missing");
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(GetattrThreeDeep)->Unit(benchmark::kMillisecond);

void ReaddirOfItsFolder(benchmark::State& state) {
    kelvane::drive::DriveFilesystem filesystem(library().data);
    for (auto _ : state) {
        std::vector<std::string> names;
        if (filesystem.readdir("/Akten/Eins/Zwei/Drei", names) != 0 || names.size() != documentCount)
            state.SkipWithError("wrong listing");
        benchmark::DoNotOptimize(names);
    }
}
BENCHMARK(ReaddirOfItsFolder)->Unit(benchmark::kMillisecond);

}  // namespace
