/*
 * Checks what the panels for a folder, a multiple selection and a website add up, list and allow.
 * The helpers build small stores from ids, parents, sizes and addresses, and the functions under
 * test take those lists as arguments, so no test depends on another. Folder sums walk the tree
 * through parentId, website lists compare the host of each sourceURL, and the command rows follow
 * the share role. Sizes are small and distinct, so that a wrong total shows which document was
 * missed or counted twice.
 */
#include "Kelvane/knowledge/inspector/SelectionPanels.h"

#include <gtest/gtest.h>

namespace kelvane::inspector {
namespace {

// A url makes the document a crawled page, which the sums and website lists treat differently.
KBDocument doc(std::string id, std::optional<std::string> folder, std::int64_t bytes,
               std::optional<std::string> url = std::nullopt) {
    KBDocument d;
    d.id = id;
    d.projectId = "p";
    d.filename = id + ".pdf";
    d.folderId = std::move(folder);
    d.byteSize = bytes;
    d.sourceURL = std::move(url);
    return d;
}

// The name falls back to the id, so tests that check no names can leave it out.
KBFolder folder(std::string id, std::optional<std::string> parent, std::string name = {}) {
    KBFolder f;
    f.id = id;
    f.projectId = "p";
    f.parentId = std::move(parent);
    f.name = name.empty() ? id : name;
    return f;
}

// Keeps the order, so that comparing the result checks the order as well as the choice.
std::vector<std::string> ids(const std::vector<KBDocument>& docs) {
    std::vector<std::string> out;
    for (const auto& d : docs) out.push_back(d.id);
    return out;
}

TEST(FolderSums, BytesOfAllLevelsAndDirectSubfolders) {
    // f holds only s, which holds two documents, and the empty e.
    const std::vector<KBFolder> folders{folder("f", std::nullopt), folder("s", "f"), folder("e", "f"),
                                        folder("deep", "s")};
    const std::vector<KBDocument> docs{doc("1", "s", 100), doc("2", "s", 50), doc("3", "deep", 7),
                                       doc("4", "other", 1000)};
    // 100 + 50 from s and 7 from deep, two levels down, make 157. Document 4 lies in a folder
    // outside f and is left out.
    EXPECT_EQ(recursiveByteSize("f", docs, folders, false), 157);
    EXPECT_EQ(recursiveByteSize("e", docs, folders, false), 0);
    // s and e count; deep belongs to s and is no direct subfolder.
    EXPECT_EQ(directSubfolderCount("f", folders), 2u);
    EXPECT_EQ(directSubfolderCount("e", folders), 0u);
    EXPECT_EQ(folderCountsLine(2, 1), "2 files · 1 subfolder");
    EXPECT_EQ(folderCountsLine(1, 0), "1 file · 0 subfolders");
}

TEST(FolderSums, CrawledPagesCountOnlyInABoundStore) {
    const std::vector<KBFolder> folders{folder("f", std::nullopt)};
    const std::vector<KBDocument> docs{doc("1", "f", 10), doc("page", "f", 5, "https://example.org/a")};
    // The last argument says whether the store is bound. Without it the page with an address is
    // skipped and 10 remain; with it 10 + 5 make 15.
    EXPECT_EQ(recursiveByteSize("f", docs, folders, false), 10);
    EXPECT_EQ(recursiveByteSize("f", docs, folders, true), 15);
}

TEST(FolderSums, SixtyFourBitTotals) {
    const std::vector<KBFolder> folders{folder("f", std::nullopt)};
    // The value is 6,442,450,944. The cast has to come before the shift, since an int would be too
    // narrow for the result.
    const std::int64_t big = std::int64_t(3) << 31;  // past 32 bits
    EXPECT_EQ(recursiveByteSize("f", {doc("1", "f", big), doc("2", "f", big)}, folders, false), 2 * big);
}

TEST(FolderSums, ParentCycleEnds) {
    // A damaged store: a → b → a. Each folder counts once.
    const std::vector<KBFolder> folders{folder("a", "b"), folder("b", "a"), folder("self", "self")};
    const std::vector<KBDocument> docs{doc("1", "a", 3), doc("2", "b", 4), doc("3", "self", 5)};
    // From a: 3 for a itself, 4 for its child b, then a comes up again as b's child and is not
    // entered a second time. The folder self is its own child and gives 5 once.
    EXPECT_EQ(recursiveByteSize("a", docs, folders, false), 7);
    EXPECT_EQ(recursiveByteSize("self", docs, folders, false), 5);
}

// The Folder row needs a parent that exists: top has none and orphan names one that is not in the
// list, so both end after Created. For leaf the row shows the path down to its parent, without
// leaf itself.
TEST(FolderDetails, SizeCreatedAndTheParentsPath) {
    const std::vector<KBFolder> folders{folder("top", std::nullopt, "Top"), folder("mid", "top", "Mid"),
                                        folder("leaf", "mid", "Leaf"), folder("orphan", "gone", "Orphan")};
    const auto labels = [&](const KBFolder& f) {
        std::vector<std::string> out;
        for (const auto& row : folderDetailRows(f, folders, 0, "en_US")) out.push_back(row.label);
        return out;
    };
    EXPECT_EQ(labels(folders[0]), (std::vector<std::string>{"Size", "Created"}));
    EXPECT_EQ(labels(folders[3]), (std::vector<std::string>{"Size", "Created"}));
    const auto rows = folderDetailRows(folders[2], folders, 0, "en_US");
    // Stops the test here if a row is missing, because rows[2] below would read past the end.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].value, "0 bytes");
    EXPECT_EQ(rows[2], (DetailRow{"Folder", "Top › Mid"}));
}

TEST(FolderCommandRow, ByRole) {
    struct Case {
        std::optional<ShareRole> role;
        FolderCommands commands;
    };
    // The flags are filled by position. The role add gets the first one but not the second, which
    // takes full, owner or no role.
    const Case cases[] = {
        {std::nullopt, {true, true}},    {ShareRole::read, {false, false}}, {ShareRole::add, {true, false}},
        {ShareRole::full, {true, true}}, {ShareRole::owner, {true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(folderCommands(c.role), c.commands);
    // With no pages to go by, the scheme is https.
    EXPECT_EQ(websiteAddress("example.org"), "https://example.org");
}

// The website's buttons open and crawl the site as its pages were fetched: scheme and port kept.
TEST(Website, TheAddressIsTheOneThePagesWereCrawledFrom) {
    auto page = [](const std::string& id, std::optional<std::string> source) {
        KBDocument d = doc(id, {}, 1);
        d.sourceURL = std::move(source);
        return d;
    };
    struct Case {
        std::vector<KBDocument> documents;
        std::string address;
    };
    const Case cases[] = {
        {{page("a", "http://127.0.0.1:18431/guide/start.html?x=1#top")}, "http://127.0.0.1:18431"},
        {{page("a", "https://user@127.0.0.1/a")}, "https://127.0.0.1"},
        {{page("a", std::nullopt), page("b", "https://other.org/"), page("c", "http://127.0.0.1:8080/")},
         "http://127.0.0.1:8080"},
        {{page("a", "https://other.org/")}, "https://127.0.0.1"},
        {{}, "https://127.0.0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(websiteAddress("127.0.0.1", c.documents), c.address);
}

TEST(Selection, ListOrderUnknownIdsIgnored) {
    const std::vector<KBDocument> docs{doc("a", {}, 1), doc("b", {}, 2), doc("c", {}, 4)};
    // The result follows the list of documents and not the order of the ids, so a comes before c;
    // the sizes 1 and 4 make 5.
    const auto selected = selectedInOrder({"c", "gone", "a"}, docs);
    EXPECT_EQ(ids(selected), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(totalBytes(selected), 5);
}

// The line appears only past the limit, and its number is the rest: 40 pages with 12 rows shown
// leave 28.
TEST(Selection, MoreLinePastTheLimit) {
    EXPECT_FALSE(moreLine(10, selectionRowLimit));
    EXPECT_EQ(moreLine(11, selectionRowLimit), std::optional<std::string>("… and 1 more"));
    EXPECT_FALSE(moreLine(12, hostRowLimit));
    EXPECT_EQ(moreLine(13, hostRowLimit), std::optional<std::string>("… and 1 more"));
    EXPECT_EQ(moreLine(40, hostRowLimit), std::optional<std::string>("… and 28 more"));
}

TEST(Selection, CommandsByRole) {
    struct Case {
        std::optional<ShareRole> role;
        SelectionCommands commands;
    };
    // For add the flags are the other way round than in FolderCommands: here the first is refused
    // and the second allowed.
    const Case cases[] = {
        {std::nullopt, {true, true}},    {ShareRole::read, {false, false}}, {ShareRole::add, {false, true}},
        {ShareRole::full, {true, true}}, {ShareRole::owner, {true, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(selectionCommands(c.role), c.commands);
}

TEST(Selection, RenamingProgressCountsFromOne) {
    EXPECT_EQ(renamingText(0, 3), "Renaming 1 of 3 …");
    EXPECT_EQ(renamingBar(0, 3), std::make_pair(0, 3));
    // With nothing to rename the total is raised to 1, so that the bar does not get an empty
    // range.
    EXPECT_EQ(renamingBar(0, 0), std::make_pair(0, 1));
}

TEST(HostPanel, PagesByHostWhateverSchemeAndPort) {
    const std::vector<KBDocument> docs{
        doc("1", {}, 10, "https://example.org/a"), doc("2", {}, 20, "http://example.org:8080/b?q=1"),
        doc("3", {}, 40, "https://other.org/"),    doc("4", {}, 80, std::nullopt),
        doc("5", {}, 160, "not an address"),       doc("6", {}, 320, "https://example.org.evil/"),
    };
    // The whole host must match: another scheme, port or query is fine, but "example.org.evil" is
    // a different host although it begins the same. Pages 1 and 2 give 10 + 20 bytes.
    const auto pages = hostPages("example.org", docs);
    EXPECT_EQ(ids(pages), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(hostCountLine(pages), "2 pages · 30 bytes");
    // The browser's group of pages without a host is no website here.
    EXPECT_TRUE(hostPages("?", docs).empty());
    EXPECT_EQ(hostCountLine({}), "0 pages · 0 bytes");
}

// hostRowLimit shortens the rows shown and not this list: all 40 pages are returned, and 40 × 1000
// bytes read as 40 KB.
TEST(HostPanel, FortyPagesAllCounted) {
    std::vector<KBDocument> docs;
    for (int i = 0; i < 40; ++i)
        docs.push_back(doc(std::to_string(i), {}, 1000, "https://example.org/" + std::to_string(i)));
    const auto pages = hostPages("example.org", docs);
    EXPECT_EQ(pages.size(), 40u);
    EXPECT_EQ(hostCountLine(pages), "40 pages · 40 KB");
}

// Removing follows the same roles as the trash command of a single document: add may put pages in
// but not take them out.
TEST(HostPanel, RemovalByRole) {
    EXPECT_TRUE(hostRemovable(std::nullopt));
    EXPECT_FALSE(hostRemovable(ShareRole::read));
    EXPECT_FALSE(hostRemovable(ShareRole::add));
    EXPECT_TRUE(hostRemovable(ShareRole::full));
    EXPECT_TRUE(hostRemovable(ShareRole::owner));
}

}  // namespace
}  // namespace kelvane::inspector
