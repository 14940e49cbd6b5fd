// A voice memo from the microphone: 44.1 kHz mono, encoded to AAC on a worker thread of the
// take into "Voice memo yyyy-MM-dd HH.mm.m4a". Each take gets a 0700 folder of its own below
// the private temporary folder, so that two takes of one minute never share a file; whoever
// is done with a take removes its file together with that folder. All state lives on the
// main executor; `changed` is sent there, synchronously, after each change.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Signal.h"
#include "platform/audio/AudioCapture.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kelvane {

class AudioMemoRecorder {
public:
    static constexpr int sampleRate = 44100;
    static constexpr std::chrono::milliseconds refreshInterval{500};
    static constexpr const char* noMicrophoneText = "No microphone found.";

    struct Services {
        platform::AudioCapture& capture;
        MainExecutor& main;
        //! Holds the take folders; default takesFolder().
        std::filesystem::path root{};
        //! The wall clock the file name is taken from; default the system's.
        std::function<std::chrono::system_clock::time_point()> now{};
    };

    explicit AudioMemoRecorder(Services services);
    //! A take still recording is discarded.
    ~AudioMemoRecorder();
    AudioMemoRecorder(const AudioMemoRecorder&) = delete;
    AudioMemoRecorder& operator=(const AudioMemoRecorder&) = delete;

    bool isRecording() const { return isRecording_; }
    bool hasRecording() const { return hasRecording_; }
    //! Seconds recorded in the current or last take.
    double elapsed() const { return elapsed_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    //! The file of the current or last take.
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

    std::string elapsedText() const { return elapsedText(elapsed_); }
    //! Whole seconds as "%d:%02d" of minutes (not capped) and seconds.
    static std::string elapsedText(double seconds);
    //! "Voice memo yyyy-MM-dd HH.mm.m4a" for the local time a take begins.
    static std::string fileName(const std::tm& local);

    //! Begins a take; a failure leaves an earlier take as it was.
    void start();
    //! Ends the take: its file is complete when this returns.
    void stop();
    //! Ends any take and deletes its file.
    void discard();

    Signal<> changed;

    //! The parent of the take folders: "voice-memos" in the private temporary folder.
    static std::filesystem::path takesFolder();
    //! Removes a take's file and its folder, ignoring failures; any thread.
    static void removeTake(const std::filesystem::path& file);
    //! Removes every take folder left over from an earlier run (at start); never throws.
    static void removeLeftovers(const std::filesystem::path& root = {});

private:
    struct Take;
    void refresh();
    void scheduleRefresh();

    Services s_;
    bool isRecording_ = false;
    bool hasRecording_ = false;
    double elapsed_ = 0;
    std::optional<std::string> lastError_;
    std::optional<std::filesystem::path> fileURL_;
    std::unique_ptr<Take> take_;
    DelayedTask timer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace kelvane
