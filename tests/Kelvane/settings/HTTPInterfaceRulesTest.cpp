/*
 * Runs tables of inputs through the rules of an HTTP interface's settings: reading a typed number,
 * clamping a retention value and building a page address. The calls get their whole input as
 * arguments, so no fixture is needed and a new case is one more table row.
 */
#include "Kelvane/settings/HTTPInterfaceRules.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvane;
using R = HTTPInterfaceRules;

TEST(HTTPInterfaceRules, WholeNumbersAreReadAsEveryTypedNumberIs) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> number;
    };
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // Reading is all or nothing: a group comma, a leading space, a plus sign or leading zeros are
    // accepted, but a stray letter gives an empty optional, not the digits before it. Too many
    // digits stop at the largest 64-bit value.
    const Case cases[] = {
        {"8787", 8787},
        {"0", 0},
        {"-3", -3},
        {"+12", 12},
        {"007", 7},
        {" 12", 12},
        {"8,787", 8787},
        {"9999999999", 9999999999},
        {"99999999999999999999", largest},
        {"", {}},
        {"8 7a", {}},
        {"8.5", {}},
        {"12a", {}},
        {"12abc", {}},
        {"1o00", {}},
        {"+", {}},
        {"-", {}},
        {"1e400", {}},
        {"abc", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(R::wholeNumber(c.text, "en_US"), c.number) << '"' << c.text << '"';
}

TEST(HTTPInterfaceRules, RetentionIsKeptWithinItsBounds) {
    struct Case {
        std::int64_t entered, days, count;
    };
    // Days stay within 0 to 365 and the count within 100 to 100000, so an entered 400 gives 365
    // days but a count of 400.
    const Case cases[] = {
        {0, 0, 100},   {-3, 0, 100},    {30, 30, 100},     {365, 365, 365},       {400, 365, 400},
        {50, 50, 100}, {100, 100, 100}, {5000, 365, 5000}, {100000, 365, 100000}, {250000, 365, 100000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(R::clampedRetentionDays(c.entered), c.days) << c.entered;
        EXPECT_EQ(R::clampedRetentionCount(c.entered), c.count) << c.entered;
    }
}

TEST(HTTPInterfaceRules, TheQuestionPageIsOnLoopbackUnlessTheNetworkMayReachIt) {
    struct Case {
        std::int64_t port;
        bool network;
        std::optional<std::string> address;
        const char* expected;
    };
    const Case cases[] = {
        {8787, false, std::nullopt, "http://127.0.0.1:8787/web"},
        {8787, false, "192.168.1.20", "http://127.0.0.1:8787/web"},
        {8787, true, "192.168.1.20", "http://192.168.1.20:8787/web"},
        {8787, true, std::nullopt, "http://127.0.0.1:8787/web"},
        {8787, true, "", "http://127.0.0.1:8787/web"},
        {1024, true, "10.0.0.5", "http://10.0.0.5:1024/web"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::questionPageAddress(c.port, c.network, c.address), c.expected) << c.expected;
}
