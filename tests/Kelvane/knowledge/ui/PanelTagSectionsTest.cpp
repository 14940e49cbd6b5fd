// The info panel's tag sections over a real store and manager: chips, the role, the input's
// commit and suggestions, the hover rule, the colour menu and the folder's tags.
#include "Kelvane/knowledge/ui/panel/PanelTagSections.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/header/DocumentFilterRow.h"
#include "Kelvane/knowledge/ui/panel/InspectorPanels.h"
#include "tests/Kelvane/knowledge/ui/InfoPanelFixture.h"

#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Kind = CloudSyncService::PendingChange::Kind;

// The base fixture brings the store, manager, window and worker; the helpers here reach the
// section's widgets by type or object name. The tests share one order: write to the store,
// refresh(), open the panel, select, and then look the section up, because it is searched for
// among the panel's children.
class PanelTagSectionsTest : public InfoPanelFixture {
protected:
    //! The document's section stands in the panel's place "panel-tags", under that name.
    PanelTagsSection* section(InfoPanel& panel, const char* name = "panel-tags") {
        // findChild looks through the whole tree below the panel and gives null when no section
        // has that name. ASSERT_TRUE on the result ends a test there instead of letting it run
        // into a null pointer.
        return panel.findChild<PanelTagsSection*>(name);
    }
    // Takes the line edit by type, so one helper serves both the document's and the folder's
    // section, whose inputs have different object names.
    QLineEdit* input(PanelTagsSection* s) { return s->findChild<QLineEdit*>(); }
    std::vector<std::string> names(const std::vector<KBTag>& tags) {
        std::vector<std::string> out;
        for (const auto& t : tags) out.push_back(t.name);
        return out;
    }
    // Starts at the suggestions container rather than at the section, so that only chips offered
    // there are collected. The container is found while hidden too, and has to exist, as its
    // pointer is used at once.
    std::vector<PanelTagChip*> suggestionButtons(PanelTagsSection* s) {
        std::vector<PanelTagChip*> out;
        for (auto* chip : s->findChild<QWidget*>("kb-panel-tag-suggestions")->findChildren<PanelTagChip*>())
            out.push_back(chip);
        return out;
    }
    void type(PanelTagsSection* s, const QString& text) {
        // clear() is a change by program and does not emit textEdited; the key clicks that follow
        // do, once per character, as a person's typing would.
        input(s)->clear();
        QTest::keyClicks(input(s), text);
        QCoreApplication::processEvents();
    }
    void settleColor(PanelTagsSection* s) {
        // One round waits for the worker and then runs what waits on the main executor, in that
        // order, so that an answer handed over by the worker is delivered in the same round. The
        // section's own task count ends the loop.
        while (s->runningTasks() > 0) {
            worker.sync();
            MainExecutor::shared().drain();
        }
        // The refresh has to follow the tasks: done earlier, it would read the tag as it was
        // before the colour was written.
        refresh();
    }
};

// A chip draws its tag's name itself, "&" and all; the name must not also become a keyboard shortcut
// that toggles the chip.
TEST(TagChips, TakeNoKeyboardShortcutFromTheTagsName) {
    KBTag tag;
    tag.id = "t1";
    // QAbstractButton::setText reads "&" before a letter as a mnemonic, so "R&D" would give the
    // button the shortcut Alt+D. The chips have to keep the text whole and still end up without a
    // shortcut.
    tag.name = "R&D";
    PanelTagChip panelChip(tag);
    TagFilterChip filterChip(
        tag, Qt::red, false, [] {}, [] {});
    // The list type is spelled out because the two chips have different classes, from which a
    // plain braced list could not deduce one element type. The base class is enough here: text and
    // shortcut both belong to it.
    for (QAbstractButton* chip : std::initializer_list<QAbstractButton*>{&panelChip, &filterChip}) {
        SCOPED_TRACE(chip->metaObject()->className());
        EXPECT_EQ(chip->text().toStdString(), "R&D");
        EXPECT_TRUE(chip->shortcut().isEmpty()) << chip->shortcut().toString().toStdString();
    }
}

TEST_F(PanelTagSectionsTest, ReadRoleShowsChipsOnly) {
    const auto a = document(storeA, "a.pdf");
    store.setTag(a, store.createTag(kelvane::testing::tagName("Invoice"), std::nullopt).id, true);
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* s = section(panel);
    ASSERT_TRUE(s);
    panel.model().list().hooks().shareRole = [] { return std::optional(CloudSyncService::ShareRole::read); };
    // Text in the input and a hovered chip would both bring up controls under another role. With
    // both in place, what stays hidden below is hidden because of the role and not because the
    // section is idle.
    window().state().updatePanel([](auto& p) { p.panelTagInput = "inv"; });
    const auto tag = s->tags().at(0);
    s->hoverEntered(tag.id);
    EXPECT_EQ(s->tags().size(), 1u);
    // isHidden() asks for the widget's own flag. isVisible() would also be false whenever a parent
    // is not on screen, and so could not tell a hidden input from an unshown panel.
    EXPECT_TRUE(input(s)->isHidden());
    EXPECT_TRUE(s->findChild<QWidget*>("kb-panel-tag-suggestions")->isHidden());
    EXPECT_TRUE(s->findChild<QToolButton*>("kb-panel-tag-remove")->isHidden());
    // Null stands for "no menu": under the read role there is nothing the menu could change.
    EXPECT_EQ(s->makeMenu(tag, s), nullptr);

    panel.model().list().hooks().shareRole = [] { return std::optional(CloudSyncService::ShareRole::add); };
    // Replacing the hook announces nothing, so the section is told to read the role again. The
    // hover from before is still in the window's state, which is why the remove button appears
    // without a second hoverEntered().
    s->follow();
    EXPECT_FALSE(input(s)->isHidden());
    EXPECT_FALSE(s->findChild<QToolButton*>("kb-panel-tag-remove")->isHidden());
}

TEST_F(PanelTagSectionsTest, WithoutTagsTheInputComesFirst) {
    const auto a = document(storeA, "a.pdf");
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* s = section(panel);
    ASSERT_TRUE(s);
    // The chip area is hidden rather than left empty, so nothing stands before the input.
    EXPECT_TRUE(s->findChild<QWidget*>("kb-panel-tag-chips")->isHidden());
    EXPECT_FALSE(input(s)->isHidden());
    EXPECT_EQ(input(s)->objectName(), "kb-panel-tag-input");
    EXPECT_EQ(input(s)->placeholderText(), "Add tag …");
}

TEST_F(PanelTagSectionsTest, ReturnCommitsTheTrimmedNameAndBlanksStay) {
    const auto a = document(storeA, "a.pdf");
    const auto invoice = store.createTag(kelvane::testing::tagName("Invoice"), std::string("#2563EB"));
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* s = section(panel);
    type(s, "   ");
    QTest::keyClick(input(s), Qt::Key_Return);
    // Settling gives a write started by mistake the time to land; without it the checks below
    // would pass too early.
    settleAll();
    EXPECT_EQ(input(s)->text(), "   ");
    EXPECT_TRUE(s->tags().empty());
    EXPECT_TRUE(suggestionButtons(s).empty());

    // The existing tag with its colour; no second tag.
    type(s, "  invoice ");
    // Trimmed, the text is "invoice", which is matched to "Invoice" without regard to case. A
    // comparison of exact spelling would create a second tag here.
    QTest::keyClick(input(s), Qt::Key_Return);
    refresh();
    EXPECT_EQ(input(s)->text(), "");
    ASSERT_EQ(s->tags().size(), 1u);
    EXPECT_EQ(s->tags()[0], invoice);
    EXPECT_EQ(manager->tags().size(), 1u);

    // A tag the document has: the field empties, still one chip.
    type(s, "Invoice");
    QTest::keyClick(input(s), Qt::Key_Return);
    refresh();
    EXPECT_EQ(input(s)->text(), "");
    EXPECT_EQ(s->tags().size(), 1u);
}

TEST_F(PanelTagSectionsTest, SuggestionsSkipAssignedAndChoosingClearsFirst) {
    const auto a = document(storeA, "a.pdf");
    // "tax" occurs in three of the names, in "Syntax" at its end. "Travel" does not match, and
    // "Taxi" is assigned below, so "Syntax" and "Tax" are what is left to suggest.
    for (const char* name : {"Syntax", "Tax", "Taxi", "Travel"})
        store.createTag(kelvane::testing::tagName(name), std::nullopt);
    refresh();
    for (const auto& t : manager->tags())
        if (t.name == "Taxi") store.setTag(a, t.id, true);
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* s = section(panel);
    type(s, "tax");
    // The manager lists its tags in its own order; the suggestions keep it.
    std::vector<std::string> expected;
    for (const auto& t : manager->tags())
        if (t.name == "Syntax" || t.name == "Tax") expected.push_back(t.name);
    EXPECT_EQ(names(s->suggestions()), expected);
    auto buttons = suggestionButtons(s);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_FALSE(s->findChild<QWidget*>("kb-panel-tag-suggestions")->isHidden());

    // Copied before the click, since the click empties the suggestions and the button must not be
    // asked for its tag afterwards.
    const KBTag chosen = buttons[0]->tag();
    buttons[0]->click();
    // Before the manager answers: the input and the suggestions are empty already.
    EXPECT_EQ(input(s)->text(), "");
    EXPECT_TRUE(suggestionButtons(s).empty());
    // Still the one tag "Taxi": a chosen tag becomes a chip once the manager has it, not at the
    // click.
    EXPECT_EQ(s->tags().size(), 1u);
    refresh();
    EXPECT_EQ(s->tags().size(), 2u);
    EXPECT_NE(std::find(s->tags().begin(), s->tags().end(), chosen), s->tags().end());
}

TEST_F(PanelTagSectionsTest, LateLeaveOfOneChipKeepsTheNextOnesButton) {
    const auto a = document(storeA, "a.pdf");
    store.setTag(a, store.createTag(kelvane::testing::tagName("A"), std::nullopt).id, true);
    store.setTag(a, store.createTag(kelvane::testing::tagName("B"), std::nullopt).id, true);
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* s = section(panel);
    const auto tags = s->tags();
    ASSERT_EQ(tags.size(), 2u);
    s->hoverEntered(tags[0].id);
    s->hoverEntered(tags[1].id);
    // The pointer is on B by now and A's leave comes late. A leave may clear the hover only while
    // its own tag is the hovered one; otherwise B's button would vanish under the pointer.
    s->hoverLeft(tags[0].id);
    EXPECT_EQ(window().state().panel().hoveredPanelTagId, tags[1].id);
    const auto buttons = s->findChildren<QToolButton*>("kb-panel-tag-remove");
    ASSERT_EQ(buttons.size(), 2u);
    // Each chip has a remove button of its own that exists all the time, so the hidden flags are
    // counted and not the buttons.
    EXPECT_EQ(std::count_if(buttons.begin(), buttons.end(), [](QToolButton* b) { return !b->isHidden(); }), 1);
    s->hoverLeft(tags[1].id);
    // This leave names the hovered tag, so it does clear the state.
    EXPECT_FALSE(window().state().panel().hoveredPanelTagId);
}

TEST_F(PanelTagSectionsTest, RemoveButtonTakesTheTagOff) {
    const auto a = document(storeA, "a.pdf");
    store.setTag(a, store.createTag(kelvane::testing::tagName("A"), std::nullopt).id, true);
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* s = section(panel);
    s->hoverEntered(s->tags()[0].id);
    // With a single tag on the document, the first remove button found is the one of that tag.
    s->findChild<QToolButton*>("kb-panel-tag-remove")->click();
    refresh();
    EXPECT_TRUE(s->tags().empty());
}

TEST_F(PanelTagSectionsTest, ColourMenuChecksTheCurrentColourAndWrites) {
    // Sync is switched on for the store so that a changed tag leaves a pending change, which is
    // what the count below measures.
    store.setProjectSyncEnabled(storeA, true);
    const auto a = document(storeA, "a.pdf");
    // The colour is stored in small letters while the menu writes "#0D9488". The check mark has to
    // find its entry in spite of that, and the write below leaves the menu's spelling behind.
    const auto teal = store.createTag(kelvane::testing::tagName("Teal one"), std::string("#0d9488"));
    store.setTag(a, teal.id, true);
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* s = section(panel);
    // Made without a parent, the menu belongs to the caller; the unique_ptr deletes it together
    // with its actions.
    std::unique_ptr<QMenu> menu(s->makeMenu(s->tags()[0], nullptr));
    ASSERT_TRUE(menu);
    std::vector<QAction*> colours;
    // The name prefix picks out the colour entries; "kb-panel-tag-no-color" and the remove entry
    // do not begin with it and are looked up by themselves.
    for (auto* action : menu->actions())
        if (action->objectName().startsWith("kb-panel-tag-color-")) colours.push_back(action);
    ASSERT_EQ(colours.size(), 10u);
    EXPECT_TRUE(colours[0]->property("checkMark").toBool());
    EXPECT_EQ(colours[0]->text(), "Teal");
    for (std::size_t i = 1; i < colours.size(); ++i) EXPECT_FALSE(colours[i]->property("checkMark").toBool());
    auto* none = menu->findChild<QAction*>("kb-panel-tag-no-color");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->icon().isNull());
    EXPECT_TRUE(menu->findChild<QAction*>("kb-panel-tag-menu-remove"));

    // The current colour again: written, refreshed and reported.
    const auto before = pendingOf(Kind::tag).size();
    colours[0]->trigger();
    settleColor(s);
    EXPECT_EQ(s->tags()[0].colorHex, std::optional<std::string>("#0D9488"));
    // Exactly one more than before the click, so choosing the colour a tag already has is not
    // skipped as "no change". The number is compared with an earlier count because making and
    // assigning the tag may have left changes already.
    EXPECT_EQ(pendingOf(Kind::tag).size(), before + 1);

    // The first menu is still held, so its action can be triggered after the refresh.
    none->trigger();
    settleColor(s);
    EXPECT_EQ(s->tags()[0].colorHex, std::nullopt);
    std::unique_ptr<QMenu> plain(s->makeMenu(s->tags()[0], nullptr));
    // An action without the property gives an invalid variant, and toBool() on that is false, so
    // entries that never carry a mark pass here as well.
    for (auto* action : plain->actions()) EXPECT_FALSE(action->property("checkMark").toBool());
}

TEST_F(PanelTagSectionsTest, FolderTagsSkipDeletedTagsAndKeepTheInput) {
    const auto x = store.createTag(kelvane::testing::tagName("X"), std::nullopt);
    const auto y = store.createTag(kelvane::testing::tagName("Y"), std::nullopt);
    const auto f = KnowledgeBaseStore::makeUUID();
    // The folder's list holds Y, an id that belongs to no tag, and X. The section is expected to
    // drop the unknown id and keep the folder's own order, Y before X, instead of sorting.
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("F"), f, std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {y.id, "gone", x.id}, std::nullopt);
    const auto g = makeFolder("G");
    refresh();
    auto& panel = infoPanel();
    select({}, f);
    auto* s = section(panel, "kb-panel-folder-tags");
    ASSERT_TRUE(s);
    EXPECT_EQ(names(s->tags()), (std::vector<std::string>{"Y", "X"}));
    EXPECT_EQ(input(s)->objectName(), "kb-panel-folder-tag-input");
    EXPECT_EQ(s->makeMenu(s->tags()[0], s), nullptr);  // folder chips have no menu
    type(s, "x");
    EXPECT_TRUE(s->suggestions().empty());  // the folder has X already

    // The typed "x" is expected to live on across the change of folder. The section is looked up
    // anew afterwards, as the selection may have put another widget in its place.
    select({}, g);
    auto* other = section(panel, "kb-panel-folder-tags");
    ASSERT_TRUE(other);
    EXPECT_EQ(input(other)->text(), "x");
    // The same text as before now finds X, because G has no tags yet: the suggestions depend on
    // the folder shown, not just on the input.
    EXPECT_EQ(names(other->suggestions()), std::vector<std::string>{"X"});
    QTest::keyClick(input(other), Qt::Key_Return);
    refresh();
    EXPECT_EQ(names(other->tags()), std::vector<std::string>{"X"});
}

// A tag the store refuses (the database takes no write, as on a full disk), typed, taken off, or
// given to a folder: the window's line names the tag and the reason, and nothing is assigned.
TEST_F(PanelTagSectionsTest, ATagTheStoreRefusesIsToldByNameAndAssignsNothing) {
    const auto a = document(storeA, "a.pdf");
    const auto kept = store.createTag(kelvane::testing::tagName("Kept"), std::nullopt);
    store.setTag(a, kept.id, true);
    const auto f = makeFolder("F");
    refresh();
    auto& panel = infoPanel();
    select({a});
    auto* s = section(panel);
    std::string full, room;
    // An SQLite trigger watches one kind of change on one table, so three tables and three changes
    // make nine triggers, such as "full_tags_INSERT". The statements that drop them are collected
    // alongside, so that both lists use the same names.
    for (const char* table : {"tags", "document_tags", "kb_folders"})
        for (const char* change : {"INSERT", "UPDATE", "DELETE"}) {
            const std::string name = std::string("full_") + table + "_" + change;
            full += "CREATE TRIGGER " + name + " BEFORE " + change + " ON " + table +
                    " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END; ";
            room += "DROP TRIGGER " + name + "; ";
        }
    // The triggers come after the setup; from here on a row of these tables can be neither added
    // nor changed nor deleted, and making "Kept" or the folder would fail.
    execSQL(full);
    const auto line = [&] { return manager->lastError().value_or(""); };

    type(s, "Damaged");
    QTest::keyClick(input(s), Qt::Key_Return);
    // The refused write has to finish before the line is read. The refresh after it must not wipe
    // the line, which is checked only then.
    settleAll();
    refresh();
    // Just the head of the sentence is compared, up to the colon; the reason follows it.
    EXPECT_THAT(line(), ::testing::StartsWith("The tag \"Damaged\" was not added: "));
    EXPECT_EQ(names(s->tags()), std::vector<std::string>{"Kept"});

    // Emptied by hand, so that the line read next can only come from the next refused write.
    manager->lastError.set(std::nullopt);
    s->hoverEntered(s->tags()[0].id);
    s->findChild<QToolButton*>("kb-panel-tag-remove")->click();
    settleAll();
    refresh();
    EXPECT_THAT(line(), ::testing::StartsWith("The tag \"Kept\" was not removed: "));
    EXPECT_EQ(names(s->tags()), std::vector<std::string>{"Kept"});

    manager->lastError.set(std::nullopt);
    select({}, f);
    auto* folder = section(panel, "kb-panel-folder-tags");
    ASSERT_TRUE(folder);
    // "Kept" exists already, so no tag needs to be made and what is refused is the link to the
    // folder.
    type(folder, "Kept");
    QTest::keyClick(input(folder), Qt::Key_Return);
    settleAll();
    refresh();
    EXPECT_THAT(line(), ::testing::StartsWith("The tag \"Kept\" was not added to the folder: "));
    EXPECT_TRUE(folder->tags().empty());

    // With the triggers gone the same commit succeeds, which shows that the refusal came from the
    // store and left nothing behind that blocks the folder.
    execSQL(room);
    type(folder, "Kept");
    QTest::keyClick(input(folder), Qt::Key_Return);
    settleAll();
    refresh();
    EXPECT_EQ(names(folder->tags()), std::vector<std::string>{"Kept"});
}

// The store takes the tag but refuses its link (as a full disk can): the typing stays with the
// sentence why, no tag is left over, and once there is room the next add empties the field and
// takes the line back; a line of another write stays.
TEST_F(PanelTagSectionsTest, ARefusedTagStaysTypedUntilItIsSavedAndItsLineGoesThen) {
    const auto a = document(storeA, "a.pdf");
    const auto f = makeFolder("F");
    refresh();
    auto& panel = infoPanel();
    const auto line = [&] { return manager->lastError().value_or(""); };
    // One row for each kind of section: its object name, the table that takes no write, and the
    // whole line expected from it. The two differ because a document's link is a row of
    // document_tags, while a folder's tags are kept with the folder in kb_folders.
    struct Case {
        const char* section;
        const char* refusedTable;
        const char* told;
    };
    for (const auto& c : {Case{"panel-tags", "document_tags", "The tag \"Damaged\" was not added: the disk is full."},
                          Case{"kb-panel-folder-tags", "kb_folders",
                               "The tag \"Damaged\" was not added to the folder: the disk is full."}}) {
        SCOPED_TRACE(c.section);
        if (std::string(c.section) == "panel-tags")
            select({a});
        else
            select({}, f);
        auto* s = section(panel, c.section);
        ASSERT_TRUE(s);
        const std::string table = c.refusedTable;
        // INSERT and UPDATE are both blocked, but only in the table of the link. The table "tags"
        // still takes writes, so the tag is made first and its link fails afterwards, a half-done
        // add that has to be undone.
        execSQL("CREATE TRIGGER full_insert BEFORE INSERT ON " + table +
                " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END; CREATE TRIGGER full_update BEFORE "
                "UPDATE ON " +
                table + " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
        type(s, "Damaged");
        QTest::keyClick(input(s), Qt::Key_Return);
        settleAll();
        refresh();
        EXPECT_EQ(input(s)->text(), "Damaged");
        // The database's own words, "database or disk is full", reach the window as "the disk is
        // full."
        EXPECT_EQ(line(), c.told);
        EXPECT_TRUE(s->tags().empty());

        execSQL("DROP TRIGGER full_insert; DROP TRIGGER full_update;");
        // Return alone, without typing again: the field still holds "Damaged" from the refused
        // try.
        QTest::keyClick(input(s), Qt::Key_Return);
        settleAll();
        refresh();
        EXPECT_EQ(input(s)->text(), "");
        EXPECT_EQ(names(s->tags()), std::vector<std::string>{"Damaged"});
        EXPECT_EQ(line(), "");
        // Clears the ground for the next row. If "Damaged" stayed, the folder's round would assign
        // an existing tag instead of making one.
        for (const auto& tag : manager->tags()) store.deleteTag(tag.id);
        refresh();
    }

    // The document's refused link left no tag; a line set by another write outlives a tag added.
    select({a});
    auto* s = section(panel);
    execSQL(
        "CREATE TRIGGER full BEFORE INSERT ON document_tags BEGIN SELECT RAISE(ABORT, 'database or disk is "
        "full'); END;");
    type(s, "Other");
    QTest::keyClick(input(s), Qt::Key_Return);
    settleAll();
    refresh();
    EXPECT_TRUE(manager->tags().empty());
    execSQL("DROP TRIGGER full;");
    // Replaces the refusal's line before the add is repeated. The add that now succeeds finds a
    // line it did not set and has to leave it, so an add may not simply empty lastError.
    manager->lastError.set("The store could not be renamed.");
    QTest::keyClick(input(s), Qt::Key_Return);
    settleAll();
    refresh();
    EXPECT_EQ(names(s->tags()), std::vector<std::string>{"Other"});
    EXPECT_EQ(line(), "The store could not be renamed.");
}

}  // namespace
}  // namespace kelvane::testing
