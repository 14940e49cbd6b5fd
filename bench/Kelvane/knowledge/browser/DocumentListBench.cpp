// The folder list of a large store, rebuilt on every draw: the rows of 10,000 documents in
// 500 folders (five levels, every folder expanded) with the per-row rules the rows read
// (glyph kind of each folder row, e-mail and preview kind of each document row), and the same
// after a tag filter that keeps every third document (one rebuild per iteration).
#include "Kelvane/knowledge/browser/DocumentListRules.h"

#include <benchmark/benchmark.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace kelvane;

struct Store {
    std::vector<KBFolder> folders;
    std::vector<KBDocument> documents;
    std::set<std::string> expanded;
};

Store makeStore() {
    Store s;
    for (int i = 0; i < 500; ++i) {
        KBFolder f;
        f.id = "F" + std::to_string(i);
        f.name = "Folder " + std::to_string(i);
        if (i >= 5) f.parentId = "F" + std::to_string(i / 5 - 1);  // five children a folder
        s.folders.push_back(f);
        s.expanded.insert(f.id);
    }
    const char* names[] = {"scan.pdf", "photo.jpg", "letter.docx", "mail.eml", "notes.md"};
    for (int i = 0; i < 10000; ++i) {
        KBDocument d;
        d.id = "D" + std::to_string(i);
        d.filename = std::to_string(i) + names[i % 5];
        d.folderId = "F" + std::to_string(i % 500);
        s.documents.push_back(d);
    }
    return s;
}

void run(benchmark::State& state, bool tagFiltered) {
    const Store store = makeStore();
    const KBBrowser::SortSetting sort{"name", true};
    std::vector<KBDocument> shown;
    for (std::size_t i = 0; i < store.documents.size(); ++i)
        if (!tagFiltered || i % 3 == 0) shown.push_back(store.documents[i]);
    for (auto _ : state) {
        const auto rows = KBBrowser::flatListRows({store.folders, shown, store.expanded, sort, false, "en"});
        std::size_t marks = 0;
        for (const auto& row : rows) {
            if (row.kind == KBBrowser::FlatListRow::Kind::folder)
                marks +=
                    KBBrowser::folderGlyphKind(store.folders[row.index], shown) == KBBrowser::FolderGlyphKind::images;
            else if (row.kind == KBBrowser::FlatListRow::Kind::doc)
                marks += KBBrowser::isEmailDoc(shown[row.index]) +
                         KBBrowser::wantsPreview(shown[row.index].filename, false, 30);
        }
        benchmark::DoNotOptimize(marks);
        benchmark::DoNotOptimize(rows.size());
    }
}

void FlatListAllExpanded(benchmark::State& state) {
    run(state, false);
}
void FlatListTagFiltered(benchmark::State& state) {
    run(state, true);
}

}  // namespace

BENCHMARK(FlatListAllExpanded)->Unit(benchmark::kMillisecond);
BENCHMARK(FlatListTagFiltered)->Unit(benchmark::kMillisecond);
