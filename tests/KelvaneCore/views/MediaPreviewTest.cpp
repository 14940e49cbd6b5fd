/*
 * Checks two small helpers of the media preview: telling a video from its path, and writing a
 * duration as minutes and seconds.
 */
#include "KelvaneCore/views/MediaPreview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvane;

namespace {

// Only the last extension counts, so "movie.mov.txt" is no video, and a dot in a folder name does
// not matter.
TEST(MediaPreviewTest, VideoByTheLowerCasedExtension) {
    struct Case {
        const char* path;
        bool video;
    };
    const Case cases[] = {
        {"/tmp/clip.MOV", true},   {"/tmp/clip.m4v", true},     {"/tmp/a.b/clip.Mp4", true},   {"/tmp/clip.mkv", false},
        {"/tmp/voice.m4a", false}, {"/tmp/noextension", false}, {"/tmp/movie.mov.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(MediaPreview::isVideo(c.path), c.video);
    }
}

// Seconds are rounded before they are split, so 59.5 becomes 60 and shows as 1:00, not 0:60.
// Minutes run on past an hour: 3725 is 62 * 60 + 5. Infinite values and NaN have no such split and
// show as 0:00.
TEST(MediaPreviewTest, TimeText) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0:00"},
        {0.49, "0:00"},
        {0.5, "0:01"},
        {59.5, "1:00"},
        {75, "1:15"},
        {3599.4, "59:59"},
        {3600, "60:00"},
        {3725, "62:05"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        {std::nan(""), "0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(MediaPreview::timeText(c.seconds), c.text);
    }
}

}  // namespace
