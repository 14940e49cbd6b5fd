/*
 * Takes a chat request from settings to finished answer: it picks the model, loads or reuses its
 * container, counts the prompt, prepares images and video frames, then runs generation and a
 * watchdog on two threads. The first of the two to reach a verdict decides the outcome. The loaded
 * container and its key are kept as a pair under one mutex, which is released during loads and
 * generation. Callers use the configuration's name as the key, so chat, preload, token counts and
 * the availability check all find the same cached model. Load steps and verdicts go to the log and
 * the debug log on the way.
 */
#include "Kelvane/localmodels/MLXClient.h"

#include <algorithm>

#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/localmodels/HubReachability.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "Kelvane/models/CuratedMLXModel.h"
#include "Kelvane/models/MediaVideoFrameSampler.h"

#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "platform/llm/LlamaRuntime.h"
#include "KelvaneCore/services/Plural.h"

#include <cstdio>
#include <exception>
#include <thread>

namespace kelvane {

using namespace platform::llm;

// Atomic because loads run outside the client's mutex and may set it from several threads.
std::atomic<bool> MLXClient::hatJeGeladen{false};

namespace {
// Whole mebibytes, rounded down: 1,572,864 bytes give 1, and anything under 1,048,576 gives 0.
long long mib(std::uint64_t bytes) {
    return (long long)(bytes / 1048576);
}

// The application's context-window service, reached through the core's hook so this
// library need not know the chat layer; without the hook, the model's own window.
int sharedContextWindow(const AppSettings&, std::optional<int> modelWindow) {
    // A window below 1 from the hook counts as no answer, so it falls through to the model's own
    // window and then to 8192.
    if (CoreServices::contextWindow)
        if (auto window = CoreServices::contextWindow(); window && window->tokens >= 1) return window->tokens;
    return modelWindow.value_or(8192);
}

// The name the settings show for a hub model.
std::string shownName(const std::string& id) {
    // An id outside the curated list is shown as it stands, so the result is never an error.
    if (const auto* curated = CuratedMLXModel::find(id)) return curated->displayName;
    return id;
}
}  // namespace

ModelLoadIndicator& ModelLoadIndicator::shared() {
    static ModelLoadIndicator indicator;
    return indicator;
}

// The flag is stored before the signal goes out, so a listener that reads isLoadingModel already
// sees the new value.
void ModelLoadIndicator::set(bool loading) {
    isLoadingModel = loading;
    changed.emit(loading);
}

// An empty standardError is filled here because later calls invoke it without a check; calling an
// empty std::function would throw.
MLXClient::MLXClient(Services services) : d_(std::move(services)) {
    if (!d_.standardError) d_.standardError = [](const std::string& line) { std::fputs(line.c_str(), stderr); };
}

MLXClient& MLXClient::shared() {
    // Declared before the client, which keeps a reference to it: statics are destroyed in reverse
    // order, so the sampler outlives the client.
    static MediaVideoFrameSampler video;
    static MLXClient client(Services{SettingsStore::standard(),
                                     LogManager::shared(),
                                     DebugLog::shared(),
                                     LlamaRuntime::shared(),
                                     HubClient::shared(),
                                     video,
                                     platform::llm::RuntimeClock::system(),
                                     sharedContextWindow,
                                     {}});
    return client;
}

void MLXClient::diagnose(const std::string& text) const {
    d_.log.log("IMAGE DIAGNOSIS: " + text, LogLevel::info);
    d_.debugLog.append("IMAGE DIAGNOSIS", text);
}

void MLXClient::info(const std::string& text) const {
    d_.log.log(text, LogLevel::info);
}

// A local source needs an absolute path to an existing directory; null, empty, relative or missing
// paths all throw the same error. A hub source is not checked here, only given its "main" revision
// and the file patterns to fetch.
ModelConfiguration MLXClient::modelConfiguration(const AppSettings& settings) const {
    if (settings.mlxModelSource == MLXModelSource::local) {
        if (!settings.localModelFolder || settings.localModelFolder->empty())
            throw MLXClientError::noLocalFolderSelected();
        // With an error code the directory test reports an unreadable or missing path as false
        // instead of throwing a filesystem error, so the caller gets the one error about the
        // folder.
        std::error_code error;
        const std::filesystem::path folder(*settings.localModelFolder);
        if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error))
            throw MLXClientError::noLocalFolderSelected();
        return ModelConfiguration::folder(folder);
    }
    // Curated models bring their own file patterns; other ids get the standard set. preload builds
    // its configuration by the same rule, so both ask for the same files of a model.
    auto configuration = ModelConfiguration::hub(settings.mlxModelID, "main");
    if (const auto* curated = CuratedMLXModel::find(settings.mlxModelID))
        configuration.filePatterns = curated->filePatterns;
    else
        configuration.filePatterns = ModelStorage::standardMuster();
    return configuration;
}

// Closes every load that switched the indicator on, whether it worked or not. The debug log gets
// its entry in both cases, the log line only on success. A load of 12.34 s reads "12.3s" in the
// first and "12 s" in the second.
void MLXClient::endStep(RuntimeClock::TimePoint start, const std::string& name, bool success) const {
    const double seconds = RuntimeClock::seconds(d_.clock.now() - start);
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1fs", seconds);
    d_.debugLog.append("MODEL LOAD DONE", elapsed);
    if (success) info(PositionalFormat::format("AI model \"%1$@\" fully loaded (%2$.0f s).", {name, seconds}));
    ModelLoadIndicator::shared().set(false);
}

// A cache hit returns at once. Otherwise it checks for a known network failure, tries the vision
// loader, falls back to the text loader, and stores the result. An exception leaves the previously
// cached container in place.
std::shared_ptr<ModelContainer> MLXClient::loadedContainer(const ModelConfiguration& configuration,
                                                           const std::string& key, const ProgressHandler& progress,
                                                           std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        if (cachedContainer_ && cachedKey_ == key) return cachedContainer_;
    }
    // Checked before the indicator is switched on, so this throw needs no endStep.
    if (auto refusal = offlineRefusal(configuration)) {
        d_.debugLog.append("MODEL LOAD", configuration.name() + ": " + refusal->reason().value_or(""));
        throw *refusal;
    }
    // Set before the runtime is called, so a load that fails counts as use too.
    hatJeGeladen = true;
    ModelLoadIndicator::shared().set(true);
    const std::string name = configuration.name();
    d_.debugLog.append("MODEL LOAD", "loading " + name + " …");
    info(PositionalFormat::format(
        "Loading AI model \"%@\" into memory (first use after launch) – this can take up to a minute …", {name}));
    const auto start = d_.clock.now();
    // Everything after the indicator goes on sits in this block, so that each exception passes
    // through endStep and the indicator does not stay on.
    try {
        diagnose("Model " + name);
        // The config summary is only written to the diagnosis; a missing one does not stop the
        // load.
        auto config = configuration.directory ? ModelStorage::configInfo(*configuration.directory)
                                              : ModelStorage::configInfo(name);
        diagnose("config.json: " + (config ? config->summary() : std::string("not found (not in the cache?)")));
        std::shared_ptr<ModelContainer> container;
        try {
            container = d_.runtime.loadVisionLanguage(configuration, d_.downloader, progress, stop);
            {
                // A successful vision load clears the reason an earlier attempt left under this
                // name, so visionLoadFailureReason does not report an outdated refusal.
                std::lock_guard lock(mutex_);
                visionLoadFailures_.erase(name);
            }
            diagnose("Image loader (VLM) took the model");
        } catch (const std::exception& refusal) {
            const std::string line = "VLM factory could not load " + name + ": " + refusal.what();
            // Not on disk and no way to the hub: the text loader would only ask it again.
            if (const auto* hub = dynamic_cast<const HubError*>(&refusal);
                hub && hub->kind() == HubError::Case::unreachable && !HubReachability::userDownload()) {
                d_.debugLog.append("MODEL LOAD", line);
                throw MLXClientError::notOnThisComputer(shownName(configuration.id), refusal.what());
            }
            info(line);
            d_.standardError(line + "\n");
            {
                // Recorded before the text loader runs, so the reason remains available even if
                // that load fails as well.
                std::lock_guard lock(mutex_);
                visionLoadFailures_[name] = refusal.what();
            }
            diagnose(std::string("Image loader (VLM) REFUSED: ") + refusal.what());
            diagnose("Falling back to the text loader – images are dropped from now on");
            // A failure here is not caught locally: it goes to the outer handler and on to the
            // caller.
            container = d_.runtime.loadLanguage(configuration, d_.downloader, progress, stop);
        }
        {
            // Container and key change under one lock, so no reader can pair the new container
            // with the old key.
            std::lock_guard lock(mutex_);
            cachedContainer_ = container;
            cachedKey_ = key;
        }
        hatJeGeladen = true;
        endStep(start, name, true);
        return container;
    } catch (...) {
        endStep(start, name, false);
        throw;
    }
}

// Refuses only when three things hold: the model comes from the hub outside a user's download, a
// hub failure is already known, and the files are not on disk. With no known failure the load goes
// ahead and finds out for itself. The disk is looked at last, only once a failure is known.
std::optional<MLXClientError> MLXClient::offlineRefusal(const ModelConfiguration& configuration) const {
    if (configuration.directory || HubReachability::userDownload()) return std::nullopt;
    const auto failure = HubReachability::shared().knownFailure(ModelStorage::hubEndpoint());
    if (!failure || ModelStorage::isDownloaded(configuration.id, configuration.filePatterns)) return std::nullopt;
    return MLXClientError::notOnThisComputer(shownName(configuration.id), failure->reason);
}

// Compares with configuration.name(), the key chatDetailed loads under, so a model that is already
// in memory is available whatever the state of the network.
std::optional<MLXClientError> MLXClient::unavailable(const AppSettings& settings) const {
    if (settings.provider != LLMProvider::localMLX) return std::nullopt;
    try {
        const auto configuration = modelConfiguration(settings);
        {
            std::lock_guard lock(mutex_);
            if (cachedContainer_ && cachedKey_ == configuration.name()) return std::nullopt;
        }
        return offlineRefusal(configuration);
    } catch (const std::exception&) {
        // A configuration that cannot be built fails at the load, with its own sentence.
        return std::nullopt;
    }
}

void MLXClient::preload(const std::string& modelID, const ProgressHandler& progress, std::stop_token stop) {
    auto configuration = ModelConfiguration::hub(modelID, "main");
    if (const auto* curated = CuratedMLXModel::find(modelID))
        configuration.filePatterns = curated->filePatterns;
    else
        configuration.filePatterns = ModelStorage::standardMuster();
    // The returned container is dropped on purpose; the cache keeps it, and a later chat with the
    // same name finds it there. Load errors reach the caller.
    loadedContainer(configuration, configuration.name(), progress, stop);
}

// May load the model, and so may take as long as a first chat. Every failure, including missing
// settings or a stopped load, becomes an empty result, so callers need a fallback for the count.
std::optional<int> MLXClient::countTokens(RequestContext& context, const std::string& text) {
    try {
        const auto configuration = modelConfiguration(AppSettings::current(d_.settings, context));
        auto container = loadedContainer(configuration, configuration.name(), {}, context.stop);
        return container->inspect([&](const ModelContext& m) { return int(m.tokenizer().encode(text, true).size()); });
    } catch (...) {
        return std::nullopt;
    }
}

// Settings are read through a fresh context, so no request's context plays a part. Returns null if
// another model is cached. An invalid configuration throws, which both callers turn into an empty
// result.
std::shared_ptr<ModelContainer> MLXClient::containerIfLoaded() {
    RequestContext context;
    const auto configuration = modelConfiguration(AppSettings::current(d_.settings, context));
    // Taken after the configuration is built, so the mutex is not held during settings and folder
    // checks. The returned pointer shares ownership and stays valid if the cache is emptied
    // afterwards.
    std::lock_guard lock(mutex_);
    if (!cachedContainer_ || cachedKey_ != configuration.name()) return nullptr;
    return cachedContainer_;
}

std::optional<int> MLXClient::countTokensIfLoaded(const std::string& text) {
    try {
        auto container = containerIfLoaded();
        if (!container) return std::nullopt;
        return container->inspect([&](const ModelContext& m) { return int(m.tokenizer().encode(text, true).size()); });
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<int> MLXClient::contextLengthIfLoaded() {
    try {
        auto container = containerIfLoaded();
        if (!container) return std::nullopt;
        return container->inspect([](const ModelContext& m) { return m.contextLength(); });
    } catch (...) {
        return std::nullopt;
    }
}

// Joins system and user text with a newline and counts the whole. The result covers text only, and
// chatDetailed uses it both for the answer cap and as tokensIn.
int MLXClient::logTokenCount(ModelContainer& container, const std::optional<std::string>& system,
                             const std::string& user, bool hasImage) {
    const std::string prompt = system ? *system + "\n" + user : user;
    const int count =
        container.inspect([&](const ModelContext& m) { return int(m.tokenizer().encode(prompt, true).size()); });
    info(PositionalFormat::format(hasImage ? "Local model prompt: %d text tokens (plus image tokens not counted here)."
                                           : "Local model prompt: %d tokens.",
                                  {std::int64_t(count)}));
    return count;
}

// Drops only the client's share of the container: an answer in progress holds its own pointer and
// keeps the model alive until it ends. Vision refusals are forgotten too, so the next load starts
// afresh.
void MLXClient::invalidateCache() {
    std::lock_guard lock(mutex_);
    cachedContainer_.reset();
    cachedKey_.reset();
    visionLoadFailures_.clear();
}

std::optional<std::string> MLXClient::visionLoadFailureReason(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = visionLoadFailures_.find(name);
    if (it == visionLoadFailures_.end()) return std::nullopt;
    return it->second;
}

bool MLXClient::hasCachedContainer() const {
    std::lock_guard lock(mutex_);
    return cachedContainer_ != nullptr;
}

// Wakes once a second and ends either by returning on cancel or by throwing its verdict. Before
// the first token the limit is T seconds, afterwards 4 × T for the whole answer, both counted from
// the start of the watch. With T = 300 that is 300 s and 1200 s.
void MLXClient::watchdog(int T, std::stop_token userStop, std::stop_token cancel,
                         const ErstesToken& erstesToken) const {
    // Starts after model load and media preparation, so their time does not use up the limit.
    const auto start = d_.clock.now();
    long long lastReport = 0;
    for (;;) {
        if (!d_.clock.sleepFor(std::chrono::seconds(1), cancel)) return;
        const long long e = std::chrono::duration_cast<std::chrono::seconds>(d_.clock.now() - start).count();
        // Read once per round, so the stop message and the limit checks below work from the same
        // state.
        const auto first = erstesToken.get();
        // Tested before the limits, so a stop that coincides with a timeout is reported as a stop.
        if (userStop.stop_requested()) {
            diagnose("STOPPED by the user after " + std::to_string(e) + " s (first token: " + (first ? "yes" : "no") +
                     ")");
            throw MLXClientError::abgebrochen();
        }
        if (!first) {
            // Measured from the last report, not from multiples of 30: if a round is late and
            // reports at 31 s, the next comes at 61 s at the earliest.
            if (e - lastReport >= 30) {
                const auto m = d_.runtime.memory();
                diagnose("waiting for the first token for " + std::to_string(e) + " s – GPU active " +
                         std::to_string(mib(m.activeBytes)) + " MB, peak " + std::to_string(mib(m.peakBytes)) + " MB");
                lastReport = e;
            }
            if (e >= T) {
                const auto m = d_.runtime.memory();
                diagnose("WATCHDOG: no first token after " + std::to_string(e) + " s – GPU active " +
                         std::to_string(mib(m.activeBytes)) + " MB, peak " + std::to_string(mib(m.peakBytes)) + " MB");
                throw MLXClientError::timeout(int(e), false);
            }
        } else if (e >= 4LL * T) {
            // The factor is a long long so that a large T cannot overflow int in the product.
            diagnose("WATCHDOG: answer after " + std::to_string(e) + " s still not done – stopped");
            throw MLXClientError::timeout(int(e), true);
        }
    }
}

// The steps depend on each other: the container gives the token count and window, these give the
// answer cap, and media must be decoded before the threads start because both image and clip lists
// are handed over by reference.
CoreChatResult MLXClient::chatDetailed(RequestContext& context, const std::optional<std::string>& system,
                                       const std::string& user, const std::optional<Data>& imageData,
                                       const std::string& imageMimeType, const std::vector<Data>& weitereBilder,
                                       const std::optional<VideoAnhang>& video, const TokenCallback& onToken) {
    // Taken before the load and passed to the generation loop, so times measured from it include
    // loading.
    const auto arrived = d_.clock.now();
    const AppSettings settings = AppSettings::current(d_.settings, context);
    const ModelConfiguration configuration = modelConfiguration(settings);
    const std::string name = configuration.name();
    auto container = loadedContainer(configuration, name, {}, context.stop);

    // Filled inside the inspect callback together with the type names, so one visit to the
    // container yields both.
    std::optional<int> modelWindow;
    const std::string loadedTypes = container->inspect([&](const ModelContext& m) {
        modelWindow = m.contextLength();
        return m.modelTypeName() + " / " + m.processorTypeName();
    });
    info("MLX loaded: " + loadedTypes);
    d_.standardError("MLX loaded: " + loadedTypes + "\n");
    const bool hasMedia = imageData.has_value() || video.has_value();
    if (hasMedia) diagnose("loaded as " + loadedTypes);

    const int promptTokens = logTokenCount(*container, system, user, hasMedia);
    int obergrenze = antwortObergrenze(promptTokens, settings, modelWindow);
    // A request's own cap ("max_tokens") can only lower the room the window leaves.
    if (auto preset = samplingVorgabe(context); preset && preset->maxTokens && *preset->maxTokens >= 1)
        obergrenze = std::min(obergrenze, *preset->maxTokens);
    info(PositionalFormat::format("Local model: up to %1$d tokens for the answer (%2$d used by the prompt).",
                                  {std::int64_t(obergrenze), std::int64_t(promptTokens)}));

    std::vector<InputImage> images;
    if (imageData) {
        // Pointers avoid copying the image bytes. The main image comes first, and the further ones
        // are taken up only alongside it.
        std::vector<const Data*> all{&*imageData};
        for (const auto& more : weitereBilder) all.push_back(&more);
        int n = 0;
        for (const Data* data : all) {
            auto image = d_.runtime.decodeImage(*data);
            // One unreadable image ends the whole request; no answer is produced from the
            // remaining ones.
            if (!image) throw MLXClientError::unreadableImage();
            diagnose("Image " + std::to_string(++n) + ": " + std::to_string(image->width) + "×" +
                     std::to_string(image->height) + " px, " + std::to_string(data->size() / 1024) + " KB, " +
                     imageMimeType);
            images.push_back(std::move(*image));
        }
    }

    std::vector<VideoClip> clips;
    int bilderJeClip = 32;
    if (video) {
        const auto storedEdge = d_.settings.integerValue("mlxVideoFrameSize");
        // Unset or negative gives 1024, and other values are held between 256 and 16384: 100
        // becomes 256, 512 stays, 20000 becomes 16384.
        const int edge =
            storedEdge <= 0 ? 1024 : (storedEdge <= 256 ? 256 : int(std::min<std::int64_t>(storedEdge, 16384)));
        const auto storedFrames = d_.settings.integerValue("mlxVideoFramesPerClip");
        bilderJeClip = storedFrames <= 0 ? 32 : int(std::min<std::int64_t>(storedFrames, 100000));
        const auto sampleStart = d_.clock.now();
        const auto result = d_.video.abtasten(*video, edge);
        VideoClip clip;
        for (const auto& bild : result.bilder) {
            VideoFrame frame;
            frame.image = InputImage{bild.breite, bild.height, bild.rgb};
            // Frame times are in units of 1/600 s, cut to a whole number: a frame at 1.5 s gets
            // the value 900.
            frame.value = std::int64_t(bild.sekunde * 600.0);
            frame.timescale = 600;
            clip.push_back(std::move(frame));
            // Full clips are moved out as they fill, and the rest follows after the loop: 70
            // frames at 32 per clip give clips of 32, 32 and 6.
            if (int(clip.size()) == bilderJeClip) {
                clips.push_back(std::move(clip));
                // A moved-from vector has no guaranteed content, so it is emptied before it takes
                // the next clip.
                clip.clear();
            }
        }
        if (!clip.empty()) clips.push_back(std::move(clip));
        const auto samplingMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(d_.clock.now() - sampleStart).count();
        const std::string beschreibung = Videobilder::beschreibung(result, *video);
        diagnose("Video: " + beschreibung + " in " + std::to_string(samplingMs) + " ms – " +
                 counted(static_cast<long long>(clips.size()), "clip", "clips") + " of at most " +
                 counted(bilderJeClip, "frame", "frames") + ", edge " + std::to_string(edge) + " px");
        info(PositionalFormat::format("Local model: video %1$.1f s, %2$@ in %3$@.",
                                      {result.dauer, counted(std::int64_t(result.bilder.size()), "frame", "frames"),
                                       counted(std::int64_t(clips.size()), "clip", "clips")}));
        // Only a warning: all frames are still used.
        if (result.bilder.size() > 64)
            d_.log.log(PositionalFormat::format("%1$d video frames – above %2$d memory and time grow noticeably; lower "
                                                "\"frames\" if this computer struggles.",
                                                {std::int64_t(result.bilder.size()), std::int64_t(64)}),
                       LogLevel::warning);
    }

    const int T = watchdogSeconds(d_.settings.integerValue("mlxFirstTokenTimeout"));
    ErstesToken erstesToken;
    {
        const auto m = d_.runtime.memory();
        diagnose("Machine: " + std::to_string(m.physicalBytes >> 30) + " GB RAM, GPU limit " +
                 std::to_string(mib(m.limitBytes)) + " MB, active " + std::to_string(mib(m.activeBytes)) +
                 " MB, peak " + std::to_string(mib(m.peakBytes)) + " MB; watchdog " + std::to_string(T) + " s");
    }

    // The race: generation against the watchdog; the first to finish decides.
    std::mutex raceMutex;
    std::condition_variable raceDone;
    bool decided = false;
    std::optional<GenerationResult> result;
    std::exception_ptr failure;
    // Only the first verdict is applied. If the watchdog times out and the cancelled generation
    // then fails, its error is dropped and the timeout stands. Result and failure are written only
    // in here, under raceMutex.
    auto decide = [&](auto&& apply) {
        std::lock_guard lock(raceMutex);
        if (!decided) {
            decided = true;
            apply();
        }
        raceDone.notify_all();
    };
    std::stop_source cancelGeneration, cancelWatchdog;
    // Counts the threads still running, so the wait below also ends if both finish without a
    // verdict.
    int running = 2;
    auto childEnded = [&] {
        std::lock_guard lock(raceMutex);
        --running;
        raceDone.notify_all();
    };
    // One join for each thread, made before either starts, and matched by the single leave at the
    // end of each.
    d_.clock.join();
    d_.clock.join();
    // Every exception must be caught inside the thread, since one that escaped would terminate the
    // process. It is carried over as an exception_ptr instead.
    std::thread generation([&] {
        try {
            auto r = erzeugen(context, *container, system, user, images, clips, bilderJeClip, obergrenze, loadedTypes,
                              arrived, erstesToken, onToken, cancelGeneration.get_token());
            decide([&] { result = std::move(r); });
        } catch (...) {
            auto error = std::current_exception();
            decide([&] { failure = error; });
        }
        d_.clock.leave();
        childEnded();
    });
    std::thread guard([&] {
        try {
            watchdog(T, context.stop, cancelWatchdog.get_token(), erstesToken);
        } catch (...) {
            auto error = std::current_exception();
            decide([&] { failure = error; });
        }
        d_.clock.leave();
        childEnded();
    });
    {
        std::unique_lock lock(raceMutex);
        // The condition is tested before sleeping, so a verdict that arrives before this line is
        // not missed.
        raceDone.wait(lock, [&] { return decided || running == 0; });
    }
    // Both sides are told to stop, and then both are joined, because the threads use this
    // function's locals by reference. After a timeout the call therefore returns only once
    // generation has reacted to the stop.
    cancelGeneration.request_stop();
    cancelWatchdog.request_stop();
    generation.join();
    guard.join();
    // Rethrown on the calling thread with its original type, so the caller can tell a stop from a
    // timeout. Past the next check the result is known to hold a value.
    if (failure) std::rethrow_exception(failure);
    if (!result) throw MLXClientError::timeout(T, false);

    info(PositionalFormat::format("Local model response: %1$d tokens (stopped by: %2$@).",
                                  {std::int64_t(result->tokenCount), result->stopReason}));
    if (result->guardInterventions >= 1)
        d_.debugLog.append("JSON-GUARD", "Suppressed a premature end token " +
                                             std::to_string(result->guardInterventions) +
                                             "x so the model finishes its JSON object.");
    CoreChatResult chat;
    chat.text = result->text;
    chat.provider = "localMLX";
    chat.model = name;
    // Text tokens only, as counted before generation; images and video frames are not included.
    chat.tokensIn = promptTokens;
    chat.tokensOut = result->tokenCount;
    chat.stopReason = result->stopReason;
    chat.firstTokenMs = result->firstTokenMs;
    chat.queueMs = result->queueMs;
    return chat;
}

}  // namespace kelvane
