/*
 * Plays a copy of the stored samples to the tap on its own thread, without pacing, then parks that
 * thread until stop(). One mutex guards the samples and flags, and one condition variable wakes
 * both the parked thread and waitUntilPlayed().
 */
#include "platform/audio/AudioCapture.h"

#include "platform/media/AudioDecoder.h"

#include <algorithm>

namespace kelvane::platform {

FakeAudioCapture::FakeAudioCapture(std::vector<std::int16_t> samples) : samples_(std::move(samples)) {}

FakeAudioCapture::~FakeAudioCapture() {
    stop();
}

std::vector<std::int16_t> FakeAudioCapture::samplesOf(const std::filesystem::path& file) {
    return AudioDecoder::decodeAll(file);
}

void FakeAudioCapture::setSamples(std::vector<std::int16_t> samples) {
    std::lock_guard lock(mutex_);
    samples_ = std::move(samples);
}

void FakeAudioCapture::setNoInput(bool noInput) {
    std::lock_guard lock(mutex_);
    noInput_ = noInput;
}

void FakeAudioCapture::start(int sampleRate, Tap tap) {
    stop();
    std::vector<std::int16_t> samples;
    {
        std::lock_guard lock(mutex_);
        // Thrown before running_ is set, so a failed open leaves nothing capturing; an earlier
        // capture has already ended by then.
        if (noInput_ || sampleRate <= 0) throw AudioError::noInput();
        // Copied, so setSamples() during playback only affects the next start().
        samples = samples_;
        running_ = true;
        played_ = false;
    }
    ++opens_;
    rate_ = sampleRate;
    thread_ = std::thread([this, samples = std::move(samples), tap = std::move(tap)] {
        for (std::size_t at = 0; at < samples.size(); at += framesPerBuffer) {
            {
                std::lock_guard lock(mutex_);
                if (!running_) break;
            }
            // With 2500 samples the counts are 1024, 1024 and 452.
            const std::size_t count = std::min(framesPerBuffer, samples.size() - at);
            tap(std::span<const std::int16_t>(samples.data() + at, count));
        }
        std::unique_lock lock(mutex_);
        played_ = true;
        wake_.notify_all();
        wake_.wait(lock, [this] { return !running_; });
    });
}

void FakeAudioCapture::stop() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        wake_.notify_all();
    }
    // Joined without holding the mutex, which the thread needs to leave its loop or its wait.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    played_ = true;
}

bool FakeAudioCapture::isCapturing() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void FakeAudioCapture::waitUntilPlayed() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return played_; });
}

}  // namespace kelvane::platform
