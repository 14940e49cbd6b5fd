/*
 * Checks the short size text made from a byte count, using one table of counts and expected
 * strings.
 */
#include "KelvaneCore/services/FileSizeText.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(FileSizeText, SaysTheSizeAPersonReads) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // Units step by 1000, and decimals grow with the unit: 3500 rounds to "4 KB", 2'345'678 gives
    // "2.3 MB".
    const Case cases[] = {
        {0, "0 bytes"},        {1, "1 byte"},           {685, "685 bytes"},        {999, "999 bytes"},
        {1000, "1 KB"},        {3500, "4 KB"},          {999'499, "999 KB"},       {1'000'000, "1 MB"},
        {2'345'678, "2.3 MB"}, {1'000'000'000, "1 GB"}, {1'250'000'000, "1.25 GB"}};
    for (const Case& c : cases) EXPECT_EQ(fileSizeText(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace kelvane
