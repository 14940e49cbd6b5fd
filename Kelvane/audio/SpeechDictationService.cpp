/*
 * Turns microphone audio into a growing transcript, with its state kept on the main executor and
 * slow steps moved to a worker. start() leads through locale check, optional asset download and
 * transcriber creation to beginCapture(), each step posting the next one back to main. From then
 * on the capture tap fills a Recording's queue, a feeder thread passes it to the transcriber, and
 * results return to main as text. stop() or a long silence closes the Recording, which waits in
 * finishing_ until its feeder has ended and been joined. A weak alive token guards the tasks
 * posted to main, and a generation number keeps old results out of a new dictation.
 */
#include "Kelvane/audio/SpeechDictationService.h"

#include "Kelvane/shelllib/DebugLog.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace kelvane {

// Everything one dictation needs, held by shared_ptr because tap, feeder and service let go of it
// at different times.
struct SpeechDictationService::Recording {
    explicit Recording(std::uint64_t g) : generation(g) {}
    const std::uint64_t generation;

    // Shared by the capture thread, the feeder and the main executor.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::vector<std::int16_t>> queue;
    bool closed = false;
    // True while a popped buffer is with the transcriber, when an empty queue alone would not mean
    // that all audio was fed.
    bool feeding = false;
    // Set as the feeder's last step, after the transcriber is released.
    bool done = false;

    // Made on the worker, then used by the feeder alone.
    std::unique_ptr<platform::Transcriber> transcriber;
    std::thread feeder;

    // Main executor only.
    std::string committed;
    bool resultsCancelled = false;

    // Only asks the feeder to end and does not wait for it. Calling it again does no harm.
    void close() {
        std::lock_guard lock(mutex);
        closed = true;
        wake.notify_all();
    }
};

SpeechDictationService::SpeechDictationService(Services services) : s_(std::move(services)) {
    // Empty functions get defaults here, since calling an empty std::function throws. This has to
    // come before s_.now() is used below.
    if (!s_.localeIdentifier) s_.localeIdentifier = [] { return platform::SpeechLocale::currentIdentifier(); };
    if (!s_.now) s_.now = [] { return Clock::now(); };
    if (!s_.debug) s_.debug = [](const std::string& text) { DebugLog::write("DICTATION", text); };
    lastResultAt_ = s_.now();
}

SpeechDictationService::~SpeechDictationService() {
    // Tasks already posted to main see the expired token and return without using this object.
    alive_.reset();
    silenceTimer_.cancel();
    s_.capture.stop();
    if (current_) finishing_.push_back(std::move(current_));
    // All recordings are closed before the first join, so their feeders wind down side by side and
    // not one after another.
    for (auto& recording : finishing_) recording->close();
    for (auto& recording : finishing_) {
        if (recording->feeder.joinable()) recording->feeder.join();
    }
}

SpeechDictationService& SpeechDictationService::shared() {
    // Kept to the end of the process: its threads may still be finishing at exit.
    static auto* capture = platform::AudioCapture::makeSystem("Dictation").release();
    static auto* service = new SpeechDictationService(
        Services{platform::SpeechBackend::shared(), *capture, MainExecutor::shared(), ThreadPool::shared()});
    return *service;
}

std::string SpeechDictationService::locale() const {
    return platform::SpeechLocale::bcp47(s_.localeIdentifier());
}

bool SpeechDictationService::hasRecognizer() const {
    const auto supported = s_.backend.supportedLocales();
    // The match is exact, so the identifier has to be spelled as the backend lists it. Whether its
    // assets are installed plays no part.
    return std::find(supported.begin(), supported.end(), locale()) != supported.end();
}

void SpeechDictationService::announce() {
    changed.emitNow();
}

void SpeechDictationService::start() {
    // A second preparation would replace the first one's tap and leave its capture running.
    if (isRecording_ || preparing_) return;
    lastError_.reset();
    transcript_.clear();
    // Stays set across all the posted steps until beginCapture() or beginLegacyRecording() clears
    // it, and so blocks a second start() meanwhile.
    preparing_ = true;
    // From here on, results of an earlier recording no longer match and onResult() drops them.
    const std::uint64_t generation = ++generation_;
    announce();
    // Speech and microphone permission: this system has neither, both answer granted.
    std::weak_ptr<int> alive = alive_;
    s_.main.post([this, alive, generation] {
        if (alive.lock()) beginModernRecording(generation);
    });
}

void SpeechDictationService::beginModernRecording(std::uint64_t generation) {
    const std::string current = locale();
    const auto supported = s_.backend.supportedLocales();
    if (std::find(supported.begin(), supported.end(), current) == supported.end()) {
        beginLegacyRecording();
        return;
    }
    const auto installed = s_.backend.installedLocales();
    if (std::find(installed.begin(), installed.end(), current) != installed.end()) {
        makeTranscriber(generation, current);
        return;
    }
    std::weak_ptr<int> alive = alive_;
    // The worker task uses these references and not s_, because this object may be gone while the
    // task runs. Only the part posted to main, behind the alive check, touches members.
    platform::SpeechBackend& backend = s_.backend;
    MainExecutor& main = s_.main;
    s_.worker.post([this, alive, generation, current, &backend, &main] {
        std::optional<std::function<void()>> installation;
        std::optional<std::string> failure;
        try {
            installation = backend.assetInstallation(current);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        main.post([this, alive, generation, current, installation = std::move(installation), failure, &main] {
            if (!alive.lock()) return;
            if (failure) {
                installFailed(*failure);
                return;
            }
            // No installation to run means the transcriber can be made right away.
            if (!installation) {
                makeTranscriber(generation, current);
                return;
            }
            // The error text doubles as a progress message during the download and is cleared once
            // that succeeds.
            lastError_ = downloadingText;
            announce();
            s_.worker.post([this, alive, generation, current, installation, &main] {
                std::optional<std::string> downloadFailure;
                try {
                    (*installation)();
                } catch (const std::exception& e) {
                    downloadFailure = e.what();
                }
                main.post([this, alive, generation, current, downloadFailure] {
                    if (!alive.lock()) return;
                    if (downloadFailure) {
                        installFailed(*downloadFailure);
                        return;
                    }
                    lastError_.reset();
                    announce();
                    makeTranscriber(generation, current);
                });
            });
        });
    });
}

void SpeechDictationService::installFailed(const std::string& description) {
    s_.debug("asset install failed: " + description + " – falling back to SFSpeechRecognizer");
    // Also clears preparing_, so the user can start again after a failed installation.
    beginLegacyRecording();
}

// There is no second, request-based recogniser here: every way to it ends the attempt.
void SpeechDictationService::beginLegacyRecording() {
    preparing_ = false;
    lastError_ = notAvailableText;
    announce();
}

std::shared_ptr<SpeechDictationService::Recording> SpeechDictationService::makeRecording(std::uint64_t generation) {
    return std::make_shared<Recording>(generation);
}

void SpeechDictationService::makeTranscriber(std::uint64_t generation, const std::string& current) {
    auto recording = makeRecording(generation);
    std::weak_ptr<int> alive = alive_;
    // The transcriber keeps the handler and the Recording owns the transcriber, so a shared_ptr
    // here would form a cycle that lasts until the feeder resets the transcriber.
    std::weak_ptr<Recording> weakRecording = recording;
    MainExecutor& main = s_.main;
    auto handler = [this, alive, weakRecording, &main](const std::string& text, bool isFinal) {
        // Both weak pointers are locked on main, where the service's state may be read, and not on
        // the thread that delivers the result.
        main.post([this, alive, weakRecording, text, isFinal] {
            auto recording = weakRecording.lock();
            if (alive.lock() && recording) onResult(recording, text, isFinal);
        });
    };
    platform::SpeechBackend& backend = s_.backend;
    s_.worker.post([this, alive, recording, current, &backend, &main, handler = std::move(handler)]() mutable {
        bool made = false;
        try {
            recording->transcriber = backend.makeTranscriber(current, std::move(handler), true);
            made = true;
        } catch (const std::exception&) {
            // A transcriber that cannot be made leaves no compatible way to recognise.
        }
        main.post([this, alive, recording, made] {
            if (!alive.lock()) return;
            if (!made) {
                beginLegacyRecording();
                return;
            }
            // The transcriber was stored before this task was posted, so the feeder started there
            // finds it ready.
            beginCapture(recording);
        });
    });
}

void SpeechDictationService::beginCapture(const std::shared_ptr<Recording>& recording) {
    preparing_ = false;
    std::weak_ptr<int> alive = alive_;
    // The thread's own function holds the Recording, so its mutex and queue outlive the loop. The
    // service must still join the thread before the last reference goes, which is why finishing_
    // keeps one.
    recording->feeder = std::thread([this, alive, recording] {
        std::optional<std::string> failure;
        for (;;) {
            std::vector<std::int16_t> buffer;
            {
                std::unique_lock lock(recording->mutex);
                recording->wake.wait(lock, [&] { return recording->closed || !recording->queue.empty(); });
                // Empty after the wait means closed, so audio queued before close() is still fed.
                if (recording->queue.empty()) break;
                buffer = std::move(recording->queue.front());
                recording->queue.pop_front();
                // Set under the same lock as the pop, so waitUntilFed() cannot catch the moment
                // between them and return too early.
                recording->feeding = true;
            }
            // After the first failure the remaining buffers are only discarded, and the error is
            // posted once.
            if (!failure) {
                try {
                    recording->transcriber->feed(buffer);
                } catch (const std::exception& e) {
                    failure = e.what();
                    s_.main.post([this, alive, recording, text = *failure] {
                        if (alive.lock()) onFeedFailed(recording, text);
                    });
                }
            }
            std::lock_guard lock(recording->mutex);
            recording->feeding = false;
            recording->wake.notify_all();
        }
        try {
            if (!failure) recording->transcriber->finish();
        } catch (const std::exception&) {
            // The end of a stopped recording: its failure changes nothing.
        }
        recording->transcriber.reset();  // lets the next transcriber have the recogniser
        // Posted before done is set, so onFinished() may run while this thread is still ending.
        // The join there covers that gap.
        s_.main.post([this, alive, recording] {
            if (alive.lock()) onFinished(recording);
        });
        std::lock_guard lock(recording->mutex);
        recording->done = true;
        recording->wake.notify_all();
    });

    auto tap = [recording](std::span<const std::int16_t> samples) {
        std::lock_guard lock(recording->mutex);
        // Samples that arrive after close() are dropped, so the feeder can reach an empty queue
        // and end.
        if (recording->closed) return;
        recording->queue.emplace_back(samples.begin(), samples.end());
        recording->wake.notify_all();
    };
    try {
        s_.capture.start(sampleRate, std::move(tap));
    } catch (const platform::AudioError&) {
        lastError_ = noMicrophoneText;
        // The feeder is already running at this point and has to be closed and joined later,
        // although current_ was never set.
        closeAndKeep(recording);
        announce();
        return;
    } catch (const std::exception& e) {
        lastError_ = e.what();
        closeAndKeep(recording);
        announce();
        return;
    }
    current_ = recording;
    resultsRecording_ = recording;
    isRecording_ = true;
    // Silence is measured from the start of capture and not from a result of an earlier dictation.
    lastResultAt_ = s_.now();
    s_.debug("SpeechTranscriber session started (" + s_.localeIdentifier() + ")");
    startSilenceTimer();
    announce();
}

// A recording that never began: its results are cancelled and its feeder ends on its own.
void SpeechDictationService::closeAndKeep(const std::shared_ptr<Recording>& recording) {
    recording->resultsCancelled = true;
    recording->close();
    finishing_.push_back(recording);
}

void SpeechDictationService::onResult(const std::shared_ptr<Recording>& recording, const std::string& text,
                                      bool isFinal) {
    // Late results of an earlier recording never reach a newer dictation's text.
    if (recording->resultsCancelled || recording->generation != generation_) return;
    s_.debug(std::string("result ") + (isFinal ? "final" : "volatile") + ": " + std::to_string(text.size()) + " chars");
    if (isFinal) {
        // Final text is kept for good, while volatile text is shown after it and replaced by the
        // next result. With "Hello " committed, volatile "wor" shows "Hello wor", and a final
        // "world" then commits "Hello world".
        recording->committed += text;
        transcript_ = recording->committed;
    } else {
        transcript_ = recording->committed + text;
    }
    lastResultAt_ = s_.now();
    announce();
}

void SpeechDictationService::onFeedFailed(const std::shared_ptr<Recording>& recording, const std::string& description) {
    // An error from a recording that was already stopped or replaced is ignored. Otherwise the
    // text is set before stop(), whose announcement then carries it.
    if (!isRecording_ || current_ != recording) return;
    lastError_ = description;
    stop();
}

void SpeechDictationService::onFinished(const std::shared_ptr<Recording>& recording) {
    // The stop action of this recording cancels only its own results.
    recording->resultsCancelled = true;
    if (resultsRecording_ == recording) resultsRecording_.reset();
    auto found = std::find(finishing_.begin(), finishing_.end(), recording);
    if (found != finishing_.end()) {
        // The feeder has only its done flag left to set, so this join on main is short. Erasing
        // the entry without it could destroy a joinable thread.
        if (recording->feeder.joinable()) recording->feeder.join();
        finishing_.erase(found);
    }
}

void SpeechDictationService::startSilenceTimer() {
    silenceTimer_.cancel();
    std::weak_ptr<int> alive = alive_;
    silenceTimer_ = s_.main.postAfter(silenceTick, [this, alive] {
        if (alive.lock()) tick();
    });
}

void SpeechDictationService::tick() {
    if (!isRecording_) return;
    // Each timer fires once, so it is armed again before the check. If the limit is passed, stop()
    // cancels the new one.
    startSilenceTimer();
    // An empty transcript never times out, so the speaker may take any time before the first
    // words.
    if (!transcript_.empty() && s_.now() - lastResultAt_ > silenceLimit) stop();
}

void SpeechDictationService::stop() {
    if (!isRecording_) return;
    isRecording_ = false;
    silenceTimer_.cancel();
    silenceTimer_ = DelayedTask();
    // Capture stops before the queue is closed, since the tap would drop whatever came later. The
    // feeder then works through the rest on its own, and stop() returns without waiting for it.
    s_.capture.stop();
    if (current_) {
        current_->close();
        finishing_.push_back(std::move(current_));
        current_.reset();
    }
    announce();
}

void SpeechDictationService::waitUntilFed() {
    // A copy of the shared_ptr keeps the Recording alive through the wait. With no recording
    // running there is nothing to wait for.
    auto recording = current_;
    if (!recording) return;
    std::unique_lock lock(recording->mutex);
    recording->wake.wait(lock, [&] { return recording->done || (recording->queue.empty() && !recording->feeding); });
}

// Waits for the feeders only. Results and onFinished() come as tasks on the main executor, so the
// last text may appear after this returns, and the entries stay in finishing_ until those tasks
// run.
void SpeechDictationService::waitForFinalisation() {
    for (const auto& recording : finishing_) {
        std::unique_lock lock(recording->mutex);
        recording->wake.wait(lock, [&] { return recording->done; });
    }
}

}  // namespace kelvane
