/*
 * Checks how a new invoice is matched to a recurring payment whose amount it may change. Text is
 * first cut into words; the sender words pick the payment, and shared file-name words decide where
 * the invoice gives no usable sender. A payment is proposed only if the match is unique, the
 * amount really differs and the invoice is later than the current amount. The proposal is a plain
 * value that a separate step applies to the recurrence.
 */
#include "KelvaneCore/amounts/PaymentAmountChange.h"

#include <gtest/gtest.h>

using namespace kelvane;
using Words = std::set<std::string>;

namespace {

// Whole days counted from one fixed instant, so the comparisons do not depend on the clock or time
// zone of the machine.
Date day(int n) {
    return dateFromSeconds(1'700'000'000.0 + n * 86400.0);
}

// Builds a monthly payment that starts on day(0) and has no end. Tests rely on that start: an
// invoice dated day(0) is too early, one from day(1) on is accepted.
PaymentAmountChange::Zahlung payment(std::string docId, std::string file, std::optional<std::string> sender,
                                     std::optional<double> amount, std::optional<std::string> currency = "EUR") {
    KBRecurrence r(KBRhythm::monthly, 1, day(0), std::nullopt, std::nullopt, amount, std::move(currency), std::nullopt,
                   std::nullopt, KBNoticeTarget::anytime);
    return {std::move(docId), std::move(file), std::move(sender), r};
}

// Reduces a proposal to the id of its payment, so a table row can name the expected payment or,
// with nullopt, expect no proposal at all.
std::optional<std::string> proposed(const std::optional<PaymentAmountChange::Vorschlag>& v) {
    if (!v) return std::nullopt;
    return v->zahlungDocId;
}

}  // namespace

TEST(PaymentAmountChangeTest, WordsOfAText) {
    struct Case {
        const char* text;
        Words words;
    };
    // The text is split at anything that is not a letter, and runs of three letters or fewer
    // vanish: "Abrechnung2025Gas" splits into abrechnung and gas, and gas is dropped. A dot starts
    // an extension only within the last path component and not at its front, so
    // "Ordner.alt/Rechnung" keeps rechnung and ".versicherung" keeps its word.
    const Case cases[] = {
        {"Stadtwerke_Velmar-Rechnung.pdf", {"stadtwerke", "velmar", "rechnung"}},
        {"STROM strom Strom", {"strom"}},       // a set, lower-cased
        {"Abrechnung2025Gas", {"abrechnung"}},  // digits split, short runs drop out
        {"Mai 2025 Gas", {}},
        {"Ärzte Öffnung", {"ärzte", "öffnung"}},            // characters, not bytes
        {"Cafe\u0301s Zürich", {"cafe\u0301s", "zürich"}},  // a combining mark stays in its letter
        {"STRASSE", {"strasse"}},
        {"Vertrag.v2.final.pdf", {"vertrag", "final"}},  // only the last extension goes
        {"Ordner.alt/Rechnung", {"ordner", "rechnung"}},
        {".versicherung", {"versicherung"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PaymentAmountChange::woerter(c.text), c.words);
    }
}

TEST(PaymentAmountChangeTest, SenderAndFileNameMatching) {
    // Words match when one is the beginning of the other, and each word of the smaller set needs a
    // partner. "stadt" finds stadtwerke; adding "bonn", which has no partner, makes the whole
    // match fail. An empty set matches nothing.
    EXPECT_TRUE(PaymentAmountChange::absenderPasst({"stadt"}, {"stadtwerke", "velmar"}));
    EXPECT_TRUE(PaymentAmountChange::absenderPasst({"stadtwerke", "velmar"}, {"stadt"}));  // the smaller set counts
    EXPECT_FALSE(PaymentAmountChange::absenderPasst({"stadt", "bonn"}, {"stadtwerke", "velmar"}));
    EXPECT_FALSE(PaymentAmountChange::absenderPasst({}, {"stadtwerke"}));
    // Counts 2: rechnung begins rechnungen, strom equals strom, and januar finds no partner.
    EXPECT_EQ(
        PaymentAmountChange::gemeinsameWoerter({"rechnung", "strom", "januar"}, {"rechnungen", "strom", "wasser"}), 2);
}

TEST(PaymentAmountChangeTest, AmountMustDifferBeyondTheTolerance) {
    const std::vector zahlungen{payment("p1", "Strom.pdf", "Stadtwerke Velmar", 10.00)};
    auto run = [&](double amount) {
        return PaymentAmountChange::vorschlag("r1", "Rechnung.pdf", "Stadtwerke Velmar", amount, day(40), zahlungen);
    };
    // A difference of 0.004 in either direction counts as the same amount, while a full cent,
    // 10.00 to 10.01, is a change.
    EXPECT_EQ(run(10.00), std::nullopt);
    EXPECT_EQ(run(10.004), std::nullopt);
    EXPECT_EQ(run(9.996), std::nullopt);
    auto v = run(10.01);
    ASSERT_TRUE(v);
    // The proposal carries both amounts, the date of the invoice as the start, and the currency of
    // the payment.
    EXPECT_EQ(*v, (PaymentAmountChange::Vorschlag{"p1", "r1", 10.00, 10.01, day(40), "EUR"}));
}

TEST(PaymentAmountChangeTest, WhichPaymentIsProposed) {
    using Z = std::vector<PaymentAmountChange::Zahlung>;
    struct Case {
        const char* name;
        std::optional<std::string> sender;
        std::string file;
        Z zahlungen;
        std::optional<std::string> expected;
    };
    // A matching sender outranks file names, and two matching senders give no proposal. A payment
    // with a different sender is out even if its file name is identical. "GEZ AG" consists of
    // short words only, so it counts as no sender and the file names decide. There the highest
    // count must stand alone: scores 2, 2, 1 remain a tie, while 1, 1, 2 propose the third
    // payment. The invoice's own entry is skipped; otherwise r1 and p1 would be two matching
    // senders.
    const Case cases[] = {
        {"short form of the sender", "Stadt", "scan.pdf", Z{payment("p1", "x.pdf", "Stadtwerke Velmar", 50)}, "p1"},
        {"two matching senders", "Stadtwerke Velmar", "scan.pdf",
         Z{payment("p1", "a.pdf", "Stadtwerke Velmar", 50), payment("p2", "b.pdf", "Stadtwerke", 60)}, std::nullopt},
        {"mismatched sender despite equal file names", "Telekom Deutschland", "Mobilfunk Vertrag.pdf",
         Z{payment("p1", "Mobilfunk Vertrag.pdf", "Vodafone", 50)}, std::nullopt},
        {"sender beats file names", "Telekom Deutschland", "Mobilfunk Vertrag.pdf",
         Z{payment("p1", "Mobilfunk Vertrag.pdf", std::nullopt, 50), payment("p2", "x.pdf", "Telekom", 40)}, "p2"},
        {"sender of short words falls back to file names", "GEZ AG", "Rundfunk Beitrag.pdf",
         Z{payment("p1", "Rundfunk Beitrag 2024.pdf", "ARD ZDF", 50), payment("p2", "Strom.pdf", "GEZ", 40)}, "p1"},
        {"most shared file-name words", std::nullopt, "Versicherung Hausrat Januar.pdf",
         Z{payment("p1", "Versicherung Kfz.pdf", std::nullopt, 50),
           payment("p2", "Versicherung Hausrat.pdf", std::nullopt, 60)},
         "p2"},
        {"tied file-name words", std::nullopt, "Versicherung Hausrat.pdf",
         Z{payment("p1", "Versicherung Kfz.pdf", std::nullopt, 50),
           payment("p2", "Hausrat Police.pdf", std::nullopt, 60)},
         std::nullopt},
        {"a lower score after a tie keeps the tie", std::nullopt, "Versicherung Hausrat.pdf",
         Z{payment("p1", "Versicherung Hausrat A.pdf", std::nullopt, 50),
           payment("p2", "Versicherung Hausrat B.pdf", std::nullopt, 60),
           payment("p3", "Versicherung.pdf", std::nullopt, 70)},
         std::nullopt},
        {"a higher score clears a tie", std::nullopt, "Versicherung Hausrat Januar.pdf",
         Z{payment("p1", "Versicherung.pdf", std::nullopt, 50), payment("p2", "Hausrat.pdf", std::nullopt, 60),
           payment("p3", "Versicherung Hausrat.pdf", std::nullopt, 70)},
         "p3"},
        {"nothing shared", std::nullopt, "Strom.pdf", Z{payment("p1", "Wasser.pdf", std::nullopt, 50)}, std::nullopt},
        {"the invoice itself", "Stadtwerke", "scan.pdf",
         Z{payment("r1", "scan.pdf", "Stadtwerke", 50), payment("p1", "x.pdf", "Stadtwerke", 40)}, "p1"},
        {"payment without an amount", "Stadtwerke", "scan.pdf", Z{payment("p1", "x.pdf", "Stadtwerke", std::nullopt)},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 99.0 differs from all amounts in the table and day(40) is later than the start, so only
        // the matching decides the result.
        EXPECT_EQ(proposed(PaymentAmountChange::vorschlag("r1", c.file, c.sender, 99.0, day(40), c.zahlungen)),
                  c.expected);
    }
}

TEST(PaymentAmountChangeTest, InvoiceMustBeLaterThanTheCurrentAmount) {
    auto p = payment("p1", "x.pdf", "Stadtwerke", 50);
    // This vector holds a copy of p. The later change of amountSince does not reach it, which is
    // why the second group of calls passes {p} anew.
    const std::vector zahlungen{p};
    auto run = [&](const std::vector<PaymentAmountChange::Zahlung>& z, Date d) {
        return proposed(PaymentAmountChange::vorschlag("r1", "scan.pdf", "Stadtwerke", 55, d, z));
    };
    EXPECT_EQ(run(zahlungen, day(0)), std::nullopt);  // on the start date
    EXPECT_EQ(run(zahlungen, day(1)), "p1");
    // Once amountSince is set it replaces the start date as the bound: day(10) is after the start
    // but no longer enough. Equality is not enough either, so day(20) fails and day(21) passes.
    p.recurrence.amountSince = day(20);
    EXPECT_EQ(run({p}, day(20)), std::nullopt);
    EXPECT_EQ(run({p}, day(10)), std::nullopt);
    EXPECT_EQ(run({p}, day(21)), "p1");
}

TEST(PaymentAmountChangeTest, FromTheFieldsOfAnInvoice) {
    using F = ExtractedField;
    using K = ExtractedField::Kind;
    // The payment has no currency, which lets the first check show that the euro sign in the
    // amount text is not carried into the proposal.
    const std::vector zahlungen{payment("p1", "x.pdf", "Stadtwerke Velmar", 50, std::nullopt)};
    auto run = [&](const std::vector<F>& felder) {
        return PaymentAmountChange::vorschlag("r1", "scan.pdf", felder, day(30), zahlungen);
    };

    auto v = run({F(K::sender, "Stadtwerke Velmar GmbH", std::nullopt), F(K::amount, "1.234,50 €", std::nullopt),
                  F(K::date, "3. Mai", day(25))});
    ASSERT_TRUE(v);
    // The text "1.234,50 €" is read as 1234.5, with the point grouping and the comma as decimal
    // mark. The date comes from the date field, day(25), and not from the filing date, day(30).
    EXPECT_EQ(*v, (PaymentAmountChange::Vorschlag{"p1", "r1", 50, 1234.5, day(25), std::nullopt}));

    // A date field without a date falls back to the filing date.
    v = run({F(K::amount, "61,00", std::nullopt), F(K::date, "irgendwann", std::nullopt), F(K::date, "", day(25)),
             F(K::sender, "Stadtwerke", std::nullopt)});
    ASSERT_TRUE(v);
    // The second date field does hold day(25), but it is not consulted: the first one decides,
    // even when it has no date.
    EXPECT_EQ(v->gilt_ab, day(30));
    EXPECT_EQ(v->neuerBetrag, 61.0);

    // Only the first amount field counts.
    EXPECT_EQ(run({F(K::sender, "Stadtwerke", std::nullopt), F(K::amount, "siehe Anlage", std::nullopt),
                   F(K::amount, "61,00", std::nullopt)}),
              std::nullopt);
    EXPECT_EQ(run({F(K::sender, "Stadtwerke", std::nullopt)}), std::nullopt);
    // Without a sender field the file names decide, and these share nothing.
    EXPECT_EQ(run({F(K::amount, "61,00", std::nullopt)}), std::nullopt);
}

TEST(PaymentAmountChangeTest, TakingOverChangesOnlyAmountAndDate) {
    KBRecurrence r(KBRhythm::quarterly, 2, day(0), day(400), 12, 30.0, std::string("CHF"), day(5), 90,
                   KBNoticeTarget::termEnd);
    // The currency differs from the CHF of the recurrence on purpose: taking the proposal over
    // must not replace it, nor the rhythm, end or notice terms.
    const PaymentAmountChange::Vorschlag v{"p1", "r1", 30.0, 33.5, day(90), std::string("EUR")};
    KBRecurrence expected = r;
    expected.amount = 33.5;
    expected.amountSince = day(90);
    EXPECT_EQ(PaymentAmountChange::uebernehmen(v, r), expected);
    EXPECT_EQ(PaymentAmountChange::betrag("1.234"), 1234.0);  // without a locale a lone point groups
    EXPECT_EQ(PaymentAmountChange::betrag("kein Betrag"), std::nullopt);
}
