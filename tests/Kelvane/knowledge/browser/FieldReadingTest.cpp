// Which documents a field reading takes, the check entries and the section's lists, over a
// real field index and a real settings file.
#include "Kelvane/knowledge/browser/FieldReading.h"
#include "Kelvane/localmodels/MLXClientError.h"

#include "KelvaneCore/receipts/Belegdaten.h"
#include "platform/http/HttpClient.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

// Checks which documents a field reading takes, how they are listed for checking, and how a
// reading's end is classed. The fixture puts records into an index over a settings file in a
// temporary home; documents are plain values tied to their records by id. Tests pass both through
// a BelegContext, with or without a field set, and compare ids in order, because the sequence is
// part of the result. As settings depends on home and index on settings, the members must stay in
// this order.
class FieldReadingTest : public ::testing::Test {
protected:
    kelvane::testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    BelegdatenIndex index{settings};

    // One chunk is the default because a document without chunks does not count as readable.
    static KBDocument doc(const std::string& id, int chunks = 1) {
        KBDocument d;
        d.id = id;
        d.projectId = "p";
        d.filename = id + ".pdf";
        d.chunkCount = chunks;
        return d;
    }
    //! A record; `vorlage` "alt" makes it outdated without a field set.
    void satz(const std::string& id, std::optional<std::string> vorlage = std::nullopt,
              std::optional<std::string> feldsatz = std::nullopt) {
        Belegdatensatz s;
        s.docId = id;
        s.projectId = "p";
        s.filename = id + ".pdf";
        s.felderJSON = R"({"net": 1})";
        s.vorlage = std::move(vorlage);
        s.feldsatz = std::move(feldsatz);
        index.aktualisiere(s);
    }
    // Without an argument there is no field set, and the record's vorlage alone decides whether it
    // is outdated.
    BelegContext situation(std::optional<Feldsatz> feldsatz = std::nullopt) {
        return {index, std::move(feldsatz), settings};
    }
    static std::vector<std::string> ids(const std::vector<KBDocument>& docs) {
        std::vector<std::string> out;
        for (const auto& d : docs) out.push_back(d.id);
        return out;
    }
};

TEST_F(FieldReadingTest, ReadableNeedsChunksAndAPresentOriginal) {
    auto dup = doc("d");
    dup.duplicateOf = "x";
    auto missing = doc("m");
    // A default Date is enough: that the value is set marks the original as missing, not which
    // time it holds.
    missing.missingSince = Date{};
    EXPECT_TRUE(lesbar(doc("a")));
    EXPECT_FALSE(lesbar(doc("z", 0)));
    EXPECT_FALSE(lesbar(dup));
    EXPECT_FALSE(lesbar(missing));
}

TEST_F(FieldReadingTest, WithoutAFieldSetTheUnreadComeBeforeTheOutdated) {
    satz("alt1", "alt");
    satz("neu1");
    // This record is outdated, and its document below has no chunks, so it separates "listed as
    // outdated" from "can be read now".
    satz("altLeer", "alt");
    const std::vector<KBDocument> tabelle{doc("alt1"),       doc("offen1"), doc("neu1"),
                                          doc("altLeer", 0), doc("offen2"), doc("leer", 0)};
    // The document "leer" has neither record nor chunks and appears in none of the lists: there is
    // nothing to read from it.
    EXPECT_EQ(ids(belegOhneDaten(tabelle, situation())), (std::vector<std::string>{"offen1", "offen2"}));
    EXPECT_EQ(ids(belegVeraltet(tabelle, situation())), (std::vector<std::string>{"alt1", "altLeer"}));
    const auto zuLesen = belegZuLesen(tabelle, situation());
    // Both groups keep the table's order within themselves, but offen2 moves ahead of alt1
    // although it stands later in the table.
    EXPECT_EQ(ids(zuLesen), (std::vector<std::string>{"offen1", "offen2", "alt1", "altLeer"}));
    // The outdated document without text is listed but a normal run does not read it.
    EXPECT_EQ(ids(readOutSelection(zuLesen, false, situation())),
              (std::vector<std::string>{"offen1", "offen2", "alt1"}));
    // With the flag set the given documents are taken as they are, including altLeer without text.
    EXPECT_EQ(ids(readOutSelection(zuLesen, true, situation())), ids(zuLesen));
    // An up-to-date document is not read again in a normal run, even when it is passed in
    // directly.
    EXPECT_TRUE(readOutSelection({doc("neu1")}, false, situation()).empty());
    // The footer's counts, made without the lists, agree with them.
    const auto anzahlen = belegAnzahlen(tabelle, situation());
    EXPECT_EQ(anzahlen.ohneDaten, 2);
    EXPECT_EQ(anzahlen.veraltet, 2);
    EXPECT_EQ(anzahlen.zuLesen, 4);
}

TEST_F(FieldReadingTest, WithAFieldSetTheCheckDecides) {
    Feldsatz fs;
    fs.id = "fs1";
    fs.name = "Fahrzeug";
    Feldsatzfeld feld;
    feld.schluessel = "net";
    feld.titel = "Net";
    fs.felder = {feld};
    // This record was read with another set, fs9, so it has to be read again for fs1.
    satz("anderer", std::nullopt, "fs9");
    // Both the vorlage and the set's id match the current field set, which makes this the one
    // document that is up to date.
    satz("passend", fs.vorlage(), "fs1");
    const std::vector<KBDocument> tabelle{doc("passend"), doc("anderer"), doc("offen"), doc("leer", 0)};
    // With a field set the table's order stays: anderer, which has a record, comes before the
    // unread offen. Without a set the unread would come first.
    EXPECT_EQ(ids(belegZuLesen(tabelle, situation(fs))), (std::vector<std::string>{"anderer", "offen"}));
    EXPECT_EQ(belegAnzahlen(tabelle, situation(fs)).zuLesen, 2);
}

TEST_F(FieldReadingTest, CheckEntriesFollowTheSelectionAndLeaveOutWhatIsNoDocument) {
    auto qa = doc("qa");
    qa.sourceType = KBSourceType::qa;
    auto dup = doc("dup");
    dup.duplicateOf = "a";
    auto drop = doc("weg");
    drop.missingSince = Date{};
    const std::vector<KBDocument> tabelle{doc("a"), qa, dup, drop, doc("b"), doc("leer", 0)};
    // Of six documents three stay: the question-and-answer entry, the duplicate and the missing
    // one are left out. "leer" stays, because a document that cannot be read is still worth an
    // entry with its own status.
    const auto alle = belegPruefEintraege({}, tabelle, situation());
    ASSERT_EQ(alle.size(), 3u);
    EXPECT_EQ(alle[0].dokument.id, "a");
    EXPECT_EQ(alle[0].pruefung.status, BelegPruefstatus::ungelesen);
    EXPECT_EQ(alle[2].dokument.id, "leer");
    EXPECT_EQ(alle[2].pruefung.status, BelegPruefstatus::nichtLesbar);

    // The entries follow the order of the selection, b before a, and the same exclusions apply to
    // it.
    const auto gewaehlt = belegPruefEintraege({doc("b"), qa, doc("a")}, tabelle, situation());
    ASSERT_EQ(gewaehlt.size(), 2u);
    EXPECT_EQ(gewaehlt[0].dokument.id, "b");
    EXPECT_EQ(gewaehlt[1].dokument.id, "a");

    EXPECT_TRUE(hasBelegPruefEintraege({}, tabelle));
    // A selection made up of excluded documents gives no entries; it does not fall back to the
    // table, which does hold some.
    EXPECT_FALSE(hasBelegPruefEintraege({qa, dup}, tabelle));
    EXPECT_FALSE(hasBelegPruefEintraege({}, {qa, drop}));
}

TEST_F(FieldReadingTest, OutcomesSortIntoReadSkippedFailedAndStopped) {
    struct Fall {
        // A null pointer stands for a reading that ended without an error.
        std::exception_ptr fehler;
        ReadingOutcome outcome;
    };
    // Only a missing document type counts as skipped; a missing text is a failure, and so is an
    // exception of an unrelated type. For transport and local client errors the kind decides, not
    // the class: cancelled is a stop, a timeout is a failure.
    const std::vector<Fall> cases = {
        {nullptr, ReadingOutcome::read},
        {std::make_exception_ptr(Belegdaten::Fehler::keinTyp("X")), ReadingOutcome::skipped},
        {std::make_exception_ptr(Belegdaten::Fehler::keinText()), ReadingOutcome::failed},
        {std::make_exception_ptr(Error("model down")), ReadingOutcome::failed},
        {std::make_exception_ptr(std::runtime_error("odd")), ReadingOutcome::failed},
        {std::make_exception_ptr(Belegdaten::Abgebrochen()), ReadingOutcome::abgebrochen},
        // A stop while the model answers arrives as the transport's or the local client's own error.
        {std::make_exception_ptr(
             platform::HttpTransportError(platform::HttpTransportError::Kind::cancelled, "cancelled")),
         ReadingOutcome::abgebrochen},
        {std::make_exception_ptr(MLXClientError::abgebrochen()), ReadingOutcome::abgebrochen},
        {std::make_exception_ptr(
             platform::HttpTransportError(platform::HttpTransportError::Kind::timedOut, "timed out")),
         ReadingOutcome::failed},
        {std::make_exception_ptr(MLXClientError::timeout(30, false)), ReadingOutcome::failed},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readingOutcome(cases[i].fehler), cases[i].outcome);
    }
    EXPECT_EQ(skippedText(doc("r"), "Quittung"), "r.pdf: kein Dokumenttyp f\u00FCr Quittung, \u00FCbersprungen");
    // Without a type name a dash takes its place, so the sentence keeps its form.
    EXPECT_EQ(skippedText(doc("r"), std::nullopt), "r.pdf: kein Dokumenttyp f\u00FCr \u2013, \u00FCbersprungen");
}

TEST_F(FieldReadingTest, SectionListsCountDocumentsProperOnly) {
    satz("mit");
    satz("mitLeer");
    auto qa = doc("qa");
    qa.sourceType = KBSourceType::qa;
    auto dup = doc("dup");
    dup.duplicateOf = "mit";
    // The duplicate gets a record of its own, so its absence from withFields below is due to being
    // a duplicate, not to lacking data.
    satz("dup");
    const auto listen =
        feldsatzSectionLists({doc("mit"), doc("offen"), doc("mitLeer", 0), doc("leer", 0), qa, dup}, index);
    EXPECT_EQ(ids(listen.dokumente), (std::vector<std::string>{"mit", "offen", "mitLeer", "leer"}));
    // Having fields does not depend on chunks: mitLeer has none and is listed here, but not among
    // the readable ones.
    EXPECT_EQ(ids(listen.withFields), (std::vector<std::string>{"mit", "mitLeer"}));
    EXPECT_EQ(ids(listen.lesbar), (std::vector<std::string>{"mit", "offen"}));
    // What remains is readable and without fields. "leer" has no fields either, but cannot be
    // read, so only offen is left.
    EXPECT_EQ(ids(listen.remaining), (std::vector<std::string>{"offen"}));
    EXPECT_TRUE(feldsatzSectionLists({}, index).dokumente.empty());
}

}  // namespace
}  // namespace kelvane::KBBrowser
