/*
 * Edits one field set in memory and checks the result directly, with no settings or executor
 * involved. Rows are addressed by a QUuid that stays with them, while moves go by index. Every
 * edit feeds the validation, whose first problem fehler() returns; sichern() passes the trimmed
 * set to the callback and asks for closing only when there is none.
 */
#include "Kelvane/knowledge/ui/FeldsatzEditorViewModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

// Has a name but no field, so on its own it does not pass validation.
Feldsatz leer(std::string name = "Set") {
    Feldsatz s;
    s.id = "ID-1";
    s.name = std::move(name);
    return s;
}

Feldsatz withKeys(std::vector<std::string> keys) {
    Feldsatz s = leer();
    for (auto& k : keys) s.felder.emplace_back(k, "Title " + k, Feldsatzfeld::Art::text, "", false);
    return s;
}

TEST(FeldsatzEditorTest, ANewRowsKeyFollowsItsTitleUntilTyped) {
    FeldsatzEditorViewModel vm(leer(), true, std::nullopt, {});
    const QUuid id = vm.appendField();
    EXPECT_EQ(vm.fokus(), id);
    vm.setTitel(id, QStringLiteral("Issuer name"));
    // A derived key is in camel case: "Issuer name" gives issuerName. Below, ß is written out as
    // ss.
    EXPECT_EQ(vm.zeile(id)->feld.schluessel, "issuerName");
    vm.setTitel(id, QStringLiteral("Straße"));
    EXPECT_EQ(vm.zeile(id)->feld.schluessel, "strasse");

    // A typed key is cleaned differently from a derived one: the space goes and no capital is put
    // in. From here on the title no longer changes it.
    vm.setSchluessel(id, QStringLiteral("issuer name"));
    EXPECT_EQ(vm.zeile(id)->feld.schluessel, "issuername");
    vm.setTitel(id, QStringLiteral("Something else"));
    EXPECT_EQ(vm.zeile(id)->feld.schluessel, "issuername");

    // Clearing the key hands it back to the title, so the next title fills it again.
    vm.setSchluessel(id, QString());
    EXPECT_EQ(vm.zeile(id)->feld.schluessel, "");
    EXPECT_EQ(vm.fehler(), QStringLiteral("Every field needs a key."));
    vm.setTitel(id, QStringLiteral("Invoice date"));
    EXPECT_EQ(vm.zeile(id)->feld.schluessel, "invoiceDate");

    // Only spaces: stored empty, and the key does not follow.
    vm.setSchluessel(id, QStringLiteral("   "));
    EXPECT_EQ(vm.zeile(id)->feld.schluessel, "");
    vm.setTitel(id, QStringLiteral("Amount"));
    EXPECT_EQ(vm.zeile(id)->feld.schluessel, "");
}

TEST(FeldsatzEditorTest, KeysOfLoadedRowsNeverFollow) {
    FeldsatzEditorViewModel vm(withKeys({"betrag"}), false, std::nullopt, {});
    const QUuid id = vm.zeilen()[0].id;
    // A loaded key may already name values read from documents, so a new title leaves it alone.
    EXPECT_FALSE(vm.zeilen()[0].schluesselFolgtTitel);
    vm.setTitel(id, QStringLiteral("New title"));
    EXPECT_EQ(vm.zeile(id)->feld.schluessel, "betrag");
}

// The cases fix the order of the checks: name, at least one field, empty key, repeated key,
// underscore. With _x, a, a the repeated key is reported, not the underscore. Keys are compared
// trimmed and by case, so " betrag" and "betrag " clash while datum and Datum do not. Repeated
// keys are listed in sorted order.
TEST(FeldsatzEditorTest, ValidationGivesTheFirstProblem) {
    struct Case {
        const char* name;
        std::vector<std::string> keys;
        std::optional<QString> fehler;
    };
    const Case cases[] = {
        {"  ", {}, QStringLiteral("The field set needs a name.")},
        {"\t ", {"a"}, QStringLiteral("The field set needs a name.")},
        {"Set", {}, QStringLiteral("Add at least one field.")},
        {"Set", {"a", " "}, QStringLiteral("Every field needs a key.")},
        {"Set", {"betrag", "datum", "betrag", "datum"}, QStringLiteral("Key used twice: betrag, datum")},
        {"Set", {"zeta", "alpha", "zeta", "alpha"}, QStringLiteral("Key used twice: alpha, zeta")},
        {"Set", {"datum", "Datum"}, std::nullopt},
        {"Set", {" betrag", "betrag "}, QStringLiteral("Key used twice: betrag")},
        {"Set", {"_x"}, QStringLiteral("Keys must not start with an underscore – those are the fixed columns.")},
        {"Set", {"_x", "a", "a"}, QStringLiteral("Key used twice: a")},
        {"Set", {"a", "b"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Most cases share the name "Set", so the number of keys is added to tell them apart.
        SCOPED_TRACE(c.name + std::string(" / ") + std::to_string(c.keys.size()));
        Feldsatz s = withKeys(c.keys);
        s.name = c.name;
        FeldsatzEditorViewModel vm(s, false, std::nullopt, {});
        EXPECT_EQ(vm.fehler(), c.fehler);
    }
}

TEST(FeldsatzEditorTest, DuplicatedKeysMarkEveryRowThatUsesThem) {
    FeldsatzEditorViewModel vm(withKeys({"betrag", "datum", "betrag", "datum", "other"}), false, std::nullopt, {});
    int red = 0;
    for (const auto& z : vm.zeilen()) red += vm.istDoppelt(z) ? 1 : 0;
    // Two rows with betrag and two with datum make four: the first use of a key is marked as well
    // as the repeat.
    EXPECT_EQ(red, 4);
    EXPECT_FALSE(vm.istDoppelt(vm.zeilen()[4]));
}

TEST(FeldsatzEditorTest, MovingStaysWithinTheListAndArrowsAreDisabledAtTheEnds) {
    FeldsatzEditorViewModel one(withKeys({"a"}), false, std::nullopt, {});
    EXPECT_FALSE(one.canMoveUp(one.zeilen()[0].id));
    EXPECT_FALSE(one.canMoveDown(one.zeilen()[0].id));

    FeldsatzEditorViewModel vm(withKeys({"a", "b", "c"}), false, std::nullopt, {});
    EXPECT_FALSE(vm.canMoveUp(vm.zeilen()[0].id));
    EXPECT_TRUE(vm.canMoveDown(vm.zeilen()[0].id));
    EXPECT_TRUE(vm.canMoveUp(vm.zeilen()[2].id));
    EXPECT_FALSE(vm.canMoveDown(vm.zeilen()[2].id));
    // An unknown id gives 0, the same as the first row, so the result does not show whether the
    // row exists.
    EXPECT_EQ(vm.index(QUuid::createUuid()), 0);

    auto keys = [&] {
        std::string out;
        for (const auto& z : vm.zeilen()) out += z.feld.schluessel;
        return out;
    };
    // Moves that would leave the list are ignored: the first row up, the last row down, and a row
    // 5 that does not exist.
    vm.verschieben(0, -1);
    vm.verschieben(2, 1);
    vm.verschieben(5, -1);
    EXPECT_EQ(keys(), "abc");
    // The row changes places with its neighbour: abc becomes bac, then moving index 2 up gives
    // bca.
    vm.verschieben(0, 1);
    EXPECT_EQ(keys(), "bac");
    vm.verschieben(2, -1);
    EXPECT_EQ(keys(), "bca");

    vm.entfernen(vm.zeilen()[1].id);
    EXPECT_EQ(keys(), "ba");
    // The id is fetched again for each call, because the remaining row has moved up to index 0.
    vm.entfernen(vm.zeilen()[0].id);
    vm.entfernen(vm.zeilen()[0].id);
    EXPECT_TRUE(vm.zeilen().empty());
    EXPECT_EQ(vm.fehler(), QStringLiteral("Add at least one field."));
}

TEST(FeldsatzEditorTest, SavingTrimsAndKeepsIdAndBuiltInFlag) {
    // The no-break space U+00A0 is trimmed like a tab or an ordinary space.
    Feldsatz s = leer(" \u00A0Receipts\t");
    s.eingebaut = true;
    s.zweck = "Everything paid.\n";
    // A hint of nothing but line breaks is saved as empty.
    s.felder = {{" betrag\t", " Amount ", Feldsatzfeld::Art::zahl, "\n\n", true}};
    std::optional<Feldsatz> received;
    FeldsatzEditorViewModel vm(s, false, std::nullopt, [&](const Feldsatz& f) { received = f; });
    QSignalSpy schliessen(&vm, &FeldsatzEditorViewModel::closeRequested);
    ASSERT_FALSE(vm.fehler());
    EXPECT_TRUE(vm.sichern());
    // The callback has run by the time sichern() returns.
    ASSERT_TRUE(received);
    EXPECT_EQ(received->id, "ID-1");
    EXPECT_TRUE(received->eingebaut);
    EXPECT_EQ(received->name, "Receipts");
    EXPECT_EQ(received->zweck, "Everything paid.");
    ASSERT_EQ(received->felder.size(), 1u);
    EXPECT_EQ(received->felder[0], Feldsatzfeld("betrag", "Amount", Feldsatzfeld::Art::zahl, "", true));
    EXPECT_EQ(schliessen.count(), 1);
}

TEST(FeldsatzEditorTest, SavingIsRefusedWhileThereIsAProblem) {
    int called = 0;
    FeldsatzEditorViewModel vm(leer(), true, std::nullopt, [&](const Feldsatz&) { ++called; });
    // The set has no field, so saving returns false and the callback is not called.
    EXPECT_FALSE(vm.sichern());
    EXPECT_EQ(called, 0);
}

TEST(FeldsatzEditorTest, TitleAndFieldsHeader) {
    FeldsatzEditorViewModel neu(withKeys({"a", "b", "c"}), true, std::nullopt, {});
    EXPECT_EQ(neu.titel(), QStringLiteral("New Field Set"));
    EXPECT_EQ(neu.fieldsHeader(), QStringLiteral("FIELDS (3)"));
    FeldsatzEditorViewModel alt(leer(), false, std::nullopt, {});
    EXPECT_EQ(alt.titel(), QStringLiteral("Edit Field Set"));
}

}  // namespace
