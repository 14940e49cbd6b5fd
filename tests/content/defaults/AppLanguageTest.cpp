/*
 * Checks how the app language is chosen from the POSIX locale variables, from a list of preferred
 * localizations and from raw codes. Each environment row runs inside its own LanguageEnvironment,
 * which clears the variables, lets the row set its values and puts the process's old ones back at
 * the end of the scope. The environment belongs to the whole process, so without a fresh guard one
 * row's variables would reach the next. The other two tests depend on their arguments alone.
 */
#include "content/defaults/AppLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// Saves and restores the four language variables around each case.
class LanguageEnvironment {
public:
    LanguageEnvironment() {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // The value is copied into a string before unsetenv, since the pointer from getenv
            // need not stay valid after it. An unset variable is stored as nullopt, which keeps it
            // apart from one set to "".
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    // Restoring goes by index, which works because the constructor filled saved_ in the order of
    // names.
    ~LanguageEnvironment() {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (saved_[i])
                setenv(names[i], saved_[i]->c_str(), 1);
            else
                unsetenv(names[i]);
        }
    }
    // The test pairs this order with its own array of values, so both must change together.
    static constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::vector<std::optional<std::string>> saved_;
};

TEST(AppLanguageTest, CurrentFromEnvironment) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        AppLanguage expected;
    };
    // LANGUAGE beats LANG, LC_ALL beats LC_MESSAGES and LANG, and LC_MESSAGES beats LANG. A
    // variable that names no known language is passed over: "xx:de" with ja_JP gives ja, and
    // LC_ALL=C with de_AT gives de.
    const std::vector<Case> cases = {
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", AppLanguage::de},
        {nullptr, nullptr, nullptr, "C", AppLanguage::en},
        {nullptr, nullptr, nullptr, "POSIX", AppLanguage::en},
        {nullptr, nullptr, nullptr, "C.UTF-8", AppLanguage::en},
        {nullptr, nullptr, nullptr, "", AppLanguage::en},
        {nullptr, nullptr, nullptr, nullptr, AppLanguage::en},
        {nullptr, nullptr, nullptr, "pt_BR", AppLanguage::pt},
        {nullptr, nullptr, nullptr, "xx", AppLanguage::en},
        {nullptr, nullptr, nullptr, "nb_NO.UTF-8", AppLanguage::nb},
        {nullptr, nullptr, nullptr, "zh_TW", AppLanguage::zh},
        {"fr:de", nullptr, nullptr, "en_US.UTF-8", AppLanguage::fr},
        {"xx:de", nullptr, nullptr, "ja_JP", AppLanguage::ja},  // only LANGUAGE's first entry counts
        {"", nullptr, nullptr, "it_IT", AppLanguage::it},
        {nullptr, "es_ES.UTF-8", "de_DE", "fr_FR", AppLanguage::es},
        {nullptr, nullptr, "ko_KR", "fr_FR", AppLanguage::ko},
        {nullptr, "C", nullptr, "de_AT", AppLanguage::de},
    };
    for (const auto& c : cases) {
        LanguageEnvironment environment;
        const char* values[] = {c.language, c.lcAll, c.lcMessages, c.lang};
        // nullptr leaves the variable unset, while "" sets it to an empty string; the table tests
        // both.
        for (std::size_t i = 0; i < 4; ++i)
            if (values[i]) setenv(LanguageEnvironment::names[i], values[i], 1);
        EXPECT_EQ(AppLanguage::current().rawValue(), c.expected.rawValue())
            << (c.language ? c.language : "-") << " / " << (c.lcAll ? c.lcAll : "-") << " / "
            << (c.lcMessages ? c.lcMessages : "-") << " / " << (c.lang ? c.lang : "-");
    }
}

TEST(AppLanguageTest, PreferredLocalizationsRule) {
    struct Case {
        std::vector<std::string> entries;
        AppLanguage expected;
    };
    // The first entry that fits wins and the others are skipped, so "Base", "pt-BR", "de" gives
    // pt. Case, region and script do not matter, but "nn" and "no" do not count as nb, and "d" is
    // no short form of de.
    const std::vector<Case> cases = {
        {{"Base", "pt-BR", "de"}, AppLanguage::pt},
        {{"nn", "no"}, AppLanguage::en},
        {{}, AppLanguage::en},
        {{"DE-at"}, AppLanguage::de},
        {{"zh-Hans"}, AppLanguage::zh},
        {{"zh-Hant"}, AppLanguage::zh},
        {{"EN"}, AppLanguage::en},
        {{"d"}, AppLanguage::en},
        {{"ü", "sv"}, AppLanguage::sv},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppLanguage::fromPreferredLocalizations(c.entries), c.expected) << c.entries.size();
}

TEST(AppLanguageTest, CasesAndRawValues) {
    // ASSERT ends the test here on a wrong size, because the loop below indexes up to 21.
    ASSERT_EQ(AppLanguage::allCases().size(), 22u);
    const char* order[] = {"en", "de", "es", "pt", "tr", "fr", "it", "pl", "nl", "sv", "da",
                           "nb", "fi", "zh", "ja", "hi", "ar", "vi", "id", "ko", "th", "ms"};
    for (std::size_t i = 0; i < 22; ++i) {
        AppLanguage language = AppLanguage::allCases()[i];
        EXPECT_EQ(language.rawValue(), order[i]);
        EXPECT_EQ(AppLanguage::fromRawValue(order[i]), language);
        // en and de hold the first two places, so the index alone tells which languages are
        // machine translated. Inserting a language before them breaks this.
        EXPECT_EQ(language.isMachineTranslated(), i >= 2) << order[i];
        EXPECT_FALSE(language.displayName().empty());
    }
    EXPECT_EQ(AppLanguage(AppLanguage::de).displayName(), "Deutsch");
    EXPECT_EQ(AppLanguage(AppLanguage::ja).displayName(), "日本語");
    // Raw values must match exactly, unlike preferred localizations, where "EN" is accepted.
    EXPECT_EQ(AppLanguage::fromRawValue("EN"), std::nullopt);
    EXPECT_EQ(AppLanguage::fromRawValue("en-US"), std::nullopt);
    EXPECT_EQ(AppLanguage::fromRawValue(""), std::nullopt);
    EXPECT_EQ(AppLanguage::fromRawValue("nb"), AppLanguage(AppLanguage::nb));
}

}  // namespace
}  // namespace kelvane
