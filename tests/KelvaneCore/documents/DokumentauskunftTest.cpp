/*
 * Feeds short texts and prepared model replies to Dokumentauskunft and checks which fields
 * survive. The model is a callable passed in by the test, so a lambda can count calls, return a
 * fixed reply or throw. Tests of single rules skip it and hand JSON straight to werte, together
 * with the text in which amounts, dates and numbers have to be found again. Merging with
 * rule-based fields and shortening long texts are checked on their own at the end.
 */
#include "KelvaneCore/documents/Dokumentauskunft.h"

#include "KelvaneCore/documents/TextTrim.h"
#include "Gebiet.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvane {
namespace {

using Kind = ExtractedField::Kind;

// Returns a copy of the first field of that kind, so the result stays valid when the caller passes
// a temporary Ergebnis.
std::optional<ExtractedField> feld(const Dokumentauskunft::Ergebnis& e, Kind kind) {
    for (const auto& f : e.felder)
        if (f.kind == kind) return f;
    return std::nullopt;
}

class DokumentauskunftTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so this is constructed before the body and
    // destroyed after it. Expected amounts such as "€1,234.56" are written in the en_US style.
    testing::Gebiet gebiet{"en_US", "Europe/Vienna"};
};

TEST_F(DokumentauskunftTest, ShortTextCallsNoModel) {
    int calls = 0;
    // The counter is captured by reference, so calls made inside hole are seen by the test. The
    // checks in the lambda run only when the model is really asked.
    const Dokumentauskunft::Modell modell = [&calls](const std::string& system, const std::string& prompt) {
        ++calls;
        EXPECT_EQ(system, Dokumentauskunft::system);
        EXPECT_NE(prompt.find("written in English (for example the English words"), std::string::npos);
        return std::string("Sure: {\"kind\": \"Invoice\"} done");
    };
    // The text has 42 characters, but 39 once the blanks and line break around it are trimmed.
    // That is one short of the 40 that lead to a call below.
    EXPECT_FALSE(Dokumentauskunft::hole("  " + std::string(39, 'x') + "\n", "English", modell));
    EXPECT_EQ(calls, 0);
    const auto e = Dokumentauskunft::hole(std::string(40, 'x'), "English", modell);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(e);
    // The reply puts words before and after its JSON object, so this also shows that the object is
    // cut out of the answer.
    EXPECT_EQ(e->art, "Invoice");

    const Dokumentauskunft::Modell failing = [](const std::string&, const std::string&) -> std::string {
        throw std::runtime_error("offline");
    };
    // An exception from the model ends in an empty result and does not reach the caller.
    EXPECT_FALSE(Dokumentauskunft::hole(std::string(50, 'x'), "English", failing));
}

TEST_F(DokumentauskunftTest, RepliesWithoutUsableObject) {
    // The first closing brace comes before the opening one, and the object itself is never closed.
    EXPECT_FALSE(Dokumentauskunft::valuesFromAnswer("} {\"kind\":\"x\"", "text"));
    EXPECT_FALSE(Dokumentauskunft::valuesFromAnswer("{not json}", "text"));
    std::string deep = "{\"kind\": \"x\", \"a\": ";
    // 60000 inner objects plus the outer one need the 60001 closing braces added below. The text
    // is therefore well-formed, and its depth alone makes it unusable.
    for (int i = 0; i < 60000; ++i) deep += "{\"a\": ";
    deep += "1" + std::string(60001, '}');
    EXPECT_FALSE(Dokumentauskunft::valuesFromAnswer(deep, "text")) << "deeper than the core reads";
    const Dokumentauskunft::Modell nulls = [](const std::string&, const std::string&) {
        return std::string("{\"kind\": null, \"sender\": \"null\", \"amount\": \"N/A\"}");
    };
    // JSON null, the string "null" and "N/A" each count as no value. With no field left, the whole
    // result is empty.
    EXPECT_FALSE(Dokumentauskunft::hole(std::string(50, 'x'), "English", nulls));
}

TEST_F(DokumentauskunftTest, AmountMustOccurInText) {
    // The reply has a decimal point, while the texts have a decimal comma with a dot or a blank
    // between the thousands. The amount must be recognised across these notations, yet "1.234,00"
    // fails because the cents differ.
    const nlohmann::json reply{{"amount", "1234.56"}, {"currency", "€"}};
    EXPECT_TRUE(feld(Dokumentauskunft::werte(reply, "Summe 1.234,56 €"), Kind::amount));
    EXPECT_TRUE(feld(Dokumentauskunft::werte(reply, "Summe 1 234,56"), Kind::amount));
    EXPECT_FALSE(feld(Dokumentauskunft::werte(reply, "Summe 1.234,00"), Kind::amount));
    EXPECT_EQ(feld(Dokumentauskunft::werte(reply, "Summe 1.234,56 €"), Kind::amount)->value, "€1,234.56");
    const nlohmann::json number{{"amount", 1234.56}};
    // The amount may also arrive as a JSON number. Without a currency, the value is the grouped
    // number alone.
    EXPECT_EQ(feld(Dokumentauskunft::werte(number, "1.234,56"), Kind::amount)->value, "1,234.56");
    // Zero is dropped even though it occurs in the text.
    EXPECT_FALSE(feld(Dokumentauskunft::werte(nlohmann::json{{"amount", "0"}}, "0"), Kind::amount));
}

TEST_F(DokumentauskunftTest, DatesNeedDayAndSomeYearInText) {
    // A two-digit year is enough, as in "5. März 24", but month and year without the day 5 are
    // not. The Japanese case counts in an era: Reiwa 1 is 2019, so Reiwa 6 is 2024.
    const nlohmann::json reply{{"date", "2024-03-05"}};
    EXPECT_TRUE(feld(Dokumentauskunft::werte(reply, "vom 05.03.2024"), Kind::date));
    EXPECT_TRUE(feld(Dokumentauskunft::werte(reply, "vom 5. März 24"), Kind::date));
    EXPECT_FALSE(feld(Dokumentauskunft::werte(reply, "im März 2024"), Kind::date));
    // Thai Buddhist year 2567 is 2024, provided the day number occurs too.
    EXPECT_TRUE(feld(Dokumentauskunft::werte(reply, "วันที่ 5 มีนาคม 2567"), Kind::date));
    EXPECT_FALSE(feld(Dokumentauskunft::werte(reply, "มีนาคม 2567"), Kind::date));
    EXPECT_TRUE(feld(Dokumentauskunft::werte(reply, "令和6年3月5日"), Kind::date));
    // February 2024 ends on the 29th, so the 30th is refused. The 1989 date exists in the calendar
    // and is refused as well, while a time after the date is ignored.
    EXPECT_FALSE(Dokumentauskunft::isoDatum("2024-02-30"));
    EXPECT_FALSE(Dokumentauskunft::isoDatum("1989-12-01"));
    EXPECT_EQ(Dokumentauskunft::isoDatum("2024-03-05T10:00"), textTrim::startOfDay(2024, 3, 5));
}

TEST_F(DokumentauskunftTest, NumbersSenderNoticeAndKind) {
    const std::string text = "Stadtwerke München GmbH\nRechnung A-12\nIBAN DE89370400440532013000\nbis 31.12.2025";
    // The IBAN is grouped in fours here but unbroken in the text, and still has to match. "AB"
    // does not occur in the text, so no customer number may come out.
    const nlohmann::json reply{{"sender", "Stadtwerke München GmbH"},
                               {"invoiceNumber", "A-12"},
                               {"customerNumber", "AB"},
                               {"iban", "DE89 3704 0044 0532 0130 00"},
                               {"contractEnd", "2025-12-31"},
                               {"noticeCount", 3},
                               {"noticeUnit", "Months"},
                               {"kind", std::string(40, 'k')}};
    const auto e = Dokumentauskunft::werte(reply, text);
    EXPECT_TRUE(feld(e, Kind::sender));
    EXPECT_EQ(feld(e, Kind::invoiceNumber)->value, "A-12");
    EXPECT_FALSE(feld(e, Kind::customerNumber));
    EXPECT_TRUE(feld(e, Kind::iban));
    EXPECT_EQ(feld(e, Kind::noticePeriod)->value, "3 months");
    // Three months before 31 December would be 31 September. That day does not exist, so the
    // result falls back to the 30th.
    EXPECT_EQ(feld(e, Kind::cancelBy)->date, textTrim::startOfDay(2025, 9, 30));
    EXPECT_EQ(e.art, std::string(40, 'k'));

    // The hyphen counts: "A 12" in the text does not support "A-12".
    EXPECT_FALSE(feld(Dokumentauskunft::werte(nlohmann::json{{"invoiceNumber", "A-12"}}, "A 12"), Kind::invoiceNumber));
    EXPECT_FALSE(feld(Dokumentauskunft::werte(nlohmann::json{{"noticeCount", 61}, {"noticeUnit", "day"}}, "x"),
                      Kind::noticePeriod));
    EXPECT_FALSE(feld(Dokumentauskunft::werte(nlohmann::json{{"noticeCount", 2}, {"noticeUnit", "quarter"}}, "x"),
                      Kind::noticePeriod));
    EXPECT_FALSE(Dokumentauskunft::werte(nlohmann::json{{"kind", "two\nlines"}}, "x").art);
    // One character more than the 40 accepted above, and the kind is dropped instead of being cut.
    EXPECT_FALSE(Dokumentauskunft::werte(nlohmann::json{{"kind", std::string(41, 'k')}}, "x").art);
}

TEST_F(DokumentauskunftTest, CurrenciesAndMerge) {
    EXPECT_EQ(Dokumentauskunft::waehrung("zł", "x"), "PLN");
    // The yen sign serves two currencies, so the text decides: simplified 计 points to CNY, 計 with
    // the kana です to JPY.
    EXPECT_EQ(Dokumentauskunft::waehrung("¥", "合计金额"), "CNY");
    EXPECT_EQ(Dokumentauskunft::waehrung("¥", "合計金額です"), "JPY");
    EXPECT_FALSE(Dokumentauskunft::waehrung("XYZ", "x"));
    EXPECT_FALSE(Dokumentauskunft::waehrung(" \t", "x"));

    const std::vector<ExtractedField> modell{ExtractedField(Kind::sender, "A", std::nullopt)};
    const std::vector<ExtractedField> regeln{ExtractedField(Kind::iban, "DE1", std::nullopt),
                                             ExtractedField(Kind::iban, "DE2", std::nullopt),
                                             ExtractedField(Kind::amount, "5", std::nullopt)};
    // Two of the four fields remain, and of the two IBAN values the first one stays. Merging the
    // same rules again must change nothing, so a repeated merge adds no duplicates.
    const auto merged = Dokumentauskunft::zusammengefuehrt(modell, regeln);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[1].value, "DE1");
    EXPECT_EQ(Dokumentauskunft::zusammengefuehrt(merged, regeln), merged);
}

TEST_F(DokumentauskunftTest, ExcerptKeepsHeadAndTailWithinBudget) {
    const std::string kurz(6000, 'a');
    EXPECT_EQ(Dokumentauskunft::ausschnitt(kurz), kurz);
    const std::string lang = std::string(5000, 'a') + std::string(2000, 'b');
    // Of 7000 characters the first 4500 and the last 1500 stay, together the 6000 that pass uncut
    // above. The 1000 between them go, half "a" and half "b", and the marker comes on top.
    EXPECT_EQ(Dokumentauskunft::ausschnitt(lang), std::string(4500, 'a') + "\n…\n" + std::string(1500, 'b'));
}

}  // namespace
}  // namespace kelvane
