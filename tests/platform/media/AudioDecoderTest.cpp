/*
 * Decodes generated audio with AudioDecoder::decodeAll and checks rate, loudness and an exact
 * round trip through writeWav. The failure test feeds it text, an empty file, lists that point at
 * another file, a video without sound and a missing path, and expects a MediaError for them.
 * Inputs come from ffmpeg or the media fixtures and live in a temporary folder that is removed at
 * the end.
 */
#include "platform/media/AudioDecoder.h"

#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace kelvane::platform {
namespace {

namespace fs = std::filesystem;

TEST(AudioDecoderTest, ResamplesToSixteenKilohertzMono) {
    fs::path folder = testing::makeTempFolder("audio-decoder");
    // One second of a stereo 44.1 kHz tone.
    fs::path tone = folder / "tone.flac";
    ASSERT_TRUE(testing::runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=440:sample_rate=44100:duration=1", "-ac", "2", tone.string()}));
    auto samples = AudioDecoder::decodeAll(tone);
    // One second should give 16000 samples; the margin of 400 is 25 ms. Samples left at 44.1 kHz
    // or still interleaved as stereo would land far outside it.
    EXPECT_NEAR(static_cast<double>(samples.size()), 16000.0, 400.0);
    EXPECT_GT(*std::max_element(samples.begin(), samples.end()), 1000);

    // What writeWav writes reads back unchanged.
    fs::path wav = folder / "copy.wav";
    AudioDecoder::writeWav(wav, samples);
    // The mask leaves only the permission bits, which must be exactly read and write for the
    // owner.
    EXPECT_EQ(fs::status(wav).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(AudioDecoder::decodeAll(wav), samples);
    EXPECT_THROW(AudioDecoder::writeWav(wav, samples), fs::filesystem_error);  // never over an existing file
    fs::remove_all(folder);
}

TEST(AudioDecoderTest, Failures) {
    fs::path folder = testing::makeTempFolder("audio-decoder");
    struct Case {
        const char* what;
        std::string name;
        std::string contents;
        MediaError::Case expected;
    };
    // A real WAV for the two list cases to name. A decoder that followed a list would return
    // samples instead of throwing, and so reach ADD_FAILURE.
    fs::path secret = folder / "secret.wav";
    testing::wrapRawAsWav(testing::goForwardSample, secret);
    const std::vector<Case> cases = {
        {"text", "notes.mp3", "just some text, not audio", MediaError::Case::unreadable},
        {"empty", "empty.wav", "", MediaError::Case::unreadable},
        // A playlist would make the demuxer read another file: refused.
        {"playlist", "list.mp3", "#EXTM3U\n#EXTINF:1,\n" + secret.string() + "\n", MediaError::Case::unreadable},
        {"concat list", "list.m4a", "ffconcat version 1.0\nfile '" + secret.string() + "'\n",
         MediaError::Case::unreadable},
    };
    for (const auto& c : cases) {
        testing::writeFile(folder / c.name, c.contents);
        // Caught by hand rather than with EXPECT_THROW, because the kind of the error is checked
        // too.
        try {
            AudioDecoder::decodeAll(folder / c.name);
            ADD_FAILURE() << c.what;
        } catch (const MediaError& error) {
            EXPECT_EQ(error.kind(), c.expected) << c.what;
        }
    }
    // Without an audio argument makeVideo writes only a picture track, so the file opens but has
    // nothing to decode. That must be told apart from an unreadable file.
    fs::path silentVideo = folder / "silent.mp4";
    ASSERT_TRUE(testing::makeVideo(silentVideo));
    try {
        AudioDecoder::decodeAll(silentVideo);
        ADD_FAILURE() << "no error";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.kind(), MediaError::Case::noAudioTrack);
    }
    EXPECT_THROW(AudioDecoder::decodeAll(folder / "missing.wav"), MediaError);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::platform
