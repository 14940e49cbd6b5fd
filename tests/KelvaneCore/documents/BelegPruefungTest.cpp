/*
 * Checks how the state of a document's stored reading is judged: whether it can be used, is
 * outdated, belongs to another field set, found nothing or must still be made. Each case builds a
 * record from JSON and passes it with a field set through the fixture to Belegfelder::pruefe,
 * together with the shared document and settings. The result is compared as a status alone or as a
 * whole value, which also holds the faulty fields, the missing required fields and a flag for a
 * record matched by its document type. Settings live in a temporary home, so rules and assignments
 * saved by one case reach only later calls in that case.
 */
#include "KelvaneCore/documents/BelegPruefung.h"

#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "content/defaults/TagRulesStore.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using S = BelegPruefstatus;

class BelegPruefungTest : public ::testing::Test {
protected:
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    KBDocument dokument;
    Feldsatz belege = Feldsatz::belege();

    // The mark from vorlage() is set only for records read with "belege". Cases that use another
    // set, or none, put in the mark they need before the check.
    Belegdatensatz satz(nlohmann::json felder, std::optional<std::string> feldsatz = std::string("belege")) {
        Belegdatensatz s{"d",          "p",           std::nullopt, "f",          std::nullopt, std::nullopt,
                         std::nullopt, felder.dump(), Date{},       std::nullopt, std::nullopt, feldsatz};
        if (feldsatz == "belege") s.vorlage = belege.vorlage();
        return s;
    }
    BelegPruefung pruefe(const std::optional<Belegdatensatz>& s, const std::optional<Feldsatz>& f, bool lesbar = true) {
        return Belegfelder::pruefe(dokument, s, f, lesbar, settings);
    }
};

TEST_F(BelegPruefungTest, OneCasePerStatus) {
    const nlohmann::json full = {{"invoiceDate", "2024-01-05"}, {"issuer", {{"name", "ACME"}}}, {"grossAmount", 10}};
    // An unreadable document outranks everything else: the record is full and its mark is current,
    // yet only the readability counts.
    EXPECT_EQ(pruefe(satz(full), belege, false).status, S::nichtLesbar);
    EXPECT_EQ(pruefe(std::nullopt, std::nullopt).status, S::ungelesen);
    EXPECT_EQ(pruefe(satz(full), belege), (BelegPruefung{S::bereit, {}, {}, false}));
    EXPECT_EQ(pruefe(satz(full), Feldsatz::fahrzeug()).status, S::andererFeldsatz);

    Feldsatz neu = belege;
    // The hint is part of what the mark is made from, so changing it makes earlier readings
    // outdated.
    neu.felder[0].hinweis = "the date";
    EXPECT_EQ(pruefe(satz(full), neu).status, S::veraltet);
    neu = belege;
    // Title and required flag are left out of the mark. The changed flag may still alter other
    // parts of the result, hence the test only rules out "outdated".
    neu.felder[0].titel = "Datum";
    neu.felder[2].pflicht = true;
    EXPECT_NE(pruefe(satz(full), neu).status, S::veraltet);

    // Read by document type: the null gross amount is an entry, so the full check runs.
    const auto byType = pruefe(satz({{"grossAmount", nullptr}}, std::nullopt), belege);
    EXPECT_EQ(byType, (BelegPruefung{S::ohneTreffer, {}, {}, true}));
    // No key of this record is a field of the set, so it counts as the reading of another set, not
    // as one without a match.
    EXPECT_EQ(pruefe(satz({{"other", 1}}, std::nullopt), belege).status, S::andererFeldsatz);

    // Without a field set only the template mark counts.
    TagRulesStore(settings).save({TagRule{"other", "Other", {}, {}, std::nullopt, true}});
    auto withoutFieldSet = satz({{"x", 1}}, std::nullopt);
    // With no set to compare, "allgemein" is the current mark here, and a differing one such as
    // "0123" means outdated.
    withoutFieldSet.vorlage = "allgemein";
    EXPECT_EQ(pruefe(withoutFieldSet, std::nullopt).status, S::bereit);
    withoutFieldSet.vorlage = "0123";
    EXPECT_EQ(pruefe(withoutFieldSet, std::nullopt).status, S::veraltet);
}

TEST_F(BelegPruefungTest, ARecordOfAnotherContentIsNeverReady) {
    const nlohmann::json full = {{"invoiceDate", "2024-01-05"}, {"issuer", {{"name", "ACME"}}}, {"grossAmount", 10}};
    struct Case {
        std::optional<std::string> document, record;
        std::optional<Feldsatz> set;
        S expected;
    };
    // Content hashes make a record outdated only when both are known and differ. If either side
    // has none, as in the last two cases, the record stays usable.
    const std::vector<Case> cases = {
        {"new", "new", belege, S::bereit},         {"old", "new", belege, S::veraltet},
        {"old", "new", std::nullopt, S::veraltet}, {std::nullopt, "new", belege, S::bereit},
        {"new", std::nullopt, belege, S::bereit},
    };
    for (const auto& c : cases) {
        dokument.contentHash = c.document;
        auto s = satz(full);
        s.contentHash = c.record;
        // A mark taken from "belege" could by itself count as outdated when no set is given, so it
        // is dropped and the hashes are what differs.
        if (!c.set) s.vorlage.reset();
        EXPECT_EQ(pruefe(s, c.set).status, c.expected) << c.document.value_or("-") << " / " << c.record.value_or("-");
    }
}

TEST_F(BelegPruefungTest, CellErrorsAndMissingRequiredFields) {
    // Five values take different paths. "n/a" counts as empty, and since invoiceDate is required
    // it is reported as missing, not as faulty. "12,50 EUR" and "soon" are filled but do not fit
    // their fields, so both are faulty. The dash in currency is empty too, but that field is not
    // required and goes unreported. None of this lowers the status, which stays bereit.
    const auto ergebnis = pruefe(satz({{"invoiceDate", "n/a"},
                                       {"issuer", {{"name", "ACME"}}},
                                       {"grossAmount", "12,50 EUR"},
                                       {"paymentDueDate", "soon"},
                                       {"currency", "—"}}),
                                 belege);
    EXPECT_EQ(ergebnis, (BelegPruefung{S::bereit, {"grossAmount", "paymentDueDate"}, {"invoiceDate"}, false}));
}

TEST_F(BelegPruefungTest, EmptyAndFilledValues) {
    Feldsatz s{"s", "S", "", {{"a", "", Feldsatzfeld::Art::janein, "", true}}, false};
    // Marks the record with the set's own mark, so the one value alone decides between a match and
    // none.
    auto mit = [&](nlohmann::json wert) {
        Belegdatensatz r = satz({{"a", wert}}, std::string("s"));
        r.vorlage = s.vorlage();
        return pruefe(r, s).status;
    };
    // Placeholder words count as empty in upper or mixed case and with blanks around them.
    for (const char* leer : {"N/A", " Keine ", "NULL", "Unknown", "", "–"})
        EXPECT_EQ(mit(leer), S::ohneTreffer) << leer;
    // Zero and false are values, not gaps. "maybe" does not answer a yes/no field, yet it is
    // filled, so the reading still counts as a match.
    for (nlohmann::json full : {nlohmann::json("0"), nlohmann::json(false), nlohmann::json(0), nlohmann::json("maybe")})
        EXPECT_EQ(mit(full), S::bereit) << full.dump();

    // A set without fields: read by type it is another set; read with it, no match.
    Feldsatz leer{"e", "E", "", {}, false};
    EXPECT_EQ(pruefe(satz({{"a", 1}}, std::nullopt), leer).status, S::andererFeldsatz);
    Belegdatensatz r = satz({{"a", 1}}, std::string("e"));
    r.vorlage = leer.vorlage();
    EXPECT_EQ(pruefe(r, leer).status, S::ohneTreffer);
}

TEST_F(BelegPruefungTest, StatusValuesAndCurrentMark) {
    for (auto status : allBelegPruefstatus) EXPECT_EQ(belegPruefstatusFromRaw(rawValue(status)), status);
    // Raw values are matched with their exact case.
    EXPECT_FALSE(belegPruefstatusFromRaw("Bereit"));
    EXPECT_TRUE(zuLesen(S::veraltet));
    EXPECT_FALSE(zuLesen(S::ohneTreffer));
    // Assigns the set to project "p", so the mark is found through the project although no
    // document type is given.
    FeldsatzStore::setzeZuordnung(std::string("belege"), "p", settings);
    EXPECT_EQ(Belegfelder::aktuelleVorlage(std::nullopt, "p", settings), belege.vorlage());
}

}  // namespace
}  // namespace kelvane
