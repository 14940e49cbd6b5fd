// Sorting by, hiding, editing and renaming field columns of a store window, with the real
// store, manager, settings and field index: what reaches the database and the settings.
#include "Kelvane/knowledge/ui/FieldCellEditing.h"

#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "tests/Kelvane/knowledge/ui/FieldTableFixture.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Adds to the table fixture a count of refused entries and one path for editing a cell from start
// to save.
struct FieldCellEditingTest : FieldTableFixture {
    int beeps = 0;
    // Sets the hooks again on each call, so calling it with another gebiet changes how the list
    // reads typed numbers. The beep only counts up and is not reset between calls.
    DocumentListModel& editingList(const std::string& projectId = storeA, const std::string& gebiet = "en_US") {
        auto& l = list(projectId);
        l.fieldEditing().hooks().beep = [this] { ++beeps; };
        l.fieldEditing().hooks().gebiet = gebiet;
        return l;
    }
    //! Edits the cell with `text` and waits for the save.
    void edit(DocumentListModel& l, const KBDocument& d, const BelegBlatt::Spalte& spalte, const std::string& text) {
        auto& e = l.fieldEditing();
        e.beginEdit(d, spalte);
        // An ASSERT in a helper ends only the helper. The calling test goes on, so its own checks
        // still have to hold or fail by themselves.
        ASSERT_TRUE(l.window().state().fieldTable().belegBearbeitung) << spalte.id;
        e.setEditText(text);
        e.applyEdit();
        // Cleared at once, before the save has run.
        EXPECT_FALSE(l.window().state().fieldTable().belegBearbeitung);
        settleAll();
    }
};

// The first flag marks a number column, the second a date column. A dot in the id leads into a
// nested object, so "issuer.name" is the name inside issuer, and ids beginning with "attr:" stand
// for document attributes instead of record fields.
const BelegBlatt::Spalte datum{"invoiceDate", "Invoice date", false, true};
const BelegBlatt::Spalte betrag{"net", "Net", true, false};
const BelegBlatt::Spalte text{"issuer.name", "Issuer", false, false};

TEST_F(FieldCellEditingTest, HeaderClickSortsAscendingThenFlipsAndLeavesTheListSortKey) {
    auto& l = editingList();
    auto& w = l.window();
    // Starts from a descending sort by size, so the test can tell that a header click sets its own
    // direction but leaves this key alone.
    w.setSortKeyRaw("size");
    w.setSortAscending(false);
    auto& e = l.fieldEditing();
    e.headerClick(betrag);
    EXPECT_EQ(w.sortBelegKey(), "net");
    EXPECT_TRUE(w.sortAscending());
    EXPECT_TRUE(e.isSortColumn(betrag));
    // The second click on the same column only flips the direction, from ascending to descending.
    e.headerClick(betrag);
    EXPECT_FALSE(w.sortAscending());
    e.headerClick(text);  // another column starts ascending
    EXPECT_EQ(w.sortBelegKey(), "issuer.name");
    EXPECT_TRUE(w.sortAscending());
    EXPECT_EQ(w.sortKeyRaw(), "size");
}

TEST_F(FieldCellEditingTest, HideColumnTakesItOutOfTheSettingAndKeepsOthers) {
    auto& l = editingList();
    // The setting is one string with "|" between the ids. The other entries, including one with a
    // foreign prefix, keep their text and order.
    settings.set(KBBrowser::belegColumnsKey, "net|foreign:id|issuer.name");
    l.fieldEditing().hideColumn(betrag);
    EXPECT_EQ(settings.string(KBBrowser::belegColumnsKey).value_or(""), "foreign:id|issuer.name");
}

TEST_F(FieldCellEditingTest, EditStartsFromTheValueAndNeedsARecordForAFieldColumn) {
    const std::string mit = documentWithRecord(storeA, "a.pdf", R"({"issuer":{"name":"ACME"},"net":12.5})");
    const std::string without = document(storeA, "b.pdf");
    store.setDocumentAttribute(without, storeA, "Farbe", typed("rot"));
    manager->refresh();
    settleAll();
    auto& l = editingList();
    // The index has to load the records first, since the cell values of field columns come from
    // it.
    index->laden(l.window().scope().documents());
    auto& e = l.fieldEditing();
    // A reference to the live state, so each check below sees what the latest call left there.
    const auto& table = l.window().state().fieldTable();

    e.beginEdit(*find(l, without), text);
    EXPECT_FALSE(table.belegBearbeitung);  // no record: nothing happens
    EXPECT_FALSE(e.editable(*find(l, without), text));

    // An attribute belongs to the document itself, so this column can be edited without a record.
    const BelegBlatt::Spalte color{"attr:Farbe", "Farbe", false, false};
    EXPECT_TRUE(e.editable(*find(l, without), color));
    e.beginEdit(*find(l, without), color);
    ASSERT_TRUE(table.belegBearbeitung);
    EXPECT_EQ(table.belegBearbeitungText, "rot");
    e.closeEdit();

    e.beginEdit(*find(l, mit), betrag);
    ASSERT_TRUE(table.belegBearbeitung);
    EXPECT_EQ(table.belegBearbeitung->first.id, mit);
    EXPECT_EQ(table.belegBearbeitungText, "12.5");
    // Starting on another cell while one is open replaces the edit, and "12.5" must not remain as
    // its text.
    e.beginEdit(*find(l, mit), datum);  // a missing value starts empty
    EXPECT_EQ(table.belegBearbeitungText, "");
}

TEST_F(FieldCellEditingTest, AcceptedEntriesReachTheDatabaseAndTheIndexRejectedOnesBeep) {
    struct Case {
        std::string gebiet;
        BelegBlatt::Spalte spalte;
        std::string eingabe;
        std::optional<nlohmann::json> gespeichert;  // none: rejected, the old value stays
    };
    // The gebiet decides how a number is read: in de_DE the dot groups and the comma is the
    // decimal sign, so "1.234,5" becomes 1234.5. Dates are stored as YYYY-MM-DD, and one without a
    // year is refused. Text loses its outer blanks and line breaks.
    const std::vector<Case> cases = {
        {"en_US", datum, "05.03.2024", "2024-03-05"}, {"en_US", datum, "05.03.", std::nullopt},
        {"de_DE", betrag, "1.234,5", 1234.5},         {"en_US", betrag, "123456789.12", 123456789.12},
        {"en_US", betrag, "abc", std::nullopt},       {"en_US", text, "  Acme GmbH \n", "Acme GmbH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spalte.id + " " + c.eingabe);
        const std::string id =
            documentWithRecord(storeA, "r.pdf", R"({"invoiceDate":"2020-01-01","issuer":{"name":"Old"},"net":7})");
        auto& l = editingList(storeA, c.gebiet);
        index->laden(l.window().scope().documents());
        // The count runs on through all cases, so each round compares with its own starting value.
        const int before = beeps;
        const auto alt = storedFields(storeA, id);
        edit(l, *find(l, id), c.spalte, c.eingabe);
        const auto nachher = storedFields(storeA, id);
        // The record is nested but the column id is flat, so "issuer.name" needs the pointer
        // /issuer/name while "net" is simply /net. The index, checked below, uses the flat id as
        // its key.
        const nlohmann::json::json_pointer pfad(c.spalte.id == "issuer.name" ? "/issuer/name" : "/" + c.spalte.id);
        if (!c.gespeichert) {
            EXPECT_EQ(beeps, before + 1);
            EXPECT_EQ(nachher, alt);
            // And said in a sentence in the window.
            ASSERT_TRUE(manager->lastError());
            EXPECT_EQ(*manager->lastError(), FieldCellEditing::rejectionMessage(c.spalte, c.eingabe).toStdString());
            // The error stays on the manager until it is replaced, so it is cleared here;
            // otherwise the next refused case could pass on the old message.
            manager->lastError.set(std::nullopt);
            continue;
        }
        EXPECT_EQ(beeps, before);
        EXPECT_EQ(nachher.at(pfad), *c.gespeichert);
        EXPECT_EQ(index->werte().at(id).at(c.spalte.id), *c.gespeichert);  // the index has it too
    }
}

TEST_F(FieldCellEditingTest, ARefusedEntrySaysWhyInASentence) {
    // The message quotes the entry without its outer blanks, and names the column by its title,
    // not its id.
    EXPECT_EQ(FieldCellEditing::rejectionMessage(betrag, " abc ").toStdString(),
              "\u201Cabc\u201D is not a number (for example 1234.50 or 1.234,50), so \u201CNet\u201D keeps its value.");
    EXPECT_EQ(FieldCellEditing::rejectionMessage(datum, "05.03.").toStdString(),
              "\u201C05.03.\u201D is not a date (for example 2024-03-14 or 14.03.2024), so \u201CInvoice date\u201D "
              "keeps its value.");
}

TEST_F(FieldCellEditingTest, AnEmptyEntryClearsAFieldAndRemovesAnAttribute) {
    const std::string id = documentWithRecord(storeA, "a.pdf", R"({"net":7,"note":"x"})");
    store.setDocumentAttribute(id, storeA, "Farbe", typed("rot"));
    manager->refresh();
    settleAll();
    auto& l = editingList();
    index->laden(l.window().scope().documents());
    // An entry of blanks counts as empty. It takes the key out of the record instead of storing
    // zero or null, and leaves the other fields as they were.
    edit(l, *find(l, id), betrag, "   ");
    EXPECT_FALSE(storedFields(storeA, id).contains("net"));
    EXPECT_EQ(storedFields(storeA, id).at("note"), "x");

    edit(l, *find(l, id), {"attr:Farbe", "Farbe", false, false}, "");
    // Attributes are read from the listed document, so the list has to be refreshed, and the
    // document looked up again, before the change can be seen.
    manager->refresh();
    settleAll();
    EXPECT_TRUE(find(l, id)->autoAttributes.empty());
    // Editing an attribute the document does not have yet creates it, with the value trimmed.
    edit(l, *find(l, id), {"attr:Ort", "Ort", false, false}, " Berlin ");
    manager->refresh();
    settleAll();
    ASSERT_EQ(find(l, id)->autoAttributes.size(), 1u);
    EXPECT_EQ(find(l, id)->autoAttributes[0].value, "Berlin");
}

TEST_F(FieldCellEditingTest, PromptMessagesFollowTheColumnsKind) {
    struct Case {
        BelegBlatt::Spalte spalte;
        const char* nachricht;
    };
    // The id "_date" asks for a date although both flags are off, and with both flags on the date
    // wins over the number. The attribute column gets no hint on format.
    const std::vector<Case> cases = {
        {{"_date", "Date", false, false}, "Date – a.pdf. Date as YYYY-MM-DD or DD.MM.YYYY."},
        {{"due", "Due", true, true}, "Due – a.pdf. Date as YYYY-MM-DD or DD.MM.YYYY."},
        {{"net", "Net", true, false}, "Net – a.pdf. Number."},
        {{"attr:Farbe", "Farbe", false, false}, "Farbe – a.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldCellEditing::editMessage(c.spalte, "a.pdf"), QString::fromUtf8(c.nachricht)) << c.spalte.id;
    EXPECT_EQ(FieldCellEditing::renameMessage(betrag),
              QStringLiteral("New title for the column “Net” (field net). Leave empty for the default."));
    // The placeholder is the standard title for the id, not the column's present title "Mine",
    // because that is what an empty entry leads back to.
    EXPECT_EQ(FieldCellEditing::renamePlaceholder({"invoiceDate", "Mine", false, true}),
              QString::fromStdString(Belegfelder::standardTitel("invoiceDate")));
}

TEST_F(FieldCellEditingTest, RenameTrimsSpacesAndTabsAndRemovesTheStandardTitleOrBlanks) {
    auto& l = editingList();
    auto& e = l.fieldEditing();
    const auto& table = l.window().state().fieldTable();
    // An entry for another column, stored first so each round can tell whether saving one title
    // loses the rest.
    Belegfelder::setEigeneTitel({{"other", "Kept"}}, settings);
    const std::string standard = Belegfelder::standardTitel("net");
    struct Case {
        std::string eingabe;
        std::optional<std::string> titel;  // none: no entry
    };
    // Only spaces and tabs are trimmed, so the line breaks in the first case stay. The order
    // matters: the standard title has to remove "Net amount", and the blanks have to remove
    // "Mine", so each removal has an entry to act on.
    const std::vector<Case> cases = {
        {"Two\nlines\n", "Two\nlines\n"}, {"  Net amount\t ", "Net amount"}, {standard, std::nullopt}, {"Mine", "Mine"},
        {" \t ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eingabe);
        e.beginRename(betrag);
        ASSERT_TRUE(table.belegUmbenennen);
        e.setUmbenennenText(c.eingabe);
        e.applyRename();
        e.closeRename();
        EXPECT_FALSE(table.belegUmbenennen);
        const auto titel = Belegfelder::eigeneTitel(settings);
        EXPECT_EQ(titel.at("other"), "Kept");  // the whole map is written back
        if (c.titel) {
            ASSERT_TRUE(titel.count("net"));
            EXPECT_EQ(titel.at("net"), *c.titel);
        } else {
            EXPECT_FALSE(titel.count("net"));
        }
    }
    // A rename starts from the stored title, or empty without one.
    e.beginRename({"other", "Kept", false, false});
    EXPECT_EQ(table.belegUmbenennenText, "Kept");
    // The last case above removed the title of net, so this rename has nothing to start from.
    e.beginRename(betrag);
    EXPECT_EQ(table.belegUmbenennenText, "");
}

TEST_F(FieldCellEditingTest, RenameRaisesTheIndexCountAndRetitlesTheWindowsColumns) {
    const std::string id = documentWithRecord(storeA, "a.pdf", R"({"net":7})");
    auto& l = editingList();
    index->laden(l.window().scope().documents());
    // Fills the window's field columns before the rename, so there is an old title for it to
    // replace.
    l.attributSpaltenNeu();
    const int stand = index->stand();
    auto& e = l.fieldEditing();
    e.beginRename(betrag);
    e.setUmbenennenText("Netto");
    e.applyRename();
    // The count goes up by exactly one for a rename, although no record has changed.
    EXPECT_EQ(index->stand(), stand + 1);
    // The columns are not rebuilt by hand after the rename, so the new title found here was put
    // there by applyRename() itself.
    const auto& spalten = l.window().state().fieldTable().feldSpalten;
    const auto net = std::find_if(spalten.begin(), spalten.end(), [](const auto& s) { return s.id == "net"; });
    ASSERT_NE(net, spalten.end());
    EXPECT_EQ(net->titel, "Netto");
    (void)id;
}

}  // namespace
}  // namespace kelvane::testing
