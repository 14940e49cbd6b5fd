/*
 * Checks that formatter() and format() turn a moment into the expected date text. The text depends
 * on the locale, on a pattern or a style, and on the zone in force. ScopedZone comes before
 * local() because one wall time means different moments in different zones.
 */
#include <gtest/gtest.h>

#include "content/demo/DemoFormatter.h"
#include "tests/content/demo/DemoTestSupport.h"

namespace kelvane::DemoContent {
namespace {

using demotest::local;
using demotest::ScopedLocale;
using demotest::ScopedZone;

TEST(DemoFormatter, PatternsAndStyles) {
    const ScopedZone zone("Europe/Vienna");
    const Date day = local(2026, 3, 7, 10);
    EXPECT_EQ(format(*formatter("de_DE", "dd.MM.yyyy", icu::DateFormat::kNone), day), "07.03.2026");
    EXPECT_EQ(format(*formatter("en_US", "MMM d, yyyy", icu::DateFormat::kNone), day), "Mar 7, 2026");
    EXPECT_EQ(format(*formatter("en_US", std::nullopt, icu::DateFormat::kLong), day), "March 7, 2026");
    // A pattern wins over the style.
    EXPECT_EQ(format(*formatter("de_DE", "dd.MM.yyyy", icu::DateFormat::kLong), day), "07.03.2026");
}

TEST(DemoFormatter, ThaiLongDateIsGregorian) {
    const ScopedZone zone("Europe/Vienna");
    const Date day = local(2026, 3, 7, 10);
    for (bool thaiDefault : {false, true}) {
        std::optional<ScopedLocale> scoped;
        // The second pass also makes Thai the default locale; the optional drops it when the pass
        // ends.
        if (thaiDefault) scoped.emplace("th_TH");
        const std::string text = format(*formatter("th_TH", std::nullopt, icu::DateFormat::kLong), day);
        EXPECT_NE(text.find("2026"), std::string::npos) << text;
        // 2026 is the year 2569 of the Buddhist calendar, 543 years ahead.
        EXPECT_EQ(text.find("2569"), std::string::npos) << text;
    }
}

TEST(DemoFormatter, WritesTheDateOfTheCurrentZone) {
    const ScopedZone zone("Europe/Vienna");
    const Date moment = local(2026, 3, 8, 0, 30);
    EXPECT_EQ(format(*formatter("de_DE", "dd.MM.yyyy", icu::DateFormat::kNone), moment), "08.03.2026");
    // 00:30 in Vienna on 8 March is 23:30 UTC on 7 March.
    const ScopedZone utc("UTC");
    EXPECT_EQ(format(*formatter("de_DE", "dd.MM.yyyy", icu::DateFormat::kNone), moment), "07.03.2026");
}

}  // namespace
}  // namespace kelvane::DemoContent
