// The thread that reads an input's buffers and hands them to a tap. Reads block until the
// input delivers, and an input may deliver nothing for ever (a suspended source, a sound
// server that hangs): stop() waits for a tap in progress, never for a read, so the caller
// (a Stop button on the main thread) returns at once. The thread then ends on its own after
// its read returns, and closes the input itself.
#pragma once

#include "platform/audio/AudioCapture.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace kelvane::platform {

class CaptureReader {
public:
    //! Fills the buffer from the input, blocking; false once the input ended or failed.
    using Read = std::function<bool(std::span<std::int16_t> buffer)>;

    //! Starts reading buffers of `framesPerBuffer` frames into `tap`; `close` runs on the
    //! reading thread once its last read returned.
    CaptureReader(Read read, std::function<void()> close, AudioCapture::Tap tap);
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    //! Nothing reaches the tap after this returns, and the tap is released. Not from the tap.
    void stop();

private:
    struct Run {
        std::mutex mutex;
        std::condition_variable tapDone;
        bool stopped = false;
        bool inTap = false;
        AudioCapture::Tap tap;
    };
    std::shared_ptr<Run> run_;
};

}  // namespace kelvane::platform
