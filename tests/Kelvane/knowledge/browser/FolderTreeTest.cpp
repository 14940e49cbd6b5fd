// The folder tree queries over small folder and document lists built here.
#include "Kelvane/knowledge/browser/FolderTree.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

// created is in seconds and sets createdAt, which the orders by date go by; tests that do not
// depend on it leave it at 0.
KBFolder folder(const std::string& id, std::optional<std::string> parent, const std::string& name, double created = 0) {
    KBFolder f;
    f.id = id;
    f.projectId = "p";
    f.parentId = std::move(parent);
    f.name = name;
    f.createdAt = dateFromSeconds(created);
    return f;
}

// A sourceURL marks a crawled page, which documentsIn treats apart from other documents.
KBDocument document(const std::string& id, std::optional<std::string> folderId, double added = 0,
                    std::optional<std::string> sourceURL = std::nullopt) {
    KBDocument d;
    d.id = id;
    d.projectId = "p";
    d.filename = id + ".pdf";
    d.folderId = std::move(folderId);
    d.addedAt = dateFromSeconds(added);
    d.sourceURL = std::move(sourceURL);
    return d;
}

KBTag tag(const std::string& id, const std::string& name) {
    return KBTag{id, name, std::nullopt};
}

// Takes any list whose items have an id, so folders, documents and tags share this one helper.
std::vector<std::string> ids(const auto& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item.id);
    return out;
}

using Ids = std::vector<std::string>;

TEST(FolderTreeTest, ProjectTagsAreDistinctAndSortedIgnoringCase) {
    // t1 hangs on two documents and is listed once; d3 adds nothing. Read in map order t1 would
    // come before t2, so the expected order is the work of the sort by name.
    const std::map<std::string, std::vector<KBTag>> tagsByDoc = {
        {"d1", {tag("t1", "beta"), tag("t2", "Alpha")}},
        {"d2", {tag("t1", "beta"), tag("t3", "gamma")}},
        {"d3", {}},
    };
    const std::vector<KBTag> tags = projectTags(tagsByDoc);
    EXPECT_EQ(ids(tags), (Ids{"t2", "t1", "t3"}));  // each once; an unused tag never appears
    EXPECT_TRUE(projectTags({}).empty());
}

TEST(FolderTreeTest, FoldersFollowTheSortSetting) {
    // Created in the order a, b, c; in the user's order of names a2 < a10 < B.
    const std::vector<KBFolder> folders = {folder("a", std::nullopt, "a10", 1), folder("b", std::nullopt, "B", 2),
                                           folder("c", std::nullopt, "a2", 3)};
    struct Case {
        std::string key;
        bool ascending;
        Ids expected;
    };
    // dateAdded, created and unknown keys go by createdAt, name goes by the name, and all of these
    // heed the direction. The keys that sort only documents fall back to names and ignore it: size
    // gives c, a, b either way.
    const Case cases[] = {
        {"dateAdded", true, {"a", "b", "c"}},
        {"dateAdded", false, {"c", "b", "a"}},
        {"created", true, {"a", "b", "c"}},
        {"created", false, {"c", "b", "a"}},
        {"DateAdded", false, {"c", "b", "a"}},  // not a known key: by date
        {"", true, {"a", "b", "c"}},
        {"name", true, {"c", "a", "b"}},
        {"name", false, {"b", "a", "c"}},
        {"size", true, {"c", "a", "b"}},  // keys that sort only documents: ascending names
        {"size", false, {"c", "a", "b"}},
        {"tags", false, {"c", "a", "b"}},
        {"modified", false, {"c", "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + (c.ascending ? " ascending" : " descending"));
        EXPECT_EQ(ids(sortedFolders(folders, {c.key, c.ascending}, "en_US")), c.expected);
    }
}

TEST(FolderTreeTest, ChildFoldersAreThoseDirectlyInTheFolder) {
    const std::vector<KBFolder> folders = {
        folder("top1", std::nullopt, "Top 1", 1), folder("sub", "top1", "Sub", 2),
        folder("orphan", "gone", "Orphan", 3),    folder("top2", std::nullopt, "Top 2", 4),
        folder("deep", "sub", "Deep", 5),
    };
    // With this setting the expected lists follow the creation times 1 to 5 given above.
    const SortSetting ascending{"dateAdded", true};
    EXPECT_EQ(ids(childFolders(folders, std::nullopt, ascending)), (Ids{"top1", "top2"}));  // not the orphan
    // Only the next level counts: deep lies in sub and is missing here.
    EXPECT_EQ(ids(childFolders(folders, std::string("top1"), ascending)), (Ids{"sub"}));
    EXPECT_EQ(ids(childFolders(folders, std::string("deep"), ascending)), Ids{});
    // The orphan turns up only under the id of its missing parent: the query goes by parentId and
    // does not require that folder to be in the list.
    EXPECT_EQ(ids(childFolders(folders, std::string("gone"), ascending)), (Ids{"orphan"}));
}

TEST(FolderTreeTest, DocumentsInAFolder) {
    const std::vector<KBDocument> documents = {
        document("old", std::nullopt, 1), document("new", std::nullopt, 5),
        document("inF", "f", 2),          document("page", "f", 3, "https://example.org/a"),
        document("lost", "missing", 4),   document("topPage", std::nullopt, 6, "https://example.org/b"),
    };
    struct Case {
        const char* name;
        std::optional<std::string> folderId;
        bool hasFolder;
        Ids expected;
    };
    // With hasFolder false, documents with a sourceURL are left out, at the top level and in
    // folders alike; with true they appear at their place in the list. A folderId of nullopt means
    // the top level and does not gather up lost, whose folder is missing.
    const Case cases[] = {
        {"top level in the given order, no crawled page", std::nullopt, false, {"old", "new"}},
        {"crawled pages count once bound", std::nullopt, true, {"old", "new", "topPage"}},
        {"a folder without its crawled page", "f", false, {"inF"}},
        {"a folder with it once bound", "f", true, {"inF", "page"}},
        {"a missing folder's documents stay there", "missing", false, {"lost"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(documentsIn(documents, c.folderId, c.hasFolder)), c.expected);
    }
}

TEST(FolderTreeTest, FolderPathJoinsNamesFromTheTop) {
    // x and y are each other's parent and s is its own, so the walk has to stop at a folder it has
    // already passed. e has an empty name, which still counts as a part: the path of f therefore
    // starts with the separator.
    const std::vector<KBFolder> folders = {
        folder("a", std::nullopt, "Archive"),
        folder("b", "a", "2024"),
        folder("c", "b", "March"),
        folder("o", "gone", "Orphan"),
        folder("x", "y", "Loop X"),
        folder("y", "x", "Loop Y"),
        folder("s", "s", "Self"),
        folder("e", std::nullopt, ""),
        folder("f", "e", "Under empty"),
    };
    struct Case {
        std::string id;
        std::string expected;
    };
    const Case cases[] = {
        {"a", "Archive"},
        {"c", "Archive \u203A 2024 \u203A March"},
        {"o", "Orphan"},  // a missing parent ends the walk
        {"x", "Loop Y \u203A Loop X"},
        {"s", "Self"},
        {"f", " \u203A Under empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // folderPath takes the folder and not its id. The iterator is dereferenced without a
        // check, so each case has to name a folder of the list above.
        const auto it = std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == c.id; });
        EXPECT_EQ(folderPath(*it, folders), c.expected);
    }
}

TEST(FolderTreeTest, FolderChainRunsFromTheTopLevelDown) {
    // x, y and z form a loop: from x the walk goes up to y and z and meets x again, where it
    // stops. From the top down that gives z, y, x, with the folder asked for in last place.
    const std::vector<KBFolder> folders = {
        folder("a", std::nullopt, "A"), folder("b", "a", "B"), folder("c", "b", "C"),
        folder("o", "gone", "O"),       folder("p", "o", "P"), folder("x", "y", "X"),
        folder("y", "z", "Y"),          folder("z", "x", "Z"), folder("s", "s", "S"),
    };
    struct Case {
        std::string id;
        Ids expected;
    };
    // gone is not in the list, so p's chain starts at o and the missing id is not part of it. When
    // the id asked for is itself unknown, the chain is empty.
    const Case cases[] = {
        {"a", {"a"}},    {"c", {"a", "b", "c"}}, {"p", {"o", "p"}},  // the part below the missing folder
        {"nothing", {}}, {"x", {"z", "y", "x"}},                     // a loop ends at the first repeated id
        {"s", {"s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(folderChain(c.id, folders), c.expected);
    }
}

}  // namespace
}  // namespace kelvane::KBBrowser
