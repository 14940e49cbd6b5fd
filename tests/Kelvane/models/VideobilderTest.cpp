/*
 * Checks the static helpers of Videobilder with tables of inputs and expected results, without
 * touching a real video. The frame count and the sample times hold the arithmetic; the file
 * extension and the description hold the text.
 */
#include "Kelvane/models/Videobilder.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvane {
namespace {

// The expected count is duration times fps, rounded and kept between 1 and the frame limit. 0.04 s
// at 30 fps is 1.2 and gives 1, 2.5 gives 3, 0.3 is raised to 1, and 600 is cut to 32.
TEST(Videobilder, FrameCount) {
    struct Case {
        double dauer;
        int frames;
        double fps;
        int expected;
    };
    // NaN fails every ordered comparison, and converting it or infinity to int is undefined, so
    // these rows need handling before any conversion.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto c : std::vector<Case>{{10, 32, 1, 10},
                                    {600, 32, 1, 32},
                                    {0.8, 32, 2, 2},
                                    {0.04, 32, 30, 1},
                                    {0.3, 32, 1, 1},
                                    {2.5, 32, 1, 3},
                                    {10, 0, 1, 1},
                                    {10, -5, 1, 1},
                                    {10, 32, 1e300, 32},
                                    {10, 32, inf, 32},
                                    {10, 32, nan, 1},
                                    {10, 32, -3, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.dauer << " s, frames " << c.frames << ", fps " << c.fps);
        EXPECT_EQ(Videobilder::anzahl(c.dauer, c.frames, c.fps), c.expected);
    }
}

// Several times run evenly from 0 to 0.05 s before the end, both included. A single time is half
// the duration, at most 0.5 s: 0.6 gives 0.3, 10 gives 0.5. At 0.03 s the end would be negative,
// so all three are 0.
TEST(Videobilder, SampleTimes) {
    struct Case {
        double dauer;
        int anzahl;
        std::vector<double> expected;
    };
    std::vector<double> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(9.95 * i / 9);
    std::vector<double> long32;
    for (int i = 0; i < 32; ++i) long32.push_back(599.95 * i / 31);
    for (const auto& c : std::vector<Case>{{10, 10, ten},
                                           {600, 32, long32},
                                           {0.8, 2, {0, 0.75}},
                                           {0.04, 1, {0.02}},
                                           {0.6, 1, {0.3}},
                                           {10, 1, {0.5}},
                                           {0.03, 3, {0, 0, 0}}}) {
        SCOPED_TRACE(::testing::Message() << c.dauer << " s, " << c.anzahl);
        auto times = Videobilder::zeitpunkte(c.dauer, c.anzahl);
        ASSERT_EQ(times.size(), c.expected.size());
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i], c.expected[i]);
    }
    EXPECT_DOUBLE_EQ(Videobilder::zeitpunkte(10, 10).back(), 9.95);
}

// Types match in any letter case, and an empty one falls back to mp4.
TEST(Videobilder, FileExtension) {
    for (auto [type, expected] : std::vector<std::pair<std::string, std::string>>{{"VIDEO/QUICKTIME", "mov"},
                                                                                  {"video/x-m4v", "m4v"},
                                                                                  {"video/webm", "webm"},
                                                                                  {"video/mpeg", "mpg"},
                                                                                  {"video/mp4", "mp4"},
                                                                                  {"", "mp4"}}) {
        EXPECT_EQ(Videobilder::dateiendung(type), expected) << type;
    }
}

TEST(Videobilder, Description) {
    VideoAnhang anhang{Data(2'097'152), "video/mp4", 32, 1};
    Videobilder::Ergebnis ergebnis;
    // Ten frames delivered against a count of twelve yields "10/12"; 2,097,152 bytes divided by
    // 1024 yields 2048 KB.
    ergebnis.bilder.resize(10);
    ergebnis.anzahl = 12;
    ergebnis.dauer = 12.34;
    EXPECT_EQ(Videobilder::beschreibung(ergebnis, anhang),
              "12.3 s, 10/12 Bilder (frames 32, fps 1.00), 2048 KB video/mp4");
}

}  // namespace
}  // namespace kelvane
