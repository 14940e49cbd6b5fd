// Canonical field keys and the document types' expected keys.
#include "KelvaneCore/documents/Dokumenttypfelder.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(Dokumenttypfelder, CanonicalKeyDropsListPositionsAndEmptyPieces) {
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"invoiceDate", "invoiceDate"},
        {"items.2.price", "items.price"},
        {"items.-1.+3.price", "items.price"},  // signed integers are positions too
        {"a..b.", "a.b"},
        {"0", ""},
        {"", ""},
        {"v2.x", "v2.x"},    // a piece with letters stays
        {"1.5", ""},         // each piece reads as an integer
        {"+.-.x", "+.-.x"},  // a sign alone is no integer
        {"_type", "_type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Dokumenttypfelder::kanonisch(c.key), c.expected);
    }
}

TEST(Dokumenttypfelder, ExpectedKeysHoldTheInternalColumns) {
    const std::set<std::string> expected = {"_type", "_date", "_details"};
    EXPECT_EQ(Dokumenttypfelder::schluessel(), expected);
}

}  // namespace
}  // namespace kelvane
