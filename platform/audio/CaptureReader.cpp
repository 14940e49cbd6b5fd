/*
 * Runs the blocking read loop on a detached thread and shares a mutex-guarded state with it, so
 * stop() waits for a running tap but not for a read.
 */
#include "platform/audio/CaptureReader.h"

#include <thread>
#include <vector>

namespace kelvane::platform {

CaptureReader::CaptureReader(Read read, std::function<void()> close, AudioCapture::Tap tap)
    : run_(std::make_shared<Run>()) {
    run_->tap = std::move(tap);
    // Detached: it holds only what it shares with this object, and ends after its read.
    std::thread([run = run_, read = std::move(read), close = std::move(close)] {
        std::vector<std::int16_t> buffer(AudioCapture::framesPerBuffer);
        while (read(buffer)) {
            std::unique_lock lock(run->mutex);
            if (run->stopped) break;
            // Set under the same lock as the check of stopped, so stop() either prevents this tap
            // call or waits for it.
            run->inTap = true;
            lock.unlock();
            run->tap(buffer);
            lock.lock();
            run->inTap = false;
            run->tapDone.notify_all();
        }
        if (close) close();
    }).detach();
}

CaptureReader::~CaptureReader() {
    stop();
}

void CaptureReader::stop() {
    // Declared outside the locked block, so the tap's captures are destroyed after the mutex is
    // released.
    AudioCapture::Tap released;
    {
        std::unique_lock lock(run_->mutex);
        run_->stopped = true;
        run_->tapDone.wait(lock, [this] { return !run_->inTap; });
        released = std::move(run_->tap);
        run_->tap = nullptr;
    }
}

}  // namespace kelvane::platform
