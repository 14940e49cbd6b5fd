// Microphone input behind one small interface: the default input opened for a sample rate,
// mono, signed 16-bit, delivering buffers of 1024 frames on a capture thread of its own. The
// system's capture goes through the PulseAudio simple API (PipeWire serves it too), which
// resamples to the rate asked for. `FakeAudioCapture` plays given samples instead.
#pragma once

#include "platform/errors/Error.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::platform {

class AudioError : public Error {
public:
    enum class Case { noInput };
    static AudioError noInput() { return AudioError(Case::noInput, "No microphone found."); }
    Case kind() const { return case_; }

private:
    AudioError(Case c, std::string sentence) : Error(std::move(sentence)), case_(c) {}
    Case case_;
};

class AudioCapture {
public:
    static constexpr std::size_t framesPerBuffer = 1024;
    //! Receives each captured buffer on the capture thread; it must not wait for long.
    using Tap = std::function<void(std::span<const std::int16_t> samples)>;

    virtual ~AudioCapture() = default;
    //! Opens the default input and starts delivering to `tap`; a capture still running is
    //! stopped first. Throws AudioError::noInput when no input can be opened.
    virtual void start(int sampleRate, Tap tap) = 0;
    //! Ends the capture and joins its thread: nothing reaches the tap after it returns.
    //! Does nothing while not capturing.
    virtual void stop() = 0;

    //! The system's capture; `streamName` is what the sound server shows for the stream.
    static std::unique_ptr<AudioCapture> makeSystem(std::string streamName);
};

//! Plays samples in buffers of 1024 frames (the last one shorter) as if they were captured,
//! then stays open without delivering more until stopped.
class FakeAudioCapture final : public AudioCapture {
public:
    explicit FakeAudioCapture(std::vector<std::int16_t> samples = {});
    //! The sound track of a WAV (or other audio) file, at 16 kHz.
    static std::vector<std::int16_t> samplesOf(const std::filesystem::path& file);
    ~FakeAudioCapture() override;

    void setSamples(std::vector<std::int16_t> samples);
    //! Later opens fail as if there were no microphone.
    void setNoInput(bool noInput);

    void start(int sampleRate, Tap tap) override;
    void stop() override;

    //! Opens that succeeded.
    int openCount() const { return opens_.load(); }
    int lastSampleRate() const { return rate_.load(); }
    bool isCapturing() const;
    //! Blocks until the current capture has delivered every sample (returns at once when
    //! nothing is capturing).
    void waitUntilPlayed();

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::int16_t> samples_;
    bool noInput_ = false;
    bool running_ = false;
    bool played_ = true;
    std::thread thread_;
    std::atomic<int> opens_{0};
    std::atomic<int> rate_{0};
};

}  // namespace kelvane::platform
