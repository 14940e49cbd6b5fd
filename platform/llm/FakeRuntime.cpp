/*
 * Plays back scripted answers through the same interfaces a real model runtime offers, without any
 * model. add() registers a FakeModel by name, and a load wraps a copy of it in a FakeContext. The
 * context turns messages into tokens with a FakeTokenizer and hands out FakeIterators, which step
 * through the model's answer. Each step still goes through logits and the LogitProcessor, so a
 * processor can change the outcome. Tokenizer and iterators refer to the context's copy of the
 * model, so the context must outlive them.
 */
#include "platform/llm/FakeRuntime.h"

#include <algorithm>
#include <limits>

namespace kelvane::platform::llm {

namespace {

class FakeTokenizer final : public Tokenizer {
public:
    explicit FakeTokenizer(const FakeModel& model) : model_(model) {}

    // Greedy longest match from left to right: with the vocabulary "a", "ab", "b" the text "abb"
    // gives 1, 2. Of equal pieces the lowest id wins, because a later one must be strictly longer.
    std::vector<int> encode(const std::string& text, bool) const override {
        std::vector<int> ids;
        std::size_t at = 0;
        while (at < text.size()) {
            int best = -1;
            std::size_t bestLength = 0;
            for (std::size_t id = 0; id < model_.vocabulary.size(); ++id) {
                const auto& piece = model_.vocabulary[id];
                if (!piece.empty() && piece.size() > bestLength && text.compare(at, piece.size(), piece) == 0) {
                    best = int(id);
                    bestLength = piece.size();
                }
            }
            if (best < 0) {
                // Moves on by one byte, not one character: an "é" missing from the vocabulary
                // takes two bytes and gives two unknown ids. Without an unknown id, 0 stands in,
                // which may be a real piece.
                ids.push_back(model_.unknownTokenId.value_or(0));
                ++at;
            } else {
                ids.push_back(best);
                at += bestLength;
            }
        }
        return ids;
    }
    // Ids outside the vocabulary add nothing to the text.
    std::string decode(const std::vector<int>& ids, bool) const override {
        std::string text;
        for (int id : ids)
            if (id >= 0 && std::size_t(id) < model_.vocabulary.size()) text += model_.vocabulary[std::size_t(id)];
        return text;
    }
    std::optional<int> tokenToId(const std::string& token) const override {
        auto it = std::find(model_.vocabulary.begin(), model_.vocabulary.end(), token);
        if (it == model_.vocabulary.end()) return std::nullopt;
        return int(it - model_.vocabulary.begin());
    }
    std::optional<std::string> idToToken(int id) const override {
        if (id < 0 || std::size_t(id) >= model_.vocabulary.size()) return std::nullopt;
        return model_.vocabulary[std::size_t(id)];
    }
    std::optional<int> eosTokenId() const override { return model_.eosTokenId; }
    std::optional<int> unknownTokenId() const override { return model_.unknownTokenId; }
    // One line per message, then an open assistant turn: a user message "Hi" becomes "user: Hi", a
    // line break and "assistant: ".
    std::string applyChatTemplate(const std::vector<ChatMessage>& messages) const override {
        std::string text;
        for (const auto& m : messages) text += m.role + ": " + m.content + "\n";
        return text + "assistant: ";
    }

private:
    const FakeModel& model_;
};

class FakeIterator final : public TokenIterator {
public:
    FakeIterator(const FakeModel& model, RuntimeClock& clock, std::unique_ptr<LogitProcessor> processor, int maximum,
                 std::vector<int> prompt, std::stop_token stop)
        : model_(model), clock_(clock), processor_(std::move(processor)), maximum_(maximum), stop_(std::move(stop)) {
        // The processor sees the prompt before the first step, so its state is ready when
        // process() is first called.
        if (processor_) processor_->prompt(prompt);
    }

    std::optional<int> next() override {
        // Ends at the shorter of the limit and the script: an answer of 5 tokens with a maximum of
        // 3 gives 3.
        if (step_ >= maximum_ || std::size_t(step_) >= model_.answer.size()) return std::nullopt;
        const auto delay = step_ == 0 ? model_.prefillDelay + model_.tokenDelay : model_.tokenDelay;
        // The stop token is consulted through the sleep, so a step without delay does not notice a
        // stop. A sleep cut short raises RuntimeCancelled before onStep runs.
        if (delay > RuntimeClock::Duration::zero() && !clock_.sleepFor(delay, stop_)) throw RuntimeCancelled();
        if (model_.onStep) model_.onStep(step_);
        const int wanted = model_.answer[std::size_t(step_)];
        // Sized to hold the wanted id even when it lies beyond the vocabulary: 5 pieces and id 7
        // give 8 entries. Answer ids must not be negative, since they are used as an index.
        std::vector<float> logits(std::max<std::size_t>(model_.vocabulary.size(), std::size_t(wanted) + 1), 0.0f);
        logits[std::size_t(wanted)] = 10.0f;
        if (processor_) processor_->process(std::span<float>(logits));
        // The scripted token wins with 10 against 0 unless the processor changes that. If it sets
        // the wanted id 2 to minus infinity and leaves the rest, the first of the equal zeros wins
        // and id 0 is returned.
        const int token = int(std::max_element(logits.begin(), logits.end()) - logits.begin());
        if (processor_) processor_->didSample(token);
        // Counts steps, not matches: after a token the processor changed, the script still goes on
        // with its next entry.
        ++step_;
        return token;
    }

private:
    const FakeModel& model_;
    RuntimeClock& clock_;
    std::unique_ptr<LogitProcessor> processor_;
    int maximum_;
    std::stop_token stop_;
    int step_ = 0;
};

// Holds its own copy of the model, so a later add() under the same name does not alter what is
// already loaded. The clock is a reference and must outlive the context.
class FakeContext final : public ModelContext {
public:
    FakeContext(ModelConfiguration configuration, FakeModel model, bool vision, RuntimeClock& clock)
        : configuration_(std::move(configuration)),
          model_(std::move(model)),
          vision_(vision),
          clock_(clock),
          tokenizer_(model_) {}

    const ModelConfiguration& configuration() const override { return configuration_; }
    std::string modelTypeName() const override { return "FakeModel"; }
    std::string processorTypeName() const override { return vision_ ? "FakeVisionProcessor" : "FakeTextProcessor"; }
    const Tokenizer& tokenizer() const override { return tokenizer_; }
    std::set<int> eosTokenIds() const override { return model_.eosTokenIds; }
    std::optional<int> contextLength() const override { return model_.contextLength; }

    PreparedInput prepare(const std::vector<ChatMessage>& messages, const ProcessingSettings& settings) override {
        PreparedInput input;
        input.textTokens = tokenizer_.encode(tokenizer_.applyChatTemplate(messages), true);
        int images = 0, frames = 0, edge = settings.resize.value_or(0);
        for (const auto& m : messages) {
            images += int(m.images.size());
            for (const auto& clip : m.videos) frames += int(clip.size());
            // Without a resize setting, the first image found sets the edge for the whole input:
            // two images 64 and 32 wide give the shape 2, 64, 64, 3. Clips alone do not set it, so
            // it then stays 0.
            if (!edge && !m.images.empty()) edge = m.images.front().width;
        }
        if (vision_ && images) input.imageShape = std::vector<int>{images, edge, edge, 3};
        if (vision_ && frames) input.videoShape = std::vector<int>{frames, edge, edge, 3};
        return input;
    }

    std::unique_ptr<TokenIterator> makeIterator(const PreparedInput& input, const GenerateParameters&,
                                                std::unique_ptr<LogitProcessor> processor, int maximumTokens,
                                                std::stop_token stop) override {
        return std::make_unique<FakeIterator>(model_, clock_, std::move(processor), maximumTokens, input.textTokens,
                                              std::move(stop));
    }

private:
    ModelConfiguration configuration_;
    FakeModel model_;
    bool vision_;
    RuntimeClock& clock_;
    // Refers to model_ above, so the context must stay where it was built; a copied or moved one
    // would have a tokenizer that still points at the old model.
    FakeTokenizer tokenizer_;
};

}  // namespace

// Cuts UTF-8 text into characters by their lead byte and keeps each once, in order of first
// appearance. "aéa" with the special "<end>" gives "a" 0, "é" 1, "<end>" 2. Specials are added
// without a check for duplicates.
std::vector<std::string> FakeModel::characters(const std::string& text, const std::vector<std::string>& specials) {
    std::vector<std::string> vocabulary;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0)
            length = 4;
        else if (c >= 0xE0)
            length = 3;
        else if (c >= 0xC0)
            length = 2;
        std::string piece = text.substr(i, length);
        if (std::find(vocabulary.begin(), vocabulary.end(), piece) == vocabulary.end()) vocabulary.push_back(piece);
        i += length;
    }
    for (const auto& s : specials) vocabulary.push_back(s);
    return vocabulary;
}

void FakeRuntime::add(const std::string& name, FakeModel model) {
    std::lock_guard lock(mutex_);
    models_[name] = std::move(model);
}

// The mark is kept apart from the models, so it can be set before add() and survives a model being
// replaced.
void FakeRuntime::failLoads(const std::string& name, bool fail) {
    std::lock_guard lock(mutex_);
    if (fail)
        failing_.insert(name);
    else
        failing_.erase(name);
}

std::shared_ptr<ModelContainer> FakeRuntime::load(const ModelConfiguration& configuration, bool vision) {
    std::lock_guard lock(mutex_);
    // Counted before the checks, so failed loads count too.
    ++loads_;
    const std::string name = configuration.name();
    if (failing_.count(name)) throw RuntimeError("The fake model " + name + " does not load.");
    auto it = models_.find(name);
    if (it == models_.end()) throw RuntimeError("No fake model named " + name + ".");
    // A vision model may be loaded for text alone, but not the other way round.
    if (vision && !it->second.vision) throw RuntimeError("No vision projector for " + name + ".");
    return std::make_shared<ModelContainer>(std::make_unique<FakeContext>(configuration, it->second, vision, clock_));
}

// The downloader, progress handler and stop token go unused: nothing is fetched and no progress is
// reported.
std::shared_ptr<ModelContainer> FakeRuntime::loadVisionLanguage(const ModelConfiguration& configuration, Downloader&,
                                                                const ProgressHandler&, std::stop_token) {
    return load(configuration, true);
}

std::shared_ptr<ModelContainer> FakeRuntime::loadLanguage(const ModelConfiguration& configuration, Downloader&,
                                                          const ProgressHandler&, std::stop_token) {
    return load(configuration, false);
}

std::shared_ptr<EmbeddingContainer> FakeRuntime::loadEmbedding(const ModelConfiguration& configuration, Downloader&,
                                                               const ProgressHandler&, std::stop_token) {
    throw RuntimeError("The fake runtime has no embedding model " + configuration.name() + ".");
}

std::optional<InputImage> FakeRuntime::decodeImage(const std::vector<std::uint8_t>& data) const {
    // Fake images: "IMG" followed by one byte of edge length.
    if (data.size() < 4 || data[0] != 'I' || data[1] != 'M' || data[2] != 'G') return std::nullopt;
    InputImage image;
    // The fourth byte is the edge, so "IMG" and the byte 4 give a 4 by 4 picture of 48 grey bytes.
    // An edge of 0 gives an empty picture, not a failure.
    image.width = image.height = data[3];
    image.rgb.assign(std::size_t(image.width) * std::size_t(image.height) * 3, 128);
    return image;
}

}  // namespace kelvane::platform::llm
