// The list columns setting, header clicks, row widths and the two path helpers.
#include "Kelvane/knowledge/browser/ListColumns.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelvane::KBBrowser {
namespace {

using C = ListColumn;
using Columns = std::vector<ListColumn>;

// The raw text is split at commas and an entry counts only if it is exactly a known column name.
// Nothing is trimmed and case matters, so " kind" and "Size" drop out, as do empty and unknown
// entries. Order and repeats are kept. The store column needs allStores, because it shows only in
// the window over all stores.
TEST(ListColumnsTest, ReadingTheSetting) {
    struct Case {
        const char* raw;
        bool allStores;
        Columns expected;
    };
    // The second row splits into size, an empty entry, bogus, " kind", Size and added; only the
    // first and the last match a name, which leaves size and added.
    const Case cases[] = {
        {defaultListColumns, false, {C::subfolder, C::added, C::chunks, C::size, C::kind}},
        {"size,,bogus, kind,Size,added", false, {C::size, C::added}},
        {"size,size", false, {C::size, C::size}},
        {"project,size", false, {C::size}},
        {"project,size", true, {C::project, C::size}},
        {"added,versions,deadline", false, {C::added}},
        {"added,noversions", false, {C::added}},
        {"", false, {}},
        {",,", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(listColumns(c.raw, c.allStores), c.expected);
    }
}

// Both functions read the columns out of the old text and write a new text from them, so entries
// that reading drops do not survive a change. The noversions marker is no column and is carried
// over separately, at the end.
TEST(ListColumnsTest, TogglingAndMovingRewriteTheSetting) {
    struct Case {
        const char* name;
        std::string raw;
        // One signature for both operations, so toggles and moves can share a table.
        std::function<std::optional<std::string>(const std::string&)> change;
        // No value means there is nothing to write. The empty text is a real setting, the one
        // without columns, so the two must not be mixed up.
        std::optional<std::string> expected;
    };
    // The inner lambda captures by copy because it is called after toggle has returned, when
    // references to the parameters would dangle.
    const auto toggle = [](C column, bool allStores = false) {
        return [=](const std::string& raw) { return std::optional(toggledListColumns(raw, column, allStores)); };
    };
    const auto move = [](C dragged, C target) {
        return [=](const std::string& raw) { return movedListColumns(raw, dragged, target, false); };
    };
    // A moved column ends at the index its target had. The default is subfolder, added, chunks,
    // size, kind: added dragged onto chunks lands at index 2, behind it, and kind dragged onto
    // added lands at index 1, in front of it.
    const Case cases[] = {
        {"a repeat loses its first occurrence", "size,size", toggle(C::size), "size"},
        {"a store window drops the store column", "project,size", toggle(C::tags), "size,tags"},
        {"the marker stays", "added,noversions", toggle(C::size), "added,size,noversions"},
        {"a move keeps the marker", "added,size,noversions", move(C::size, C::added), "size,added,noversions"},
        {"hiding the last gives the empty text", "size", toggle(C::size), ""},
        {"hiding the last keeps the marker", "size,noversions", toggle(C::size), "noversions"},
        {"versions never shows, so a toggle appends it and drops the marker", "added,noversions", toggle(C::versions),
         "added,versions"},
        {"unknown entries are lost", "added,bogus,deadline", toggle(C::kind), "added,kind"},
        {"rightwards: behind the target", defaultListColumns, move(C::added, C::chunks),
         "subfolder,chunks,added,size,kind"},
        {"leftwards: in front of it", defaultListColumns, move(C::kind, C::subfolder),
         "kind,subfolder,added,chunks,size"},
        {"kind onto added", defaultListColumns, move(C::kind, C::added), "subfolder,kind,added,chunks,size"},
        {"onto itself writes nothing", defaultListColumns, move(C::size, C::size), std::nullopt},
        {"a column not shown writes nothing", defaultListColumns, move(C::tags, C::size), std::nullopt},
        {"onto the last", defaultListColumns, move(C::subfolder, C::kind), "added,chunks,size,kind,subfolder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.change(c.raw), c.expected);
    }
}

// Whole vectors are compared, so the order of the menu is fixed too. The window over all stores
// adds the store column between tags and subfolder; versions is offered in neither window.
TEST(ListColumnsTest, TheMenuOffersTheSelectableColumns) {
    EXPECT_EQ(selectableListColumns(false),
              (Columns{C::added, C::size, C::kind, C::created, C::modified, C::tags, C::subfolder, C::chunks}));
    EXPECT_EQ(selectableListColumns(true), (Columns{C::added, C::size, C::kind, C::created, C::modified, C::tags,
                                                    C::project, C::subfolder, C::chunks}));
}

TEST(ListColumnsTest, ColumnTraits) {
    // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
    // addresses.
    EXPECT_STREQ(listColumnTitle(C::project), "Knowledge Store");
    EXPECT_STREQ(sortKeyLabel(SortKey::chunks), "Sections");
    EXPECT_EQ(columnSortKey(C::added), SortKey::dateAdded);
    EXPECT_EQ(columnSortKey(C::subfolder), SortKey::subfolder);
    // Walks the full list, so a column added to allListColumns is expected to be leading until the
    // condition below names it.
    for (const C column : allListColumns) {
        const bool trailing = column == C::size || column == C::versions || column == C::chunks;
        EXPECT_EQ(columnAlignment(column), trailing ? ColumnAlignment::trailing : ColumnAlignment::leading);
    }
}

// The click is compared with the key that the stored text stands for. The same key flips the
// direction and keeps the text as it was, so "bogus" stays "bogus"; another key replaces the text
// and starts in its own direction.
TEST(ListColumnsTest, HeaderClicks) {
    struct Case {
        const char* name;
        SortSetting before;
        SortKey clicked;
        SortSetting after;
    };
    const Case cases[] = {
        {"the current key flips", {"size", true}, SortKey::size, {"size", false}},
        {"another key starts descending", {"size", true}, SortKey::kind, {"kind", false}},
        {"the name starts ascending", {"size", false}, SortKey::name, {"name", true}},
        {"an unknown key counts as the date added", {"bogus", false}, SortKey::dateAdded, {"bogus", true}},
        {"… and the name is chosen ascending", {"bogus", false}, SortKey::name, {"name", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto after = headerSortToggle(c.before, c.clicked);
        EXPECT_EQ(after.keyRaw, c.after.keyRaw);
        EXPECT_EQ(after.ascending, c.after.ascending);
    }
}

// The figures follow 31 plus 17 for each column plus the column widths: five columns give 31 + 85
// + 562 = 678, and two give 31 + 34 + 230 = 295. A row adds 8 to the name's width and the block:
// 300 + 678 + 8 = 986.
TEST(ListColumnsTest, RowWidths) {
    const double defaults = listCellsBlockWidth({160, 118, 78, 76, 130});
    EXPECT_DOUBLE_EQ(defaults, 678);
    EXPECT_DOUBLE_EQ(listRowTotalWidth(300, defaults), 986);
    EXPECT_DOUBLE_EQ(listCellsBlockWidth({}), 31);
    EXPECT_DOUBLE_EQ(listRowTotalWidth(300, 31), 339);
    EXPECT_DOUBLE_EQ(listCellsBlockWidth({90, 140}), 295);
}

TEST(ListColumnsTest, ProjectName) {
    KBDocument d;
    d.projectId = "b";
    // The matching project is the second one, so a lookup that just took the first would fail
    // here.
    std::vector<KBProject> projects(2);
    projects[0].id = "a";
    projects[0].name = "First";
    projects[1].id = "b";
    projects[1].name = "Second";
    EXPECT_EQ(projectName(d, projects), "Second");
    // An id that no project in the list has gives no name, not an empty one.
    d.projectId = "gone";
    EXPECT_EQ(projectName(d, projects), std::nullopt);
}

// The result is the file's folder relative to the bound folder, "/" when they are the same, and no
// value when the file lies elsewhere. Links are resolved on both sides before comparing.
TEST(ListColumnsTest, SubfolderPathBelowTheBoundFolder) {
    namespace fs = std::filesystem;
    const fs::path root = testing::makeTempFolder("subfolder");
    // The files are really written, so that a path through the link has something to resolve to.
    for (const auto* file : {"bound/top.pdf", "bound/A/B/deep.pdf", "outside.pdf"})
        testing::writeFile(root / file, "x");
    fs::create_symlink(root / "bound", root / "link");
    const auto path = [](std::optional<std::string> source) {
        KBDocument d;
        d.sourcePath = std::move(source);
        return d;
    };
    struct Case {
        const char* name;
        std::optional<std::string> source;
        std::optional<fs::path> bound;
        std::optional<std::string> expected;
    };
    // bound/A/B/deep.pdf below bound is A/B/deep.pdf, and without the file name A/B. The bound2
    // row shows that whole path components are compared: as plain text, "bound" is also the
    // beginning of "bound2".
    const Case cases[] = {
        {"no source path", std::nullopt, root / "bound", std::nullopt},
        {"no bound folder", (root / "bound/top.pdf").string(), std::nullopt, std::nullopt},
        {"directly in it", (root / "bound/top.pdf").string(), root / "bound", "/"},
        {"two levels down", (root / "bound/A/B/deep.pdf").string(), root / "bound", "A/B"},
        {"outside", (root / "outside.pdf").string(), root / "bound", std::nullopt},
        {"a bound folder through a link", (root / "bound/A/B/deep.pdf").string(), root / "link", "A/B"},
        {"a file named through the link", (root / "link/A/B/deep.pdf").string(), root / "bound", "A/B"},
        {"a sibling with the same prefix", (root / "bound2/x.pdf").string(), root / "bound", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(subfolderPath(path(c.source), c.bound), c.expected);
    }
    // A failed EXPECT does not leave the test, so the folder is removed after failing rows as
    // well.
    fs::remove_all(root);
}

}  // namespace
}  // namespace kelvane::KBBrowser
