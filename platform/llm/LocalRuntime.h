// The local language-model runtime as the clients see it: configurations, loading into a
// cached container with download progress, text, vision-language and embedding models,
// the tokenizer and chat template, a token iterator with its sampling parameters and a
// logit hook, image preparation and the process's memory figures. LlamaRuntime runs
// GGUF models on llama.cpp (CPU); FakeRuntime plays scripted answers for tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace kelvane::platform::llm {

//! A model by hub repository id (with revision) or by local folder.
struct ModelConfiguration {
    std::string id;
    std::string revision = "main";
    std::optional<std::filesystem::path> directory;
    //! Which files of the repository to fetch; empty: every ".gguf" file.
    std::vector<std::string> filePatterns;
    std::string defaultPrompt;
    //! Texts of extra tokens that end an answer.
    std::set<std::string> extraEOSTokens;

    static ModelConfiguration hub(std::string id, std::string revision = "main") {
        ModelConfiguration c;
        c.id = std::move(id);
        c.revision = std::move(revision);
        return c;
    }
    static ModelConfiguration folder(std::filesystem::path path) {
        ModelConfiguration c;
        c.directory = std::move(path);
        return c;
    }
    //! The hub id, or the folder's path.
    std::string name() const { return directory ? directory->string() : id; }
};

struct Progress {
    std::int64_t completedUnitCount = 0;
    std::int64_t totalUnitCount = 0;
    double fractionCompleted() const {
        return totalUnitCount > 0 ? double(completedUnitCount) / double(totalUnitCount) : 0.0;
    }
};
using ProgressHandler = std::function<void(const Progress&)>;

//! Fetches a repository snapshot and returns its local folder (the downloader role).
class Downloader {
public:
    virtual ~Downloader() = default;
    virtual std::filesystem::path download(const std::string& id, const std::string& revision,
                                           const std::vector<std::string>& patterns, const ProgressHandler& progress,
                                           std::stop_token stop) = 0;
};

//! A failure of the runtime itself: no model file, a file llama.cpp refuses, no projector.
class RuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
//! A model file llama.cpp refuses to load (not a model, cut short, of an unknown kind).
class ModelFileError : public RuntimeError {
public:
    ModelFileError(const std::string& sentence, std::filesystem::path file)
        : RuntimeError(sentence), file_(std::move(file)) {}
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};
//! A prefill or decoding step was stopped.
class RuntimeCancelled : public RuntimeError {
public:
    RuntimeCancelled() : RuntimeError("The model run was stopped.") {}
};
//! The tokenizer has no chat template the runtime can apply.
class MissingChatTemplateError : public RuntimeError {
public:
    MissingChatTemplateError() : RuntimeError("The model's tokenizer has no chat template.") {}
};

//! Decoded pixels: RGB, 8 bits per channel, rows top to bottom.
struct InputImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};
struct VideoFrame {
    InputImage image;
    //! The frame's time as a media time (value / timescale seconds).
    std::int64_t value = 0;
    std::int32_t timescale = 600;
};
using VideoClip = std::vector<VideoFrame>;

struct ChatMessage {
    std::string role;
    std::string content;
    std::vector<InputImage> images;
    std::vector<VideoClip> videos;
};

struct ProcessingSettings {
    //! Square edge every image is resized to; none leaves sizes to the model.
    std::optional<int> resize;
    //! Frames per clip the video sampling aims at.
    std::optional<int> videoFramesPerClip;
};

//! What the input processor made of the messages.
struct PreparedInput {
    std::vector<int> textTokens;
    //! Shape of the image pixels handed to the model (none: the images were dropped).
    std::optional<std::vector<int>> imageShape;
    std::optional<std::vector<int>> videoShape;
    //! The runtime's own form of the input (media chunks).
    std::shared_ptr<void> native;
};

struct GenerateParameters {
    std::optional<int> maxTokens;
    std::optional<int> maxKVSize;
    std::optional<int> kvBits;
    int kvGroupSize = 64;
    int quantizedKVStart = 0;
    float temperature = 0.6f;
    float topP = 1.0f;
    int topK = 0;
    float minP = 0.0f;
    std::optional<float> repetitionPenalty;
    int repetitionContextSize = 20;
    std::optional<float> presencePenalty;
    int presenceContextSize = 20;
    std::optional<float> frequencyPenalty;
    int frequencyContextSize = 20;
    std::optional<std::uint64_t> seed;
    //! A grammar (GBNF, rule "root") every sampled token keeps to; none lets any token through.
    std::optional<std::string> grammar;
    bool operator==(const GenerateParameters&) const = default;
};

//! Sees the logits of every step before the sample, and learns every sampled token.
class LogitProcessor {
public:
    virtual ~LogitProcessor() = default;
    virtual void prompt(const std::vector<int>& tokens) = 0;
    //! Logits over the vocabulary of the next token; changed in place.
    virtual void process(std::span<float> logits) = 0;
    virtual void didSample(int token) = 0;
    //! A processor sharing this one's state.
    virtual std::unique_ptr<LogitProcessor> copy() const = 0;
};

class Tokenizer {
public:
    virtual ~Tokenizer() = default;
    virtual std::vector<int> encode(const std::string& text, bool addSpecialTokens = true) const = 0;
    virtual std::string decode(const std::vector<int>& ids, bool skipSpecialTokens = false) const = 0;
    virtual std::optional<int> tokenToId(const std::string& token) const = 0;
    virtual std::optional<std::string> idToToken(int id) const = 0;
    virtual std::optional<int> eosTokenId() const = 0;
    virtual std::optional<int> unknownTokenId() const = 0;
    //! The prompt text of the messages with the model's template (assistant turn opened).
    virtual std::string applyChatTemplate(const std::vector<ChatMessage>& messages) const = 0;
};

//! One answer's tokens; none once the maximum count is reached.
class TokenIterator {
public:
    virtual ~TokenIterator() = default;
    virtual std::optional<int> next() = 0;
};

class ModelContext {
public:
    virtual ~ModelContext() = default;
    virtual const ModelConfiguration& configuration() const = 0;
    virtual std::string modelTypeName() const = 0;
    virtual std::string processorTypeName() const = 0;
    virtual const Tokenizer& tokenizer() const = 0;
    //! The model's own end-of-answer token ids.
    virtual std::set<int> eosTokenIds() const = 0;
    //! The context window the model states, if any.
    virtual std::optional<int> contextLength() const = 0;
    virtual PreparedInput prepare(const std::vector<ChatMessage>& messages, const ProcessingSettings& settings) = 0;
    //! Runs the prefill on the first next(). A stop aborts a running prefill or step (the
    //! iterator then throws RuntimeCancelled).
    virtual std::unique_ptr<TokenIterator> makeIterator(const PreparedInput& input,
                                                        const GenerateParameters& parameters,
                                                        std::unique_ptr<LogitProcessor> processor, int maximumTokens,
                                                        std::stop_token stop = {}) = 0;
};

//! A loaded model. Preparing input and decoding are for one caller at a time; what stays
//! fixed once loaded (configuration, tokenizer, stated window, names: the const members of
//! a context) may be read beside a running generation, so those must be safe for that.
template <class Context>
class Container {
public:
    explicit Container(std::unique_ptr<Context> context) : context_(std::move(context)) {}
    //! Exclusive use; waits for the caller before.
    template <class F>
    auto perform(F&& f) {
        return perform(std::stop_token{}, std::forward<F>(f));
    }
    //! Exclusive use. `waiting` runs once (outside the lock) when another caller holds the
    //! model; a stop while waiting gives up with RuntimeCancelled.
    template <class F>
    auto perform(std::stop_token stop, F&& f, const std::function<void()>& waiting = {}) {
        {
            std::unique_lock lock(mutex_);
            if (busy_ && waiting) {
                lock.unlock();
                waiting();
                lock.lock();
            }
            if (!free_.wait(lock, stop, [this] { return !busy_; })) throw RuntimeCancelled();
            busy_ = true;
        }
        struct Release {
            Container& c;
            ~Release() {
                {
                    std::lock_guard lock(c.mutex_);
                    c.busy_ = false;
                }
                c.free_.notify_all();
            }
        } release{*this};
        return f(*context_);
    }
    //! The fixed parts of the model; never waits for a caller of perform.
    template <class F>
    auto inspect(F&& f) const {
        return f(static_cast<const Context&>(*context_));
    }

private:
    std::mutex mutex_;
    std::condition_variable_any free_;
    bool busy_ = false;
    std::unique_ptr<Context> context_;
};

class EmbeddingContext {
public:
    virtual ~EmbeddingContext() = default;
    virtual const Tokenizer& tokenizer() const = 0;
    //! Longest input the model takes, when it states one.
    virtual std::optional<int> maxPositions() const = 0;
    //! Forward pass of a padded batch and pooling by the model's own strategy; one row per
    //! input, each of unit length when `normalize`.
    virtual std::vector<std::vector<float>> forwardPooled(const std::vector<std::vector<int>>& inputIds,
                                                          const std::vector<std::vector<float>>& attentionMask,
                                                          bool normalize) = 0;
};

using ModelContainer = Container<ModelContext>;
using EmbeddingContainer = Container<EmbeddingContext>;

//! In MiB the way the log lines show them: a limit, the active and the peak figure.
struct MemoryFigures {
    std::uint64_t limitBytes = 0;
    std::uint64_t activeBytes = 0;
    std::uint64_t peakBytes = 0;
    std::uint64_t physicalBytes = 0;
};

class LocalRuntime {
public:
    virtual ~LocalRuntime() = default;
    //! A model with its vision projector; throws when it has none.
    virtual std::shared_ptr<ModelContainer> loadVisionLanguage(const ModelConfiguration& configuration,
                                                               Downloader& downloader, const ProgressHandler& progress,
                                                               std::stop_token stop = {}) = 0;
    //! A text model (any projector is left aside).
    virtual std::shared_ptr<ModelContainer> loadLanguage(const ModelConfiguration& configuration,
                                                         Downloader& downloader, const ProgressHandler& progress,
                                                         std::stop_token stop = {}) = 0;
    virtual std::shared_ptr<EmbeddingContainer> loadEmbedding(const ModelConfiguration& configuration,
                                                              Downloader& downloader, const ProgressHandler& progress,
                                                              std::stop_token stop = {}) = 0;
    //! Decodes a JPEG, PNG, GIF, BMP … image; none when it cannot be read.
    virtual std::optional<InputImage> decodeImage(const std::vector<std::uint8_t>& data) const = 0;
    virtual MemoryFigures memory() const = 0;
};

//! Square resize with bilinear filtering.
InputImage resizedSquare(const InputImage& image, int edge);

}  // namespace kelvane::platform::llm
