/*
 * Covers the helpers that turn loosely written field values into dates, amounts, texts and file
 * name parts, and the check whether a stored record is still up to date. Parsing is strict: input
 * that does not fit a known form gives no value instead of a guess. The staleness checks need real
 * settings, because a record's template mark is compared with the one that the stored field sets
 * and document types give now.
 */
#include "KelvaneCore/receipts/Belegfelder.h"

#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "content/defaults/TagRulesStore.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvane {
namespace {

// Dates are read as local time, so they are also taken apart in local time. The checks then hold
// in whatever time zone the tests run.
std::tm localDate(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

TEST(BelegfelderTest, Dates) {
    for (const char* text : {"2024-03-01", "01.03.2024", " \t2024-03-01 "}) {
        const auto d = Belegfelder::datum(text);
        ASSERT_TRUE(d) << text;
        const auto tm = localDate(*d);
        // tm counts years from 1900 and months from 0: 2024 gives 124 and March gives 2.
        EXPECT_EQ(tm.tm_year, 124);
        EXPECT_EQ(tm.tm_mon, 2);
        EXPECT_EQ(tm.tm_mday, 1);
        EXPECT_EQ(tm.tm_hour, 0);
    }
    EXPECT_EQ(localDate(*Belegfelder::datum("2024-03-01T14:30:00")).tm_hour, 14);
    // A zone, a fraction, single digits and a day that does not exist are refused. So are late
    // years: a 64-bit count of nanoseconds since 1970 ends in April 2262.
    for (const char* nicht : {"2024-03-01T14:30:00Z", "2024-03-01T14:30:00.5", "1.3.2024", "2024-02-30", "x",
                              "2263-01-01", "31.12.9999", "9999-12-31T23:59:59"})
        EXPECT_FALSE(Belegfelder::datum(nicht)) << nicht;
    EXPECT_EQ(Belegfelder::normalizedDate("01.03.2024"), "2024-03-01");
    // datum accepts a time of day, but normalizedDate takes a date alone.
    EXPECT_FALSE(Belegfelder::normalizedDate("2024-03-01T14:30:00"));
    EXPECT_FALSE(Belegfelder::normalizedDate("1.3.2024"));
}

TEST(BelegfelderTest, Amounts) {
    // A single separator before three digits is ambiguous, so the language is fixed first. With
    // en_US "1.234" is a little over one and "1,234" is 1234.
    setenv("LANG", "en_US.UTF-8", 1);
    using J = nlohmann::json;
    // Where comma and point both occur, the later one is the decimal sign: "1.234,56" and
    // "1,234.56" both give 1234.56. "0,500" is 0.5 although three digits follow, as no thousands
    // group starts with a lone zero. A sign counts only in front, and currency or percent signs
    // make the text no amount.
    const std::pair<J, std::optional<double>> cases[] = {{12.5, 12.5},
                                                         {true, std::nullopt},
                                                         {"12.50", 12.5},
                                                         {"1.234", 1.234},
                                                         {"1,234", 1234},
                                                         {"0,500", 0.5},
                                                         {"12,5", 12.5},
                                                         {"1.234,56", 1234.56},
                                                         {"1,234.56", 1234.56},
                                                         {"1.234.567", std::nullopt},
                                                         {"1.234.567,89", 1234567.89},
                                                         {"1,234,567", 1234567},
                                                         {"1 234,56", 1234.56},
                                                         {"1'234.50", 1234.5},
                                                         {"-12,50", -12.5},
                                                         {"+7", 7},
                                                         {"12,50-", std::nullopt},
                                                         {"(12,50)", std::nullopt},
                                                         {"12,50 €", std::nullopt},
                                                         {"EUR 12", std::nullopt},
                                                         {"15 %", std::nullopt},
                                                         {"2024-03-01", std::nullopt},
                                                         {std::string(25, '1'), std::nullopt},
                                                         {"   ", std::nullopt},
                                                         {"", std::nullopt},
                                                         {nullptr, std::nullopt}};
    for (const auto& [wert, erwartet] : cases) {
        const auto got = Belegfelder::zahl(wert);
        // ASSERT stops at a mismatch, because the value is dereferenced just below.
        ASSERT_EQ(got.has_value(), erwartet.has_value()) << wert.dump();
        if (got) {
            EXPECT_NEAR(*got, *erwartet, 1e-9) << wert.dump();
        }
    }
}

TEST(BelegfelderTest, PlainTextAndFileNames) {
    EXPECT_FALSE(Belegfelder::einfachText(nullptr));
    EXPECT_EQ(Belegfelder::einfachText(3), "3");
    EXPECT_EQ(Belegfelder::einfachText(12.5), "12.5");
    // Blanks around a text are kept.
    EXPECT_EQ(Belegfelder::einfachText(" a "), " a ");

    using D = Belegfelder::Dateiname;
    EXPECT_EQ(Belegfelder::ausDateiname("2024-03-01 - Invoice - Office supplies.pdf"),
              (D{"2024-03-01", "Invoice", "Office supplies"}));
    EXPECT_EQ(Belegfelder::ausDateiname("01.03.2024 - Invoice.pdf"), (D{"2024-03-01", "Invoice", std::nullopt}));
    // Only the first two separators split the name, so a later " - " stays part of the details.
    EXPECT_EQ(Belegfelder::ausDateiname("2024-03-01 - Invoice - Office - Paper.pdf")->details, "Office - Paper");
    EXPECT_FALSE(Belegfelder::ausDateiname("Invoice - 2024-03-01.pdf"));
    // A blank second part gives no value, whereas empty details in the next check give an empty
    // text.
    EXPECT_EQ(Belegfelder::ausDateiname("2024-03-01 -  .pdf"), (D{"2024-03-01", std::nullopt, std::nullopt}));
    EXPECT_EQ(Belegfelder::ausDateiname("2024-03-01 - Invoice - .pdf")->details, "");
}

class BelegfelderStaleTest : public ::testing::Test {
protected:
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    Belegdatensatz satz{"d",          "p",  "h1",   "f",          std::nullopt, std::nullopt,
                        std::nullopt, "{}", Date{}, std::nullopt, std::nullopt, std::nullopt};
};

TEST_F(BelegfelderStaleTest, StoredRecordAndStaleness) {
    KBDocument dokument;
    dokument.contentHash = "h2";
    dokument.belegJSON = satz.json();
    // The record was read from content h1 and the document now has h2, so it is not returned. A
    // document without a hash cannot contradict it, and the record counts.
    EXPECT_FALSE(Belegfelder::gespeichert(dokument));
    dokument.contentHash.reset();
    EXPECT_TRUE(Belegfelder::gespeichert(dokument));

    EXPECT_FALSE(Belegfelder::veraltet(satz, settings));  // no template mark
    satz.feldsatz = "belege";
    satz.vorlage = Feldsatz::belege().vorlage();
    EXPECT_FALSE(Belegfelder::veraltet(satz, settings));
    Feldsatz more = Feldsatz::belege();
    // One more field changes the mark of the set, so a record read with the old set is stale. Once
    // the set is deleted there is nothing to compare with, and the record is not stale.
    more.felder.push_back({"extra", "", Feldsatzfeld::Art::text, "", false});
    FeldsatzStore::speichern(more, settings);
    EXPECT_TRUE(Belegfelder::veraltet(satz, settings));
    FeldsatzStore::loeschen("belege", settings);
    EXPECT_FALSE(Belegfelder::veraltet(satz, settings));  // the set is gone

    TagRulesStore types(settings);
    types.save({TagRule{"inv", "Invoice", {"invoice"}, {}, std::string("  Read {{DOKUMENTTEXT}} \n"), false},
                TagRule{"other", "Other", {}, {}, std::string(" \n "), true}});
    const std::string mark = Belegfelder::aktuelleVorlage(std::string("invoice"), settings);
    EXPECT_EQ(mark.size(), 24u);
    EXPECT_EQ(Belegfelder::aktuelleVorlage(std::nullopt, settings), "allgemein");
    // With the field set gone, the document type decides which mark is current.
    satz.feldsatz.reset();
    satz.dokumenttyp = "invoice";
    satz.vorlage = mark;
    EXPECT_FALSE(Belegfelder::veraltet(satz, settings));
    // The record was read without a type, but its type now has a prompt of its own, so reading it
    // again would give something else.
    satz.vorlage = "allgemein";
    EXPECT_TRUE(Belegfelder::veraltet(satz, settings));
}

}  // namespace
}  // namespace kelvane
