/*
 * Records takes from a fake microphone into a temporary folder and checks the files, the state and
 * the notifications that AudioMemoRecorder leaves behind. A take runs from start() through the
 * capture's samples to stop(), after which fileURL() names an AAC file in a folder of its own
 * below the root. From there it can be discarded, followed by another take, or left for
 * removeLeftovers(). The fixture shares one capture, one executor and one root between the
 * recorders a test builds, and the refresh ticks run only when an executor is drained.
 */
#include "Kelvane/audio/AudioMemoRecorder.h"

#include "tests/platform/media/AudioProbe.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// A 330 Hz sine at 44100 samples a second, so a count of 44100 is one second. The peak of 6000
// stays well inside the 16-bit range.
std::vector<std::int16_t> tone(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 330.0 * double(i) / 44100.0));
    return samples;
}

// Only the permission bits, without the file type. A path that can't be read gives 0, which
// matches neither mode the tests expect.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// With the error code a missing root yields an empty list instead of an exception.
std::vector<fs::path> takeFolders(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) out.push_back(entry.path());
    return out;
}

// The member order counts: root is built from folder, and the recorder comes last because it is
// given the capture, the executor and the root.
class MemoTest : public ::testing::Test {
public:
    MemoTest() : root(folder / "memos") {}
    // The recorder goes first, since its end may still delete a running take below the folder.
    ~MemoTest() override {
        recorder.reset();
        fs::remove_all(folder);
    }

    //! Records the capture's samples as one take.
    void recordTake() {
        recorder->start();
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(recorder->isRecording()) << recorder->lastError().value_or("");
        // Stopping before the capture has played everything would cut the take short, and the
        // exact length checks would fail.
        capture.waitUntilPlayed();
        recorder->stop();
    }

    fs::path folder = testing::makeTempFolder("memo");
    fs::path root;
    MainExecutor main;
    // 132800 samples, about 3.01 s: the extra 500 make the length differ from a whole number of
    // seconds.
    platform::FakeAudioCapture capture{tone(3 * 44100 + 500)};
    std::unique_ptr<AudioMemoRecorder> recorder =
        std::make_unique<AudioMemoRecorder>(AudioMemoRecorder::Services{capture, main, root});
};

TEST(AudioMemoTexts, ElapsedTextAndFileName) {
    struct Case {
        double seconds;
        std::string text;
    };
    // Seconds are cut off, not rounded, so 59.99 stays "0:59". Minutes run on past the hour: 3725
    // s is 62 * 60 + 5, hence "62:05".
    for (const Case& c : std::vector<Case>{{0, "0:00"}, {59.99, "0:59"}, {75.9, "1:15"}, {3725, "62:05"}})
        EXPECT_EQ(AudioMemoRecorder::elapsedText(c.seconds), c.text) << c.seconds;
    // std::tm counts years from 1900 and months from 0, so month 2 is March. The 59 seconds don't
    // show in the name.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 59;
    EXPECT_EQ(AudioMemoRecorder::fileName(local), "Voice memo 2026-03-05 14.07.m4a");
}

TEST_F(MemoTest, ATakeIsAnAacFileOfItsOwnWhoseLengthIsTheSamplesRecorded) {
    recordTake();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(recorder->hasRecording());
    // The length follows from the number of samples, not from a clock, so it can be compared
    // exactly.
    EXPECT_DOUBLE_EQ(recorder->elapsed(), double(3 * 44100 + 500) / 44100.0);
    EXPECT_EQ(recorder->elapsedText(), "0:03");
    EXPECT_EQ(capture.lastSampleRate(), 44100);
    ASSERT_TRUE(recorder->fileURL());
    const fs::path file = *recorder->fileURL();
    EXPECT_TRUE(file.filename().string().starts_with("Voice memo ")) << file;
    EXPECT_EQ(file.parent_path().parent_path(), root);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    auto probe = testing::probeAudio(file);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->codec, "aac");
    EXPECT_EQ(probe->channels, 1);
    EXPECT_EQ(probe->sampleRate, 44100);
    // AAC stores whole frames, so the file's length may differ a little from the samples'. The
    // margin of 0.05 s is 2205 samples.
    EXPECT_NEAR(probe->seconds, recorder->elapsed(), 0.05);
}

TEST_F(MemoTest, TwoTakesOfOneMinuteKeepTheirOwnFiles) {
    auto fixed = std::chrono::system_clock::now();
    // A clock that stands still gives both takes the same file name, so only their folders can
    // keep them apart.
    recorder =
        std::make_unique<AudioMemoRecorder>(AudioMemoRecorder::Services{capture, main, root, [&] { return fixed; }});
    recordTake();
    const fs::path first = *recorder->fileURL();
    recordTake();
    const fs::path second = *recorder->fileURL();
    EXPECT_EQ(first.filename(), second.filename());
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(takeFolders(root).size(), 2u);
}

TEST_F(MemoTest, AFailedSecondTakeKeepsTheFirstWhichCanStillBeDiscarded) {
    struct Case {
        std::string name;
        // Called with true to cause the failure and with false to undo it.
        std::function<void(bool failing)> arrange;
        bool errorIsNoMicrophone;
    };
    std::vector<Case> cases{{"no microphone", [&](bool failing) { capture.setNoInput(failing); }, true}};
    // No folder for takes where the recorder keeps them: a file stands at its name. (A folder
    // without write permission was no case: the recorder makes its own folder 0700 again.)
    cases.push_back({"no take folder",
                     [&](bool failing) {
                         // Moving the root aside keeps the first take whole. On the way back the
                         // file must go before the rename, because a folder can't be renamed onto
                         // a file.
                         const fs::path aside = root.string() + ".aside";
                         if (failing) {
                             fs::rename(root, aside);
                             testing::writeFile(root, "not a folder");
                         } else {
                             fs::remove(root);
                             fs::rename(aside, root);
                         }
                     },
                     false});
    for (const Case& c : cases) {
        recordTake();
        const fs::path first = *recorder->fileURL();
        const double length = recorder->elapsed();
        c.arrange(true);
        recorder->start();
        // Undone before the checks, as the first take's path exists again only once the root is
        // back.
        c.arrange(false);
        ASSERT_TRUE(recorder->lastError()) << c.name;
        if (c.errorIsNoMicrophone) {
            EXPECT_EQ(*recorder->lastError(), "No microphone found.");
        }
        EXPECT_FALSE(recorder->isRecording()) << c.name;
        EXPECT_TRUE(recorder->hasRecording()) << c.name;
        EXPECT_EQ(recorder->fileURL(), first) << c.name;
        EXPECT_EQ(recorder->elapsed(), length) << c.name;
        EXPECT_TRUE(fs::exists(first)) << c.name;
        EXPECT_EQ(takeFolders(root).size(), 1u) << c.name << ": the failed take left its folder";

        // Besides testing the discard, this empties the root, so the count of one folder holds for
        // the next case too.
        recorder->discard();
        EXPECT_FALSE(recorder->hasRecording());
        EXPECT_FALSE(recorder->fileURL());
        EXPECT_FALSE(fs::exists(first.parent_path())) << c.name;
    }
}

TEST_F(MemoTest, DiscardWhileRecordingDeletesTheTakeAndLeftoversGoAtTheNextStart) {
    recorder->start();
    ASSERT_TRUE(recorder->isRecording());
    // Read while recording, because discarding clears the URL.
    const fs::path file = *recorder->fileURL();
    recorder->discard();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(fs::exists(file.parent_path()));

    // A stopped take closed without a button, and one still recording when the recorder goes.
    recordTake();
    const fs::path kept = *recorder->fileURL();
    recorder->start();
    const fs::path running = *recorder->fileURL();
    // Destroying the recorder deletes the take still running but not the stopped one, which stays
    // until removeLeftovers().
    recorder.reset();
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(running.parent_path()));
    AudioMemoRecorder::removeLeftovers(root);
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(takeFolders(root).empty());
}

TEST_F(MemoTest, TheElapsedTimeIsRefreshedTwiceASecondWhileRecording) {
    MainExecutor::Clock::time_point now{};
    MainExecutor timed;
    timed.useClock([&] { return now; });
    recorder = std::make_unique<AudioMemoRecorder>(AudioMemoRecorder::Services{capture, timed, root});
    int changes = 0;
    recorder->changed.connect([&] { ++changes; });
    recorder->start();
    capture.waitUntilPlayed();
    // Counted from here, so notifications sent by the start itself don't matter.
    const int before = changes;
    now += std::chrono::milliseconds(499);
    timed.drain();
    EXPECT_EQ(changes, before);
    // 499 + 1 ms reaches the half second exactly, and the tick is due at that moment, not after
    // it.
    now += std::chrono::milliseconds(1);
    timed.drain();
    EXPECT_EQ(changes, before + 1);
    now += std::chrono::milliseconds(500);
    timed.drain();
    EXPECT_EQ(changes, before + 2);
    EXPECT_GE(recorder->elapsed(), 0.0);
    recorder->stop();
    now += std::chrono::seconds(5);
    timed.drain();
    // Two ticks and one notification from the stop make three. The five seconds after it would
    // have held ten more ticks.
    EXPECT_EQ(changes, before + 3) << "ticks after the stop";
}

}  // namespace
}  // namespace kelvane
