/*
 * Runs whole media files through transcription: recorded and synthesised speech, video with and
 * without sound, a file that is no audio, and locales the model does not serve. The fixture
 * supplies a temporary home, a fixed English locale and a log that collects messages. A video's
 * sound track is first exported to a temporary WAV, so tests compare the number of files in the
 * private temporary folder before and after a call.
 */
#include "KelvaneCore/extraction/MediaTranscriber.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/media/AudioDecoder.h"
#include "platform/paths/Paths.h"
#include "platform/speech/SpeechBackend.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// The order of the members matters: folder is initialised from home.path(), so home has to be
// declared first.
class MediaTranscriberTest : public ::testing::Test {
protected:
    kelvane::testing::TempHome home;
    fs::path folder = home.path() / "media";
    std::string savedLocale;
    bool hadLocale = false;
    std::vector<std::pair<std::string, std::string>> log;

    void SetUp() override {
        fs::create_directories(folder);
        // The value is copied because a later setenv may invalidate the pointer from getenv.
        // hadLocale tells an unset variable from one set to an empty string, so TearDown can
        // restore either state.
        if (const char* v = std::getenv("LC_ALL")) hadLocale = true, savedLocale = v;
        setenv("LC_ALL", "en_US.UTF-8", 1);
        CoreLog::sink = [this](const std::string& tag, const std::string& message) { log.emplace_back(tag, message); };
    }
    void TearDown() override {
        if (hadLocale)
            setenv("LC_ALL", savedLocale.c_str(), 1);
        else
            unsetenv("LC_ALL");
        CoreServices::reset();
    }
    // Counts the direct entries only; subfolders are not entered.
    std::size_t temporaryFiles() {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder())) (void)entry, ++n;
        return n;
    }
};

TEST_F(MediaTranscriberTest, Extensions) {
    EXPECT_EQ(MediaTranscriber::audioExtensions().size(), 8u);
    EXPECT_EQ(MediaTranscriber::videoExtensions().size(), 3u);
    // 8 audio and 3 video extensions make 11, so a name listed as both would show up as a smaller
    // total.
    EXPECT_EQ(MediaTranscriber::mediaExtensions().size(), 11u);
    EXPECT_TRUE(MediaTranscriber::mediaExtensions().contains("aif"));
    EXPECT_TRUE(MediaTranscriber::mediaExtensions().contains("m4v"));
}

// The sample is known speech, so two of its words are looked for instead of the full text. The
// upper-case extension has to be accepted too.
TEST_F(MediaTranscriberTest, RealSpeech) {
    fs::path wav = folder / "goforward.WAV";
    kelvane::testing::wrapRawAsWav(kelvane::testing::goForwardSample, wav);
    std::string transcript = MediaTranscriber::transcribe(wav);
    EXPECT_NE(transcript.find("forward"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("ten"), std::string::npos) << transcript;
    EXPECT_FALSE(transcript.starts_with(" "));
    EXPECT_FALSE(transcript.ends_with(" "));
}

TEST_F(MediaTranscriberTest, SyntheticWavAndVideoPassThroughThePipeline) {
    fs::path speech = folder / "speech.wav";
    ASSERT_TRUE(kelvane::testing::speak("go forward ten meters", speech));
    // Counted after the speech file is made and before the first transcription, so whatever either
    // call leaves behind shows in the comparison below.
    const std::size_t before = temporaryFiles();
    EXPECT_NO_THROW(MediaTranscriber::transcribe(speech));

    fs::path video = folder / "clip.MOV";
    ASSERT_TRUE(kelvane::testing::makeVideo(video, speech));
    EXPECT_NO_THROW(MediaTranscriber::transcribe(video));
    EXPECT_EQ(temporaryFiles(), before);  // the exported sound track is gone again

    // The exported track itself: 16 kHz mono WAV in the private temporary folder.
    fs::path track = MediaTranscriber::exportAudioTrack(video);
    EXPECT_EQ(track.parent_path(), platform::Paths::privateTemporaryFolder());
    EXPECT_TRUE(track.filename().string().starts_with("transcribe-"));
    EXPECT_EQ(track.extension(), ".wav");
    auto samples = platform::AudioDecoder::decodeAll(track);
    // At 16,000 samples a second the bounds mean more than half a second and less than 34,000
    // samples, or 2.125 seconds.
    EXPECT_GT(samples.size(), 8000u);
    EXPECT_LT(samples.size(), 2u * 16000u + 2000u);
    // A direct call to exportAudioTrack leaves the file to its caller, whereas transcribe removes
    // its own.
    fs::remove(track);
}

TEST_F(MediaTranscriberTest, Failures) {
    fs::path silent = folder / "silent.mp4";
    ASSERT_TRUE(kelvane::testing::makeVideo(silent));
    const std::size_t before = temporaryFiles();
    // Caught by hand because both the kind and the message are checked; ADD_FAILURE covers the
    // case that nothing is thrown.
    try {
        MediaTranscriber::transcribe(silent);
        ADD_FAILURE() << "no error";
    } catch (const KBStoreError& error) {
        EXPECT_EQ(error.kind(), KBStoreError::Case::refusedFile);
        EXPECT_STREQ(error.what(), "The file contains no readable audio track.");
    }
    // The failing path must not leave a partial track behind either.
    EXPECT_EQ(temporaryFiles(), before);

    // Any other extension goes to the audio reader, whose error comes back.
    kelvane::testing::writeFile(folder / "notes.txt", "not audio");
    EXPECT_THROW(MediaTranscriber::transcribe(folder / "notes.txt"), platform::MediaError);
}

// An unsupported locale is no error: the transcript is empty and a single log line names the
// locale without its encoding.
TEST_F(MediaTranscriberTest, UnsupportedLocaleGivesAnEmptyTranscript) {
    fs::path wav = folder / "goforward.wav";
    kelvane::testing::wrapRawAsWav(kelvane::testing::goForwardSample, wav);
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(MediaTranscriber::transcribe(wav), "");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].first, "TRANSCRIBE");
    EXPECT_EQ(log[0].second, "locale de_DE not supported – skipping");
}

// The one English model serves every English locale; other languages still get nothing.
TEST_F(MediaTranscriberTest, EveryEnglishLocaleUsesTheEnglishModel) {
    fs::path wav = folder / "goforward.wav";
    kelvane::testing::wrapRawAsWav(kelvane::testing::goForwardSample, wav);
    struct Case {
        std::string locale;
        bool transcribed;
    };
    // The language decides, not the region: es_US is refused although en_US is served. An
    // encoding, a modifier such as @euro or a missing region makes no difference.
    const std::vector<Case> cases = {
        {"en_US.UTF-8", true},  {"en_GB.UTF-8", true},      {"en_AU.UTF-8", true},
        {"en_IN", true},        {"en_CA.UTF-8@euro", true}, {"en", true},
        {"de_DE.UTF-8", false}, {"es_US.UTF-8", false},     {"eo", false},
        {"ne_NP.UTF-8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        log.clear();
        setenv("LC_ALL", c.locale.c_str(), 1);
        const std::string transcript = MediaTranscriber::transcribe(wav);
        if (c.transcribed) {
            EXPECT_NE(transcript.find("forward"), std::string::npos) << transcript;
            EXPECT_TRUE(log.empty());
        } else {
            // "de_DE.UTF-8" is cut to "de_DE". For "eo" find returns npos, and substr then keeps
            // the whole string.
            const std::string identifier = c.locale.substr(0, c.locale.find('.'));
            EXPECT_EQ(transcript, "");
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].second, "locale " + identifier + " not supported – skipping");
        }
    }
    // en-NZ has no entry of its own, so the first one with the same language serves it, in the
    // list's own spelling.
    EXPECT_EQ(MediaTranscriber::servingLocale("en-NZ", {"de-DE", "EN-us", "en-GB"}), "EN-us");
    // An exact match wins over an earlier entry that shares only the language.
    EXPECT_EQ(MediaTranscriber::servingLocale("en-GB", {"en-US", "en-GB"}), "en-GB");
    EXPECT_EQ(MediaTranscriber::servingLocale("", {"en-US"}), std::nullopt);
}

}  // namespace
}  // namespace kelvane
