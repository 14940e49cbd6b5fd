// The persisted widths on real settings files: loading stored values of every shape,
// the clamping setters, the drag protocol and the stored forms.
#include "Kelvane/knowledge/ui/BrowserLayouts.h"

#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <clocale>

namespace kelvane {
namespace {

using KBBrowser::ListColumn;

// Gives each test its own settings file in a temporary home. The members build on one another in
// this order: the path needs the home, and the store needs the path.
struct BrowserLayoutsTest : ::testing::Test {
    kelvane::testing::TempHome home;
    std::filesystem::path file = home.path() / "settings.json";
    SettingsStore settings{file, nullptr};

    // Opens a second store on the same file, so a check sees what has been written to disk and not
    // what the first store holds in memory.
    SettingsStore reread() { return SettingsStore(file, nullptr); }
};

TEST_F(BrowserLayoutsTest, StoredDecimalIgnoresTheLocale) {
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the returned pointer.
    const std::string saved = before ? before : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // when present, "," would be its separator
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // The whole text must be one finite number: "12px", a space at either end, "nan" and "inf"
    // give nothing, while a single leading plus is accepted.
    const Case cases[] = {
        {"300", 300.0},         {"65.5", 65.5},         {"+12", 12.0},         {"-3", -3.0},
        {"1e2", 100.0},         {"65,5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
        {" 300", std::nullopt}, {"300 ", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
        {"+-1", std::nullopt},  {"12px", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(storedDecimal(c.text), c.expected) << c.text;
    // The locale belongs to the whole process, so leaving it changed would affect tests that run
    // later.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(BrowserLayoutsTest, InfoPanelLoadsItsWidth) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        double expected;
    };
    // The two limits act differently on loading. A width under 200 is discarded for the default,
    // so 150 and -400 give 250, while one above 480 is cut to 480. A number stored as text is
    // read, but a Boolean is not taken for 1.
    const Case cases[] = {
        {"nothing stored", std::nullopt, 250}, {"below the minimum", 150.0, 250}, {"the minimum", 200.0, 200},
        {"above the maximum", 900.0, 480},     {"inside", 333.5, 333.5},          {"a text", "320.5", 320.5},
        {"not a number", "wide", 250},         {"a Boolean", true, 250},          {"negative", -400.0, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            settings.set(InfoPanelLayout::key, *c.stored);
        else
            settings.remove(InfoPanelLayout::key);
        // Built anew for each case, because the stored value is read on construction.
        const InfoPanelLayout layout(settings);
        EXPECT_EQ(layout.width(), c.expected);
        EXPECT_FALSE(layout.dragStartWidth);
    }
}

TEST_F(BrowserLayoutsTest, InfoPanelDragWidensToTheLeftAndStoresAtTheEnd) {
    struct Case {
        double translation;
        double expected;
    };
    // Each drag starts at 300 and a negative translation widens: -100 gives 400, -300 would give
    // 600 and stops at 480, and 200 would give 100 and stops at 200. A drag below the minimum thus
    // ends at the minimum, not at the default as on loading.
    const Case cases[] = {{-100, 400}, {-300, 480}, {200, 200}, {0, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.translation);
        // Sets the start width again, since the previous case stored its own result.
        settings.set(InfoPanelLayout::key, 300.0);
        InfoPanelLayout layout(settings);
        // An intermediate step shows that translations do not add up: -50 and then -100 must give
        // 400, not 450.
        layout.dragChanged(c.translation / 2);
        layout.dragChanged(c.translation);  // from the start width, not from the last step
        EXPECT_EQ(layout.width(), c.expected);
        EXPECT_EQ(layout.dragStartWidth, 300.0);
        EXPECT_EQ(reread().doubleValue(InfoPanelLayout::key), 300.0);  // nothing stored during the drag
        layout.dragEnded();
        EXPECT_FALSE(layout.dragStartWidth);
        EXPECT_EQ(reread().doubleValue(InfoPanelLayout::key), c.expected);
    }
}

TEST_F(BrowserLayoutsTest, ColumnWidthsLoad) {
    struct Case {
        std::string stored;
        std::map<int, double> expected;
    };
    // The position in the text is the column's depth. In the first row "abc" and 100, which is
    // under the minimum of 140, are skipped but keep their places, so 700 is cut to 520 at index
    // 3. Empty pieces keep no place: in "300,,250" the 250 lands at index 1, not 2.
    const Case cases[] = {
        {"300,abc,100,700", {{0, 300}, {3, 520}}},     {"300,,250", {{0, 300}, {1, 250}}}, {"", {}}, {",,,", {}},
        {"140,139.9,230.75", {{0, 140}, {2, 230.75}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.set(ColumnLayout::key, c.stored);
        const ColumnLayout layout(settings);
        EXPECT_EQ(layout.widths(), c.expected);
    }
    settings.remove(ColumnLayout::key);
    const ColumnLayout none(settings);
    EXPECT_TRUE(none.widths().empty());
    // Without an entry the default width applies.
    EXPECT_EQ(none.width(1), 230);
}

TEST_F(BrowserLayoutsTest, ColumnWidthsClampAndPersist) {
    ColumnLayout layout(settings);
    QSignalSpy changes(&layout, &ColumnLayout::widthsChanged);
    layout.persist();  // nothing to store: the stored text stays absent
    EXPECT_FALSE(reread().object(ColumnLayout::key));

    layout.dragChanged(2, 30.7);  // the third column, from its default 230
    EXPECT_EQ(layout.widths(), (std::map<int, double>{{2, 260.7}}));
    layout.dragEnded();
    // The text has no column names, so the two columns before the third are written with their
    // default of 230 to keep its place. The fraction is cut on storing: 260.7 becomes 260, while
    // the layout in memory keeps 260.7.
    EXPECT_EQ(reread().string(ColumnLayout::key), "230,230,260");
    // The one dragChanged call is announced; persist and dragEnded add nothing.
    EXPECT_EQ(changes.count(), 1);

    // The width comes first and the depth second. 10 is raised to 140 and 9999 lowered to 520, and
    // the negative depth changes nothing.
    layout.set(10, 0);
    layout.set(9999, 1);
    layout.set(300, -1);  // no depth above the top level
    EXPECT_EQ(layout.widths(), (std::map<int, double>{{0, 140}, {1, 520}, {2, 260.7}}));
    layout.persist();
    EXPECT_EQ(reread().string(ColumnLayout::key), "140,520,260");

    settings.set(ColumnLayout::key, "100,abc");  // loads as no entry at all
    ColumnLayout unusable(settings);
    // A layout without entries writes nothing, so the text already stored survives.
    unusable.persist();
    EXPECT_EQ(reread().string(ColumnLayout::key), "100,abc");
}

TEST_F(BrowserLayoutsTest, ListWidthsLoad) {
    // Widths are limited at both ends here: name=90 is raised to 120 and size=500 lowered to 400.
    // "=50" has a single part once the empty one is dropped, so it is skipped.
    settings.set(ListColumnLayout::key, "name=90,size=500,tags=abc,kind=200=1,=50");
    const ListColumnLayout layout(settings);
    EXPECT_EQ(layout.widths(), (std::map<std::string, double>{{"name", 120}, {"size", 400}}));
    EXPECT_EQ(layout.width(ListColumn::kind), 130);  // skipped: three parts
    EXPECT_EQ(layout.width(ListColumn::tags), 150);  // skipped: no number

    struct Case {
        std::string stored;
        std::map<std::string, double> expected;
    };
    // The name column may go up to 600, while the lower limit for added is 60. A key such as
    // "beleg:betrag" is kept even though it is not one of the ListColumn values.
    const Case cases[] = {
        {"versions=65.5", {{"versions", 65.5}}},  // loaded values keep their fraction
        {"name=700,added=10", {{"name", 600}, {"added", 60}}},
        {"size=80,size=90", {{"size", 90}}},  // a later piece wins
        {"beleg:betrag=77,,name=320", {{"beleg:betrag", 77}, {"name", 320}}},
        {"", {}},
        {"size==80", {{"size", 80}}},  // empty parts are dropped before counting
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.set(ListColumnLayout::key, c.stored);
        EXPECT_EQ(ListColumnLayout(settings).widths(), c.expected);
    }
}

TEST_F(BrowserLayoutsTest, ListColumnDefaults) {
    const ListColumnLayout layout(settings);
    const std::pair<ListColumn, double> defaults[] = {
        {ListColumn::added, 118},     {ListColumn::size, 76},      {ListColumn::kind, 130},
        {ListColumn::created, 118},   {ListColumn::modified, 118}, {ListColumn::tags, 150},
        {ListColumn::deadline, 100},  {ListColumn::project, 120},  {ListColumn::versions, 70},
        {ListColumn::subfolder, 160}, {ListColumn::chunks, 78},
    };
    // Nothing is stored in this test, so each lookup must fall back to the column's default.
    for (const auto& [column, width] : defaults) EXPECT_EQ(layout.width(column), width) << rawValue(column);
    EXPECT_EQ(layout.nameWidth(), 300);
}

TEST_F(BrowserLayoutsTest, ListSettersClampAndPersistSorted) {
    ListColumnLayout layout(settings);
    QSignalSpy changes(&layout, &ListColumnLayout::widthsChanged);
    layout.persist();
    EXPECT_EQ(reread().string(ListColumnLayout::key), "");  // stored also when empty
    EXPECT_TRUE(ListColumnLayout(settings).widths().empty());

    layout.setNameWidth(320.9);
    layout.set(80, ListColumn::size);
    layout.persist();
    // The fraction of 320.9 is cut in the stored text, as with the column widths.
    EXPECT_EQ(reread().string(ListColumnLayout::key), "name=320,size=80");

    // The setter also takes a text key, for columns that have no ListColumn value; 1000 is lowered
    // to 400.
    layout.set(1000, "beleg:betrag");
    layout.set(1, ListColumn::added);
    layout.setNameWidth(50);
    EXPECT_EQ(layout.width(ListColumn::added), 60);
    EXPECT_EQ(layout.nameWidth(), 120);
    layout.persist();
    // Sorted by key and not by the order of the calls, so the same widths give the same text.
    EXPECT_EQ(reread().string(ListColumnLayout::key), "added=60,beleg:betrag=400,name=120,size=80");
    // Two setter calls before the first check of the stored text and three after it; persist
    // announces nothing.
    EXPECT_EQ(changes.count(), 5);
    layout.set(60, ListColumn::added);  // the same width: no change to announce
    EXPECT_EQ(changes.count(), 5);
}

TEST_F(BrowserLayoutsTest, ListHandlesShareOneDragStart) {
    ListColumnLayout layout(settings);
    BelegBlatt::Spalte betrag;
    betrag.id = "betrag";
    betrag.numerisch = true;

    // The first call of a drag fixes the start width: 10 gives 100, then 25 gives 115 from the
    // same 90, not 125.
    layout.dragField(betrag, 10);  // from the field's default 90
    layout.dragField(betrag, 25);
    // A field's width is kept under its id with "beleg:" in front, which keeps it apart from the
    // fixed columns.
    EXPECT_EQ(layout.widths().at("beleg:betrag"), 115);
    EXPECT_FALSE(reread().object(ListColumnLayout::key));
    layout.dragEnded();
    EXPECT_EQ(reread().string(ListColumnLayout::key), "beleg:betrag=115");

    layout.dragName(-500);  // from 300, clamped
    EXPECT_EQ(layout.nameWidth(), 120);
    // Ending the drag forgets the start width. Otherwise the next handle would begin at 300, and
    // 5.5 would give 305.5 instead of 75.5.
    layout.dragEnded();
    layout.dragColumn(ListColumn::versions, 5.5);  // from 70
    EXPECT_EQ(layout.width(ListColumn::versions), 75.5);
    // Still the same drag, so it counts from 70: 570 is lowered to 400.
    layout.dragColumn(ListColumn::versions, 500);
    EXPECT_EQ(layout.width(ListColumn::versions), 400);
    layout.dragEnded();
    // The three drags went to different columns, and each stored text includes the widths set
    // before it.
    EXPECT_EQ(reread().string(ListColumnLayout::key), "beleg:betrag=115,name=120,versions=400");
}

}  // namespace
}  // namespace kelvane
