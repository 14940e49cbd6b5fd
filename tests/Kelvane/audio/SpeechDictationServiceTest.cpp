/*
 * Drives SpeechDictationService through whole dictations with a scripted recogniser, a fake
 * microphone and a clock moved by hand. A start passes between the main executor and the worker
 * while it prepares the language, then makes a transcriber and opens the capture. Samples flow to
 * the transcriber, and results come back through the handler the service gave it. Stopping ends
 * the capture at once, while finalisation goes on in the background and has to be waited for. Both
 * executors run only when a test drains them, so a test can halt a start between two steps.
 */
#include "Kelvane/audio/SpeechDictationService.h"

#include "platform/speech/SpeechBackend.h"
#include "tests/platform/media/MediaFixtures.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace kelvane {
namespace {

using namespace std::chrono_literals;
using Clock = SpeechDictationService::Clock;

// A recogniser whose results the test speaks: each transcriber's handler is kept, and
// finishing waits while the test holds it.
class ScriptedBackend final : public platform::SpeechBackend {
public:
    // The hyphen here and the underscore in the fixture's "en_US" are deliberate input: the
    // service has to match the two spellings.
    std::vector<std::string> supported{"en-US"};
    std::vector<std::string> installed{"en-US"};
    enum class Install { nothing, succeeds, requestFails, downloadFails };
    Install install = Install::nothing;
    bool makeFails = false;
    int made = 0;
    // Indexed by the order in which transcribers were made, as is `progressive`. A handler stays
    // callable after its dictation has stopped, which lets a test deliver a late result.
    std::vector<platform::Transcriber::ResultHandler> handlers;
    std::vector<bool> progressive;

    // feed() and finish() take this lock, since they may run on another thread than the test's.
    std::mutex mutex;
    std::condition_variable wake;
    bool holdFinish = false;
    int finished = 0;
    std::size_t fed = 0;

    void releaseFinish() {
        // The flag changes under the lock, so a finish() about to wait can't miss the wake-up.
        std::lock_guard lock(mutex);
        holdFinish = false;
        wake.notify_all();
    }

    std::vector<std::string> supportedLocales() const override { return supported; }
    std::vector<std::string> installedLocales() const override { return installed; }
    // The two failures come at different moments: requestFails throws while the installation is
    // being asked for, downloadFails only when the returned function runs. A successful one adds
    // the locale to `installed`.
    std::optional<std::function<void()>> assetInstallation(const std::string&) override {
        switch (install) {
            case Install::nothing: return std::nullopt;
            case Install::requestFails: throw platform::SpeechError("no asset catalogue");
            case Install::succeeds: return [this] { installed.push_back("en-US"); };
            case Install::downloadFails: return []() -> void { throw platform::SpeechError("disk full"); };
        }
        return std::nullopt;
    }
    std::unique_ptr<platform::Transcriber> makeTranscriber(const std::string&,
                                                           platform::Transcriber::ResultHandler onResult,
                                                           bool isProgressive) override {
        // Thrown before anything is counted or stored, so `made` and `handlers` cover successful
        // calls only.
        if (makeFails) throw platform::SpeechError("no model");
        ++made;
        handlers.push_back(std::move(onResult));
        progressive.push_back(isProgressive);
        return std::make_unique<Scripted>(*this);
    }

private:
    // Holds a plain reference, so the backend must outlive each transcriber it makes.
    struct Scripted final : platform::Transcriber {
        explicit Scripted(ScriptedBackend& b) : backend(b) {}
        void feed(std::span<const std::int16_t> samples) override {
            std::lock_guard lock(backend.mutex);
            backend.fed += samples.size();
        }
        void finish() override {
            std::unique_lock lock(backend.mutex);
            // The wait gives up the mutex while it blocks, so releaseFinish() can get in. As long
            // as the test holds it, this doesn't return.
            backend.wake.wait(lock, [this] { return !backend.holdFinish; });
            ++backend.finished;
        }
        ScriptedBackend& backend;
    };
};

// The service is declared last and reset first in the destructor, because its callbacks use the
// other members.
class DictationTest : public ::testing::Test {
public:
    // The sample values don't matter with scripted results; only their number, 4096, is checked.
    DictationTest() : capture(std::vector<std::int16_t>(4096, 7)) {
        // The executor's timers and the service's own time read the same `now`, so a tick and the
        // age of the last result always agree.
        main.useClock([this] { return now; });
        service = makeService(backend);
    }
    ~DictationTest() override { service.reset(); }

    // Takes the backend as a parameter so that the real recogniser gets the same clock, capture
    // and hooks as the scripted one.
    std::unique_ptr<SpeechDictationService> makeService(platform::SpeechBackend& b) {
        SpeechDictationService::Services s{b, capture, main, worker};
        s.localeIdentifier = [this] { return locale; };
        s.now = [this] { return now; };
        s.debug = [this](const std::string& text) { debugLines.push_back(text); };
        auto made = std::make_unique<SpeechDictationService>(std::move(s));
        made->changed.connect([this] { ++changes; });
        return made;
    }

    //! Runs the main executor and the worker until both are idle.
    void settle() {
        // Work on one executor may post to the other, so the loop ends only after a pass in which
        // neither ran anything.
        while (main.drain() + worker.drain() > 0) {
        }
    }
    //! Moves the clock tick by tick, running what comes due.
    void advance(Clock::duration by) {
        const auto end = now + by;
        while (now < end) {
            // One big jump would run overdue ticks with the clock already at the end, and results
            // would look older than they were at their tick. The last step is cut to land exactly
            // on `end`.
            now = std::min(end, now + SpeechDictationService::silenceTick);
            settle();
        }
    }
    void startRecording() {
        service->start();
        settle();
        // As in any helper, a failed ASSERT returns from here only, not from the test.
        ASSERT_TRUE(service->isRecording()) << service->lastError().value_or("");
    }
    void speak(std::size_t transcriber, const std::string& text, bool isFinal) {
        // at() throws if no such transcriber was made. The result is handed over directly, and
        // settling lets the service take it in.
        backend.handlers.at(transcriber)(text, isFinal);
        settle();
    }

    MainExecutor main;
    MainExecutor worker;  // run by hand
    Clock::time_point now{};
    std::string locale = "en_US";
    ScriptedBackend backend;
    platform::FakeAudioCapture capture;
    std::vector<std::string> debugLines;
    int changes = 0;
    std::unique_ptr<SpeechDictationService> service;
};

TEST_F(DictationTest, StartWhileRecordingAndStopWhileIdleChangeNothing) {
    service->stop();
    // Not even a notification comes from stopping an idle service.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(service->hasRecognizer());

    startRecording();
    EXPECT_EQ(capture.openCount(), 1);
    EXPECT_EQ(capture.lastSampleRate(), 16000);
    EXPECT_EQ(backend.progressive, std::vector<bool>{true});
    EXPECT_EQ(debugLines, std::vector<std::string>{"SpeechTranscriber session started (en_US)"});
    speak(0, "hello ", true);
    EXPECT_EQ(service->transcript(), "hello ");

    // A start while recording must not clear the text, open the capture again or make another
    // transcriber.
    service->start();
    settle();
    EXPECT_EQ(service->transcript(), "hello ");
    EXPECT_EQ(capture.openCount(), 1);
    EXPECT_EQ(backend.made, 1);

    // Two separate stages: the capture has handed out its samples, then the transcriber has
    // received them. Without both waits the count could fall short of 4096.
    capture.waitUntilPlayed();
    service->waitUntilFed();
    EXPECT_EQ(backend.fed, 4096u);
    service->stop();
    EXPECT_FALSE(service->isRecording());
    EXPECT_FALSE(capture.isCapturing());
    // Finishing runs outside the two executors, so it is waited for first; settling then runs what
    // it left on them.
    service->waitForFinalisation();
    settle();
    EXPECT_EQ(backend.finished, 1);
    EXPECT_EQ(service->transcript(), "hello ");
}

TEST_F(DictationTest, FinalsAreCommittedAndAVolatileResultFollowsThemWithoutASeparator) {
    startRecording();
    struct Step {
        std::string text;
        bool isFinal;
        std::string transcript;
    };
    // A final is appended for good, while a volatile result stands behind the finals until the
    // next result replaces it. So "B" shows as "AB", the final "C" takes its place as "AC", and
    // "DE" replaces "D" to give "ACDE".
    for (const Step& step : std::vector<Step>{
             {"A", true, "A"}, {"B", false, "AB"}, {"C", true, "AC"}, {"D", false, "ACD"}, {"DE", false, "ACDE"}}) {
        speak(0, step.text, step.isFinal);
        EXPECT_EQ(service->transcript(), step.transcript) << step.text;
    }
    EXPECT_EQ(debugLines.at(1), "result final: 1 chars");
    EXPECT_EQ(debugLines.at(2), "result volatile: 1 chars");
    service->stop();
}

TEST_F(DictationTest, TheSilenceCheckStopsOnlyOnceTextHasBeenQuietForMoreThanTwoAndAHalfSeconds) {
    startRecording();
    // The silence check needs a first result before it can fire: 20 s without a word don't end the
    // recording.
    advance(20s);
    EXPECT_TRUE(service->isRecording()) << "stopped without any text";

    // The ticks come every 0.5 s from the start: the result at 1.0 s is 2.5 s old at the
    // 3.5 s tick (not more), 3.0 s old at the 4.0 s one.
    const auto begun = now;
    advance(1s);
    speak(0, "words ", true);
    // Exactly equal because the time comes from the hand-moved clock.
    EXPECT_EQ(service->lastResultAt(), begun + 1s);
    advance(2500ms);
    EXPECT_TRUE(service->isRecording());
    advance(500ms);
    EXPECT_FALSE(service->isRecording());
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_EQ(service->transcript(), "words ");
}

TEST_F(DictationTest, WaysThatEndWithoutARecording) {
    struct Case {
        std::string name;
        std::function<void(DictationTest&)> arrange;
        std::string error;
        std::vector<std::string> debug;
    };
    const std::string notAvailable = "Speech recognition is not available for your language on this computer.";
    const std::vector<Case> cases{
        {"unsupported locale", [](DictationTest& t) { t.locale = "de_DE"; }, notAvailable, {}},
        {"installation request fails",
         [](DictationTest& t) {
             // Leaves the locale supported but not installed.
             t.backend.installed.clear();
             t.backend.install = ScriptedBackend::Install::requestFails;
         },
         notAvailable,
         {"asset install failed: no asset catalogue – falling back to SFSpeechRecognizer"}},
        {"download fails",
         [](DictationTest& t) {
             t.backend.installed.clear();
             t.backend.install = ScriptedBackend::Install::downloadFails;
         },
         notAvailable,
         {"asset install failed: disk full – falling back to SFSpeechRecognizer"}},
        {"no transcriber", [](DictationTest& t) { t.backend.makeFails = true; }, notAvailable, {}},
        {"no microphone", [](DictationTest& t) { t.capture.setNoInput(true); }, "No microphone found.", {}},
    };
    for (const Case& c : cases) {
        // The cases share one service and backend, so each setting goes back to its default before
        // the next case changes it.
        backend.installed = {"en-US"};
        backend.install = ScriptedBackend::Install::nothing;
        backend.makeFails = false;
        capture.setNoInput(false);
        locale = "en_US";
        debugLines.clear();
        c.arrange(*this);
        // A capture that fails to open isn't counted either, so the number stays the same in the
        // microphone case too.
        const int opened = capture.openCount();
        service->start();
        settle();
        EXPECT_FALSE(service->isRecording()) << c.name;
        EXPECT_EQ(service->lastError(), c.error) << c.name;
        EXPECT_EQ(capture.openCount(), opened) << c.name;
        EXPECT_FALSE(capture.isCapturing()) << c.name;
        EXPECT_EQ(debugLines, c.debug) << c.name;
        // Lets anything a failed start left behind end before the next case begins.
        service->waitForFinalisation();
        settle();
    }
    // The locale is asked for again on each call, so the same service now reports no recogniser.
    locale = "de_DE";
    EXPECT_FALSE(service->hasRecognizer());
}

TEST_F(DictationTest, ADownloadShowsItsNoticeWhichClearsBeforeTheRecordingBegins) {
    backend.installed.clear();
    backend.install = ScriptedBackend::Install::succeeds;
    service->start();
    main.drain();    // chooses the path
    worker.drain();  // asks for the installation
    main.drain();    // shows the notice, starts the download
    // The notice is shown through lastError() although nothing has failed.
    EXPECT_EQ(service->lastError(), SpeechDictationService::downloadingText);
    // Nothing is being recorded yet, so this stop has no effect: the notice stays, and the pending
    // start still leads to a recording once the executors run.
    service->stop();
    EXPECT_EQ(service->lastError(), SpeechDictationService::downloadingText);
    EXPECT_FALSE(service->isRecording());
    EXPECT_EQ(capture.openCount(), 0);
    settle();
    EXPECT_TRUE(service->isRecording());
    EXPECT_EQ(service->lastError(), std::nullopt);
    service->stop();
}

TEST_F(DictationTest, ASecondStartDuringThePreparationOpensNoSecondCapture) {
    service->start();
    // Draining only the main executor leaves the first start half done, with the worker's part
    // still to come. The second start falls into that gap, the third comes when recording has
    // begun.
    main.drain();
    service->start();
    settle();
    service->start();
    settle();
    EXPECT_TRUE(service->isRecording());
    EXPECT_EQ(capture.openCount(), 1);
    EXPECT_EQ(backend.made, 1);
    service->stop();
    EXPECT_FALSE(capture.isCapturing());
}

TEST_F(DictationTest, ANewDictationDuringTheEarlierOnesFinalisationKeepsItsOwnTextAndResults) {
    startRecording();
    speak(0, "first ", true);
    // Set before the stop, so the first transcriber's finish() blocks and its finalisation is
    // still open when the second dictation starts.
    backend.holdFinish = true;
    service->stop();

    startRecording();
    EXPECT_EQ(service->transcript(), "");
    speak(1, "second ", true);
    // Transcriber 0 belongs to the stopped dictation. Its result must not reach the new
    // transcript, even though it is final and arrives last.
    speak(0, "late ", true);
    EXPECT_EQ(service->transcript(), "second ");

    backend.releaseFinish();
    service->waitForFinalisation();
    settle();
    // Only the first dictation has finished; the second is still recording and takes further
    // results.
    EXPECT_EQ(backend.finished, 1);
    speak(1, "more", false);
    EXPECT_EQ(service->transcript(), "second more");
    service->stop();
}

// The system's capture without a sound server: opening fails at once, and the dictation ends.
TEST_F(DictationTest, WithoutASoundServerTheDictationFindsNoMicrophone) {
    auto folder = testing::makeTempFolder("dictation-no-server");
    const char* saved = std::getenv("PULSE_SERVER");
    // Copied, because the pointer from getenv() may no longer be valid after the setenv() below.
    const std::string keep = saved ? saved : "";
    // The folder "missing" is never created, so no server can be listening at this socket.
    const std::string socket = "unix:" + (folder / "missing" / "native").string();
    setenv("PULSE_SERVER", socket.c_str(), 1);
    // Made after the variable is set, so that the capture meets the unreachable server.
    auto system = platform::AudioCapture::makeSystem("Dictation");
    SpeechDictationService::Services s{backend, *system, main, worker};
    s.localeIdentifier = [] { return std::string("en_US"); };
    s.now = [this] { return now; };
    s.debug = [](const std::string&) {};
    {
        // The inner scope ends this service before the environment is restored and the folder
        // removed.
        SpeechDictationService onSystem(std::move(s));
        onSystem.start();
        settle();
        EXPECT_FALSE(onSystem.isRecording());
        EXPECT_EQ(onSystem.lastError(), "No microphone found.");
        onSystem.waitForFinalisation();
        settle();
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    // An unset variable and an empty one are different things, so the pointer decides and not the
    // copied text.
    if (saved)
        setenv("PULSE_SERVER", keep.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    std::filesystem::remove_all(folder);
}

// The real recogniser on synthetic speech played into the fake capture.
TEST_F(DictationTest, RealRecogniserTranscribesSpeechAndTheSilenceCheckEndsIt) {
    auto folder = testing::makeTempFolder("dictation");
    ASSERT_TRUE(testing::speak("hello world", folder / "hello.wav"));
    // The samples are read into the capture here, so the folder can go before the dictation
    // starts.
    capture.setSamples(platform::FakeAudioCapture::samplesOf(folder / "hello.wav"));
    std::filesystem::remove_all(folder);
    service = makeService(platform::SpeechBackend::shared());

    startRecording();
    capture.waitUntilPlayed();
    service->waitUntilFed();
    settle();
    // Only checked for being non-empty, as the exact words depend on the model. It also has to
    // hold before the clock moves, since without text the silence check would never stop the
    // recording.
    EXPECT_FALSE(service->transcript().empty());
    // 3 s on the hand-moved clock is more than the 2.5 s of quiet allowed, and no real time is
    // spent waiting.
    advance(3s);
    EXPECT_FALSE(service->isRecording());
    service->waitForFinalisation();
    settle();
    EXPECT_FALSE(service->transcript().empty());
}

}  // namespace
}  // namespace kelvane
