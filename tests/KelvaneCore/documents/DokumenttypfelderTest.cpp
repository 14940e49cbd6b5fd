#include "KelvaneCore/documents/Dokumenttypfelder.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(Dokumenttypfelder, Kanonisch) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"rows.3.amount", "rows.amount"},
        {"vatRates.0.rate", "vatRates.rate"},
        {"12", ""},
        {"a.1e3", "a.1e3"},
        {"a..b", "a.b"},
        {".a.", "a"},
        {"x.+3.-1.y", "x.y"},
        {"x.+.y", "x.+.y"},
        {"", ""},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(Dokumenttypfelder::kanonisch(key), expected) << key;
}

TEST(Dokumenttypfelder, SchluesselCollectsTheLeavesOfEveryStoredSkeleton) {
    auto home = kelvane::testing::makeTempFolder("kelvane-doctypekeys");
    SettingsStore settings(home / "settings.json", nullptr);
    TagRulesStore store(settings, [] { return AppLanguage(AppLanguage::en); });

    TagRule invoice{"A", "Invoice", {"invoice"}, {}, std::nullopt, false};
    invoice.extractionPrompt =
        "Read this.\n{\"invoiceNumber\": \"\xE2\x80\xA6\", \"issuer\": {\"name\": \"\xE2\x80\xA6\"},"
        " \"vatRates\": [{\"rate\": 0.0}], \"ibans\": [\"\xE2\x80\xA6\"]}\n{{DOKUMENTTEXT}}";
    TagRule plain{"B", "Letter", {"letter"}, {}, "No skeleton here.", false};
    TagRule none{"C", "Other", {}, {}, std::nullopt, true};
    store.save({invoice, plain, none});
    settings.set(TagRulesStore::versionKey, TagRulesStore::currentVersion);

    EXPECT_EQ(Dokumenttypfelder::schluessel(store),
              (std::set<std::string>{"_type", "_date", "_details", "invoiceNumber", "issuer.name", "vatRates.rate",
                                     "ibans"}));

    // Loaded afresh on every call.
    plain.extractionPrompt = "{\"total\": 0.0}";
    store.save({plain});
    EXPECT_EQ(Dokumenttypfelder::schluessel(store), (std::set<std::string>{"_type", "_date", "_details", "total"}));
}

}  // namespace
}  // namespace kelvane
