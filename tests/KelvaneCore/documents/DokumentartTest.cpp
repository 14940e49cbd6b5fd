/*
 * Runs a table of short texts through keyword recognition and compares presence and raw value of
 * each result, then pins how raw values are looked up. An empty result is an expected outcome too:
 * blank text, "Newsletter" (which merely ends in a keyword) and "Polecony list" (the words of a
 * match in reverse) must give none.
 */
#include "KelvaneCore/documents/Dokumentart.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(Dokumentart, RecognisesKindsByKeyword) {
    struct Case {
        const char* text;
        std::optional<Dokumentart> kind;
    };
    // Order matters where two keywords meet: "Kündigung Mietvertrag" must give kuendigung, and
    // "Invoice reminder" must give mahnung although "Invoice" alone is a rechnung.
    const Case cases[] = {
        {"", std::nullopt},
        {"  \n ", std::nullopt},
        {"Kündigung", Dokumentart::kuendigung},
        {"KÜNDIGUNG", Dokumentart::kuendigung},
        {"Kundigung", Dokumentart::kuendigung},
        {"Kuendigung", Dokumentart::kuendigung},
        {"Mietvertrag", Dokumentart::vertrag},
        {"Kündigung Mietvertrag", Dokumentart::kuendigung},
        {"Invoice reminder", Dokumentart::mahnung},
        {"Invoice", Dokumentart::rechnung},
        {"Geschäftsbrief", Dokumentart::brief},
        {"Briefpapier", Dokumentart::brief},
        {"Cover letter", Dokumentart::brief},
        {"Newsletter", std::nullopt},
        {"List polecony", Dokumentart::brief},
        {"Lista", std::nullopt},
        {"Polecony list", std::nullopt},
        {"Baja de contrato", Dokumentart::kuendigung},
        {"請求書", Dokumentart::rechnung},
        {"見積書", Dokumentart::angebot},
        {"thư", Dokumentart::brief},
        {"thu", std::nullopt},
        {"１２３ - 456", std::nullopt},
        {"ＩＮＶＯＩＣＥ", Dokumentart::rechnung},  // full-width letters fold to ordinary ones
    };
    for (const auto& c : cases) {
        const auto kind = Dokumentart::erkenne(c.text);
        EXPECT_EQ(kind.has_value(), c.kind.has_value()) << c.text;
        // A difference in presence is already reported above; reading an empty optional here would
        // be undefined.
        if (kind && c.kind) {
            EXPECT_EQ(kind->rawValue(), c.kind->rawValue()) << c.text;
        }
    }
}

TEST(Dokumentart, RawValues) {
    EXPECT_EQ(Dokumentart::allCases().size(), 6u);
    EXPECT_EQ(Dokumentart::fromRawValue("kuendigung"), Dokumentart(Dokumentart::kuendigung));
    // The lookup is case-sensitive.
    EXPECT_FALSE(Dokumentart::fromRawValue("Kuendigung"));
}

}  // namespace
}  // namespace kelvane
