// The audio bar's state on QtCore only: the shown position and duration, play or pause, and
// the scrubbing flag. A 0.25 s timer stands for the player's periodic observer until the
// final teardown. The player itself sits behind `MediaPlayback`; the model says in a sentence
// when it cannot be heard.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace kelvane {

//! What the model needs of a media player.
class MediaPlayback {
public:
    virtual ~MediaPlayback() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(double seconds) = 0;
    virtual double position() const = 0;
    //! None while the length is not known (or not finite).
    virtual std::optional<double> duration() const = 0;
    virtual bool isPlaying() const = 0;
    //! Whether the sound is heard: false without a usable sound device.
    virtual bool hasSound() const { return true; }
    //! Whether play() plays at all: a recording without sound cannot, a video plays silent.
    virtual bool canPlay() const { return true; }
    //! 0 to 1.
    virtual void setVolume(double) {}
    virtual double volume() const { return 1; }
};

class AudioPlayerModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioPlayerModel)

public:
    static constexpr std::chrono::milliseconds observerInterval{250};
    static constexpr double skipSeconds = 15;

    explicit AudioPlayerModel(std::unique_ptr<MediaPlayback> player, QObject* parent = nullptr);
    ~AudioPlayerModel() override;

    double position() const { return position_; }
    double duration() const { return duration_; }
    bool isPlaying() const { return isPlaying_; }
    bool isScrubbing() const { return isScrubbing_; }
    void setScrubbing(bool scrubbing) { isScrubbing_ = scrubbing; }
    //! Whether the periodic observer still runs.
    bool observing() const { return timer_.isActive(); }

    //! Pauses or plays, and shows the new state at once. Nothing plays while the player
    //! cannot (see notice()).
    void toggle();
    //! Pauses, and shows so at once (a video that is hidden).
    void pause();
    //! Why the player cannot be heard or cannot play, in a sentence; empty while it can.
    const QString& notice() const { return notice_; }
    double volume() const { return player_->volume(); }
    void setVolume(double volume);
    //! Seeks to `seconds`, kept at 0 or more and, once the length is known, at most it.
    void scrub(double seconds);
    void back() { scrub(position_ - skipSeconds); }
    void forward() { scrub(position_ + skipSeconds); }
    //! Pauses and stops the observer for good.
    void teardown();
    //! One call of the periodic observer.
    void observe();

    MediaPlayback& player() { return *player_; }

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<MediaPlayback> player_;
    QTimer timer_;
    double position_ = 0;
    double duration_ = 0;
    bool isPlaying_ = false;
    bool isScrubbing_ = false;
    QString notice_;
};

}  // namespace kelvane
