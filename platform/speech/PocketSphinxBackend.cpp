// One decoder per backend, loaded on first use (loading the model takes most of a
// second) and shared by its transcribers, which hold the backend's lock while they live.
// Speech is cut into utterances at silences; each utterance's hypothesis is one final
// result, with a trailing blank so that results read as words when joined; in progressive
// mode the hypothesis of the running utterance is reported, without the blank, each time it
// changed.
#include "platform/speech/PocketSphinxBackend.h"

#include <pocketsphinx.h>

#include <cstdlib>
#include <string>

namespace kelvane::platform {

namespace {
constexpr const char* englishUS = "en-US";
}

// Keeps one utterance open on the borrowed decoder from construction until finish or destruction.
// The decoder belongs to the backend, which must outlive the session.
class PocketSphinxBackend::Session : public Transcriber {
public:
    Session(std::unique_lock<std::mutex> lock, ps_decoder_t* decoder, ResultHandler onResult, bool progressive)
        : lock_(std::move(lock)), decoder_(decoder), onResult_(std::move(onResult)), progressive_(progressive) {
        // When this throws, the already built lock_ member is destroyed and frees the decoder for
        // others.
        if (ps_start_utt(decoder_) < 0) throw SpeechError("The speech recogniser could not start.");
    }
    // Without finish, the open utterance is ended but its hypothesis is not reported. The lock is
    // released only after this body, so the next session finds the decoder ready to start.
    ~Session() override {
        if (!finished_) ps_end_utt(decoder_);
    }

    void feed(std::span<const std::int16_t> samples) override {
        // Speech state is checked after each piece, so one long buffer can still be split at its
        // silences: 5000 samples go in as 2048, 2048 and 904.
        constexpr std::size_t piece = 2048;
        for (std::size_t at = 0; at < samples.size(); at += piece) {
            std::size_t count = std::min(piece, samples.size() - at);
            ps_process_raw(decoder_, samples.data() + at, count, FALSE, FALSE);
            const bool inSpeech = ps_get_in_speech(decoder_) != 0;
            if (inSpeech) {
                inUtterance_ = true;
                if (progressive_) reportRunning();
            } else if (inUtterance_) {
                // The utterance is ended before its hypothesis is read, so that the result is
                // final, and a new one is started only after that. Silence before the first speech
                // does not get here, because inUtterance_ is still false.
                ps_end_utt(decoder_);
                report();
                ps_start_utt(decoder_);
                inUtterance_ = false;
            }
        }
    }

    // Must be the last call that matters: no utterance is open for feed afterwards. A second call
    // does nothing.
    void finish() override {
        if (finished_) return;
        ps_end_utt(decoder_);
        // Set before the report, so that the destructor does not end the utterance again if the
        // handler throws.
        finished_ = true;
        report();
    }

private:
    void report() {
        // Forgetting the running text lets the next utterance report the same words again.
        running_.clear();
        std::int32_t score = 0;
        const char* hypothesis = ps_get_hyp(decoder_, &score);
        if (hypothesis && *hypothesis) onResult_(std::string(hypothesis) + " ", true);
    }

    void reportRunning() {
        std::int32_t score = 0;
        const char* hypothesis = ps_get_hyp(decoder_, &score);
        if (!hypothesis || !*hypothesis || running_ == hypothesis) return;
        running_ = hypothesis;
        onResult_(running_, false);
    }

    std::unique_lock<std::mutex> lock_;
    ps_decoder_t* decoder_;
    ResultHandler onResult_;
    bool progressive_;
    std::string running_;
    bool inUtterance_ = false;
    bool finished_ = false;
};

PocketSphinxBackend::PocketSphinxBackend(std::filesystem::path modelFolder) : folder_(std::move(modelFolder)) {}

PocketSphinxBackend::~PocketSphinxBackend() {
    if (decoder_) ps_free(decoder_);
}

// The error_code overloads make a missing or unreadable path count as false instead of throwing.
bool PocketSphinxBackend::modelInstalled() const {
    std::error_code error;
    return std::filesystem::is_directory(folder_ / "en-us", error) &&
           std::filesystem::is_regular_file(folder_ / "en-us.lm.bin", error) &&
           std::filesystem::is_regular_file(folder_ / "cmudict-en-us.dict", error);
}

std::vector<std::string> PocketSphinxBackend::supportedLocales() const {
    return {englishUS};
}

std::vector<std::string> PocketSphinxBackend::installedLocales() const {
    if (modelInstalled()) return {englishUS};
    return {};
}

std::optional<std::function<void()>> PocketSphinxBackend::assetInstallation(const std::string&) {
    return std::nullopt;  // models come with the system's packages
}

std::unique_ptr<Transcriber> PocketSphinxBackend::makeTranscriber(const std::string& locale,
                                                                  Transcriber::ResultHandler onResult,
                                                                  bool progressive) {
    // The match is exact: "en_US" is refused, while bcp47 turns it into the accepted "en-US".
    if (locale != englishUS) throw SpeechError("The speech recogniser does not support this language.");
    // Waits until the previous transcriber is destroyed, so a thread must let go of its own before
    // asking for another. The lock also guards the loading below.
    std::unique_lock<std::mutex> lock(mutex_);
    // A failed load leaves decoder_ null, so a later call tries again.
    if (!decoder_) {
        if (!modelInstalled()) throw SpeechError("The speech model for US English is not installed.");
        const std::string hmm = (folder_ / "en-us").string();
        const std::string lm = (folder_ / "en-us.lm.bin").string();
        const std::string dict = (folder_ / "cmudict-en-us.dict").string();
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                       dict.c_str(), "-logfn", "/dev/null", nullptr);
        if (!config) throw SpeechError("The speech model for US English could not be loaded.");
        decoder_ = ps_init(config);
        // Drops only this function's reference; a decoder that was created holds its own.
        cmd_ln_free_r(config);
        if (!decoder_) throw SpeechError("The speech model for US English could not be loaded.");
    }
    // The lock moves into the session and so outlasts this call.
    return std::make_unique<Session>(std::move(lock), decoder_, std::move(onResult), progressive);
}

SpeechBackend& SpeechBackend::shared() {
    static PocketSphinxBackend backend;
    return backend;
}

// The first variable that is set and not empty wins. "de_DE.UTF-8" is cut to "de_DE"; "C.UTF-8" is
// cut to "C" and gives "en_US".
std::string SpeechLocale::currentIdentifier() {
    std::string value;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            value = v;
            break;
        }
    }
    value = value.substr(0, value.find_first_of(".@"));
    if (value.empty() || value == "C" || value == "POSIX") return "en_US";
    return value;
}

std::string SpeechLocale::bcp47(const std::string& identifier) {
    std::string out = identifier;
    for (char& c : out) {
        if (c == '_') c = '-';
    }
    return out;
}

}  // namespace kelvane::platform
