/*
 * Runs a recorded sample through the speech backend and checks the text it reports, then checks
 * how the locale is taken from the environment. Audio is decoded to 16-bit samples and fed to a
 * transcriber, which reports through a callback; finish() has to come before the results are
 * judged.
 */
#include "platform/speech/PocketSphinxBackend.h"

#include "platform/media/AudioDecoder.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvane::platform {
namespace {

TEST(PocketSphinxBackendTest, RecognisesRealSpeech) {
    SpeechBackend& backend = SpeechBackend::shared();
    EXPECT_EQ(backend.supportedLocales(), std::vector<std::string>{"en-US"});
    EXPECT_EQ(backend.installedLocales(), std::vector<std::string>{"en-US"});
    EXPECT_FALSE(backend.assetInstallation("en-US"));
    EXPECT_THROW(backend.makeTranscriber("de-DE", {}), SpeechError);

    auto folder = testing::makeTempFolder("speech");
    testing::wrapRawAsWav(testing::goForwardSample, folder / "goforward.wav");
    std::vector<std::string> finals;
    // finals is declared before the transcriber, so it outlives the callback that writes to it.
    auto transcriber = backend.makeTranscriber("en-US", [&](const std::string& text, bool isFinal) {
        if (isFinal) finals.push_back(text);
    });
    AudioDecoder::decode(folder / "goforward.wav", [&](std::span<const std::int16_t> s) { transcriber->feed(s); });
    transcriber->finish();
    std::string all;
    for (const auto& f : finals) all += f;
    // Looking for two words rather than the whole sentence lets the recogniser differ in the rest.
    EXPECT_NE(all.find("forward"), std::string::npos) << all;
    EXPECT_NE(all.find("ten"), std::string::npos) << all;
    std::filesystem::remove_all(folder);

    // A backend of its own, since the shared one has its model: without a model folder no locale
    // counts as installed, and making a transcriber throws.
    PocketSphinxBackend missing("/nonexistent/model");
    EXPECT_TRUE(missing.installedLocales().empty());
    EXPECT_THROW(missing.makeTranscriber("en-US", {}), SpeechError);
}

// Progressive mode reports the running hypothesis before each final, only when it changed,
// and the finals stay what they are without it.
TEST(PocketSphinxBackendTest, ProgressiveModeReportsTheRunningHypothesis) {
    SpeechBackend& backend = SpeechBackend::shared();
    auto folder = testing::makeTempFolder("speech-progressive");
    testing::wrapRawAsWav(testing::goForwardSample, folder / "goforward.wav");
    // Decoded once, so that both runs get the same samples and the folder can go at once.
    const auto samples = AudioDecoder::decodeAll(folder / "goforward.wav");
    std::filesystem::remove_all(folder);

    auto run = [&](bool progressive) {
        std::vector<std::pair<std::string, bool>> results;
        auto transcriber = backend.makeTranscriber(
            "en-US", [&](const std::string& text, bool isFinal) { results.emplace_back(text, isFinal); }, progressive);
        transcriber->feed(samples);
        transcriber->finish();
        return results;
    };
    const auto plain = run(false);
    const auto progressive = run(true);
    std::vector<std::pair<std::string, bool>> finals;
    std::size_t volatiles = 0;
    for (std::size_t i = 0; i < progressive.size(); ++i) {
        if (progressive[i].second) {
            finals.push_back(progressive[i]);
            continue;
        }
        ++volatiles;
        EXPECT_FALSE(progressive[i].first.empty());
        EXPECT_NE(progressive[i].first.back(), ' ');
        // Only neighbouring hypotheses are compared. After a final a new stretch of speech begins,
        // and its first hypothesis has no predecessor.
        if (i > 0 && !progressive[i - 1].second) {
            EXPECT_NE(progressive[i].first, progressive[i - 1].first);
        }
    }
    // Without this, a run that reported no hypothesis would pass the checks in the loop unseen.
    EXPECT_GT(volatiles, 0u);
    EXPECT_EQ(finals, plain);
    for (const auto& [text, isFinal] : plain) EXPECT_TRUE(isFinal) << text;
}

TEST(PocketSphinxBackendTest, CurrentLocale) {
    struct Case {
        const char* lcAll;
        const char* lang;
        std::string identifier;
    };
    const char* savedAll = std::getenv("LC_ALL");
    const char* savedLang = std::getenv("LANG");
    // Copied because setenv() may invalidate what getenv() returned; afterwards the old pointers
    // serve only to tell whether the variable was set.
    std::string keepAll = savedAll ? savedAll : "", keepLang = savedLang ? savedLang : "";
    // The encoding after the dot and the modifier after the @ are dropped, so en_GB.UTF-8@euro
    // gives en_GB. C, POSIX and an environment without a locale fall back to en_US.
    for (const Case& c : std::vector<Case>{{"de_DE.UTF-8", "", "de_DE"},
                                           {"", "en_GB.UTF-8@euro", "en_GB"},
                                           {"C.UTF-8", "", "en_US"},
                                           {"POSIX", "", "en_US"},
                                           {"", "", "en_US"}}) {
        setenv("LC_ALL", c.lcAll, 1);
        setenv("LANG", c.lang, 1);
        unsetenv("LC_MESSAGES");
        EXPECT_EQ(SpeechLocale::currentIdentifier(), c.identifier);
    }
    EXPECT_EQ(SpeechLocale::bcp47("pt_BR"), "pt-BR");
    // A variable that was unset is removed again rather than left empty, so later tests find the
    // environment as it was for these two.
    if (savedAll)
        setenv("LC_ALL", keepAll.c_str(), 1);
    else
        unsetenv("LC_ALL");
    if (savedLang)
        setenv("LANG", keepLang.c_str(), 1);
    else
        unsetenv("LANG");
}

}  // namespace
}  // namespace kelvane::platform
