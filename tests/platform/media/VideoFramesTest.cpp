/*
 * Makes short test clips with ffmpeg and checks which frames VideoFrames::sample returns for a
 * list of times, at what size, and which error it raises for files it cannot use. The times reach
 * the sampler through a callback that is given the clip's duration; most tests pass a fixed list
 * instead. Frame times can be predicted because the clips have a constant rate, so frame n starts
 * at n / rate. The fixture gives each test its own folder.
 */
#include "platform/media/VideoFrames.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace kelvane::platform {
namespace {

namespace fs = std::filesystem;

// The extra arguments go before the output path, since ffmpeg applies options to the next file
// named. With -y a clip of the same name is replaced, which lets the loops below reuse clip.mp4.
bool makeClip(const fs::path& file, const std::string& size, int rate, double seconds,
              std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc=size=" + size + ":rate=" + std::to_string(rate),
                                     "-t",
                                     std::to_string(seconds),
                                     "-c:v",
                                     "mpeg4"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(file.string());
    return testing::runTool(args);
}

// Tags the track as turned a quarter clockwise: the display matrix in the mp4 track
// header (this ffmpeg writes no rotation of its own).
bool turnQuarter(const fs::path& file) {
    std::string bytes = testing::readFile(file);
    // Finds the type tag of the first track header; the byte after the tag is the box version.
    // Version 0 has 32-bit times, which puts the matrix 44 bytes after the start of the tag.
    // Version 1 has wider times and would shift it, so it is turned down.
    auto at = bytes.find("tkhd");
    if (at == std::string::npos || bytes[at + 4] != 0) return false;
    // The first two columns are 16.16 fixed point, where 0x10000 is 1.0, and the last is 2.30,
    // where 0x40000000 is 1.0.
    const std::int32_t matrix[9] = {0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000};
    for (int i = 0; i < 9; ++i) {
        auto v = static_cast<std::uint32_t>(matrix[i]);
        // MP4 stores numbers with the high byte first, so 0x10000 is written as 00 01 00 00. The
        // bytes are replaced in place, so no box changes its size.
        for (int b = 0; b < 4; ++b) bytes[at + 44 + 4 * i + b] = static_cast<char>(v >> (24 - 8 * b));
    }
    testing::writeFile(file, bytes);
    return true;
}

// The lambda keeps its own copy of the times and ignores the duration it is given.
auto fixed(std::vector<double> times) {
    return [times](double) { return times; };
}

struct VideoFramesTest : ::testing::Test {
    fs::path folder = testing::makeTempFolder("video-frames");
    // Runs even when an ASSERT leaves the test early, so the folder is removed then too.
    ~VideoFramesTest() override { fs::remove_all(folder); }
};

TEST_F(VideoFramesTest, TakesTheFirstFrameAtOrAfterEachTime) {
    struct Case {
        double seconds;
        int rate;
        std::vector<double> times;
    };
    std::vector<double> ten;
    // Ten evenly spaced times from 0 to 9.95, about 1.106 s apart.
    for (int i = 0; i < 10; ++i) ten.push_back(9.95 * i / 9);
    // At 30 frames a second, 0.8 s holds 24 frames. The time 0.75 falls between those at 0.733 and
    // 0.767 and must give the later one. In the 0.04 s clip, 0.02 is exactly the start of the
    // second and last frame.
    for (const auto& c : std::vector<Case>{{10, 30, ten}, {0.8, 30, {0, 0.75}}, {0.04, 50, {0.02}}}) {
        SCOPED_TRACE(c.seconds);
        fs::path clip = folder / "clip.mp4";
        ASSERT_TRUE(makeClip(clip, "64x48", c.rate, c.seconds));
        // No duration is negative, so -1 shows up below if the callback never ran.
        double seen = -1;
        auto result = VideoFrames::sample(
            clip,
            [&](double duration) {
                seen = duration;
                return c.times;
            },
            128);
        EXPECT_NEAR(seen, c.seconds, 0.05);
        EXPECT_DOUBLE_EQ(result.duration, seen);
        ASSERT_EQ(result.frames.size(), c.times.size());
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            // The frame may start up to one frame interval after the requested time but not before
            // it; 1e-6 absorbs rounding.
            EXPECT_GE(result.frames[i].seconds + 1e-6, c.times[i]);
            EXPECT_LE(result.frames[i].seconds, c.times[i] + 1.0 / c.rate + 1e-6);
            // The clip is smaller than the edge of 128 and must keep its size.
            EXPECT_EQ(result.frames[i].width, 64);
            EXPECT_EQ(result.frames[i].height, 48);
            EXPECT_EQ(result.frames[i].rgb.size(), 64u * 48u * 3u);
        }
    }
}

// At 10 frames a second the last frame starts 0.1 s before the end: a time within that
// tenth is shown by it, as the last of evenly spaced times (0.05 s before the end) is.
TEST_F(VideoFramesTest, ATimeAfterTheLastFrameButBeforeTheEndTakesThatFrame) {
    struct Case {
        double seconds;
        int rate;
        std::vector<double> times;
    };
    std::vector<double> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(9.95 * i / 9);
    for (const auto& c : std::vector<Case>{{10, 10, ten}, {10, 10, {0, 4.975, 9.95}}, {1, 4, {0.5, 0.95}}}) {
        SCOPED_TRACE(c.times.size());
        fs::path clip = folder / "clip.mp4";
        ASSERT_TRUE(makeClip(clip, "64x48", c.rate, c.seconds));
        auto result = VideoFrames::sample(clip, fixed(c.times), 64);
        ASSERT_EQ(result.frames.size(), c.times.size());
        // 9.9 for the 10 s clips and 0.75 for the 1 s clip at 4 frames a second. The last times
        // asked for, 9.95 and 0.95, lie after these starts, so no frame begins at or after them.
        const double last = c.seconds - 1.0 / c.rate;
        EXPECT_NEAR(result.frames.back().seconds, last, 1e-6);
        for (std::size_t i = 0; i < c.times.size(); ++i) EXPECT_LE(result.frames[i].seconds, c.times[i] + 0.5);
    }
}

TEST_F(VideoFramesTest, TimesPastTheEndAreSkipped) {
    fs::path clip = folder / "clip.mp4";
    ASSERT_TRUE(makeClip(clip, "64x48", 10, 1));
    // The clip lasts 1 s, so 5 gives no frame at all rather than a repeat of the last one. The
    // result can therefore be shorter than the list of times.
    auto result = VideoFrames::sample(clip, fixed({0.5, 5}), 64);
    ASSERT_EQ(result.frames.size(), 1u);
    EXPECT_NEAR(result.frames[0].seconds, 0.5, 1e-6);
}

TEST_F(VideoFramesTest, FramesAreUprightAndFitTheSquare) {
    struct Case {
        bool rotated;
        int edge;
        int width, height;
    };
    fs::path plain = folder / "plain.mp4";
    fs::path turned = folder / "turned.mp4";
    ASSERT_TRUE(makeClip(plain, "320x240", 10, 1));
    ASSERT_TRUE(makeClip(turned, "320x240", 10, 1));
    ASSERT_TRUE(turnQuarter(turned));
    // The longer side is brought down to the edge: 320x240 at 128 is scaled by 0.4 to 128x96. An
    // edge of 1000 enlarges nothing. The turned clip swaps its sides, giving 240x320, or 96x128
    // when scaled.
    for (auto c : std::vector<Case>{
             {false, 128, 128, 96}, {false, 1000, 320, 240}, {true, 1000, 240, 320}, {true, 128, 96, 128}}) {
        SCOPED_TRACE(::testing::Message() << c.rotated << " " << c.edge);
        auto result = VideoFrames::sample(c.rotated ? turned : plain, fixed({0.2}), c.edge);
        ASSERT_EQ(result.frames.size(), 1u);
        EXPECT_EQ(result.frames[0].width, c.width);
        EXPECT_EQ(result.frames[0].height, c.height);
        // Three bytes per pixel with no padding between rows: 128x96 takes 36864 bytes.
        EXPECT_EQ(result.frames[0].rgb.size(), static_cast<std::size_t>(c.width) * c.height * 3);
    }
}

TEST_F(VideoFramesTest, Failures) {
    fs::path audio = folder / "audio.m4a";
    ASSERT_TRUE(testing::runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=440:duration=1", "-c:a", "aac", audio.string()}));
    fs::path noise = folder / "noise.mp4";
    {
        // The fixed seed makes the noise the same on every run.
        std::mt19937 random(7);
        std::ofstream out(noise, std::ios::binary);
        for (int i = 0; i < 20000; ++i) out.put(static_cast<char>(random()));
    }
    // A clip that can be decoded, named by both lists below. If a list were followed, sampling
    // would succeed and the test would reach FAIL.
    fs::path clip = folder / "clip.mp4";
    ASSERT_TRUE(makeClip(clip, "64x48", 10, 1));
    fs::path playlist = folder / "list.m3u8";
    testing::writeFile(playlist,
                       "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + clip.string() + "\n#EXT-X-ENDLIST\n");
    fs::path concat = folder / "list.txt";
    testing::writeFile(concat, "ffconcat version 1.0\nfile '" + clip.string() + "'\n");
    struct Case {
        fs::path file;
        VideoError::Case expected;
    };
    for (const auto& c : std::vector<Case>{{audio, VideoError::Case::noVideoTrack},
                                           {noise, VideoError::Case::unreadable},
                                           {playlist, VideoError::Case::unreadable},
                                           {concat, VideoError::Case::unreadable},
                                           {folder / "missing.mp4", VideoError::Case::unreadable}}) {
        SCOPED_TRACE(c.file);
        try {
            // Time 0 is within any clip that has a frame, so the time asked for cannot be the
            // cause of a failure.
            VideoFrames::sample(c.file, fixed({0}), 64);
            FAIL();
        } catch (const VideoError& e) {
            EXPECT_EQ(e.kind(), c.expected);
        }
    }
}

}  // namespace
}  // namespace kelvane::platform
