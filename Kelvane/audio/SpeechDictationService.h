// Dictation for the chat input, entirely on this computer: microphone audio goes to the
// on-device recogniser and its results become `transcript`. All state lives on the main
// executor; `changed` is sent there, synchronously, after every change of the three values.
//
// One recording: the capture thread only appends its buffers to an unbounded queue; a feeder
// thread of the recording feeds them to the transcriber; the transcriber's results are posted
// to the main executor. Stopping closes the queue: the feeder finishes the transcriber in the
// background, and results that arrive meanwhile still extend the transcript, until a newer
// dictation has begun. Making the transcriber, which waits while another one holds the shared
// recogniser, and installing a model run on the worker.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Signal.h"
#include "platform/audio/AudioCapture.h"
#include "platform/speech/SpeechBackend.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class SpeechDictationService {
public:
    using Clock = MainExecutor::Clock;
    static constexpr int sampleRate = 16000;
    static constexpr std::chrono::milliseconds silenceTick{500};
    static constexpr std::chrono::milliseconds silenceLimit{2500};

    static constexpr const char* notAvailableText =
        "Speech recognition is not available for your language on this computer.";
    static constexpr const char* downloadingText =
        "Downloading the speech model for your language – dictation starts right afterwards …";
    static constexpr const char* noMicrophoneText = "No microphone found.";

    struct Services {
        platform::SpeechBackend& backend;
        //! The one capture of the service's life.
        platform::AudioCapture& capture;
        MainExecutor& main;
        //! Makes transcribers and installs models.
        Executor& worker;
        //! The current locale's plain identifier ("en_US"); default SpeechLocale's.
        std::function<std::string()> localeIdentifier{};
        //! Default: `main`'s clock, the steady one.
        std::function<Clock::time_point()> now{};
        //! A "DICTATION" entry of the debug log; default DebugLog.
        std::function<void(const std::string& text)> debug{};
    };

    explicit SpeechDictationService(Services services);
    ~SpeechDictationService();
    SpeechDictationService(const SpeechDictationService&) = delete;
    SpeechDictationService& operator=(const SpeechDictationService&) = delete;

    //! The application's service: the system's capture and recogniser, the main executor and the pool.
    static SpeechDictationService& shared();

    //! The recogniser supports the current locale.
    bool hasRecognizer() const;
    bool isRecording() const { return isRecording_; }
    const std::string& transcript() const { return transcript_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    Clock::time_point lastResultAt() const { return lastResultAt_; }

    //! Begins a dictation unless one is recording or being prepared. Main executor.
    void start();
    //! Ends the current recording; nothing while none records. Main executor.
    void stop();

    Signal<> changed;

    //! Tests: blocks until the recording's transcriber has taken every buffer captured so far.
    void waitUntilFed();
    //! Tests: blocks until every stopped recording has finished its transcriber; what they
    //! report is posted to the main executor by then.
    void waitForFinalisation();

private:
    struct Recording;

    std::string locale() const;
    void beginModernRecording(std::uint64_t generation);
    void makeTranscriber(std::uint64_t generation, const std::string& locale);
    void beginCapture(const std::shared_ptr<Recording>& recording);
    void beginLegacyRecording();
    void installFailed(const std::string& description);
    void onResult(const std::shared_ptr<Recording>& recording, const std::string& text, bool isFinal);
    void onFeedFailed(const std::shared_ptr<Recording>& recording, const std::string& description);
    void onFinished(const std::shared_ptr<Recording>& recording);
    void startSilenceTimer();
    void tick();
    void announce();
    std::shared_ptr<Recording> makeRecording(std::uint64_t generation);
    void closeAndKeep(const std::shared_ptr<Recording>& recording);

    Services s_;
    bool isRecording_ = false;
    std::string transcript_;
    std::optional<std::string> lastError_;
    Clock::time_point lastResultAt_;

    bool preparing_ = false;
    std::uint64_t generation_ = 0;
    std::shared_ptr<Recording> current_;
    // The recording whose results reach the transcript (the one results task).
    std::shared_ptr<Recording> resultsRecording_;
    // Stopped recordings whose transcriber is still finishing.
    std::vector<std::shared_ptr<Recording>> finishing_;
    DelayedTask silenceTimer_;
    // Posted work holds this weakly: it does nothing once the service is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kelvane
