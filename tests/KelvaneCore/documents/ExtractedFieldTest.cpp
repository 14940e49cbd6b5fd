/*
 * Checks how extracted fields travel through JSON and back, and how two fields compare. Encoding
 * writes a date as seconds since 2001 and leaves the key out when there is none. Decoding is all
 * or nothing, so one bad element empties the list. Equality takes the date into account, while
 * id() does not.
 */
#include "KelvaneCore/documents/ExtractedField.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kelvane {
namespace {

using Kind = ExtractedField::Kind;

TEST(ExtractedField, RoundTripAndSecondsSince2001) {
    // 1710460800 seconds since 1970, less the 978307200 between 1970 and 2001, gives the 732153600
    // expected in the JSON.
    const Date due = dateFromSeconds(1710460800.0);  // 2024-03-15T00:00:00Z
    const std::vector<ExtractedField> fields{
        ExtractedField(Kind::dueDate, "15.03.2024", due),
        ExtractedField(Kind::sender, "A/B GmbH – Wien", std::nullopt),
    };
    const auto json = ExtractedField::encode(fields);
    ASSERT_TRUE(json);
    EXPECT_EQ(*json,
              "[{\"kind\":\"dueDate\",\"value\":\"15.03.2024\",\"date\":732153600},"
              "{\"kind\":\"sender\",\"value\":\"A\\/B GmbH – Wien\"}]");
    EXPECT_EQ(ExtractedField::decode(json), fields);

    // A quarter of a second has an exact binary form, so it passes through a floating-point number
    // without rounding.
    const Date fraction{std::chrono::milliseconds(1710460800250)};
    const std::vector<ExtractedField> withFraction{ExtractedField(Kind::date, "x", fraction)};
    EXPECT_EQ(ExtractedField::decode(ExtractedField::encode(withFraction)), withFraction);
}

TEST(ExtractedField, DecodeRejectsWholeListOnOneBadElement) {
    struct Case {
        std::optional<std::string> json;
        std::size_t count;
    };
    // The clock ends near 9.22e9 seconds after 1970. With 978307200 added, 8.3e9 becomes about
    // 9.28e9 and is refused, while 8e9 becomes about 8.98e9 and fits. Kinds match by exact case;
    // an unknown key or a null date does no harm.
    const Case cases[] = {
        {std::nullopt, 0},
        {"[]", 0},
        {"not json", 0},
        {"{\"kind\":\"iban\",\"value\":\"x\"}", 0},
        {"[{\"kind\":\"iban\",\"value\":\"x\"},{\"kind\":\"Sender\",\"value\":\"y\"}]", 0},
        {"[{\"kind\":\"iban\",\"value\":1}]", 0},
        {"[{\"kind\":\"iban\",\"value\":\"x\",\"date\":\"soon\"}]", 0},
        {"[{\"value\":\"x\",\"extra\":true,\"kind\":\"iban\",\"date\":null}]", 1},
        // Past what the clock holds (2262).
        {"[{\"kind\":\"iban\",\"value\":\"x\",\"date\":8.3e9}]", 0},
        {"[{\"kind\":\"iban\",\"value\":\"x\",\"date\":-1e11}]", 0},
        {"[{\"kind\":\"iban\",\"value\":\"x\",\"date\":8e9}]", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractedField::decode(c.json).size(), c.count) << c.json.value_or("none");
    EXPECT_FALSE(ExtractedField::decode("[{\"value\":\"x\",\"kind\":\"iban\",\"date\":null}]")[0].date);
    // An empty list encodes to no value rather than to "[]", though decode reads both as empty.
    EXPECT_FALSE(ExtractedField::encode({}));
}

TEST(ExtractedField, EqualityHashAndKinds) {
    const ExtractedField a(Kind::amount, "5 €", std::nullopt);
    const ExtractedField b(Kind::amount, "5 €", dateFromSeconds(0));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
    // Canonically equivalent values are equal and hash alike.
    const ExtractedField composed(Kind::sender, "M\u00fcller", std::nullopt);
    const ExtractedField decomposed(Kind::sender, "Mu\u0308ller", std::nullopt);
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<ExtractedField>()(composed), std::hash<ExtractedField>()(decomposed));

    EXPECT_FALSE(Kind::fromRawValue("Sender"));
    EXPECT_EQ(Kind::fromRawValue("sender"), Kind(Kind::sender));
    EXPECT_EQ(Kind::allCases().size(), 11u);
    // Two kinds can share a symbol, so a symbol does not identify its kind.
    EXPECT_EQ(Kind(Kind::customerNumber).symbol(), Kind(Kind::invoiceNumber).symbol());
    EXPECT_EQ(Kind(Kind::dueDate).label(), "Due");
}

}  // namespace
}  // namespace kelvane
