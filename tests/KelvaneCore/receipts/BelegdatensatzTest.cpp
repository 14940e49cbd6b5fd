/*
 * Pins down the stored text form of a record and what is accepted when it is read back. Writing
 * gives compact JSON with sorted keys and whole seconds, and reading turns such text into an equal
 * record or gives none. The fields of a document sit inside as a JSON string of their own, which
 * is parsed separately on request.
 */
#include "KelvaneCore/receipts/Belegdatensatz.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// Dereferences the result without a check, so it may only be given valid times.
Date time(const char* iso) {
    return *Belegdatensatz::fromIsoTime(iso);
}

TEST(BelegdatensatzTest, CompactSortedAndEscaped) {
    Belegdatensatz minimal{"d1",
                           "p1",
                           std::nullopt,
                           "a/b.pdf",
                           std::nullopt,
                           std::nullopt,
                           std::nullopt,
                           R"({"x":"1/2"})",
                           time("2025-03-14T09:26:53Z") + std::chrono::milliseconds(700),
                           std::nullopt,
                           std::nullopt,
                           std::nullopt};
    // Members without a value are left out instead of written as null. felderJSON is text within
    // JSON, so its quotes are escaped, and slashes are escaped too.
    EXPECT_EQ(
        minimal.json(),
        R"({"docId":"d1","erfasst":"2025-03-14T09:26:53Z","felderJSON":"{\"x\":\"1\/2\"}","filename":"a\/b.pdf","projectId":"p1"})");
    auto read = Belegdatensatz::aus(minimal.json());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->erfasst, time("2025-03-14T09:26:53Z"));  // the fraction is gone
    EXPECT_EQ(read->json(), minimal.json());

    Belegdatensatz full{
        "d",     "p",      "h",     "f", "Rechnung", "2024-01-05", "Büro\nPapier", "{}", time("2025-01-01T00:00:00Z"),
        "model", "fs:abc", "belege"};
    const std::string text = full.json();
    EXPECT_EQ(text,
              "{\"contentHash\":\"h\",\"datum\":\"2024-01-05\",\"details\":\"Büro\\nPapier\",\"docId\":\"d\","
              "\"dokumenttyp\":\"Rechnung\",\"erfasst\":\"2025-01-01T00:00:00Z\",\"felderJSON\":\"{}\","
              "\"feldsatz\":\"belege\",\"filename\":\"f\",\"modell\":\"model\",\"projectId\":\"p\","
              "\"vorlage\":\"fs:abc\"}");
    // The record comes back equal because its time has no fraction of a second.
    EXPECT_EQ(Belegdatensatz::aus(text), full);
}

TEST(BelegdatensatzTest, Reading) {
    EXPECT_FALSE(Belegdatensatz::aus(std::nullopt));
    EXPECT_FALSE(Belegdatensatz::aus(""));
    EXPECT_FALSE(Belegdatensatz::aus("   "));
    // Lacks the required erfasst, which each case below adds in its own form.
    const std::string basis = R"("docId":"d","projectId":"p","filename":"f","felderJSON":"{}")";
    // Unknown keys are ignored, and null for an optional member counts as missing.
    EXPECT_TRUE(Belegdatensatz::aus("{" + basis + R"(,"erfasst":"2025-01-01T00:00:00Z","extra":1,"vorlage":null})"));
    // Fractions of a second, a missing zone or a number as time reject the whole record, as does a
    // wrong type in an optional member. An offset is converted: 02:00 at +02:00 is 00:00 UTC.
    EXPECT_FALSE(Belegdatensatz::aus("{" + basis + R"(,"erfasst":"2025-01-01T00:00:00.5Z"})"));
    EXPECT_FALSE(Belegdatensatz::aus("{" + basis + R"(,"erfasst":"2025-01-01T00:00:00"})"));
    EXPECT_FALSE(Belegdatensatz::aus("{" + basis + R"(,"erfasst":1234})"));
    EXPECT_FALSE(Belegdatensatz::aus("{" + basis + R"(,"erfasst":"2025-01-01T00:00:00Z","modell":3})"));
    EXPECT_EQ(Belegdatensatz::aus("{" + basis + R"(,"erfasst":"2025-01-01T02:00:00+02:00"})")->erfasst,
              time("2025-01-01T00:00:00Z"));

    Belegdatensatz satz;
    // Text that is no JSON object gives an empty set of fields, not an error.
    for (const char* nichts : {"[]", "12", "not json", "{}"}) {
        satz.felderJSON = nichts;
        EXPECT_TRUE(satz.felder().empty()) << nichts;
    }
    satz.felderJSON = R"({"a":12.5})";
    EXPECT_EQ(satz.felder()["a"].get<double>(), 12.5);
}

}  // namespace
}  // namespace kelvane
