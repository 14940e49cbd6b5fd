/*
 * Feeds short German and English texts to the field extractor and checks the building blocks
 * (dates, notice periods, IBANs, amounts) as well as the combined result of extract. Input is read
 * the same way whatever the locale, while values are written in the default locale. The fixture
 * therefore pins locale and time zone for each test. Derived dates build on found ones: a due date
 * on the document date, a cancellation date on the contract end.
 */
#include "KelvaneCore/documents/FieldExtractor.h"

#include "Gebiet.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Kind = ExtractedField::Kind;

// Dereferences the result unchecked, so pass only days that exist.
Date tag(int y, int m, int d) {
    return *textTrim::startOfDay(y, m, d);
}

std::optional<ExtractedField> feld(const std::vector<ExtractedField>& fields, Kind kind) {
    for (const auto& f : fields)
        if (f.kind == kind) return f;
    return std::nullopt;
}

// The leading :: is needed because Gebiet.h opens kelvane::testing, which would otherwise hide the
// googletest namespace here.
class FieldExtractorTest : public ::testing::Test {
protected:
    testing::Gebiet gebiet{"en_US", "Europe/Vienna"};
};

TEST_F(FieldExtractorTest, FindsDatesInAllThreeForms) {
    // Results follow the order in the text, not the form of the date, and the two spellings of 1
    // March are both kept.
    const auto found = FieldExtractor::dates("Am 15.03.2024 und am 1. April 2024, dann 2024-03-01 und 01.03.2024.");
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].date, tag(2024, 3, 15));
    EXPECT_EQ(found[1].date, tag(2024, 4, 1));
    EXPECT_EQ(found[2].date, tag(2024, 3, 1));
    EXPECT_EQ(found[3].date, tag(2024, 3, 1));
    // A range is start and length: "15.03.2024" begins at offset 3 and is 10 long.
    EXPECT_EQ(found[0].range, (FieldExtractor::TextRange{3, 10}));
}

TEST_F(FieldExtractorTest, RejectsDatesOutOfRangeAndImpossibleDays) {
    struct Case {
        const char* text;
        std::optional<Date> date;
    };
    // Years from 1990 to 2100 are accepted, both ends included. Day comes before month even under
    // en_US, so 05.13.2024 is not read as 13 May. Month names count in full, German, Austrian or
    // English, but not shortened.
    const Case cases[] = {
        {"05.13.2024", std::nullopt},  // month 13
        {"12.05.1989", std::nullopt},  // before 1990
        {"2101-01-01", std::nullopt},
        {"31.12.2100", tag(2100, 12, 31)},
        {"15.3.24", std::nullopt},     // two-digit year
        {"31.02.2023", std::nullopt},  // no such day, no roll-over into March
        {"29.02.2024", tag(2024, 2, 29)},
        {"1. Jänner 2025", tag(2025, 1, 1)},
        {"1. January 2025", tag(2025, 1, 1)},
        {"1. Jan 2025", std::nullopt},
        {"3. Mär 2025", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = FieldExtractor::dates(c.text);
        if (c.date) {
            ASSERT_EQ(found.size(), 1u) << c.text;
            EXPECT_EQ(found[0].date, *c.date) << c.text;
        } else {
            EXPECT_TRUE(found.empty()) << c.text;
        }
    }
}

TEST_F(FieldExtractorTest, DateAfterLabelWithinFortyCodeUnits) {
    const std::string near = "Due date: 12.05.2024";
    EXPECT_EQ(FieldExtractor::dateAfter("(due date)", near, FieldExtractor::dates(near))->first, tag(2024, 5, 12));
    // 41 blanks put the date just outside the 40-unit window behind the label. The label is a
    // pattern matched without regard to case.
    const std::string far = "Due date" + std::string(41, ' ') + "12.05.2024";
    EXPECT_FALSE(FieldExtractor::dateAfter("(due date)", far, FieldExtractor::dates(far)));
}

TEST_F(FieldExtractorTest, NoticePeriodsAndNumberWords) {
    const auto three = FieldExtractor::noticePeriod("Kündigungsfrist: drei Monate");
    ASSERT_TRUE(three);
    EXPECT_EQ(three->count, 3);
    EXPECT_EQ(three->unit, textTrim::Einheit::monat);
    // The text is built anew from count and unit, so German input gives English output, with the
    // singular for one.
    EXPECT_EQ(three->text, "3 months");
    EXPECT_EQ(FieldExtractor::noticePeriod("notice period of one week")->text, "1 week");
    EXPECT_EQ(FieldExtractor::noticePeriod("Kündigungsfrist 14 Tage")->text, "14 days");
    EXPECT_FALSE(FieldExtractor::noticePeriod("Kündigungsfrist nach Vereinbarung"));

    EXPECT_EQ(FieldExtractor::number("12"), 12);
    EXPECT_EQ(FieldExtractor::number("Zwei"), 2);
    EXPECT_EQ(FieldExtractor::number("+3"), 3);
    EXPECT_FALSE(FieldExtractor::number("twelve"));
}

TEST_F(FieldExtractorTest, ExtractsInvoiceFacts) {
    // The order of lines matters: the subtotal stands before the total, so 100.00 is taken and not
    // 119.00.
    const std::string text =
        "Beispiel GmbH\nMusterstraße 1\n\nRechnungsnummer: RE-2024-001\nKundennummer: K-77\n"
        "Rechnungsdatum: 01.03.2024\nZwischensumme 100,00 €\nGesamtbetrag 119,00 €\n"
        "Zahlbar innerhalb von 14 Tagen auf DE89 3704 0044 0532 0130 00.\n";
    const auto fields = FieldExtractor::extract(text);
    EXPECT_EQ(feld(fields, Kind::date)->date, tag(2024, 3, 1));
    EXPECT_EQ(feld(fields, Kind::date)->value, "3/1/2024");
    EXPECT_EQ(feld(fields, Kind::sender)->value, "Beispiel GmbH");
    EXPECT_EQ(feld(fields, Kind::invoiceNumber)->value, "RE-2024-001");
    EXPECT_EQ(feld(fields, Kind::iban)->value, "DE89 3704 0044 0532 0130 00");
    // "summe" inside "Zwischensumme" is the first label with an amount in its window.
    EXPECT_EQ(feld(fields, Kind::amount)->value, "€100.00");
    // 14 days after the document date of 1 March 2024.
    EXPECT_EQ(feld(fields, Kind::dueDate)->date, tag(2024, 3, 15));
    // Naming the document type changes nothing for this text.
    EXPECT_EQ(FieldExtractor::extract(text, "Rechnung"), fields);
    EXPECT_EQ(fields.front().kind, Kind::date);
}

TEST_F(FieldExtractorTest, ContractEndNoticeAndWarranty) {
    const auto contract = FieldExtractor::extract("Vertragsende: 31.03.2025\nKündigungsfrist: 1 Monat\n");
    EXPECT_EQ(feld(contract, Kind::contractEnd)->date, tag(2025, 3, 31));
    EXPECT_EQ(feld(contract, Kind::noticePeriod)->value, "1 month");
    // One month before 31 March would be 31 February, so the date is clamped to the last day, 28
    // February 2025.
    EXPECT_EQ(feld(contract, Kind::cancelBy)->date, tag(2025, 2, 28));

    const auto warranty = FieldExtractor::extract("Kaufdatum 10.05.2024, 2 Jahre Garantie auf das Gerät");
    // Two years counted from the purchase date; the next case gives an end date outright, and that
    // one is used.
    EXPECT_EQ(feld(warranty, Kind::warrantyUntil)->date, tag(2026, 5, 10));
    EXPECT_EQ(feld(FieldExtractor::extract("Beleg vom 10.05.2024, Garantie bis 31.12.2026"), Kind::warrantyUntil)->date,
              tag(2026, 12, 31));
    EXPECT_TRUE(FieldExtractor::extract("Zahlbar innerhalb von 14 Tagen, kein Datum").size() < 2);
    // The whole text is 19 characters long, too short to be examined, so even its valid date is
    // not reported.
    EXPECT_TRUE(FieldExtractor::extract("19 chars 01.03.2024").empty());
}

TEST_F(FieldExtractorTest, IbanCheckDigits) {
    // The check moves DE89 to the end, writes D as 13 and E as 14, and needs a remainder of 1
    // modulo 97. Ending in 01 instead of 00 gives 28, and DE88 gives 0. A number broken across two
    // lines is not joined.
    EXPECT_EQ(FieldExtractor::iban("IBAN DE89370400440532013000"), "DE89 3704 0044 0532 0130 00");
    EXPECT_FALSE(FieldExtractor::iban("IBAN DE89 3704 0044 0532 0130 01"));  // one digit changed
    EXPECT_FALSE(FieldExtractor::iban("IBAN DE88 3704 0044 0532 0130 00"));
    EXPECT_FALSE(FieldExtractor::iban("IBAN DE89 3704 0044\n0532 0130 00"));
    EXPECT_FALSE(FieldExtractor::isValidIBAN(""));
}

TEST_F(FieldExtractorTest, AmountWithoutLabelTakesLargest) {
    EXPECT_EQ(FieldExtractor::amount("Posten 20,00 € und 119,00 €"), "€119.00");
    // Destroyed before the fixture's own Gebiet, so the locales are restored in reverse order. The
    // expected text has a no-break space before the euro sign.
    testing::Gebiet de{"de_DE", "Europe/Berlin"};
    EXPECT_EQ(FieldExtractor::amount("Betrag 1.234,56 EUR"), "1.234,56\u00A0€");
}

}  // namespace
}  // namespace kelvane
