/*
 * Checks how preferred language codes are mapped onto the codes a text recogniser supports, and
 * how the result configures a recognition request. The plain tests pass both lists in, so they
 * depend on no installed language data. The fixture tests take preferences from the environment
 * and the supported lists from the recogniser, so the locale variables have to be set before each
 * of them.
 */
#include "KelvaneCore/extraction/Lesesprachen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kelvane {
namespace {

using List = std::vector<std::string>;

TEST(LesesprachenTest, MapsPreferencesOntoSupportedLanguages) {
    const List supported = Lesesprachen::fallback();
    // Every expected row below is worked out against exactly this list, so a different one stops
    // the test here.
    ASSERT_EQ(supported, (List{"en-US", "fr-FR", "it-IT", "de-DE", "es-ES", "pt-BR"}));
    struct Case {
        List preferred;
        List expected;
    };
    // Matches keep the order of preference, then de-DE and en-US are appended where missing.
    // {"en-GB", "fr-CA"} matches by language alone and gives en-US and fr-FR; only de-DE is still
    // added. Empty codes and "-" are skipped, and "IT" matches whatever its case.
    const Case cases[] = {
        {{"de-DE", "en-US"}, {"de-DE", "en-US"}},
        {{"en-GB", "fr-CA"}, {"en-US", "fr-FR", "de-DE"}},
        {{"pt-PT"}, {"pt-BR", "de-DE", "en-US"}},
        {{"ja-JP"}, {"de-DE", "en-US"}},
        {{"zh-Hant-TW", "zh-HK", "zh"}, {"de-DE", "en-US"}},
        {{"", "-", "IT"}, {"it-IT", "de-DE", "en-US"}},
        {{}, {"de-DE", "en-US"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Lesesprachen::sprachen(c.preferred, supported), c.expected);
}

// A written script wins over the region: zh-Hans-HK stays Hans, while zh-HK and zh-mo without a
// script mean Hant. Bare zh gives Hans. Neither German nor English is supported here, so nothing
// is appended.
TEST(LesesprachenTest, ChineseScriptsAndNorwegian) {
    const List chinese = {"zh-Hans", "zh-Hant", "ko-KR"};
    EXPECT_EQ(Lesesprachen::sprachen({"zh-Hant-TW"}, chinese), (List{"zh-Hant"}));
    EXPECT_EQ(Lesesprachen::sprachen({"zh-HK"}, chinese), (List{"zh-Hant"}));
    EXPECT_EQ(Lesesprachen::sprachen({"zh-mo"}, chinese), (List{"zh-Hant"}));
    EXPECT_EQ(Lesesprachen::sprachen({"zh-Hans-HK"}, chinese), (List{"zh-Hans"}));
    EXPECT_EQ(Lesesprachen::sprachen({"zh"}, chinese), (List{"zh-Hans"}));

    EXPECT_EQ(Lesesprachen::sprachen({"nb-NO"}, {"no-NO", "sv-SE"}), (List{"no-NO"}))
        << "no match for nb, so the first supported language alone";
    // no-NO stands second, so this is a true match and not the fallback to the first supported
    // language.
    EXPECT_EQ(Lesesprachen::sprachen({"no"}, {"sv-SE", "no-NO"}), (List{"no-NO"}));
    EXPECT_EQ(Lesesprachen::sprachen({"no"}, {"nb-NO", "no-NO"}), (List{"nb-NO"}));
    EXPECT_EQ(Lesesprachen::sprachen({"nb-NO"}, {"nb-NO", "en-US"}), (List{"nb-NO", "en-US"}));
}

TEST(LesesprachenTest, WithoutAnyMatch) {
    EXPECT_EQ(Lesesprachen::sprachen({"ja-JP"}, {"ko-KR", "th-TH"}), (List{"ko-KR"}));
    EXPECT_EQ(Lesesprachen::sprachen({"ja-JP"}, {}), List{});
}

// LANGUAGE, LC_ALL and LC_MESSAGES take precedence over LANG, so they are cleared for LANG alone
// to decide the preferred language.
class LesesprachenRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) unsetenv(name);
        setenv("LANG", "de_DE.UTF-8", 1);
    }
    void TearDown() override { unsetenv("LANG"); }
};

// The set-up installs English and German; a machine may hold more languages beside them.
// "eo" stands for a preferred language the recogniser never reads.
TEST_F(LesesprachenRequestTest, TheRecognisersListsAndDefaults) {
    const List& accurate = Lesesprachen::unterstuetztGenau();
    ASSERT_FALSE(accurate.empty());
    EXPECT_EQ(accurate.front(), "en-US");
    EXPECT_NE(std::find(accurate.begin(), accurate.end(), "de-DE"), accurate.end());
    EXPECT_EQ(std::find(accurate.begin(), accurate.end(), "eo"), accurate.end());
    // Compares addresses: the flag has to select the very same list object, not an equal copy.
    EXPECT_EQ(&Lesesprachen::unterstuetzt(true), &Lesesprachen::unterstuetztSchnell());
    EXPECT_EQ(Lesesprachen::vorgabe(), (List{"de-DE", "en-US"}));
    // LANGUAGE holds a colon-separated list and outranks LANG. "eo" has no match, en_GB becomes
    // en-US, and de-DE is appended.
    setenv("LANGUAGE", "eo:en_GB", 1);
    EXPECT_EQ(Lesesprachen::vorgabe(), (List{"en-US", "de-DE"}));  // read anew each time
}

TEST_F(LesesprachenRequestTest, ConfiguresRequests) {
    struct Case {
        List languages;
        bool fast;
        List expected;
        bool correction;
        bool detection;
    };
    // Detection is on only for accurate requests whose languages equal the default list, order
    // included; fast requests also lose language correction. An explicit list gets no defaults
    // appended: {"en-US", "eo"} leaves en-US alone.
    const Case cases[] = {
        {{}, false, {"de-DE", "en-US"}, true, true},  // the defaults
        {{"de-DE", "en-US"}, false, {"de-DE", "en-US"}, true, true},
        {{"en-US", "de-DE"}, false, {"en-US", "de-DE"}, true, false},  // other order: custom
        {{"en-US", "eo"}, false, {"en-US"}, true, false},
        {{"eo"}, true, {"en-US"}, false, false},  // first of the fast list
        {{}, true, {"de-DE", "en-US"}, false, false},
    };
    for (const Case& c : cases) {
        platform::TextRecognitionRequest request;
        Lesesprachen::richteEin(request, c.languages, c.fast);
        EXPECT_EQ(request.recognitionLevel,
                  c.fast ? platform::RecognitionLevel::fast : platform::RecognitionLevel::accurate);
        EXPECT_EQ(request.recognitionLanguages, c.expected);
        EXPECT_EQ(request.usesLanguageCorrection, c.correction);
        EXPECT_EQ(request.automaticallyDetectsLanguage, c.detection);
    }
}

}  // namespace
}  // namespace kelvane
