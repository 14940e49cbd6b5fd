/*
 * Encodes short clips with ffmpeg and passes their bytes to the sampler in memory. A ten-second
 * test picture checks count, times, scaling and JPEG output; a sound-only clip and random bytes
 * check the two error kinds. The number of temporary files is taken first and compared after each
 * sampling, on success and on failure.
 */
#include "Kelvane/models/MediaVideoFrameSampler.h"
#include "platform/paths/Paths.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Searching backwards from position 0 can match only at the start of the name, so this is a prefix
// test that adds 0 or 1.
int leftovers() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(platform::Paths::privateTemporaryFolder())) {
        n += e.path().filename().string().rfind("kelvane-video-", 0) == 0;
    }
    return n;
}

// The caller's options go between the global ones and the output path, because ffmpeg applies
// options to the file named next. With -y a later clip replaces clip.bin.
Data clip(const fs::path& folder, std::vector<std::string> input) {
    fs::path file = folder / "clip.bin";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi"};
    args.insert(args.end(), input.begin(), input.end());
    args.push_back(file.string());
    EXPECT_TRUE(testing::runTool(args));
    auto text = testing::readFile(file);
    return Data(text.begin(), text.end());
}

TEST(MediaVideoFrameSampler, SamplesTheVideoAndLeavesNoTemporaryFile) {
    testing::TempHome home;
    fs::path folder = testing::makeTempFolder("sampler");
    MediaVideoFrameSampler sampler;
    int before = leftovers();

    VideoAnhang video{clip(folder, {"-i", "testsrc=size=64x48:rate=30", "-t", "10", "-c:v", "mpeg4", "-f", "mp4"}),
                      "video/mp4", 32, 1};
    auto result = sampler.abtasten(video, 32);
    EXPECT_EQ(result.anzahl, 10);
    EXPECT_NEAR(result.dauer, 10, 0.05);
    ASSERT_EQ(result.bilder.size(), 10u);
    EXPECT_NEAR(result.bilder.front().sekunde, 0, 1e-6);
    // The last time aimed at is 9.95 s; at 30 fps frames lie 0.033 s apart, so the tolerance spans
    // one interval.
    EXPECT_NEAR(result.bilder.back().sekunde, 9.95, 0.04);
    EXPECT_EQ(result.bilder[0].breite, 32);
    EXPECT_EQ(result.bilder[0].height, 24);
    auto jpeg = sampler.jpeg(result.bilder[0], 0.8);
    ASSERT_TRUE(jpeg);
    ASSERT_GE(jpeg->size(), 2u);
    // FF D8 opens a JPEG stream; the size check above keeps both reads in range.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    EXPECT_EQ(leftovers(), before);

    VideoAnhang audio{clip(folder, {"-i", "sine=frequency=440:duration=1", "-c:a", "aac", "-f", "mp4"}), "video/mp4", 4,
                      1};
    Data noise(20000);
    // A fixed seed gives the same bytes on each run.
    std::mt19937 random(3);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    struct Case {
        VideoAnhang anhang;
        Videobilder::Fehler::Case expected;
        const char* sentence;
    };
    for (const auto& c :
         std::vector<Case>{{audio, Videobilder::Fehler::Case::keineVideospur, "The file has no video track."},
                           {{noise, "VIDEO/QUICKTIME", 4, 1},
                            Videobilder::Fehler::Case::unlesbar,
                            "The video could not be read – no frame could be extracted."}}) {
        try {
            sampler.abtasten(c.anhang, 64);
            ADD_FAILURE();
        } catch (const Videobilder::Fehler& e) {
            EXPECT_EQ(e.kind(), c.expected);
            EXPECT_STREQ(e.what(), c.sentence);
        }
        EXPECT_EQ(leftovers(), before);
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane
