#include "Kelvane/ui/AudioPlayerModel.h"
#include "Kelvane/ui/MediaPlayerView.h"

#include <QApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>

using namespace kelvane;

namespace {

// A player whose clock and length the test sets.
struct ScriptedPlayback final : MediaPlayback {
    struct State {
        double position = 0;
        std::optional<double> duration;
        bool playing = false;
        std::vector<double> seeks;
        int pauses = 0;
    };
    explicit ScriptedPlayback(State& state) : state(state) {}
    void play() override { state.playing = true; }
    void pause() override {
        state.playing = false;
        ++state.pauses;
    }
    void seek(double seconds) override { state.seeks.push_back(seconds); }
    double position() const override { return state.position; }
    std::optional<double> duration() const override { return state.duration; }
    bool isPlaying() const override { return state.playing; }
    State& state;
};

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
        model.observe();
        EXPECT_EQ(model.duration(), c.duration.value_or(0));
        if (c.forward)
            model.forward();
        else
            model.back();
        EXPECT_EQ(model.position(), c.expected);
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
    state.position = 30;
    state.duration = 90;
    model.observe();
    EXPECT_EQ(model.position(), 30);
    EXPECT_EQ(model.duration(), 90);

    model.setScrubbing(true);
    model.scrub(50);
    state.position = 31;
    model.observe();
    EXPECT_EQ(model.position(), 50);  // the drag's value, not the player's
    model.setScrubbing(false);
    model.observe();
    EXPECT_EQ(model.position(), 31);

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
    model.scrub(5);
    EXPECT_EQ(state.seeks.back(), 5);
}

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
    EXPECT_EQ(bar->slider()->maximum(), 1000);  // 0 to 1 s before the length is known
    play->click();
    EXPECT_TRUE(bar->model().isPlaying());
    state.duration = 75;
    state.position = 59.5;
    bar->model().observe();
    EXPECT_EQ(bar->slider()->maximum(), 75000);
    EXPECT_EQ(bar->findChild<QLabel*>("kb-media-position")->text(), "1:00");
    EXPECT_EQ(bar->findChild<QLabel*>("kb-media-duration")->text(), "1:15");
    bar->findChild<QToolButton*>("kb-media-forward")->click();
    EXPECT_EQ(bar->model().position(), 74.5);
    bar->slider()->setValue(10000);
    EXPECT_EQ(state.seeks.back(), 10);
    bar->hide();
    EXPECT_FALSE(bar->model().observing());
    EXPECT_FALSE(state.playing);
}

}  // namespace
