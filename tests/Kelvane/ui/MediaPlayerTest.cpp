/*
 * Tests audio and video playback at three levels: the model alone, the audio bar on top of it, and
 * the video container with a real player. The model and bar tests replace the player by a scripted
 * one whose state the test owns, and call observe() themselves instead of waiting for the timer,
 * so time moves only when the test says so. Commands run from a button or slider through the model
 * to the playback, while position, length and playing state come back through observe(). The last
 * test plays a generated clip and does wait for real time.
 */
#include "Kelvane/ui/AudioPlayerModel.h"
#include "Kelvane/ui/MediaPlayerView.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

using namespace kelvane;

namespace {

// A player whose clock and length the test sets.
struct ScriptedPlayback final : MediaPlayback {
    // Kept apart from the player because the model takes ownership of that; the test still reads
    // and changes the state through its own variable. It is held by reference, so it must outlive
    // the model, which is why each test declares it first.
    struct State {
        double position = 0;
        std::optional<double> duration;
        bool playing = false;
        std::vector<double> seeks;
        int pauses = 0;
        bool sound = true;
        bool playable = true;
        double volume = 1;
    };
    explicit ScriptedPlayback(State& state) : state(state) {}
    void play() override { state.playing = true; }
    void pause() override {
        state.playing = false;
        ++state.pauses;
    }
    // Only records the request and leaves position alone, so a position the model reports right
    // after a skip is its own value, not one read back from the player.
    void seek(double seconds) override { state.seeks.push_back(seconds); }
    double position() const override { return state.position; }
    std::optional<double> duration() const override { return state.duration; }
    bool isPlaying() const override { return state.playing; }
    bool hasSound() const override { return state.sound; }
    bool canPlay() const override { return state.playable; }
    void setVolume(double volume) override { state.volume = volume; }
    double volume() const override { return state.volume; }
    State& state;
};

// A skip is 15 s, held between 0 and the length: 10 - 15 gives 0, 40 - 15 gives 25, and 110 + 15 =
// 125 is cut to 120. With no known length only the lower limit holds, so 200 becomes 215.
TEST(AudioPlayerModelTest, SkipsStayWithinTheItem) {
    struct Case {
        const char* name;
        std::optional<double> duration;
        double position;
        bool forward;
        double expected;
    };
    const Case cases[] = {
        {"back from 10 stops at 0", 120.0, 10, false, 0},
        {"back from 40", 120.0, 40, false, 25},
        {"forward 10 s before the end stops at the end", 120.0, 110, true, 120},
        {"forward before the length is known has no limit", std::nullopt, 200, true, 215},
        {"back at 0 before the length is known stays", std::nullopt, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlayback::State state;
        state.duration = c.duration;
        state.position = c.position;
        AudioPlayerModel model(std::make_unique<ScriptedPlayback>(state));
        // The model learns position and length here; without this call the skip would not start
        // from the row's values.
        model.observe();
        EXPECT_EQ(model.duration(), c.duration.value_or(0));
        if (c.forward)
            model.forward();
        else
            model.back();
        EXPECT_EQ(model.position(), c.expected);
        // Exactly one seek, already limited: the player is never asked for a place outside the
        // item.
        EXPECT_EQ(state.seeks, std::vector<double>{c.expected});
    }
}

TEST(AudioPlayerModelTest, ObserverCallsFollowThePlayerExceptWhileScrubbing) {
    ScriptedPlayback::State state;
    AudioPlayerModel model(std::make_unique<ScriptedPlayback>(state));
    EXPECT_TRUE(model.observing());
    EXPECT_EQ(AudioPlayerModel::observerInterval, std::chrono::milliseconds(250));
    state.duration = std::numeric_limits<double>::infinity();  // a live length is no length
    model.observe();
    EXPECT_EQ(model.duration(), 0);

    model.toggle();
    EXPECT_TRUE(model.isPlaying());  // at once, before the player says so
    EXPECT_TRUE(state.playing);
    // These values reach the model only with the next observe().
    state.position = 30;
    state.duration = 90;
    model.observe();
    EXPECT_EQ(model.position(), 30);
    EXPECT_EQ(model.duration(), 90);

    model.setScrubbing(true);
    // The drag sets the model's position to 50. The observe() that follows must not pull it back
    // to the player's 31, or the slider would jump under the user's hand.
    model.scrub(50);
    state.position = 31;
    model.observe();
    EXPECT_EQ(model.position(), 50);  // the drag's value, not the player's
    model.setScrubbing(false);
    model.observe();
    EXPECT_EQ(model.position(), 31);

    // Set directly, not through pause(), as when a player stops by itself; the model notices at
    // its next observe().
    state.playing = false;  // the item ended
    model.observe();
    EXPECT_FALSE(model.isPlaying());

    model.toggle();
    model.toggle();
    EXPECT_FALSE(model.isPlaying());
    EXPECT_FALSE(state.playing);
}

TEST(AudioPlayerModelTest, TeardownIsFinal) {
    ScriptedPlayback::State state;
    AudioPlayerModel model(std::make_unique<ScriptedPlayback>(state));
    model.toggle();
    model.teardown();
    EXPECT_FALSE(state.playing);
    EXPECT_FALSE(model.observing());
    EXPECT_TRUE(model.isPlaying());  // keeps its value; only the buttons change it now
    // The playback still exists after teardown, so a scrub reaches it although nothing is observed
    // any more.
    model.scrub(5);
    EXPECT_EQ(state.seeks.back(), 5);
}

// The extension alone decides, in any letter case, and the files need not exist. Names without a
// listed video extension, such as .mkv or none at all, get the audio bar, and exactly one of the
// two parts is made.
TEST(MediaPlayerViewTest, VideoOrAudioByExtension) {
    struct Case {
        const char* path;
        bool video;
    };
    const Case cases[] = {{"/tmp/clip.MOV", true},
                          {"/tmp/clip.m4v", true},
                          {"/tmp/clip.mkv", false},
                          {"/tmp/voice.m4a", false},
                          {"/tmp/noextension", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        MediaPlayerView view(c.path);
        EXPECT_EQ(view.video() != nullptr, c.video);
        EXPECT_EQ(view.audio() != nullptr, !c.video);
    }
}

TEST(MediaPlayerViewTest, AVideoShownAgainKeepsItsPausedPlayer) {
    QWidget host;
    // The host on the stack owns the container as its parent and deletes it at the end of the
    // test.
    auto* video = new VideoPlayerContainer("/nonexistent/clip.mp4", &host);
    EXPECT_EQ(video->player(), nullptr);  // made on first show
    EXPECT_EQ(video->height(), VideoPlayerContainer::fixedHeight);
    host.show();
    QApplication::processEvents();
    QMediaPlayer* player = video->player();
    ASSERT_NE(player, nullptr);
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);  // nothing starts by itself
    video->hide();
    video->show();
    // Hiding and showing must keep the same player object; a new one would lose the place in the
    // video.
    EXPECT_EQ(video->player(), player);
    EXPECT_NE(player->playbackState(), QMediaPlayer::PlayingState);
}

TEST(MediaPlayerViewTest, TheAudioBarDrivesItsModel) {
    ScriptedPlayback::State state;
    QWidget host;
    auto* bar = new AudioPlayerBar(std::make_unique<ScriptedPlayback>(state), &host);
    host.show();
    auto* play = bar->findChild<QToolButton*>("kb-media-play");
    ASSERT_NE(play, nullptr);
    EXPECT_FALSE(play->accessibleName().isEmpty());
    EXPECT_EQ(bar->slider()->minimum(), 0);
    // The slider counts milliseconds, so a length of 75 s makes its maximum 75000 and the value
    // 10000 seeks to 10 s.
    EXPECT_EQ(bar->slider()->maximum(), 1000);  // 0 to 1 s before the length is known
    play->click();
    EXPECT_TRUE(bar->model().isPlaying());
    state.duration = 75;
    state.position = 59.5;
    bar->model().observe();
    EXPECT_EQ(bar->slider()->maximum(), 75000);
    // Times are rounded to whole seconds, so 59.5 s reads 1:00, not 0:59.
    EXPECT_EQ(bar->findChild<QLabel*>("kb-media-position")->text(), "1:00");
    EXPECT_EQ(bar->findChild<QLabel*>("kb-media-duration")->text(), "1:15");
    bar->findChild<QToolButton*>("kb-media-forward")->click();
    // 59.5 + 15 = 74.5, just inside the length of 75 s.
    EXPECT_EQ(bar->model().position(), 74.5);
    bar->slider()->setValue(10000);
    EXPECT_EQ(state.seeks.back(), 10);
    // Hiding the bar is enough to pause the player and end the observing; no button is pressed.
    bar->hide();
    EXPECT_FALSE(bar->model().observing());
    EXPECT_FALSE(state.playing);
}

// Sound and playability are separate: a recording without a device cannot play at all, while a
// video still runs silently. The notice, the play button and the volume slider each follow from
// these two flags.
TEST(MediaPlayerViewTest, WithoutSoundTheBarSaysWhyAndPlaysWhatItCan) {
    struct Case {
        const char* name;
        bool sound;
        bool playable;
        const char* notice;
        bool playsOnPress;
    };
    const Case cases[] = {
        {"with a sound device", true, true, "", true},
        {"a recording without one", false, false, "No sound device is available, so this recording cannot be played.",
         false},
        {"a video without one plays silent", false, true,
         "No sound device is available: the video plays without sound.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPlayback::State state;
        state.sound = c.sound;
        state.playable = c.playable;
        QWidget host;
        auto* bar = new AudioPlayerBar(std::make_unique<ScriptedPlayback>(state), &host);
        host.show();
        auto* notice = bar->findChild<QLabel*>("kb-media-notice");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text().toStdString(), c.notice);
        // An empty notice hides the label, so visibility is expected only where the row has a
        // text.
        EXPECT_EQ(notice->isVisible(), *c.notice != 0);
        auto* play = bar->findChild<QToolButton*>("kb-media-play");
        EXPECT_EQ(play->isEnabled(), c.playable);
        bar->model().toggle();  // what a press would do, even on a button shown disabled
        EXPECT_EQ(bar->model().isPlaying(), c.playsOnPress);
        EXPECT_EQ(state.playing, c.playsOnPress);
        auto* volume = bar->controls()->volume();
        EXPECT_EQ(volume->isEnabled(), c.sound);
        if (c.sound) {
            // The slider runs in percent, the player's volume from 0 to 1: 40 becomes 0.4.
            volume->setValue(40);
            EXPECT_DOUBLE_EQ(state.volume, 0.4);
        }
    }
}

// A real clip, written by ffmpeg: its first frame shows before play; Space plays and pauses.
TEST(MediaPlayerViewTest, AVideoShowsItsFirstFrameAndSpacePlaysAndPauses) {
    // The process id keeps test runs at the same time from writing to one file.
    const auto clip = std::filesystem::temp_directory_path() / ("kelvane-clip-" + std::to_string(::getpid()) + ".mp4");
    // Ten seconds leave plenty of clip after the 0.5 s mark, so the second Space pauses a video
    // that is still running instead of meeting its end.
    const std::string make =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "
        "testsrc=size=160x120:rate=10:duration=10 -pix_fmt yuv420p '" +
        clip.string() + "'";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg could not write a clip";
    {
        // The inner block destroys the widgets and their player before the clip is removed.
        QWidget host;
        host.resize(400, VideoPlayerContainer::fixedHeight);
        auto* video = new VideoPlayerContainer(QString::fromStdString(clip.string()), &host);
        video->resize(400, VideoPlayerContainer::fixedHeight);
        host.show();
        // Waits for the decoder up to 10 s but goes on as soon as a picture is there. Nothing has
        // pressed play, so the frame has to come from a player that is not playing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !video->surface()->picture().isNull(); }, 10000)) << "no first frame";
        ASSERT_NE(video->model(), nullptr);
        EXPECT_FALSE(video->model()->isPlaying());
        EXPECT_NE(video->player()->playbackState(), QMediaPlayer::PlayingState);
        QTest::keyClick(video, Qt::Key_Space);
        EXPECT_TRUE(video->model()->isPlaying());
        EXPECT_TRUE(QTest::qWaitFor([&] { return video->model()->position() > 0.5; }, 8000)) << "it did not play";
        QTest::keyClick(video, Qt::Key_Space);
        EXPECT_FALSE(video->model()->isPlaying());
        EXPECT_EQ(video->player()->playbackState(), QMediaPlayer::PausedState);
    }
    std::filesystem::remove(clip);
}

}  // namespace
