// The PulseAudio simple API reads blocking from its own connection, with no time-out: the
// reading thread loops over reads and frees the stream after its last one, so stop() never
// waits for a source that delivers nothing.
#include "platform/audio/AudioCapture.h"
#include "platform/audio/CaptureReader.h"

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
        reader_ = std::make_unique<CaptureReader>(
            [stream](std::span<std::int16_t> buffer) {
                int readError = 0;
                return pa_simple_read(stream, buffer.data(), buffer.size_bytes(), &readError) >= 0;
            },
            [stream] { pa_simple_free(stream); }, std::move(tap));
    }

    void stop() override { reader_.reset(); }

private:
    std::string streamName_;
    std::unique_ptr<CaptureReader> reader_;
};

}  // namespace

std::unique_ptr<AudioCapture> AudioCapture::makeSystem(std::string streamName) {
    return std::make_unique<PulseAudioCapture>(std::move(streamName));
}

}  // namespace kelvane::platform
