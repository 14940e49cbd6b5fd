// The preview player for one audio or video file: the video player for the video extensions,
// else the compact audio bar. Qt Multimedia plays; nothing starts by itself. Both have the
// same controls (back, play or pause, forward, the times and the slider, the volume) and say
// in a line below them when there is no sound device.
#pragma once

#include "Kelvane/ui/AudioPlayerModel.h"

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QString>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

class QLabel;
class QMediaPlayer;
class QAudioOutput;
class QSlider;
class QToolButton;
class QVideoFrame;
class QVideoSink;

namespace kelvane {

//! `MediaPlayback` on Qt Multimedia. The sound goes to the output SoundOutput opens, or
//! nowhere when it opens none.
class QtMediaPlayback final : public MediaPlayback {
public:
    //! `pictures` receives a video's frames; a recording has none.
    explicit QtMediaPlayback(const QString& path, QVideoSink* pictures = nullptr);
    ~QtMediaPlayback() override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    double position() const override;
    std::optional<double> duration() const override;
    bool isPlaying() const override;
    bool hasSound() const override { return output_ != nullptr; }
    bool canPlay() const override { return output_ || hasPictures_; }
    void setVolume(double volume) override;
    double volume() const override;
    QMediaPlayer* mediaPlayer() const { return player_.get(); }

private:
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    bool hasPictures_;
};

//! The pictures of a video, fitted into the widget with their aspect kept. Frames arrive on
//! the player's thread and are drawn on the GUI thread; until the first one, the file's first
//! frame stands in, read by a silent player of its own.
class VideoSurface final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoSurface)

public:
    explicit VideoSurface(QWidget* parent = nullptr);
    ~VideoSurface() override;
    QVideoSink* sink() const { return sink_.get(); }
    //! Reads the first frame of `path` once, unless a frame came already.
    void showFirstFrameOf(const QString& path);
    const QImage& picture() const { return picture_; }

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    //! Keeps the newest frame and asks the GUI thread once to take it.
    void receive(const QVideoFrame& frame);
    void takeFrame();

    std::mutex mutex_;
    std::unique_ptr<QVideoSink> sink_;
    std::unique_ptr<QVideoSink> posterSink_;
    std::unique_ptr<QMediaPlayer> poster_;
    std::unique_ptr<QVideoFrame> pending_;
    std::atomic<bool> asked_{false};
    QImage picture_;
};

//! Back 15 s, play or pause ("kb-media-play"), forward 15 s, the position, the slider, the
//! duration and the volume, with the model's notice in a line below.
class MediaControls final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaControls)

public:
    //! `tint` colours the symbols and texts (light on the video's dark ground).
    MediaControls(AudioPlayerModel& model, const QColor& tint, const QColor& secondary, QWidget* parent = nullptr);
    //! The slider counts milliseconds.
    QSlider* slider() const { return slider_; }
    //! 0 to 100.
    QSlider* volume() const { return volume_; }
    QLabel* notice() const { return notice_; }

private:
    void refresh();

    AudioPlayerModel& model_;
    QColor tint_;
    QToolButton* play_;
    QLabel* position_;
    QSlider* slider_;
    QLabel* duration_;
    QLabel* speaker_;
    QSlider* volume_;
    QLabel* notice_;
};

//! The video player: 280 px high on black at 0.85 with rounded corners, the picture above its
//! controls. The player is made when first shown, paused when hidden and kept, so it comes
//! back where it stopped. A click on the picture or Space plays and pauses.
class VideoPlayerContainer final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPlayerContainer)

public:
    static constexpr int fixedHeight = 280;
    explicit VideoPlayerContainer(QString path, QWidget* parent = nullptr);
    ~VideoPlayerContainer() override;
    QMediaPlayer* player() const;
    //! None before the first show.
    AudioPlayerModel* model() const { return model_.get(); }
    MediaControls* controls() const { return controls_; }
    VideoSurface* surface() const { return surface_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
    VideoSurface* surface_;
    QtMediaPlayback* playback_ = nullptr;
    std::unique_ptr<AudioPlayerModel> model_;
    MediaControls* controls_ = nullptr;
};

//! The controls on a quaternary ground with rounded corners. Hiding the bar tears its model
//! down.
class AudioPlayerBar final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioPlayerBar)

public:
    explicit AudioPlayerBar(std::unique_ptr<MediaPlayback> player, QWidget* parent = nullptr);
    AudioPlayerModel& model() { return *model_; }
    MediaControls* controls() const { return controls_; }
    //! The slider counts milliseconds.
    QSlider* slider() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<AudioPlayerModel> model_;
    MediaControls* controls_;
};

class MediaPlayerView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MediaPlayerView)

public:
    explicit MediaPlayerView(const QString& path, QWidget* parent = nullptr);
    //! One of them, by the file's extension.
    VideoPlayerContainer* video() const { return video_; }
    AudioPlayerBar* audio() const { return audio_; }

private:
    VideoPlayerContainer* video_ = nullptr;
    AudioPlayerBar* audio_ = nullptr;
};

}  // namespace kelvane
