/*
 * Checks the texts of a document's detail rows: exact sizes, the order and omission of rows, the
 * stores that hold copies, and the index status. Documents, folders and projects are built in
 * memory and passed to the rules through DetailInputs, so no store or settings file is needed. Row
 * order is compared through the list of labels, single texts through a lookup by label.
 */
#include "Kelvane/knowledge/inspector/DetailRows.h"

#include <gtest/gtest.h>

namespace kelvane::inspector {
namespace {

KBDocument doc(std::string id, std::string projectId, std::string filename, std::int64_t bytes) {
    KBDocument d;
    d.id = std::move(id);
    d.projectId = std::move(projectId);
    d.filename = std::move(filename);
    d.byteSize = bytes;
    return d;
}

// An absent row gives an empty optional, which keeps it apart from a row whose value is an empty
// string.
std::optional<std::string> value(const std::vector<DetailRow>& rows, const std::string& label) {
    for (const auto& row : rows)
        if (row.label == label) return row.value;
    return std::nullopt;
}

std::vector<std::string> labels(const std::vector<DetailRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.label);
    return out;
}

TEST(DetailRows, ExactSize) {
    // Every size carries its exact figure, below a kilobyte too.
    EXPECT_EQ(exactSize(0, "en_US"), "0 bytes (0 bytes)");
    EXPECT_EQ(exactSize(1, "en_US"), "1 byte (1 byte)");
    EXPECT_EQ(exactSize(685, "en_US"), "685 bytes (685 bytes)");
    EXPECT_EQ(exactSize(999, "de_DE").substr(0, 3), "999");
    EXPECT_EQ(exactSize(1'000, "en_US"), "1 KB (1,000 bytes)");
    EXPECT_EQ(exactSize(2'345'678, "en_US"), "2.3 MB (2,345,678 bytes)");
    EXPECT_EQ(groupedNumber(2'345'678, "de_DE"), "2.345.678");
    // Locales that write other digits: the exact figure takes the digits of the short one,
    // with the locale's grouping.
    for (const char* locale : {"ar", "ar_EG", "fa_IR", "bn_BD", "hi_IN@numbers=deva"}) {
        SCOPED_TRACE(locale);
        EXPECT_EQ(exactSize(55, locale), "55 bytes (55 bytes)");
        const std::string grouped = groupedNumber(2'345'678, locale);
        std::string digits;
        // Drops the separators, since grouping differs by locale. Digits of another script would
        // be dropped too, so the comparison with "2345678" then fails.
        for (char c : grouped)
            if (c >= '0' && c <= '9') digits += c;
        EXPECT_EQ(digits, "2345678") << grouped;
    }
}

TEST(DetailRows, AllRowsInOrderWhenEverythingIsKnown) {
    KBFolder top;
    top.id = "t";
    top.name = "Work";
    KBFolder sub;
    sub.id = "s";
    sub.parentId = "t";
    sub.name = "Tax";
    // The extension is expected in small letters, and the folder path is built from the parent:
    // "s" leads to "t", giving "Work › Tax".
    auto d = doc("a", "p", "Scan.PDF", 10);
    d.folderId = "s";
    DetailInputs inputs;
    inputs.folders = {top, sub};
    // 54 years of 365 days leave out the 13 leap days since 1970, so this falls in mid-December
    // 2023, far enough from New Year for the time zone not to matter.
    inputs.created = Date{} + std::chrono::hours(24 * 365 * 54);
    inputs.modified = inputs.created;
    inputs.locale = "en_US";
    const auto rows = detailRows(d, inputs);
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Size", "Added", "Created", "Modified", "Extension", "Folder"}));
    EXPECT_EQ(value(rows, "Extension"), "pdf");
    EXPECT_EQ(value(rows, "Folder"), "Work › Tax");
    EXPECT_NE(value(rows, "Created")->find("2023"), std::string::npos);
}

TEST(DetailRows, RowsLeftOut) {
    auto d = doc("a", "p", "README", 1);
    // An unknown folder id drops the Folder row, as a name without a dot drops Extension.
    d.folderId = "vanished";
    const auto rows = detailRows(d, {});
    EXPECT_EQ(labels(rows), (std::vector<std::string>{"Size", "Added"}));
}

TEST(DetailRows, StoresOfCopiesOnlyInTheWindowOverAllStores) {
    // Documents a and b are copies by hash despite other names and sizes. Documents c and e have
    // no hash and match by name and size; f is one byte larger and matches nothing.
    auto a = doc("a", "p1", "x.pdf", 5);
    a.contentHash = "h";
    auto b = doc("b", "p2", "other.pdf", 9);
    b.contentHash = "h";
    auto c = doc("c", "p1", "scan.pdf", 48213);
    auto e = doc("e", "p3", "scan.pdf", 48213);
    auto f = doc("f", "p3", "scan.pdf", 48214);
    KBProject p1, p2, p3;
    p1.id = "p1";
    p1.name = "Home";
    p2.id = "p2";
    p2.name = "Office";
    p3.id = "p3";
    p3.name = "Archive";
    DetailInputs inputs;
    const std::vector<KBDocument> documents = {b, a, c, e, f};
    // Held by pointer, so the vector must outlive the inputs.
    inputs.documents = &documents;
    inputs.projects = {p1, p2, p3};

    EXPECT_FALSE(value(detailRows(a, inputs), "Knowledge Stores"));
    inputs.allStores = true;
    // Names follow the order of the documents, where b stands before a, and not that of the
    // projects.
    EXPECT_EQ(value(detailRows(a, inputs), "Knowledge Stores"), "Office, Home");
    EXPECT_EQ(value(detailRows(c, inputs), "Knowledge Stores"), "Home, Archive");
    EXPECT_FALSE(value(detailRows(f, inputs), "Knowledge Stores"));
    // A copy in a store that is gone adds no name.
    inputs.projects = {p1};
    EXPECT_EQ(value(detailRows(a, inputs), "Knowledge Stores"), "Home");
}

TEST(DetailRows, IndexStatus) {
    auto d = doc("a", "p", "a.pdf", 1);
    // The flag is true only while a document without sections is being indexed.
    EXPECT_EQ(indexStatus(d, {}), (IndexStatus{false, "stored – not indexed"}));
    EXPECT_EQ(indexStatus(d, {"a"}), (IndexStatus{true, "indexing …"}));
    d.chunkCount = 12;
    // Re-indexing keeps the count shown.
    EXPECT_EQ(indexStatus(d, {"a"}), (IndexStatus{false, "12 sections"}));
    d.chunkCount = 1;
    EXPECT_EQ(indexStatus(d, {}), (IndexStatus{false, "1 section"}));
}

}  // namespace
}  // namespace kelvane::inspector
