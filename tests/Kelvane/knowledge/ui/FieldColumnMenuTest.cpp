// The field table's entries in the header's column menu, offscreen, writing the real
// settings file of a store window.
#include "Kelvane/knowledge/ui/fields/FieldColumnMenu.h"

#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/ui/list/DocumentListHeader.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Fills the header's column menu, triggers its entries and compares the settings string they
// write. The table behind the menu is mostly scripted: tabelle() puts columns and their
// frequencies into the window state, and menu() fills the menu from that state and the setting.
// The check marks show the setting as it was when the menu was filled, so the tests call menu()
// again after a change. Toggles add or remove a single id in the string, while the bulk entries
// act on a whole group.
struct FieldColumnMenuTest : KnowledgeBaseFixture {
    std::unique_ptr<DocumentListModel> list;
    std::unique_ptr<DocumentListView> view;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
        list = std::make_unique<DocumentListModel>(open(storeA));
        view = std::make_unique<DocumentListView>(*list);
    }
    void TearDown() override {
        settleAll();
        // The view was built on the list model, so it goes first.
        view.reset();
        list.reset();
        KnowledgeBaseFixture::TearDown();
    }
    void tabelle(std::vector<BelegBlatt::Spalte> felder, std::vector<BelegBlatt::Spalte> attribute,
                 std::map<std::string, double> frequency) {
        list->window().state().updateFieldTable([&](auto& f) {
            // These ids mark the document types' own fields. A field column that is not among
            // them, such as kennzeichen, falls into the group of other fields, and "All fields"
            // leaves it out.
            f.typSchluessel = {"_type", "_date", "_details"};
            f.feldSpalten = std::move(felder);
            f.attributSpalten = std::move(attribute);
            f.belegHaeufigkeit = std::move(frequency);
        });
    }
    QMenu* menu() {
        auto* header = view->findChild<DocumentListHeader*>();
        header->fillColumnMenu();
        return header->columnMenu();
    }
    template <typename T = QAction>
    T* find(QMenu* m, const char* name) {
        // The result is null when no entry of that name and type was built, which is how the tests
        // check that a group is absent.
        return m->findChild<T*>(QString::fromUtf8(name));
    }
    // An unset key and an empty string read the same here.
    std::string raw() { return settings.string(KBBrowser::belegColumnsKey).value_or(""); }
};

BelegBlatt::Spalte spalte(const std::string& id, const std::string& titel) {
    return {id, titel, false, false};
}

TEST_F(FieldColumnMenuTest, WithoutColumnsOnlyTheListColumnsShow) {
    auto* m = menu();
    EXPECT_EQ(find(m, "kb-beleg-field-header"), nullptr);
    EXPECT_EQ(find(m, "kb-beleg-attribute-header"), nullptr);
    // Without field or attribute columns not even a separator is left behind.
    for (auto* a : m->actions()) EXPECT_FALSE(a->isSeparator());
}

TEST_F(FieldColumnMenuTest, GroupsTogglesAndBulkButtonsWriteTheSetting) {
    // "fremd" is an id that no column of the table has. Toggles must carry it along, a bulk entry
    // may not.
    settings.set(KBBrowser::belegColumnsKey, "fremd|_date");
    tabelle(
        {spalte("_type", "Type"), spalte("_date", "Date"), spalte("kennzeichen", "Plate"), spalte("selten", "Rare")},
        {spalte("attr:Farbe", "Farbe"), spalte("attr:Ort", "Ort")},
        {{"kennzeichen", 0.5}, {"selten", 0.1}, {"attr:Farbe", 0.25}, {"attr:Ort", 0.2499}});
    // A share of 0.25 keeps attr:Farbe in the menu itself, while 0.2499 puts attr:Ort among the
    // rare attributes. Of the fields, selten with 0.1 is rare and kennzeichen with 0.5 is not.
    // _type and _date have no frequency and still do not count as rare, hence the (1) in the
    // title.
    auto* m = menu();
    ASSERT_NE(find(m, "kb-beleg-field-header"), nullptr);
    ASSERT_NE(find(m, "kb-beleg-other-header"), nullptr);
    auto* rareFields = find<QMenu>(m, "kb-beleg-rare-fields");
    ASSERT_NE(rareFields, nullptr);
    EXPECT_EQ(rareFields->title(), QStringLiteral("Rarely used fields (1)"));
    auto* rareAttributes = find<QMenu>(m, "kb-beleg-rare-attributes");
    ASSERT_NE(rareAttributes, nullptr);
    EXPECT_EQ(rareAttributes->title(), QStringLiteral("Rarely used attributes (1)"));
    EXPECT_EQ(find(m, "kb-beleg-all-fields")->text(), QStringLiteral("All fields per document types"));

    auto* date = find(m, "kb-beleg-column-_date");
    ASSERT_NE(date, nullptr);
    EXPECT_TRUE(date->isChecked());
    EXPECT_FALSE(find(m, "kb-beleg-column-_type")->isChecked());

    // A toggle keeps the foreign id; the column goes to the end.
    find(m, "kb-beleg-column-attr:Farbe")->trigger();
    EXPECT_EQ(raw(), "fremd|_date|attr:Farbe");
    m = menu();
    EXPECT_TRUE(find(m, "kb-beleg-column-attr:Farbe")->isChecked());
    find(m, "kb-beleg-column-_date")->trigger();
    EXPECT_EQ(raw(), "fremd|attr:Farbe");

    // A bulk button drops it.
    m = menu();
    // The field part is replaced by the types' fields in table order and the attributes stay:
    // "fremd|attr:Farbe" becomes "_type|_date|attr:Farbe".
    find(m, "kb-beleg-all-fields")->trigger();
    EXPECT_EQ(raw(), "_type|_date|attr:Farbe");
    m = menu();
    find(m, "kb-beleg-no-fields")->trigger();
    m = menu();
    find(m, "kb-beleg-no-attributes")->trigger();
    EXPECT_EQ(raw(), "");
    m = menu();
    find(m, "kb-beleg-all-attributes")->trigger();
    // Only the frequent attribute comes back; attr:Ort, which sits in the rare submenu, is left
    // out.
    EXPECT_EQ(raw(), "attr:Farbe");
    EXPECT_EQ(list->columns().belegColumns().size(), 1u);
}

TEST_F(FieldColumnMenuTest, FieldSetNamesTheGroup) {
    Feldsatz satz;
    satz.id = "fs";
    satz.name = "Fahrten";
    list->window().state().updateFieldTable([&](auto& f) { f.feldsaetze = {satz}; });
    // The window state lists the set, and the settings tie it to the store by its id. tabelle()
    // does not touch the list of sets, so the set is still there when the menu is filled.
    FeldsatzStore::setzeZuordnung(std::string("fs"), storeA, settings);
    tabelle({spalte("_type", "Type")}, {}, {});
    auto* m = menu();
    EXPECT_EQ(find(m, "kb-beleg-all-fields")->text(), QStringLiteral("All fields of the field set"));
    EXPECT_EQ(find(m, "kb-beleg-attribute-header"), nullptr);
    EXPECT_EQ(find(m, "kb-beleg-other-header"), nullptr);
    EXPECT_EQ(find<QMenu>(m, "kb-beleg-rare-fields"), nullptr);
}

// Fields read as "tags" and "recipient.address" beside the list columns: each title once, as
// words (the titles the columns carry), and a menu of many columns stays within the screen.
TEST_F(FieldColumnMenuTest, TitlesAreWordsOnceEachAndTheMenuFitsTheScreen) {
    KBDocument d;
    d.id = "d";
    d.projectId = storeA;
    for (int i = 0; i < 60; ++i) d.autoAttributes.push_back({"Merkmal " + std::to_string(i), "ja"});
    const std::map<std::string, std::map<std::string, nlohmann::json>> werte = {
        {"d", {{"tags", "rot"}, {"recipient.address", "Hauptstr. 1"}, {"grossAmount", 12}}}};
    // The columns come from the real computation and not from spalte(), because the titles it
    // derives from the keys are what is checked here: "recipient.address" has to become "Recipient
    // Address".
    const auto t = KBBrowser::attributSpaltenNeu({d}, werte, std::nullopt, settings);
    tabelle(t.feldSpalten, t.attributSpalten, t.belegHaeufigkeit);
    auto* m = menu();
    std::map<QString, int> texts;
    const std::function<void(QMenu*)> collect = [&](QMenu* in) {
        for (auto* a : in->actions()) {
            // An entry that opens a submenu counts with its own title as well as with the entries
            // inside it.
            if (a->menu()) collect(a->menu());
            if (!a->text().isEmpty()) ++texts[a->text()];
        }
    };
    collect(m);
    // A title that is missing would be added here with a count of 0 and fail the comparison.
    EXPECT_EQ(texts[QStringLiteral("Tags")], 1);
    EXPECT_EQ(texts[QStringLiteral("Recipient Address")], 1);
    for (const auto& [text, n] : texts) {
        EXPECT_EQ(n, 1) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1Char('.'))) << text.toStdString();
    }
    auto* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // From the screen's centre only half its height lies below the menu, so a long menu has to be
    // moved or limited to stay inside.
    m->popup(screen->availableGeometry().center());
    QApplication::processEvents();
    EXPECT_TRUE(screen->availableGeometry().contains(m->geometry()))
        << m->geometry().x() << "," << m->geometry().y() << " " << m->geometry().width() << "x"
        << m->geometry().height();
    m->hide();
}

}  // namespace
}  // namespace kelvane::testing
