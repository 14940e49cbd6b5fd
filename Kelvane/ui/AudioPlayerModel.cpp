/*
 * Keeps its own copy of the player's position, length and play state for the views. The timer
 * calls observe() to refresh the copy, while toggle(), pause() and scrub() change it at once,
 * ahead of the next tick.
 */
#include "Kelvane/ui/AudioPlayerModel.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

AudioPlayerModel::AudioPlayerModel(std::unique_ptr<MediaPlayback> player, QObject* parent)
    : QObject(parent), player_(std::move(player)) {
    timer_.setInterval(observerInterval);
    connect(&timer_, &QTimer::timeout, this, &AudioPlayerModel::observe);
    timer_.start();
    if (!player_->hasSound())
        notice_ = player_->canPlay() ? tr("No sound device is available: the video plays without sound.")
                                     : tr("No sound device is available, so this recording cannot be played.");
}

AudioPlayerModel::~AudioPlayerModel() = default;

void AudioPlayerModel::toggle() {
    if (!isPlaying_ && !player_->canPlay()) return;
    if (isPlaying_)
        player_->pause();
    else
        player_->play();
    isPlaying_ = !isPlaying_;
    Q_EMIT changed();
}

void AudioPlayerModel::pause() {
    // Reaches the player even when isPlaying_ is false, since the flag can be one 250 ms tick
    // behind.
    player_->pause();
    if (!isPlaying_) return;
    isPlaying_ = false;
    Q_EMIT changed();
}

void AudioPlayerModel::setVolume(double volume) {
    player_->setVolume(std::clamp(volume, 0.0, 1.0));
    Q_EMIT changed();
}

void AudioPlayerModel::scrub(double seconds) {
    double target = std::max(0.0, seconds);
    // duration_ is 0 until a length is known. With a length of 100, forward() at 90 asks for 105
    // and gets 100.
    if (duration_ > 0) target = std::min(target, duration_);
    position_ = target;
    player_->seek(target);
    Q_EMIT changed();
}

void AudioPlayerModel::teardown() {
    player_->pause();
    timer_.stop();
}

void AudioPlayerModel::observe() {
    // During a scrub the position set by scrub() stays.
    if (!isScrubbing_) position_ = player_->position();
    if (auto length = player_->duration(); length && std::isfinite(*length)) duration_ = *length;
    isPlaying_ = player_->isPlaying();
    Q_EMIT changed();
}

}  // namespace kelvane
