// The PulseAudio simple API reads blocking from its own connection, so the capture thread
// only loops over reads; stop() raises the flag and joins after at most one buffer.
#include "platform/audio/AudioCapture.h"

#include <pulse/error.h>
#include <pulse/simple.h>

namespace kelvane::platform {

namespace {

class PulseAudioCapture final : public AudioCapture {
public:
    explicit PulseAudioCapture(std::string streamName) : streamName_(std::move(streamName)) {}
    ~PulseAudioCapture() override { stop(); }

    void start(int sampleRate, Tap tap) override {
        stop();
        if (sampleRate <= 0) throw AudioError::noInput();
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = static_cast<std::uint32_t>(sampleRate);
        spec.channels = 1;
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        attributes.fragsize = static_cast<std::uint32_t>(framesPerBuffer * sizeof(std::int16_t));
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "Kelvane", PA_STREAM_RECORD, nullptr, streamName_.c_str(), &spec,
                                          nullptr, &attributes, &error);
        if (!stream) throw AudioError::noInput();
        stream_ = stream;
        running_ = true;
        thread_ = std::thread([this, stream, tap = std::move(tap)] {
            std::vector<std::int16_t> buffer(framesPerBuffer);
            while (running_.load()) {
                int readError = 0;
                if (pa_simple_read(stream, buffer.data(), buffer.size() * sizeof(std::int16_t), &readError) < 0) break;
                if (!running_.load()) break;
                tap(buffer);
            }
        });
    }

    void stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        if (stream_) {
            pa_simple_free(stream_);
            stream_ = nullptr;
        }
    }

private:
    std::string streamName_;
    pa_simple* stream_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioCapture> AudioCapture::makeSystem(std::string streamName) {
    return std::make_unique<PulseAudioCapture>(std::move(streamName));
}

}  // namespace kelvane::platform
