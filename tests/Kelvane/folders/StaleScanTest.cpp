// A pass that meets a change made after its scan: a row changes only in its name's turn and
// from what is on disk then, so an acknowledged rename is never undone from the earlier scan
// and a file that is there again is not marked missing.
#include "Kelvane/folders/FolderScan.h"
#include "tests/Kelvane/folders/ReconcileFixture.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(ReconcileTest, APassFromAnEarlierScanKeepsWhatChangedSince) {
    struct Case {
        std::string name, original;
        //! The file is away while the scan looks, back before the pass decides.
        bool awayDuringScan;
        //! After the scan, before the pass.
        std::function<void(ReconcileTest&, const KBDocument&)> change;
        std::string filename;
    };
    const std::vector<Case> cases{
        {"a rename acknowledged after the scan", "first.txt", false,
         [](ReconcileTest& t, const KBDocument& d) {
             std::optional<std::string> failure;
             t.offMain([&] { failure = t.manager->renameDocumentNow(d, "renamed.txt"); });
             EXPECT_EQ(failure, std::nullopt);
         },
         "renamed.txt"},
        {"a file the scan missed that is back", "kept.txt", true, [](ReconcileTest&, const KBDocument&) {}, "kept.txt"},
    };
    bind();
    std::size_t count = 0;
    for (const auto& c : cases) {
        put(docs / c.original, "The text of " + c.name + ".");
        pass();
        ++count;
        const auto before = named(c.original);
        ASSERT_TRUE(before) << c.name;
        if (c.awayDuringScan) fs::rename(docs / c.original, u / c.original);
        const FolderScan scan = scanFolder(docs);
        if (c.awayDuringScan) fs::rename(u / c.original, docs / c.original);
        c.change(*this, *before);
        offMain([&] { watcher->reconcileFiles(storeA, docs, scan); });
        const auto after = store.document(before->id);
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(after->filename, c.filename) << c.name;
        EXPECT_EQ(after->sourcePath, (docs / c.filename).string()) << c.name;
        EXPECT_FALSE(after->missingSince) << c.name;
        EXPECT_EQ(containing(" is now called "), 0) << c.name;
        pass();
        EXPECT_EQ(documents().size(), count) << c.name;
    }
}

}  // namespace
}  // namespace kelvane::testing
