/*
 * Checks the capture classes without a real microphone. The fake capture plays a given list of
 * samples to a callback, so its tests compare what arrived, and in which buffer sizes, with what
 * went in. The system capture is pointed at a socket path that does not exist, which makes opening
 * fail. The reader test supplies its own read, close and tap functions and holds a read open, to
 * fix the order of stopping, releasing and closing.
 */
#include "platform/audio/AudioCapture.h"
#include "platform/audio/CaptureReader.h"

#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numeric>

namespace kelvane::platform {
namespace {

TEST(FakeAudioCaptureTest, DeliversTheSamplesInBuffersOfOneThousandAndTwentyFourFrames) {
    struct Case {
        std::size_t samples;
        std::vector<std::size_t> buffers;
    };
    // No samples give no callback at all, and the last buffer is short rather than padded: 2500 =
    // 1024 + 1024 + 452.
    for (const Case& c : std::vector<Case>{{0, {}}, {1024, {1024}}, {2500, {1024, 1024, 452}}}) {
        std::vector<std::int16_t> samples(c.samples);
        // Rising values make a lost, repeated or swapped buffer show up in the comparison of the
        // samples, which equal values would hide.
        std::iota(samples.begin(), samples.end(), std::int16_t(0));
        FakeAudioCapture capture(samples);
        std::vector<std::size_t> sizes;
        std::vector<std::int16_t> got;
        capture.start(16000, [&](std::span<const std::int16_t> b) {
            sizes.push_back(b.size());
            got.insert(got.end(), b.begin(), b.end());
        });
        // Wait before stopping, so that all buffers are in. Running out of samples does not end
        // the capture; it counts as capturing until stop().
        capture.waitUntilPlayed();
        EXPECT_TRUE(capture.isCapturing());
        capture.stop();
        EXPECT_FALSE(capture.isCapturing());
        EXPECT_EQ(sizes, c.buffers) << c.samples;
        EXPECT_EQ(got, samples);
        EXPECT_EQ(capture.openCount(), 1);
        EXPECT_EQ(capture.lastSampleRate(), 16000);
    }
}

TEST(FakeAudioCaptureTest, NoInputFailsToOpenAndStopWhileIdleDoesNothing) {
    FakeAudioCapture capture({1, 2, 3});
    capture.stop();
    capture.setNoInput(true);
    bool tapped = false;
    try {
        capture.start(44100, [&](auto) { tapped = true; });
        FAIL() << "opened without input";
    } catch (const AudioError& e) {
        EXPECT_EQ(e.kind(), AudioError::Case::noInput);
        EXPECT_STREQ(e.what(), "No microphone found.");
    }
    // A failed opening is not counted and leaves the capture idle.
    EXPECT_EQ(capture.openCount(), 0);
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(tapped);
}

TEST(FakeAudioCaptureTest, PlaysTheSoundOfAWavFile) {
    auto folder = testing::makeTempFolder("fake-capture");
    testing::wrapRawAsWav(testing::goForwardSample, folder / "speech.wav");
    auto samples = FakeAudioCapture::samplesOf(folder / "speech.wav");
    // Keeps the comparison of counts below from passing on a file that yielded next to nothing.
    ASSERT_GT(samples.size(), 16000u);
    FakeAudioCapture capture(samples);
    std::size_t delivered = 0;
    capture.start(16000, [&](std::span<const std::int16_t> b) { delivered += b.size(); });
    capture.waitUntilPlayed();
    capture.stop();
    EXPECT_EQ(delivered, samples.size());
    std::filesystem::remove_all(folder);
}

// The system capture without a sound server: the connection fails at once and no server is
// started in its place.
TEST(SystemAudioCaptureTest, WithoutASoundServerOpeningFails) {
    auto folder = testing::makeTempFolder("no-server");
    const char* saved = std::getenv("PULSE_SERVER");
    // Copied because the setenv below may invalidate the pointer getenv returned; later the
    // pointer is only tested for null.
    std::string keep = saved ? saved : "";
    // The folder "missing" is never created here, so its existence after the attempt would mean
    // that something had set up a server directory.
    const std::string socket = "unix:" + (folder / "missing" / "native").string();
    setenv("PULSE_SERVER", socket.c_str(), 1);
    auto capture = AudioCapture::makeSystem("Test");
    EXPECT_THROW(capture->start(16000, [](auto) {}), AudioError);
    capture->stop();
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    if (saved)
        setenv("PULSE_SERVER", keep.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::platform

namespace kelvane::platform {
namespace {

// An input that delivers one buffer and then nothing (a suspended source): Stop returns while
// the read still waits, nothing reaches the tap after it, and the input is closed once the read
// returns. The read gives up after ten seconds, so a stop that waited for it shows as such.
TEST(CaptureReaderTest, StopReturnsWhileAReadStillWaits) {
    struct Input {
        std::mutex mutex;
        std::condition_variable changed;
        int reads = 0;
        bool released = false;
        bool readEnded = false;
        bool closed = false;
    };
    // Shared with the read and close functions, which may still run after the reader object is
    // gone.
    auto input = std::make_shared<Input>();
    std::atomic<int> tapped{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> tappedAfterStop{false};
    auto reader = std::make_unique<CaptureReader>(
        [input](std::span<std::int16_t> buffer) {
            std::unique_lock lock(input->mutex);
            // Every read is told: the test waits for the second one to be under way.
            input->changed.notify_all();
            // The notification above comes before this count but under the lock, so the test can
            // only look once wait_for has let go of the mutex, when reads is already 2.
            if (++input->reads == 1) {
                std::fill(buffer.begin(), buffer.end(), std::int16_t(7));
                return true;
            }
            input->changed.wait_for(lock, std::chrono::seconds(10), [&] { return input->released; });
            input->readEnded = true;
            return true;
        },
        [input] {
            std::lock_guard lock(input->mutex);
            input->closed = true;
            input->changed.notify_all();
        },
        [&](std::span<const std::int16_t> samples) {
            if (stopped) tappedAfterStop = true;
            EXPECT_EQ(samples.size(), AudioCapture::framesPerBuffer);
            ++tapped;
        });
    {
        std::unique_lock lock(input->mutex);
        input->changed.wait(lock, [&] { return input->reads >= 2; });
    }
    reader->stop();
    stopped = true;
    {
        std::lock_guard lock(input->mutex);
        // Looked at under the lock and before the release, so a read that has ended can only have
        // run into its ten seconds.
        EXPECT_FALSE(input->readEnded) << "the stop waited for a read";
        input->released = true;
        input->changed.notify_all();
    }
    reader.reset();
    {
        std::unique_lock lock(input->mutex);
        // The close may come after the reader's destruction, so the counts are compared only once
        // it has happened.
        input->changed.wait(lock, [&] { return input->closed; });
    }
    // The second read also returned true, yet its buffer must not be delivered: only the first one
    // counts.
    EXPECT_EQ(tapped, 1);
    EXPECT_FALSE(tappedAfterStop);
}

}  // namespace
}  // namespace kelvane::platform
