// The local model client: one cached model container of the configured local model
// (vision loader first, then the text loader), the chat call with its watchdog race, the
// generation loop, and the small rules of answer cap, sampling presets, blocked special
// tokens, repetition and image preparation. Models are GGUF files run by llama.cpp.
//
// Public operations serialise on the client's mutex for its own state only; loading and
// generation run outside it (a load for another key may start while one runs, and the
// last successful load stays cached). Generation is serialised by the container; token
// counts and the model's stated window read its fixed parts and never wait for an answer.
// A request queued behind a running answer has its watchdog running and ends on its stop.
#pragma once

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/models/AppSettings.h"
#include "Kelvane/models/LocalModelClient.h"
#include "Kelvane/models/Videobilder.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "platform/llm/LocalRuntime.h"
#include "platform/llm/RuntimeClock.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

//! Whether a local model is being loaded; published on the main executor.
class ModelLoadIndicator {
public:
    static ModelLoadIndicator& shared();
    std::atomic<bool> isLoadingModel{false};
    Signal<bool> changed;
    void set(bool loading);
};

//! The first-token time of one answer, written by the generation loop, read by the watchdog.
class ErstesToken {
public:
    void set(platform::llm::RuntimeClock::TimePoint t) {
        std::lock_guard lock(mutex_);
        time_ = t;
    }
    std::optional<platform::llm::RuntimeClock::TimePoint> get() const {
        std::lock_guard lock(mutex_);
        return time_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<platform::llm::RuntimeClock::TimePoint> time_;
};

struct GenerationResult {
    std::string text;
    int tokenCount = 0;
    std::string stopReason;
    int guardInterventions = 0;
    std::optional<int> firstTokenMs;
    int queueMs = 0;
};

class MLXClient final : public LocalModelClient {
public:
    struct Services {
        SettingsStore& settings;
        LogManager& log;
        DebugLog& debugLog;
        platform::llm::LocalRuntime& runtime;
        platform::llm::Downloader& downloader;
        VideoFrameSampler& video;
        platform::llm::RuntimeClock& clock = platform::llm::RuntimeClock::system();
        //! The context window of the configured model; given the window the loaded model
        //! states (if any). Default: that window, else 8192.
        std::function<int(const AppSettings&, std::optional<int> modelWindow)> contextWindow;
        //! Writes a line to standard error (tests replace it).
        std::function<void(const std::string&)> standardError;
    };

    explicit MLXClient(Services services);
    static MLXClient& shared();

    //! True once the runtime has been used in this process; never set back.
    static std::atomic<bool> hatJeGeladen;

    // LocalModelClient
    CoreChatResult chatDetailed(RequestContext& context, const std::optional<std::string>& system,
                                const std::string& user, const std::optional<Data>& imageData,
                                const std::string& imageMimeType, const std::vector<Data>& weitereBilder,
                                const std::optional<VideoAnhang>& video, const TokenCallback& onToken) override;
    std::optional<int> countTokens(RequestContext& context, const std::string& text) override;
    std::optional<int> countTokensIfLoaded(const std::string& text) override;
    //! The context window the loaded model states; never loads, never waits for an answer.
    std::optional<int> contextLengthIfLoaded();

    //! The configuration of the snapshot's local model. Throws noLocalFolderSelected.
    platform::llm::ModelConfiguration modelConfiguration(const AppSettings& settings) const;
    //! The cached container when `key` matches, else a load (vision loader, then text loader).
    std::shared_ptr<platform::llm::ModelContainer> loadedContainer(
        const platform::llm::ModelConfiguration& configuration, const std::string& key,
        const platform::llm::ProgressHandler& progress, std::stop_token stop = {});
    //! Why the snapshot's local model cannot be loaded now without waiting on the network:
    //! it is the provider, not loaded, not on disk, and the hub is known to be out of reach.
    std::optional<MLXClientError> unavailable(const AppSettings& settings) const;
    //! Downloads and loads a hub model, which then stays cached.
    void preload(const std::string& modelID, const platform::llm::ProgressHandler& progress, std::stop_token stop = {});
    int logTokenCount(platform::llm::ModelContainer& container, const std::optional<std::string>& system,
                      const std::string& user, bool hasImage);
    void invalidateCache();
    std::optional<std::string> visionLoadFailureReason(const std::string& name) const;
    bool hasCachedContainer() const;

    //! The generation loop of one answer, inside the container's exclusive use; while it
    //! waits for that, a stop of the request or of `cancel` gives up.
    GenerationResult erzeugen(RequestContext& context, platform::llm::ModelContainer& container,
                              const std::optional<std::string>& system, const std::string& user,
                              const std::vector<platform::llm::InputImage>& images,
                              const std::vector<platform::llm::VideoClip>& videos, int bilderJeClip, int obergrenze,
                              const std::string& loadedTypes, platform::llm::RuntimeClock::TimePoint arrived,
                              ErstesToken& erstesToken, const TokenCallback& onToken, std::stop_token cancel);

    // Rules of answer cap, sampling and token hygiene.
    int antwortObergrenze(int promptTokens, const AppSettings& settings, std::optional<int> modelWindow) const;
    static int antwortObergrenze(int promptTokens, int window, std::int64_t mlxMaxAnswerTokens);
    struct SamplingWahl {
        platform::llm::GenerateParameters parameter;
        std::string grund;
    };
    static SamplingWahl samplingFreierPrompt(const std::string& text, std::optional<double> temperatur);
    static std::set<int> gesperrteSondertoken(const platform::llm::Tokenizer& tokenizer);
    struct Repetition {
        int periode = 0;
        std::string stueck;
        bool operator==(const Repetition&) const = default;
    };
    static std::optional<Repetition> wiederholungErkannt(const std::string& text);
    static platform::llm::ProcessingSettings bildAufbereitung(std::int64_t mlxImageResize);
    static const platform::llm::GenerateParameters jsonGenerateParameters;
    static const std::array<std::string_view, 27> sondertokenNamen;
    //! The request's sampling preset (bound by the local API), if any.
    //! `stop`: texts that end the answer where they first appear (left out of it).
    static void bindSampling(RequestContext& context, const platform::llm::GenerateParameters& parameter,
                             const std::vector<std::string>& stop = {});
    static std::optional<platform::llm::GenerateParameters> samplingVorgabe(const RequestContext& context);
    //! The stop texts of the request's preset; none without one.
    static std::vector<std::string> stopTexts(const RequestContext& context);
    //! The shortest text that reads back as the same 32-bit value, with a point ("0.1", "1.0").
    static std::string shortNumber(float value);
    //! The watchdog's first-token limit for a stored value (0 → 300, at least 30).
    static int watchdogSeconds(std::int64_t stored);
    //! The answer text without special-token markup.
    static std::string cleaned(const std::string& text);

    const Services& services() const { return d_; }

private:
    std::optional<MLXClientError> offlineRefusal(const platform::llm::ModelConfiguration& configuration) const;
    //! The cached container of the configured model, if loaded.
    std::shared_ptr<platform::llm::ModelContainer> containerIfLoaded();
    void diagnose(const std::string& text) const;
    void info(const std::string& text) const;
    void watchdog(int T, std::stop_token userStop, std::stop_token cancel, const ErstesToken& erstesToken) const;
    void endStep(platform::llm::RuntimeClock::TimePoint start, const std::string& name, bool success) const;

    Services d_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::llm::ModelContainer> cachedContainer_;
    std::optional<std::string> cachedKey_;
    std::map<std::string, std::string> visionLoadFailures_;
};

//! Grapheme-cluster boundaries of UTF-8 text (byte offsets, from 0 to the size).
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);

}  // namespace kelvane
