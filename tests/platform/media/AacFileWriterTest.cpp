/*
 * Feeds a generated tone to AacFileWriter in blocks, finishes the file, then checks its mode and
 * reads it back through probeAudio. A second test aims the writer at paths that are already taken,
 * expects its constructor to throw, and looks at what is left on disk. Both tests work in a
 * temporary folder of their own and delete it as their last step.
 */
#include "platform/media/AacFileWriter.h"

#include "tests/platform/media/AudioProbe.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>

namespace kelvane::platform {
namespace {

// The peak of 8000 stays well inside the 16-bit range, so the cast cannot overflow.
std::vector<std::int16_t> tone(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
    return samples;
}

TEST(AacFileWriterTest, WritesAacMonoWhoseLengthIsTheSamplesFed) {
    auto folder = testing::makeTempFolder("aac");
    // Whole frames, a short last frame, and a file shorter than one frame.
    for (std::size_t count : {std::size_t(44100), std::size_t(3 * 44100 + 777), std::size_t(500)}) {
        // The count is part of the name because the writer refuses a path that exists.
        const auto file = folder / ("take-" + std::to_string(count) + ".m4a");
        {
            AacFileWriter writer(file, 44100);
            const auto samples = tone(count);
            // The last block takes what is left: 133077 samples end with a block of 981, and 500
            // samples make a single short block.
            for (std::size_t at = 0; at < samples.size(); at += 1024)
                writer.write(
                    std::span<const std::int16_t>(samples).subspan(at, std::min<std::size_t>(1024, count - at)));
            EXPECT_EQ(writer.samplesWritten(), count);
            writer.finish();
        }
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        auto probe = testing::probeAudio(file);
        ASSERT_TRUE(probe) << count;
        EXPECT_EQ(probe->codec, "aac");
        EXPECT_EQ(probe->channels, 1);
        EXPECT_EQ(probe->sampleRate, 44100);
        // 0.05 s is 2205 samples, a little over two blocks of 1024.
        EXPECT_NEAR(probe->seconds, double(count) / 44100.0, 0.05) << count;
    }
    std::filesystem::remove_all(folder);
}

TEST(AacFileWriterTest, NeverWritesOverAFileOrThroughALink) {
    auto folder = testing::makeTempFolder("aac-refuse");
    const auto existing = folder / "existing.m4a";
    { std::ofstream(existing) << "keep"; }
    // The link dangles, as its target is never created. A writer that followed it would create
    // target.m4a, which the last check would find.
    const auto link = folder / "link.m4a";
    std::filesystem::create_symlink(folder / "target.m4a", link);
    for (const auto& file : {existing, link}) {
        EXPECT_THROW(AacFileWriter(file, 44100), std::filesystem::filesystem_error) << file;
    }
    std::ifstream in(existing);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
    EXPECT_FALSE(std::filesystem::exists(folder / "target.m4a"));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::platform
