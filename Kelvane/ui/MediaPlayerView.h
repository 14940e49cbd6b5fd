// The preview player for one audio or video file: the video player for the video extensions,
// else the compact audio bar. Qt Multimedia plays; nothing starts by itself.
#pragma once

#include "Kelvane/ui/AudioPlayerModel.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QMediaPlayer;
class QAudioOutput;
class QSlider;
class QToolButton;
class QVideoWidget;

namespace kelvane {

//! `MediaPlayback` on Qt Multimedia.
class QtMediaPlayback final : public MediaPlayback {
public:
    explicit QtMediaPlayback(const QString& path);
    ~QtMediaPlayback() override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    double position() const override;
    std::optional<double> duration() const override;
    bool isPlaying() const override;

private:
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
};

//! The video player: 280 px high on black at 0.85 with rounded corners. The player is made
//! when first shown, paused when hidden and kept, so it comes back where it stopped.
class VideoPlayerContainer final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoPlayerContainer)

public:
    static constexpr int fixedHeight = 280;
    explicit VideoPlayerContainer(QString path, QWidget* parent = nullptr);
    ~VideoPlayerContainer() override;
    QMediaPlayer* player() const { return player_.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
    QVideoWidget* video_;
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
};

//! Back 15 s, play or pause ("kb-media-play"), forward 15 s, the position, the slider and
//! the duration. Hiding the bar tears its model down.
class AudioPlayerBar final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioPlayerBar)

public:
    explicit AudioPlayerBar(std::unique_ptr<MediaPlayback> player, QWidget* parent = nullptr);
    AudioPlayerModel& model() { return *model_; }
    //! The slider counts milliseconds.
    QSlider* slider() const { return slider_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    std::unique_ptr<AudioPlayerModel> model_;
    QToolButton* play_;
    QLabel* position_;
    QSlider* slider_;
    QLabel* duration_;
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
