/*
 * Checks a recurrence as a value: how it is written to and read from JSON, how its constructor
 * treats odd counts, and how cost, equality and hashing follow from its fields. Dates are numbers
 * of seconds from the start of 2001, and the helpers build both the dates and a minimal recurrence
 * that tests copy and change one field at a time. Encoding is compared as exact text or as a key
 * list, so key order counts as well as content. Decoding is checked from both sides, with loose
 * input that must be accepted and broken input that must give no recurrence.
 */
#include "KelvaneCore/records/KBRecurrence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace kelvane;

namespace {

// Built from whole seconds and nanoseconds so that fractions are exact.
Date from2001(double seconds) {
    // Rounding down instead of towards zero keeps the fraction non-negative for times before 2001:
    // -0.5 becomes -1 whole second plus 500,000,000 nanoseconds.
    double whole = std::floor(seconds);
    // The added constant moves the count from 2001 back to the 1970 epoch that Date counts from.
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::seconds(static_cast<long long>(whole) + 978307200LL) +
                                                   std::chrono::nanoseconds(std::llround((seconds - whole) * 1e9))));
}

KBRecurrence requiredOnly() {
    return KBRecurrence(KBRhythm::monthly, 1, from2001(0), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, KBNoticeTarget::anytime);
}

// The ordered parser is needed here, because plain nlohmann::json sorts its keys and would hide a
// wrong field order.
std::vector<std::string> keysOf(const std::string& text) {
    std::vector<std::string> keys;
    auto parsed = nlohmann::ordered_json::parse(text);
    for (auto& [k, v] : parsed.items()) keys.push_back(k);
    return keys;
}

}  // namespace

TEST(KBRecurrenceTest, RequiredFieldsOnlyEncodeExactly) {
    auto r = requiredOnly();
    // Half a second must survive encoding, while the whole number below must come out without a
    // decimal point and with its sign, since it lies an hour before 2001.
    r.startDate = from2001(86400.5);
    EXPECT_EQ(r.jsonString(), R"({"rhythm":"monthly","every":1,"startDate":86400.5,"noticeTarget":"anytime"})");
    r.startDate = from2001(-3600);
    EXPECT_EQ(r.jsonString(), R"({"rhythm":"monthly","every":1,"startDate":-3600,"noticeTarget":"anytime"})");
}

TEST(KBRecurrenceTest, AllFieldsInFieldOrderAndBack) {
    // The quarter second in the end date is exact in binary, so the comparison with == further
    // down is sound.
    KBRecurrence r(KBRhythm::monthly, 1, from2001(700000000), from2001(731536000.25), 12, 12.99, std::string("EUR"),
                   from2001(700100000), 30, KBNoticeTarget::monthEnd);
    auto text = r.jsonString();
    ASSERT_TRUE(text);
    EXPECT_EQ(keysOf(*text),
              (std::vector<std::string>{"rhythm", "every", "startDate", "endDate", "autoRenewMonths", "amount",
                                        "currency", "amountSince", "noticeDays", "noticeTarget"}));
    auto j = nlohmann::json::parse(*text);
    EXPECT_EQ(j["amount"], 12.99);
    EXPECT_EQ(j["endDate"], 731536000.25);
    auto back = KBRecurrence::fromJSON(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    // Equal recurrences must hash alike, or an unordered_set would keep both.
    EXPECT_EQ(std::hash<KBRecurrence>()(*back), std::hash<KBRecurrence>()(r));

    // The example contract: no renewal and no amount date, so neither key is written.
    r.autoRenewMonths.reset();
    r.amountSince.reset();
    EXPECT_EQ(keysOf(*r.jsonString()), (std::vector<std::string>{"rhythm", "every", "startDate", "endDate", "amount",
                                                                 "currency", "noticeDays", "noticeTarget"}));
}

TEST(KBRecurrenceTest, Decoding) {
    // Decoding keeps an interval of 0 as it was stored, unlike the constructor, which raises it to
    // 1. The yearly count still treats it as 1, giving 12 / 1 = 12 and no division by zero.
    auto zero = KBRecurrence::fromJSON(R"({"rhythm":"monthly","every":0,"startDate":0,"noticeTarget":"anytime"})");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->every, 0);
    EXPECT_DOUBLE_EQ(zero->paymentsPerYear(), 12.0);
    EXPECT_EQ(zero->startDate, from2001(0));

    // Any key order, unknown keys ignored, null optionals absent, negative counts kept.
    auto loose = KBRecurrence::fromJSON(
        R"({"noticeTarget":"termEnd","x":[1],"amount":null,"noticeDays":-5,"autoRenewMonths":-1,"startDate":1.5,"every":-2,"rhythm":"yearly"})");
    ASSERT_TRUE(loose);
    EXPECT_EQ(loose->noticeTarget, KBNoticeTarget::termEnd);
    EXPECT_FALSE(loose->amount);
    // Without an amount both costs are absent, not zero, so a missing price can't pass for a free
    // contract.
    EXPECT_FALSE(loose->yearlyCost());
    EXPECT_FALSE(loose->monthlyCost());
    EXPECT_DOUBLE_EQ(loose->paymentsPerYear(), 1.0);
    EXPECT_EQ(loose->noticeDays, -5);
    EXPECT_EQ(loose->autoRenewMonths, -1);
    EXPECT_EQ(loose->every, -2);

    // Most entries spoil one thing in an otherwise valid object: letter case, an unknown word, a
    // missing or null required key, a wrong type, a fractional count or a date out of range. The
    // last three are not JSON objects at all.
    const char* failing[] = {
        R"({"rhythm":"Monthly","every":1,"startDate":0,"noticeTarget":"anytime"})",
        R"({"rhythm":"fortnightly","every":1,"startDate":0,"noticeTarget":"anytime"})",
        R"({"rhythm":"monthly","every":1,"startDate":0})",
        R"({"rhythm":"monthly","startDate":0,"noticeTarget":"anytime"})",
        R"({"rhythm":"monthly","every":"1","startDate":0,"noticeTarget":"anytime"})",
        R"({"rhythm":"monthly","every":1.5,"startDate":0,"noticeTarget":"anytime"})",
        R"({"rhythm":"monthly","every":1,"startDate":"2024-01-01","noticeTarget":"anytime"})",
        R"({"rhythm":"monthly","every":1,"startDate":0,"noticeTarget":"MonthEnd"})",
        R"({"rhythm":"monthly","every":1,"startDate":0,"noticeTarget":"anytime","currency":7})",
        R"({"rhythm":"monthly","every":1,"startDate":0,"noticeTarget":"anytime","amount":"9.99"})",
        R"({"rhythm":"monthly","every":1,"startDate":null,"noticeTarget":"anytime"})",
        // Beyond what the clock can hold: no recurrence rather than an overflow.
        R"({"rhythm":"monthly","every":1,"startDate":1e300,"noticeTarget":"anytime"})",
        R"({"rhythm":"monthly","every":1,"startDate":0,"endDate":-1e19,"noticeTarget":"anytime"})",
        R"({"rhythm":"monthly","every":1,"startDate":8.3e9,"noticeTarget":"anytime"})",  // 2264
        R"({"rhythm":"monthly","every":1,"startDate":0,"endDate":9e9,"noticeTarget":"anytime"})",
        R"({"rhythm":"monthly","every":1,"startDate":0,"amountSince":8.3e9,"noticeTarget":"anytime"})",
        "not json",
        "[]",
        "",
    };
    for (const char* text : failing) EXPECT_FALSE(KBRecurrence::fromJSON(text)) << text;
    // 2254 still fits the clock.
    auto late = KBRecurrence::fromJSON(R"({"rhythm":"monthly","every":1,"startDate":8e9,"noticeTarget":"anytime"})");
    // Counted from 1970 this is about 8.98e9 seconds, just under the 9.22e9 that a signed 64-bit
    // nanosecond count can hold. The rejected 8.3e9 comes to about 9.28e9.
    ASSERT_TRUE(late);
    EXPECT_EQ(late->startDate, from2001(8e9));
}

TEST(KBRecurrenceTest, InitializerClampsEveryAndCostsFollowTheOrder) {
    for (std::int64_t every : {0LL, -3LL}) {
        KBRecurrence r(KBRhythm::quarterly, every, from2001(0), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                       std::nullopt, std::nullopt, KBNoticeTarget::anytime);
        EXPECT_EQ(r.every, 1);
        EXPECT_DOUBLE_EQ(r.paymentsPerYear(), 4.0);
    }
    auto monthly = requiredOnly();
    monthly.amount = 9.99;
    // Twelve payments of 9.99 make 119.88 a year, and a twelfth of that is the monthly cost again.
    EXPECT_DOUBLE_EQ(*monthly.yearlyCost(), 12.0 / 1 * 9.99);
    EXPECT_NEAR(*monthly.yearlyCost(), 119.88, 1e-9);
    EXPECT_NEAR(*monthly.monthlyCost(), 9.99, 1e-12);
    auto weekly = requiredOnly();
    weekly.rhythm = KBRhythm::weekly;
    weekly.every = 2;
    weekly.amount = 10;
    // A mean year of 365.2425 days has 52.1775 weeks. Paying every second week gives 26.08875
    // payments, times 10 is 260.8875.
    EXPECT_NEAR(*weekly.yearlyCost(), 260.8875, 1e-9);
    EXPECT_DOUBLE_EQ(KBRhythm(KBRhythm::daily).perYear(), 365.2425);
}

TEST(KBRecurrenceTest, EqualityAndEnumerations) {
    auto a = requiredOnly();
    auto b = a;
    // A field that plays no part in the cost must still make two recurrences differ.
    b.amountSince = from2001(10);
    EXPECT_NE(a, b);
    b.amountSince.reset();
    EXPECT_EQ(a, b);
    std::unordered_set<KBRecurrence> set = {a, b};
    EXPECT_EQ(set.size(), 1u);

    std::vector<std::string> rhythms;
    // The raw values are the words stored in JSON, so renaming one would make existing data
    // unreadable. The order of the cases is fixed here too.
    for (auto r : KBRhythm::allCases()) rhythms.emplace_back(r.rawValue());
    EXPECT_EQ(rhythms, (std::vector<std::string>{"daily", "weekly", "monthly", "quarterly", "yearly"}));
    std::vector<std::string> targets;
    for (auto t : KBNoticeTarget::allCases()) targets.emplace_back(t.rawValue());
    EXPECT_EQ(targets, (std::vector<std::string>{"anytime", "monthEnd", "termEnd"}));
    EXPECT_FALSE(KBRhythm::fromRawValue("Monthly"));
    EXPECT_FALSE(KBNoticeTarget::fromRawValue("monthend"));

    auto nan = requiredOnly();
    // JSON has no NaN. nlohmann would write it as null, which decodes as no amount, so encoding
    // must fail instead of losing the value silently.
    nan.amount = std::nan("");
    EXPECT_FALSE(nan.jsonString());
}
