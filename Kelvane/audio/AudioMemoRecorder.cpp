/*
 * Records one take at a time by joining three parties through a Take. The capture callback copies
 * samples into a queue, an encoder thread drains the queue into the AAC writer, and a repeating
 * task on the main executor reads the atomic count of written samples to show the elapsed time.
 * start() publishes its new state only once file, thread and capture are all running. stop()
 * unwinds them in the reverse direction of the data, and discard() builds on stop() before it
 * deletes the file.
 */
#include "Kelvane/audio/AudioMemoRecorder.h"

#include "platform/media/AacFileWriter.h"
#include "platform/paths/Paths.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvane {

// One take: the capture thread appends to the queue, the encoder thread writes the file.
struct AudioMemoRecorder::Take {
    std::filesystem::path file;
    std::unique_ptr<platform::AacFileWriter> writer;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<std::int16_t>> queue;
    bool closed = false;
    std::atomic<std::uint64_t> written{0};
    std::thread encoder;

    void run() {
        bool failed = false;
        for (;;) {
            std::vector<std::int16_t> buffer;
            {
                std::unique_lock lock(mutex);
                // Once closed, the loop still takes buffers until the queue is empty, so audio
                // queued before close() reaches the file.
                wake.wait(lock, [&] { return closed || !queue.empty(); });
                if (queue.empty()) break;
                buffer = std::move(queue.front());
                queue.pop_front();
            }
            // After a failed write the loop keeps popping without encoding, so the queue does not
            // grow while capture goes on.
            if (failed) continue;
            try {
                writer->write(buffer);
                written = writer->samplesWritten();
            } catch (const std::exception&) {
                failed = true;  // the file keeps what was written
            }
        }
        try {
            writer->finish();
        } catch (const std::exception&) {
        }
    }

    // The flag changes under the mutex, so the encoder cannot miss the wake-up between testing the
    // condition and going to sleep. Blocks until the remaining queue is encoded and the writer
    // finished.
    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
            wake.notify_all();
        }
        if (encoder.joinable()) encoder.join();
    }
};

AudioMemoRecorder::AudioMemoRecorder(Services services) : s_(std::move(services)) {
    if (!s_.now) s_.now = [] { return std::chrono::system_clock::now(); };
}

AudioMemoRecorder::~AudioMemoRecorder() {
    // Dropped first, so that a refresh task still posted finds its weak pointer expired and does
    // not touch this object.
    alive_.reset();
    if (isRecording_) discard();
}

std::string AudioMemoRecorder::elapsedText(double seconds) {
    // Fractions are cut off and negative values count as zero: 125.9 gives 125, shown as "2:05".
    const long whole = seconds > 0 ? static_cast<long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string AudioMemoRecorder::fileName(const std::tm& local) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M", &local);
    return std::string("Voice memo ") + stamp + ".m4a";
}

std::filesystem::path AudioMemoRecorder::takesFolder() {
    return platform::Paths::privateTemporaryFolder() / "voice-memos";
}

void AudioMemoRecorder::removeTake(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    // Works only after the file is gone, because remove() deletes a directory only when it is
    // empty.
    std::filesystem::remove(file.parent_path(), ignored);
}

void AudioMemoRecorder::removeLeftovers(const std::filesystem::path& root) {
    std::error_code ignored;
    const auto folder = root.empty() ? takesFolder() : root;
    // Deletes the parent folder too, which start() creates again. It must not run during a take,
    // whose file lies below it.
    std::filesystem::remove_all(folder, ignored);
}

void AudioMemoRecorder::start() {
    if (isRecording_) return;
    lastError_.reset();
    // Microphone permission: this system has none, the answer is granted.
    auto take = std::make_unique<Take>();
    try {
        const auto root = s_.root.empty() ? takesFolder() : s_.root;
        std::filesystem::create_directories(root);
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        std::string pattern = (root / "take-XXXXXX").string();
        // mkdtemp() replaces the X characters in place, so pattern then names the folder that was
        // created.
        if (!::mkdtemp(pattern.data()))
            throw std::filesystem::filesystem_error("cannot create the take folder", root,
                                                    std::error_code(errno, std::generic_category()));
        const std::time_t begun = std::chrono::system_clock::to_time_t(s_.now());
        std::tm local{};
        localtime_r(&begun, &local);
        take->file = std::filesystem::path(pattern) / fileName(local);
        try {
            take->writer = std::make_unique<platform::AacFileWriter>(take->file, sampleRate);
        } catch (...) {
            // The folder exists by now, so a writer that cannot be made must not leave it behind.
            removeTake(take->file);
            throw;
        }
    } catch (const std::exception& e) {
        lastError_ = e.what();
        changed.emitNow();
        return;
    }
    // The Take stays at this address when its unique_ptr moves into take_, so thread and callback
    // may keep the raw pointer.
    Take* raw = take.get();
    take->encoder = std::thread([raw] { raw->run(); });
    try {
        s_.capture.start(sampleRate, [raw](std::span<const std::int16_t> samples) {
            std::lock_guard lock(raw->mutex);
            raw->queue.emplace_back(samples.begin(), samples.end());
            raw->wake.notify_all();
        });
    } catch (const std::exception& e) {
        // Joins the encoder before the local Take is destroyed, since destroying a joinable
        // std::thread terminates the process.
        take->close();
        removeTake(take->file);
        lastError_ = dynamic_cast<const platform::AudioError*>(&e) ? noMicrophoneText : e.what();
        changed.emitNow();
        return;
    }
    take_ = std::move(take);
    fileURL_ = take_->file;
    isRecording_ = true;
    hasRecording_ = false;
    elapsed_ = 0;
    scheduleRefresh();
    changed.emitNow();
}

void AudioMemoRecorder::scheduleRefresh() {
    std::weak_ptr<int> alive = alive_;
    timer_ = s_.main.postAfter(refreshInterval, [this, alive] {
        // Checked before any member is read. When recording has ended, the chain stops by not
        // posting again.
        if (!alive.lock() || !isRecording_) return;
        refresh();
        scheduleRefresh();
    });
}

void AudioMemoRecorder::refresh() {
    if (!take_) return;
    elapsed_ = static_cast<double>(take_->written.load()) / sampleRate;
    changed.emitNow();
}

void AudioMemoRecorder::stop() {
    if (take_) {
        // The order matters: capture ends first, close() then drains and joins, and only after
        // that is the sample count final and the Take free to go.
        s_.capture.stop();
        take_->close();
        elapsed_ = static_cast<double>(take_->written.load()) / sampleRate;
        take_.reset();
    }
    timer_.cancel();
    timer_ = DelayedTask();
    isRecording_ = false;
    hasRecording_ = fileURL_.has_value();
    changed.emitNow();
}

void AudioMemoRecorder::discard() {
    // stop() emits with hasRecording_ still true, and the emit below reports the removal, so
    // listeners hear two changes.
    if (isRecording_) stop();
    if (fileURL_) removeTake(*fileURL_);
    fileURL_.reset();
    hasRecording_ = false;
    changed.emitNow();
}

}  // namespace kelvane
