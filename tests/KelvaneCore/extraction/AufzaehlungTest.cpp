/*
 * Checks how Aufzaehlung::teile splits a typed list into items, for separators of several scripts
 * and for damaged UTF-8.
 */
#include "KelvaneCore/extraction/Aufzaehlung.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(AufzaehlungTest, SplitsTypedEnumerations) {
    using Teile = std::vector<std::string>;
    struct Case {
        std::string text;
        Teile teile;
    };
    // Commas and semicolons separate in their Latin, full-width, ideographic and Arabic forms.
    // Items are trimmed, including the wide space U+3000, and empty ones are dropped, while a line
    // feed inside an item stays.
    const std::vector<Case> cases = {
        {"Rechnung, Beleg; Quittung", {"Rechnung", "Beleg", "Quittung"}},
        {"Rechnung,Beleg;Quittung", {"Rechnung", "Beleg", "Quittung"}},
        {"\u8acb\u6c42\u66f8\uff0c\u9818\u53ce\u66f8\u3001\u898b\u7a4d",
         {"\u8acb\u6c42\u66f8", "\u9818\u53ce\u66f8", "\u898b\u7a4d"}},
        {"\u0641\u0627\u062a\u0648\u0631\u0629\u060c \u0625\u064a\u0635\u0627\u0644",
         {"\u0641\u0627\u062a\u0648\u0631\u0629", "\u0625\u064a\u0635\u0627\u0644"}},
        {"a\uff1bb", {"a", "b"}},
        {",a,,  ,b;", {"a", "b"}},
        {" \n a \t, \u3000b ", {"a", "b"}},
        {"zwei\nZeilen, drei", {"zwei\nZeilen", "drei"}},
        // A comma carrying a combining mark is another character, not a separator.
        {"a,\u0301b, c", {"a,\u0301b", "c"}},
        {"", {}},
        {" ;, ", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Aufzaehlung::teile(c.text), c.teile) << c.text;
}

TEST(AufzaehlungTest, IllFormedBytesStayInTheirItem) {
    // Neither the stray 0xFF nor the cut-off sequence hides the comma between them or is replaced.
    const auto teile = Aufzaehlung::teile("a\xFF, \xE2\x82");
    ASSERT_EQ(teile.size(), 2u);
    EXPECT_EQ(teile[0], "a\xFF");
    EXPECT_EQ(teile[1], "\xE2\x82");
}

}  // namespace
}  // namespace kelvane
