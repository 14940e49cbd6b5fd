// The filter row over a real store: the tag chips and tag menu, the clear button, the crawl
// line, the "Delete Tag" alert and the view-mode and sort menus, offscreen.
#include "Kelvane/knowledge/ui/header/DocumentFilterRow.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

namespace kelvane::testing {
namespace {

using Role = DocumentListModel::ShareRole;

// Puts filter rows over a store that tests fill directly through document(), tagged() and store
// calls. A test seeds the store, calls refresh() so that the manager takes up the writes, then
// builds a row with row(). Clicks and state changes are followed by pump() where the row has to
// catch up, and the row's window is reached through lists.back(), which is the window of the row
// built last. The vectors keep the models and rows alive until TearDown().
struct DocumentFilterRowTest : KnowledgeBaseFixture {
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentFilterRow>> rows;

    // The base class comes first, because manager and the project helper are used right after it.
    // Selecting and settling here lets each test begin from a quiet store.
    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
    }
    // Background work is settled while the widgets still exist. The rows go before the lists
    // because each row was built on one of the models, and the base class comes last.
    void TearDown() override {
        settleAll();
        rows.clear();
        lists.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // Returns a row that stays valid when further rows are built: the vectors may move their
    // pointers, but the widgets and models stay where they are on the heap. Without a role the
    // model keeps its default shareRole hook.
    DocumentFilterRow& row(const std::string& projectId = storeA, std::optional<Role> role = std::nullopt) {
        auto& w = open(projectId);
        lists.push_back(std::make_unique<DocumentListModel>(w));
        // Set before the row is constructed, so the row already finds this role when it first
        // builds its content.
        if (role) lists.back()->hooks().shareRole = [role] { return role; };
        rows.push_back(std::make_unique<DocumentFilterRow>(*lists.back()));
        rows.back()->resize(900, 40);
        rows.back()->show();
        return *rows.back();
    }
    // Work drained from the executor can post Qt events, and handling an event can queue executor
    // work again, so one pass could stop halfway. Three rounds are a fixed bound, not a wait until
    // nothing is left.
    static void pump() {
        for (int i = 0; i < 3; ++i) {
            MainExecutor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    void refresh() {
        manager->refresh();
        settleAll();
    }
    //! A document carrying tags with these names (coloured red when asked).
    void tagged(const std::vector<std::string>& names, bool red = false) {
        // Each call asks for a document again, while the tags of earlier calls stay in the store.
        // Six names and then one more therefore give seven tags in all.
        const auto id = document(storeA, "doc.pdf");
        for (const auto& name : names)
            store.setTag(id,
                         store
                             .createTag(kelvane::testing::tagName(name),
                                        red ? std::optional<std::string>("#FF0000") : std::nullopt)
                             .id,
                         true);
    }
    static QStringList chipNames(DocumentFilterRow& r) {
        QStringList names;
        for (auto* chip : r.chips()) names << chip->text();
        return names;
    }
};

TEST_F(DocumentFilterRowTest, UnderSevenTagsEveryTagIsAChip) {
    tagged({"alpha", "beta", "gamma"});
    refresh();
    auto& r = row();
    EXPECT_NE(r.findChild<QWidget*>("kb-filter-label"), nullptr);
    EXPECT_EQ(chipNames(r), (QStringList{"alpha", "beta", "gamma"}));
    EXPECT_EQ(r.tagMenuButton(), nullptr);
    EXPECT_EQ(r.findChild<QToolButton*>("kb-clear-tag-filter"), nullptr);

    // A chip without a colour is grey; selected it fills with it and loses its dot.
    auto* chip = r.chips()[0];
    EXPECT_EQ(chip->color(), QColor(128, 128, 128));
    EXPECT_TRUE(chip->showsDot());
    chip->click();
    pump();
    const auto& selected = lists.back()->window().state().search().selectedTagIds;
    ASSERT_EQ(selected.size(), 1u);
    // Fetched again after pump(), since the row may have built new chips for the changed
    // selection. The pointer clicked above is not used any further.
    auto* on = r.chips()[0];
    EXPECT_TRUE(on->isSelected());
    EXPECT_FALSE(on->showsDot());
    EXPECT_EQ(on->foreground(), QColor(Qt::white));
    // QColor keeps alpha as an integer, so 0.9 does not come back exactly and needs the tolerance.
    // rgb() in the next check leaves the alpha out and compares the colour channels alone.
    EXPECT_NEAR(on->background().alphaF(), 0.9, 0.01);
    EXPECT_EQ(on->background().rgb(), QColor(128, 128, 128).rgb());
    auto* clear = r.findChild<QToolButton*>("kb-clear-tag-filter");
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->toolTip(), "Clear Tag Filter");
    clear->click();
    pump();
    EXPECT_TRUE(lists.back()->window().state().search().selectedTagIds.empty());
}

// Pins both sides of the limit: at six tags there are chips in a strip and no menu, at seven a
// menu and neither chips nor strip as long as nothing is selected.
TEST_F(DocumentFilterRowTest, SixTagsStayChipsSevenTurnIntoTheFilterMenu) {
    tagged({"t1", "t2", "t3", "t4", "t5", "t6"});
    refresh();
    auto& six = row();
    EXPECT_EQ(chipNames(six).size(), 6);
    EXPECT_EQ(six.tagMenuButton(), nullptr);
    EXPECT_NE(six.findChild<QWidget*>("kb-tag-strip"), nullptr);
    tagged({"t7"});
    refresh();
    // A second row is built for the new count; the checks on the first one are finished by now.
    auto& seven = row();
    ASSERT_NE(seven.tagMenuButton(), nullptr);
    EXPECT_EQ(seven.tagMenuButton()->objectName(), "kb-filter-menu");
    EXPECT_EQ(seven.tagMenuButton()->text(), "Filter");
    EXPECT_TRUE(chipNames(seven).isEmpty());
    EXPECT_EQ(seven.findChild<QWidget*>("kb-tag-strip"), nullptr);
}

TEST_F(DocumentFilterRowTest, ChipsTooManyForTheWidthGoOnToAFurtherLineWhole) {
    // tags are added to the store in this round, selected are the names switched on in the filter.
    // The store is not emptied between cases.
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        std::vector<std::string> selected;
    };
    // The order matters: the second case adds one tag to the six of the first and so reaches
    // seven, and its selected names exist only because the first case created them.
    const std::vector<Case> cases{
        {"six long names",
         {"Correspondence 2024", "Insurance policies", "Household receipts", "Tax office letters", "Utilities contract",
          "Warranty cards"},
         {}},
        // A seventh tag beside the six before: the menu, and the chosen chips after it.
        {"the menu and many chosen",
         {"Vehicle papers"},
         {"Correspondence 2024", "Insurance policies", "Household receipts", "Tax office letters",
          "Utilities contract"}},
    };
    for (const auto& c : cases) {
        tagged(c.tags);
        refresh();
        auto& r = row();
        // Keyed by id, so a tag found on several documents is toggled once. A second toggle would
        // take it out of the filter again.
        std::map<std::string, KBTag> storeTags;
        for (const auto& [doc, tags] : lists.back()->window().scope().tagsByDoc())
            for (const auto& tag : tags) storeTags[tag.id] = tag;
        for (const auto& [id, tag] : storeTags)
            if (std::find(c.selected.begin(), c.selected.end(), tag.name) != c.selected.end())
                lists.back()->window().toggleTagFilter(tag);
        pump();
        // The row in the width a store window's documents area has at the default window size.
        r.resize(560, r.heightForWidth(560) > 0 ? r.heightForWidth(560) : r.sizeHint().height());
        pump();
        const auto chips = r.chips();
        // Below seven tags each tag is a chip, so the first case expects 6. With the menu only the
        // selected tags are chips, so the second expects 5.
        ASSERT_EQ(chips.size(), c.selected.empty() ? c.tags.size() : c.selected.size()) << c.name;
        if (!c.selected.empty()) {
            ASSERT_NE(r.tagMenuButton(), nullptr);
        }
        std::vector<QRect> seen;
        for (auto* chip : chips) {
            // Chips can sit inside a nested widget, so their position is mapped into the row's
            // coordinates. Otherwise the comparisons with the row and the buttons would mix two
            // origins.
            const QRect box(chip->mapTo(&r, QPoint(0, 0)), chip->size());
            EXPECT_TRUE(r.rect().contains(box)) << c.name << " " << chip->text().toStdString();
            // Lying inside the row is not enough, as a parent in between could still clip the
            // chip. The visible region has to span the chip's whole rectangle.
            EXPECT_EQ(chip->visibleRegion().boundingRect(), chip->rect())
                << c.name << " " << chip->text().toStdString();
            // A chip narrower than its size hint would have been squeezed to fit the line instead
            // of moving to the next.
            EXPECT_GE(chip->width(), chip->sizeHint().width()) << c.name << " " << chip->text().toStdString();
            // Compared with the chips before it only, which covers each pair once: 15 pairs for
            // six chips.
            for (const QRect& other : seen) EXPECT_FALSE(other.intersects(box)) << c.name;
            seen.push_back(box);
        }
        for (auto* button : {r.findChild<QWidget*>("kb-view-mode"), r.findChild<QWidget*>("kb-sort")}) {
            if (!button) continue;
            const QRect box(button->mapTo(&r, QPoint(0, 0)), button->size());
            for (const QRect& chip : seen) EXPECT_FALSE(chip.intersects(box)) << c.name;
        }
    }
}

TEST_F(DocumentFilterRowTest, FromSevenTagsAMenuAndTheSelectedChips) {
    tagged({"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"}, true);
    refresh();
    auto& r = row();
    auto& w = lists.back()->window();
    ASSERT_NE(r.tagMenuButton(), nullptr);
    EXPECT_TRUE(chipNames(r).isEmpty());
    QMenu menu;
    r.fillTagMenu(&menu);
    // Separators are left out, so an index into titles() matches one into menu.actions() only up
    // to the first separator. The tags come first, which is why both are used for them below.
    const auto titles = [&] {
        QStringList out;
        for (auto* a : menu.actions())
            if (!a->isSeparator()) out << a->text();
        return out;
    };
    // Nothing selected: the tags, then the delete submenu, no "Clear Tag Filter".
    ASSERT_EQ(titles().size(), 9);
    EXPECT_EQ(titles()[8], "Delete tag everywhere \u2026");
    EXPECT_FALSE(titles().contains("Clear Tag Filter"));
    auto* remove = menu.findChild<QMenu*>("kb-filter-delete-menu");
    ASSERT_NE(remove, nullptr);
    ASSERT_EQ(remove->actions().size(), 8);
    EXPECT_EQ(remove->actions()[0]->text(), "t1");
    EXPECT_TRUE(remove->actions()[0]->property("kb-destructive").toBool());

    // Triggered in the order t5, t2, yet the chips come out as t2, t5: they don't follow the order
    // of selection.
    menu.actions()[4]->trigger();  // t5
    menu.actions()[1]->trigger();  // t2
    pump();
    EXPECT_EQ(chipNames(r), (QStringList{"t2", "t5"}));
    for (auto* chip : r.chips()) EXPECT_TRUE(chip->isSelected());
    EXPECT_EQ(r.chips()[0]->color(), QColor(255, 0, 0));

    // Filled again into the same menu. Ten titles rather than nineteen show that filling first
    // removes the old entries, so actions have to be looked up anew after each fill.
    r.fillTagMenu(&menu);
    ASSERT_EQ(titles().size(), 10);
    EXPECT_EQ(titles()[8], "Clear Tag Filter");
    // Index 1 is t2, which is selected; index 0 is t1, which is not and has an empty symbol.
    EXPECT_EQ(menu.actions()[1]->property("kb-symbol").toString(), "checkmark");
    EXPECT_EQ(menu.actions()[0]->property("kb-symbol").toString(), "");
    // The menu's clear leaves the deadline filter; the row's button clears both.
    w.state().updateSearch([](auto& s) { s.deadlineFilterActive = true; });
    menu.findChild<QAction*>("kb-filter-clear")->trigger();
    EXPECT_TRUE(w.state().search().selectedTagIds.empty());
    EXPECT_TRUE(w.state().search().deadlineFilterActive);
    pump();
    // No tag is selected any more, so it is the deadline filter alone that keeps this button in
    // the row.
    auto* clear = r.findChild<QToolButton*>("kb-clear-tag-filter");
    ASSERT_NE(clear, nullptr);
    // Gives the button a tag selection to clear besides the deadline filter. There is no pump()
    // before the click, so the button just found is still the one in the row.
    w.setSelectedTagIds({"gone"});
    clear->click();
    EXPECT_TRUE(w.state().search().selectedTagIds.empty());
    EXPECT_FALSE(w.state().search().deadlineFilterActive);

    // Choosing a tag in the delete submenu asks first.
    r.fillTagMenu(&menu);
    // Index 2 is t3. The submenu is looked up again because the menu has been refilled since the
    // first lookup.
    menu.findChild<QMenu*>("kb-filter-delete-menu")->actions()[2]->trigger();
    ASSERT_TRUE(w.state().dialogs().tagToDelete);
    EXPECT_EQ(w.state().dialogs().tagToDelete->name, "t3");
    // Withdrawn, so no deletion is left pending when the test ends.
    w.state().updateDialogs([](auto& d) { d.tagToDelete.reset(); });
    pump();
}

TEST_F(DocumentFilterRowTest, ASelectedIdNoStoreTagCarriesShowsNoChipButKeepsTheClearButton) {
    // Seven tags, so that only selected ones could be chips; with six, all of them would show
    // whatever the selection is.
    tagged({"t1", "t2", "t3", "t4", "t5", "t6", "t7"});
    refresh();
    auto& r = row();
    lists.back()->window().setSelectedTagIds({"no-such-tag"});
    pump();
    EXPECT_TRUE(chipNames(r).isEmpty());
    // The button goes by the selected ids and not by the chips. Otherwise a filter on an unknown
    // id would stay active with nothing in the row to remove it.
    EXPECT_NE(r.findChild<QToolButton*>("kb-clear-tag-filter"), nullptr);
    QMenu menu;
    r.fillTagMenu(&menu);
    for (auto* a : menu.actions())
        EXPECT_NE(a->property("kb-symbol").toString(), "checkmark") << a->text().toStdString();
}

TEST_F(DocumentFilterRowTest, ChipColoursFromSixHexDigitsElseGrey) {
    const auto id = document(storeA, "doc.pdf");
    const struct {
        const char* name;
        std::optional<std::string> hex;
        QColor expected;
    } cases[] = {
        {"plain", std::string("0d9488"), QColor(0x0d, 0x94, 0x88)},
        {"with sign", std::string("#0D9488"), QColor(0x0d, 0x94, 0x88)},
        {"empty", std::string(""), QColor(128, 128, 128)},
        {"short", std::string("#12"), QColor(128, 128, 128)},
        {"none", std::nullopt, QColor(128, 128, 128)},
    };
    // All five tags go on one document. Five is below the limit of seven, so each shows as a chip
    // and its colour can be read.
    for (const auto& c : cases) store.setTag(id, store.createTag(kelvane::testing::tagName(c.name), c.hex).id, true);
    refresh();
    auto& r = row();
    std::map<QString, QColor> colours;
    for (auto* chip : r.chips()) colours[chip->text()] = chip->color();
    // A name without a chip would yield a default QColor, which is invalid and equals none of the
    // expected colours, so a missing chip fails here as well.
    for (const auto& c : cases) EXPECT_EQ(colours[c.name], c.expected) << c.name;
}

// The document has a deadline and no tag, so nothing but the deadline can bring up the tag filter
// row.
TEST_F(DocumentFilterRowTest, DeadlinesAloneShowTheRow) {
    const auto id = document(storeA, "due.pdf");
    KBDeadline deadline;
    deadline.docId = id;
    deadline.date = std::chrono::system_clock::now();
    store.setDeadline(deadline);
    refresh();
    auto& r = row();
    EXPECT_NE(r.findChild<QWidget*>("kb-tag-filter-row"), nullptr);
    lists.back()->window().state().updateSearch([](auto& s) { s.deadlineFilterActive = true; });
    pump();
    EXPECT_NE(r.findChild<QToolButton*>("kb-clear-tag-filter"), nullptr);
}

TEST_F(DocumentFilterRowTest, CrawlLineWhileACrawlRuns) {
    document(storeA, "a.pdf");
    refresh();
    auto& r = row();
    EXPECT_EQ(r.findChild<QWidget*>("kb-crawl-line"), nullptr);
    // The row asks this function when it is rebuilt, so the test calls rebuild() itself after each
    // change of the function.
    r.crawlProgress = [] { return DocumentFilterRow::CrawlProgress{true, 12, 30}; };
    r.rebuild();
    auto* text = r.findChild<QLabel*>("kb-crawl-text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Crawling \u2013 12 indexed \u00B7 30 queued");
    // A default CrawlProgress stands for no crawl, and the line has to disappear on the next
    // rebuild.
    r.crawlProgress = [] { return DocumentFilterRow::CrawlProgress{}; };
    r.rebuild();
    pump();
    EXPECT_EQ(r.findChild<QLabel*>("kb-crawl-text"), nullptr);
}

TEST_F(DocumentFilterRowTest, DeleteTagAlert) {
    tagged({"keep", "drop"});
    refresh();
    auto& r = row();
    auto& w = lists.back()->window();
    KBTag drop;
    // The store assigns the id when the tag is created, so the whole tag is taken from its chip.
    for (auto* chip : r.chips())
        if (chip->text() == "drop") drop = chip->tag();
    // Selected beforehand, so the test can show that cancelling keeps the filter and deleting
    // takes the id out of it.
    w.setSelectedTagIds({drop.id});
    pump();
    // The chip's context item asks; cancelling keeps everything.
    auto* chip = r.chips()[0]->text() == "drop" ? r.chips()[0] : r.chips()[1];
    auto* menu = chip->makeContextMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Delete tag everywhere \u2026");
    menu->actions()[0]->trigger();
    pump();
    auto* alert = r.deleteTagAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Delete Tag");
    EXPECT_EQ(alert->text(), "\"drop\" will be removed from all documents.");
    alert->findChild<QAbstractButton*>("kb-delete-tag-cancel")->click();
    pump();
    EXPECT_FALSE(w.state().dialogs().tagToDelete.has_value());
    EXPECT_EQ(w.state().search().selectedTagIds, std::set<std::string>{drop.id});
    EXPECT_EQ(store.listTags().size(), 2u);

    // Set in the state directly, without the chip's menu: the alert follows tagToDelete, whoever
    // sets it.
    w.state().updateDialogs([&](auto& d) { d.tagToDelete = drop; });
    pump();
    ASSERT_NE(r.deleteTagAlert(), nullptr);
    r.deleteTagAlert()->findChild<QAbstractButton*>("kb-delete-tag-confirm")->click();
    // Confirming sets off work as well as updates to the row, and either can lead to more of the
    // other, so pumping and settling take turns before the result is read.
    pump();
    settleAll();
    pump();
    settleAll();
    EXPECT_FALSE(w.state().dialogs().tagToDelete.has_value());
    EXPECT_TRUE(w.state().search().selectedTagIds.empty());
    const auto left = store.listTags();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "keep");
}

TEST_F(DocumentFilterRowTest, MenusOnlyWhereAddingIsAllowedAndTheStoreHasSomething) {
    auto& empty = row();
    EXPECT_EQ(empty.viewModeButton(), nullptr);
    manager->isIndexing.set(true);  // an import under way: not empty
    pump();
    EXPECT_NE(empty.viewModeButton(), nullptr);
    // Switched off again, so that from here on it is the document alone that makes the store count
    // as not empty.
    manager->isIndexing.set(false);
    document(storeA, "a.pdf");
    refresh();
    // The store has a document by now, so the missing button comes from the read role here and
    // from the all-projects id in the next check.
    EXPECT_EQ(row(storeA, Role::read).viewModeButton(), nullptr);
    EXPECT_EQ(row(KnowledgeBaseViewModel::allProjectsID).viewModeButton(), nullptr);
    auto& r = row();
    ASSERT_NE(r.viewModeButton(), nullptr);
    ASSERT_NE(r.sortButton(), nullptr);
    EXPECT_EQ(r.viewModeButton()->toolTip(), "View");
    EXPECT_EQ(r.sortButton()->toolTip(), "Sort By");
    EXPECT_EQ(r.viewModeButton()->popupMode(), QToolButton::InstantPopup);
}

TEST_F(DocumentFilterRowTest, ViewModeMenu) {
    document(storeA, "a.pdf");
    refresh();
    // Stored before the row is built; the row has no gallery and shows the list symbol for it.
    view.setKbViewMode("gallery");
    auto& r = row();
    EXPECT_EQ(r.viewModeButton()->property("kb-symbol").toString(), "list.bullet");
    auto& state = lists.back()->window().state();
    // Both the open folder and the column path are filled, so each menu item shows which of them
    // it resets: "as Icons" clears the folder and leaves the two path entries, and the columns
    // item then clears the path.
    state.updateSelection([](auto& s) {
        s.iconViewFolderId = "folder";
        s.columnPath = {"top", "inner"};
    });
    QMenu menu;
    r.fillViewModeMenu(&menu);
    ASSERT_EQ(menu.actions().size(), 3);  // no gallery entry
    EXPECT_EQ(menu.actions()[0]->text(), "as List");
    // The stored gallery counts as the list: its item carries the check instead of its symbol.
    EXPECT_EQ(menu.actions()[0]->property("kb-symbol").toString(), "checkmark");
    EXPECT_EQ(menu.actions()[1]->property("kb-symbol").toString(), "square.grid.2x2");
    menu.actions()[1]->trigger();
    EXPECT_EQ(view.kbViewMode(), "icons");
    EXPECT_FALSE(state.selection().iconViewFolderId.has_value());
    EXPECT_EQ(state.selection().columnPath.size(), 2u);
    menu.actions()[2]->trigger();
    EXPECT_EQ(view.kbViewMode(), "columns");
    EXPECT_TRUE(state.selection().columnPath.empty());
    pump();
    EXPECT_EQ(r.viewModeButton()->property("kb-symbol").toString(), "rectangle.split.3x1");
    // The current mode's item still runs: "as Icons" inside a folder returns to the top.
    view.setKbViewMode("icons");
    state.updateSelection([](auto& s) { s.iconViewFolderId = "folder"; });
    r.fillViewModeMenu(&menu);
    EXPECT_EQ(menu.actions()[1]->property("kb-symbol").toString(), "checkmark");
    menu.actions()[1]->trigger();
    EXPECT_FALSE(state.selection().iconViewFolderId.has_value());
    // A mode nobody knows is treated like the gallery and falls back to the list symbol.
    view.setKbViewMode("x");
    pump();
    EXPECT_EQ(r.viewModeButton()->property("kb-symbol").toString(), "list.bullet");
    view.setKbViewMode("list");
}

TEST_F(DocumentFilterRowTest, SortMenu) {
    document(storeA, "a.pdf");
    refresh();
    auto& r = row();
    auto& w = lists.back()->window();
    // An unknown key with descending order: the menu marks "Date Added" as current, but the raw
    // key stays as it is until an item is chosen.
    w.setSortKeyRaw("bogus");
    w.setSortAscending(false);
    QMenu menu;
    r.fillSortMenu(&menu);
    auto* added = menu.findChild<QAction*>("kb-sort-dateAdded");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text(), "Date Added");
    EXPECT_TRUE(added->property("kb-current").toBool());  // an unreadable key is the date added
    EXPECT_EQ(menu.findChild<QAction*>("kb-sort-direction")->text(), "Descending");
    // Since "Date Added" counts as current, choosing it turns the direction from false to true and
    // also replaces "bogus" with the real key.
    added->trigger();  // the current key flips
    EXPECT_EQ(w.sortKeyRaw(), "dateAdded");
    EXPECT_TRUE(w.sortAscending());
    menu.findChild<QAction*>("kb-sort-size")->trigger();  // another key, the direction kept
    EXPECT_EQ(w.sortKeyRaw(), "size");
    EXPECT_TRUE(w.sortAscending());
    r.fillSortMenu(&menu);
    EXPECT_EQ(menu.findChild<QAction*>("kb-sort-direction")->text(), "Ascending");
    // The direction item flips the order from true to false and leaves the key at size, which the
    // chevron check below builds on.
    menu.findChild<QAction*>("kb-sort-direction")->trigger();
    EXPECT_FALSE(w.sortAscending());

    // Eleven keys without the versions; the chevron follows the direction.
    r.fillSortMenu(&menu);
    QStringList keys;
    // The direction item shares the name prefix of the sort keys, so it has to be excluded by its
    // full name.
    for (auto* a : menu.actions())
        if (a->objectName().startsWith("kb-sort-") && a->objectName() != "kb-sort-direction") keys << a->text();
    EXPECT_EQ(keys, (QStringList{"Name", "Date Added", "Size", "Kind", "Created", "Modified", "Tags", "Deadline",
                                 "Knowledge Store", "Folder", "Sections"}));
    EXPECT_EQ(menu.findChild<QAction*>("kb-sort-size")->property("kb-symbol").toString(), "chevron.down");
    EXPECT_EQ(menu.findChild<QAction*>("kb-sort-name")->property("kb-symbol").toString(), "");
    // Size is already the key, so this flips descending to ascending, and the chevron turns from
    // down to up after the refill.
    menu.findChild<QAction*>("kb-sort-size")->trigger();
    r.fillSortMenu(&menu);
    EXPECT_EQ(menu.findChild<QAction*>("kb-sort-size")->property("kb-symbol").toString(), "chevron.up");

    // A stored "versions": no item carries the chevron, and any choice stores its key.
    w.setSortKeyRaw("versions");
    r.fillSortMenu(&menu);
    for (auto* a : menu.actions()) {
        // This item stands for the direction and not for a key, so its symbol is not part of the
        // check.
        if (a->objectName() == "kb-sort-direction") continue;
        EXPECT_EQ(a->property("kb-symbol").toString(), "");
    }
    menu.findChild<QAction*>("kb-sort-chunks")->trigger();
    EXPECT_EQ(w.sortKeyRaw(), "chunks");
}

}  // namespace
}  // namespace kelvane::testing
