/*
 * Runs GGUF models on the CPU through llama.cpp: a configuration becomes a folder, a weight file
 * is picked from it, and the loaded model is wrapped for chat or for embedding. For an answer, the
 * messages pass through the chat template and the tokenizer, or through mtmd when there are
 * pictures, and an iterator then reads the prompt into a context of its own and samples a token
 * per call. Embedding packs several texts as separate sequences into one decode and takes a pooled
 * vector for each. Text decodes first settle their thread count from the amount of work and from
 * the cores that other processes leave free. Iterators borrow the model, the projector and the
 * worker threads from their model context, so they must be destroyed before it.
 */
#include "platform/llm/LlamaRuntime.h"

#include "platform/image/ImageBands.h"

#include "ggml-cpu.h"
#include "gguf.h"
#include "llama.h"
#include "mtmd-helper.h"
#include "mtmd.h"

// Declarations only (the system's header): the implementation is compiled into mtmd.
#include <stb/stb_image.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kelvane::platform::llm {

namespace fs = std::filesystem;

namespace {

// A token can end inside a multi-byte character, and byte tokens of a weak model give any
// bytes at all; callers get text, so each malformed sequence becomes U+FFFD.
std::string validUTF8(std::string bytes) {
    // The bounds test is part of the answer: a sequence cut off by the end of the string counts as
    // malformed and is not read past.
    auto continuation = [&](std::size_t i) {
        return i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
    };
    // Plain ASCII is the common case and goes back without building a second string.
    std::size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    if (i == bytes.size()) return bytes;
    std::string out = bytes.substr(0, i);
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Length 0 marks a byte that cannot start a character: a stray continuation byte (80 to
        // BF), C0 and C1, which could only begin overlong forms of ASCII, and F5 upwards, which
        // would lie above U+10FFFF.
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        // The second byte's range excludes overlong forms, surrogates and code points above U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
        // Counts the bytes that form a correct beginning. For E2 82 41 the length is 3 but the
        // count stops at 2, so the two bytes become one replacement character and the letter A
        // (41) is read afresh.
        std::size_t valid = length == 0 ? 0 : 1;
        if (length > 1 && i + 1 < bytes.size()) {
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            if (second >= low && second <= high) {
                valid = 2;
                while (valid < length && continuation(i + valid)) ++valid;
            }
        }
        if (length != 0 && valid == length) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // A bad lead byte has a count of 0, so at least one byte is skipped; otherwise the
            // loop would never move on.
            i += std::max<std::size_t>(valid, 1);
        }
    }
    return out;
}

// llama.cpp talks a lot while loading; only its errors reach standard error.
void quietLog(ggml_log_level level, const char* text, void*) {
    if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

// May be called before each load: the work happens once, and a second thread arriving meanwhile
// waits until it is finished. The log hooks go in first, so that the start of the backend is
// already filtered by them.
void initialiseBackend() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(quietLog, nullptr);
        mtmd_helper_log_set(quietLog, nullptr);
        llama_backend_init();
    });
}

// Gives a metadata value as text, or nothing when the model lacks the key. llama.cpp reports the
// full length even if the buffer was too small: a value of 300 characters fills the 256 bytes only
// in part, so the buffer grows to 301 and the value is read again.
std::optional<std::string> metaString(const llama_model* model, const char* key) {
    std::vector<char> buffer(256);
    int n = llama_model_meta_val_str(model, key, buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // A length equal to the buffer size is already too long, because the closing zero byte needs a
    // place as well.
    if (std::size_t(n) >= buffer.size()) {
        buffer.resize(std::size_t(n) + 1);
        n = llama_model_meta_val_str(model, key, buffer.data(), buffer.size());
    }
    return std::string(buffer.data(), std::size_t(std::max(n, 0)));
}

// Metadata is read as text here, so numbers are parsed from it. Text that does not start with a
// number, or a number beyond int, counts as absent instead of failing the load.
std::optional<int> metaInt(const llama_model* model, const char* key) {
    auto text = metaString(model, key);
    if (!text) return std::nullopt;
    try {
        return std::stoi(*text);
    } catch (...) {
        return std::nullopt;
    }
}

struct ModelDeleter {
    void operator()(llama_model* model) const { llama_model_free(model); }
};
struct ContextDeleter {
    void operator()(llama_context* context) const { llama_free(context); }
};
struct ThreadpoolDeleter {
    void operator()(ggml_threadpool* pool) const { ggml_threadpool_free(pool); }
};
using ThreadpoolPointer = std::unique_ptr<ggml_threadpool, ThreadpoolDeleter>;
struct MtmdDeleter {
    void operator()(mtmd_context* context) const { mtmd_free(context); }
};
struct SamplerDeleter {
    void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
struct ChunksDeleter {
    void operator()(mtmd_input_chunks* chunks) const { mtmd_input_chunks_free(chunks); }
};
using ModelPointer = std::unique_ptr<llama_model, ModelDeleter>;
using ContextPointer = std::unique_ptr<llama_context, ContextDeleter>;
using MtmdPointer = std::unique_ptr<mtmd_context, MtmdDeleter>;
using SamplerPointer = std::unique_ptr<llama_sampler, SamplerDeleter>;

// Maps between text and token ids with the model's own vocabulary. It keeps bare pointers into the
// model, so the owner must destroy the model after the tokenizer.
class LlamaTokenizer final : public Tokenizer {
public:
    explicit LlamaTokenizer(const llama_model* model) : model_(model), vocab_(llama_model_get_vocab(model)) {
        const int n = llama_vocab_n_tokens(vocab_);
        byText_.reserve(std::size_t(n));
        // The keys are the vocabulary's stored spellings, which can differ from the decoded text
        // (a leading space is often stored as a special character). If two ids share a spelling,
        // the first one is kept.
        for (int id = 0; id < n; ++id) byText_.emplace(llama_vocab_get_text(vocab_, id), id);
        unknown_ = metaInt(model, "tokenizer.ggml.unknown_token_id");
        // An id outside the vocabulary is treated as if the file had named none, so that callers
        // can use the value as an index.
        if (unknown_ && (*unknown_ < 0 || *unknown_ >= n)) unknown_.reset();
    }

    // The first guess is one token per byte plus 8 for added specials. If that is too small,
    // llama.cpp returns the needed count as a negative number, and the second call uses exactly
    // that size. The last argument lets the spelling of a special token, such as a turn marker
    // from the chat template, become that token instead of ordinary characters.
    std::vector<int> encode(const std::string& text, bool addSpecialTokens) const override {
        std::vector<llama_token> tokens(text.size() + 8);
        int n = llama_tokenize(vocab_, text.data(), int(text.size()), tokens.data(), int(tokens.size()),
                               addSpecialTokens, true);
        if (n < 0) {
            // This value stands for a count that does not fit an int. It has to be caught before
            // the negation below, which would overflow on it.
            if (n == INT32_MIN) throw RuntimeError("The text is too long to tokenize.");
            tokens.resize(std::size_t(-n));
            n = llama_tokenize(vocab_, text.data(), int(text.size()), tokens.data(), int(tokens.size()),
                               addSpecialTokens, true);
        }
        tokens.resize(std::size_t(std::max(n, 0)));
        return {tokens.begin(), tokens.end()};
    }

    // Skipping special tokens both removes the ones added around the text and keeps control tokens
    // from being written out; without skipping, they appear in their spelling.
    std::string decode(const std::vector<int>& ids, bool skipSpecialTokens) const override {
        if (ids.empty()) return {};
        std::vector<llama_token> tokens;
        tokens.reserve(ids.size());
        const int n = llama_vocab_n_tokens(vocab_);
        // Ids outside the vocabulary are dropped silently, because llama.cpp looks the ids up in
        // its table.
        for (int id : ids)
            if (id >= 0 && id < n) tokens.push_back(id);
        // Eight bytes a token and 16 spare: ten tokens get 96 bytes. A longer text comes back as a
        // negative length and is written again into a buffer of that size.
        std::string text(tokens.size() * 8 + 16, '\0');
        int length = llama_detokenize(vocab_, tokens.data(), int(tokens.size()), text.data(), int(text.size()),
                                      skipSpecialTokens, !skipSpecialTokens);
        if (length < 0) {
            text.resize(std::size_t(-length));
            length = llama_detokenize(vocab_, tokens.data(), int(tokens.size()), text.data(), int(text.size()),
                                      skipSpecialTokens, !skipSpecialTokens);
        }
        text.resize(std::size_t(std::max(length, 0)));
        return validUTF8(std::move(text));
    }

    std::optional<int> tokenToId(const std::string& token) const override {
        auto it = byText_.find(token);
        if (it == byText_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> idToToken(int id) const override {
        if (id < 0 || id >= llama_vocab_n_tokens(vocab_)) return std::nullopt;
        return std::string(llama_vocab_get_text(vocab_, id));
    }
    // This is the one id the vocabulary names as its end of sequence. A model can have more tokens
    // that end an answer; the model context collects those in its own set.
    std::optional<int> eosTokenId() const override {
        llama_token id = llama_vocab_eos(vocab_);
        if (id == LLAMA_TOKEN_NULL) return std::nullopt;
        return id;
    }
    std::optional<int> unknownTokenId() const override { return unknown_; }

    // Writes the conversation in the format of the model's template and opens the assistant's turn
    // at the end, so that the model goes on with the reply. A model without a template and one
    // whose template llama.cpp does not recognise raise the same error.
    std::string applyChatTemplate(const std::vector<ChatMessage>& messages) const override {
        const char* tmpl = llama_model_chat_template(model_, nullptr);
        if (!tmpl) throw MissingChatTemplateError();
        std::vector<llama_chat_message> chat;
        std::size_t total = 0;
        for (const auto& message : messages) {
            // Only pointers are stored, which is enough because the messages outlive both calls
            // below.
            chat.push_back({message.role.c_str(), message.content.c_str()});
            total += message.content.size() + message.role.size();
        }
        std::string buffer(total * 2 + 256, '\0');
        int n = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, buffer.data(), int(buffer.size()));
        if (n < 0) throw MissingChatTemplateError();
        // The returned length is that of the whole text even when it did not fit. With 100 bytes
        // of messages the buffer has 456; a result of 600 means a second pass with 600 bytes.
        if (std::size_t(n) > buffer.size()) {
            buffer.resize(std::size_t(n));
            n = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, buffer.data(), int(buffer.size()));
        }
        buffer.resize(std::size_t(n));
        return buffer;
    }

    const llama_vocab* vocab() const { return vocab_; }

private:
    const llama_model* model_;
    const llama_vocab* vocab_;
    std::unordered_map<std::string, int> byText_;
    std::optional<int> unknown_;
};

// How many worker threads the next decodes should use, of at most `most`: as many as the
// cores of this process's set that other work leaves free. ggml's workers wait for each other
// at every step of a graph without giving up their core, so with one more worker than free
// cores all of them wait for the one displaced, at every step (an import on a busy machine fell
// to a hundredth of its pace). Read from the kernel's counts per processor over the last half
// second, less what this process ran there: the import's own reading, cutting and rows take
// turns with its decodes, so counting them as other load took cores from the decodes for the
// import's own work (0.26-0.30 of llama.cpp's own loop). The encoder's decodes use it. An answer keeps every thread, as
// llama.cpp's server does, unless fewer than half the cores are free: with fewer threads at a
// moderate load it came slower, with all of them on a crowded machine it stalled.
class SpareCores {
public:
    // One instance serves the whole process: the figures are differences between two looks, and
    // the time subtracted as our own is that of the whole process.
    static SpareCores& shared() {
        static SpareCores cores;
        return cores;
    }

    int threads(int most) {
        // One thread needs no look: the first one would wait a twentieth of a second for it.
        if (most <= 1) return 1;
        // The lock is held through the short sleep and the reading too. Callers that arrive
        // meanwhile wait and then use the fresh decision instead of measuring again.
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // The decision is stored without the caller's limit and cut to it on return, so callers
        // with different limits can share one look.
        if (decided_ > 0 && now - lastLook_ < std::chrono::milliseconds(500)) return std::clamp(decided_, 1, most);
        // The first decode of a process is measured too: taken on every core of a crowded
        // machine it may not end for minutes, so a twentieth of a second of counts comes first.
        if (last_.cpus == 0) {
            last_ = read();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const Counts counts = read();
        // Two looks can be compared only if they cover the same number of processors and time has
        // passed between them. Otherwise an earlier decision stays in force, and with none yet the
        // caller gets all its threads.
        if (counts.cpus > 0 && last_.cpus == counts.cpus && counts.total > last_.total) {
            const double total = double(counts.total - last_.total);
            const double busy = double(counts.busy - last_.busy);
            // What this process ran, all of it (a displaced worker holds no core).
            const double ours = double(counts.process - last_.process);
            // The system's and the process's counts are read one after the other, so their
            // difference can fall slightly below zero.
            const double others = std::clamp(busy - ours, 0.0, total);
            const double free = double(counts.cpus) * (1.0 - others / total);
            // Example with 8 processors and 400 ticks between the looks: 300 busy, 100 of them
            // ours, leave 200 to others, so half the capacity, 4 cores, is free. The added quarter
            // rounds 3.8 up to 4 but leaves 3.7 at 3.
            decided_ = std::max(1, int(free + 0.25));
        } else if (decided_ == 0) {
            decided_ = most;
        }
        // A failed reading is stored as well. Its processor count of 0 makes the next look begin
        // again with the short wait.
        last_ = counts;
        lastLook_ = now;
        return std::clamp(decided_, 1, most);
    }

private:
    // Running sums in clock ticks, so only differences between two readings mean anything. Both
    // sources use the same tick, which allows the process's time to be subtracted from the
    // processors'. Zero processors means that there was no reading.
    struct Counts {
        int cpus = 0;
        unsigned long long total = 0, busy = 0, process = 0;
    };

    // Adds up the processors this process may run on, then its own time. Load on processors
    // outside its set does not count, since its threads cannot go there.
    Counts read() const {
        Counts counts;
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) != 0) return counts;
        std::ifstream stat("/proc/stat");
        std::string line;
        while (std::getline(stat, line)) {
            // A digit must follow the name, which skips the first line, the sum over all
            // processors.
            if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || !std::isdigit((unsigned char)line[3])) continue;
            std::istringstream fields(line.substr(3));
            int cpu = -1;
            unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
            fields >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
            if (cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set)) continue;
            ++counts.cpus;
            // Stolen time counts as busy, because the core was not available to this machine.
            // Waiting for input or output counts as idle, because another thread could have used
            // the core. Guest time is already contained in user time and is not added again.
            const unsigned long long busy = user + nice + system + irq + softirq + steal;
            counts.busy += busy;
            counts.total += busy + idle + iowait;
        }
        std::ifstream self("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
        // The second field is the program's name in brackets and may itself hold spaces or
        // brackets. Counting fields is reliable only after the last closing bracket; the text from
        // there starts with field 3.
        const auto close = text.rfind(')');
        if (close != std::string::npos) {
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            unsigned long long user = 0, system = 0;
            // Fields 14 and 15 of the line: user and system time.
            for (int i = 3; fields >> field; ++i) {
                if (i == 14) user = std::stoull(field);
                if (i == 15) {
                    system = std::stoull(field);
                    break;
                }
            }
            counts.process = user + system;
        }
        return counts;
    }

    std::mutex mutex_;
    Counts last_;
    std::chrono::steady_clock::time_point lastLook_;
    int decided_ = 0;
};

// How many threads the decode's work keeps busy, of at most `most`. Each thread is woken for
// the decode and waits for the others at every step of the graph: a decode of a few short texts
// on a small encoder has less work than that costs, and ran several times slower on 8 threads
// than on one. About 2 operations per weight (the token table aside) and token; a thread per
// 32 million of them, so a real model's decode keeps every thread.
int threadsForWork(const llama_context* context, int tokens, int most) {
    // With 2 million weights outside the token table and 10 tokens there are 40 million
    // operations, which gives 1 + 1 = 2 threads. With 1 billion weights a single token already
    // gives 63, cut to the caller's limit.
    const llama_model* model = llama_get_model(context);
    const double table = double(llama_vocab_n_tokens(llama_model_get_vocab(model))) * llama_model_n_embd(model);
    const double weights = std::max(0.0, double(llama_model_n_params(model)) - table);
    const double operations = 2.0 * weights * std::max(tokens, 1);
    // The upper bound is raised to 1 because clamp requires that it is not below the lower one.
    return std::clamp(1 + int(operations / 32e6), 1, std::max(most, 1));
}

// The threads for a decode of `tokens`: as many as its work keeps busy and there are cores to
// spare; with `crowdedOnly`, all of them unless fewer than half are free.
int sparedThreads(const llama_context* context, int tokens, int most, bool crowdedOnly = false) {
    // The work sets the limit first, so "half" below means half of what this decode can use. With
    // a limit of 8 and the crowded rule, 5 free cores still give 8 threads (10 >= 8), while 3 give
    // 3 (6 < 8).
    most = threadsForWork(context, tokens, most);
    int threads = SpareCores::shared().threads(most);
    if (crowdedOnly && threads * 2 >= most) threads = most;
    return threads;
}

// The count is set for single tokens and for batches alike, so it holds whichever of the two
// llama.cpp takes this decode for. It stays on the context until the next call.
int decodeOn(llama_context* context, llama_batch batch, int threads) {
    llama_set_n_threads(context, threads, threads);
    return llama_decode(context, batch);
}

int decodeSpared(llama_context* context, llama_batch batch, int most, bool crowdedOnly = false) {
    return decodeOn(context, batch, sparedThreads(context, batch.n_tokens, most, crowdedOnly));
}

// Builds the chain that each sampled token goes through, in the order of the adds. The chain owns
// the samplers added to it, so freeing the chain frees them too, also when an error leaves this
// function early.
SamplerPointer makeSampler(const GenerateParameters& p, const llama_vocab* vocab, int vocabularySize) {
    SamplerPointer chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    auto add = [&](llama_sampler* s) { llama_sampler_chain_add(chain.get(), s); };
    // First, so that no later step can choose a token the grammar has taken away.
    if (p.grammar) {
        llama_sampler* grammar = llama_sampler_init_grammar(vocab, p.grammar->c_str(), "root");
        if (!grammar) throw RuntimeError("The reply grammar could not be read.");
        add(grammar);
    }
    // Each of the three penalties has its own window of recent tokens, hence a sampler each. The
    // other factors are set to values without effect: 1 for repetition, 0 for frequency and
    // presence.
    if (p.repetitionPenalty && *p.repetitionPenalty > 0)
        add(llama_sampler_init_penalties(vocabularySize, p.repetitionContextSize, *p.repetitionPenalty, 0, 0));
    if (p.frequencyPenalty)
        add(llama_sampler_init_penalties(vocabularySize, p.frequencyContextSize, 1.0f, *p.frequencyPenalty, 0));
    if (p.presencePenalty)
        add(llama_sampler_init_penalties(vocabularySize, p.presenceContextSize, 1.0f, 0, *p.presencePenalty));
    // At temperature 0 or below the likeliest token wins. The filters and the seed further down
    // then play no part, but the grammar and the penalties still do.
    if (p.temperature <= 0) {
        add(llama_sampler_init_greedy());
        return chain;
    }
    if (p.topK > 0) add(llama_sampler_init_top_k(p.topK));
    // A limit of 1 or more would keep all candidates, so no step is added for it. The second
    // argument makes the filter leave at least one candidate.
    if (p.topP > 0 && p.topP < 1) add(llama_sampler_init_top_p(p.topP, 1));
    if (p.minP > 0) add(llama_sampler_init_min_p(p.minP, 1));
    add(llama_sampler_init_temp(p.temperature));
    // The last step draws from what the filters left. The same seed repeats the same draws;
    // without one, each new chain gets a random seed.
    add(llama_sampler_init_dist(p.seed ? std::uint32_t(*p.seed) : std::random_device{}()));
    return chain;
}

// Chooses how the attention cache is stored: up to 4 bits gives 4-bit blocks, 5 to 8 gives 8-bit
// blocks (6 becomes 8), and no setting or a larger number gives 16-bit floats.
ggml_type kvType(const std::optional<int>& bits) {
    if (!bits) return GGML_TYPE_F16;
    if (*bits <= 4) return GGML_TYPE_Q4_0;
    if (*bits <= 8) return GGML_TYPE_Q8_0;
    return GGML_TYPE_F16;
}

// Produces one answer. It has a context of its own, and so a cache of its own, and cannot be
// rewound: another answer needs a new iterator.
class LlamaIterator final : public TokenIterator {
public:
    LlamaIterator(llama_model* model, mtmd_context* media, const PreparedInput& input, const GenerateParameters& p,
                  std::unique_ptr<LogitProcessor> processor, int maximumTokens, int threads, ggml_threadpool* pool,
                  std::stop_token stop)
        : stop_(std::move(stop)),
          media_(media),
          input_(input),
          processor_(std::move(processor)),
          maximum_(maximumTokens),
          threads_(threads),
          vocab_(llama_model_get_vocab(model)) {
        nVocab_ = llama_vocab_n_tokens(vocab_);
        sampler_ = makeSampler(p, vocab_, nVocab_);
        auto params = llama_context_default_params();
        // The context is made just large enough for this answer: a prompt of 1000 tokens and at
        // most 200 new ones ask for 1216 positions.
        std::int64_t wanted = std::int64_t(input.textTokens.size()) + std::max(maximumTokens, 0) + 16;
        if (input.native) wanted += 4096;  // media tokens are not in textTokens
        // Nothing here drops old positions, so this limit also bounds the prompt and the answer
        // together: once the context is full, the next decode fails.
        if (p.maxKVSize && *p.maxKVSize > 0) wanted = std::min<std::int64_t>(wanted, *p.maxKVSize);
        params.n_ctx = std::uint32_t(std::clamp<std::int64_t>(wanted, 64, 1 << 20));
        params.n_batch = std::min<std::uint32_t>(params.n_ctx, 512);
        // Equal sizes mean that a batch is computed in one piece. The prompt loop further down
        // cuts its steps to the same size.
        params.n_ubatch = params.n_batch;
        params.n_seq_max = 1;
        params.n_threads = threads;
        params.n_threads_batch = threads;
        params.type_k = kvType(p.kvBits);
        params.type_v = kvType(p.kvBits);
        params.no_perf = true;
        // Asked repeatedly while a graph is computed, so a stop takes effect inside a long decode
        // and not just between tokens. It is handed the address of a member, so this object must
        // stay where it was built.
        params.abort_callback = [](void* data) { return static_cast<std::stop_token*>(data)->stop_requested(); };
        params.abort_callback_data = &stop_;
        context_.reset(llama_init_from_model(model, params));
        if (!context_) throw RuntimeError("The model context could not be created.");
        // The same workers serve prompt batches and single tokens. Without a pool, ggml starts
        // threads of its own.
        if (pool) llama_attach_threadpool(context_.get(), pool, pool);
        candidates_.resize(std::size_t(nVocab_));
    }

    // The first call reads the prompt; each later one first decodes the token returned before. The
    // last token of an answer is therefore never decoded, which saves a step. Tokens that end a
    // generation are returned like others, so the caller has to stop at them. With a maximum of 0
    // or less, not even the prompt is read.
    std::optional<int> next() override {
        if (produced_ >= maximum_) return std::nullopt;
        if (!prefilled_) {
            prefill();
            prefilled_ = true;
        } else {
            llama_token token = last_;
            if (decodeSpared(context_.get(), llama_batch_get_one(&token, 1), threads_, true) != 0)
                failed("decode the next token");
        }
        // The hook changes the context's own logits buffer: no copy per token.
        float* logits = llama_get_logits_ith(context_.get(), -1);
        if (!logits) throw RuntimeError("The model gave no logits.");
        if (processor_) processor_->process(std::span<float>(logits, std::size_t(nVocab_)));
        // The list is filled anew for each token, because the samplers sort it, shorten it and
        // change its scores.
        for (int id = 0; id < nVocab_; ++id) candidates_[std::size_t(id)] = {id, logits[id], 0.0f};
        llama_token_data_array array{candidates_.data(), candidates_.size(), -1, false};
        llama_sampler_apply(sampler_.get(), &array);
        if (array.selected < 0 || std::size_t(array.selected) >= array.size)
            throw RuntimeError("The sampler chose no token.");
        // The choice is a place in the list, not a token id: after sorting, the two no longer
        // agree.
        llama_token token = array.data[array.selected].id;
        try {
            // Applying the chain only chooses; accepting moves the grammar on and enters the token
            // into the penalty windows. Those windows hold sampled tokens only, as the prompt goes
            // to the logit processor and not to the sampler.
            llama_sampler_accept(sampler_.get(), token);
        } catch (const std::exception&) {
            // Only a grammar refuses a token: one the logit hook left as the only choice.
            throw RuntimeError("The model's reply left its grammar.");
        }
        // Told only after the sampler has accepted, so the processor never records a token that
        // the grammar refused.
        if (processor_) processor_->didSample(token);
        last_ = token;
        ++produced_;
        return token;
    }

private:
    // An aborted decode returns an error code much like a broken one. The stop token tells them
    // apart, so that callers see a cancellation and not a model failure.
    [[noreturn]] void failed(const std::string& what) {
        if (stop_.stop_requested()) throw RuntimeCancelled();
        throw RuntimeError("The model could not " + what + ".");
    }

    // Brings the whole prompt into the context and leaves the scores for the first new token. The
    // processor gets the prompt first, because its first call on scores comes right after.
    void prefill() {
        if (processor_) processor_->prompt(input_.textTokens);
        if (input_.native && media_) {
            llama_pos past = 0;
            auto* chunks = static_cast<mtmd_input_chunks*>(input_.native.get());
            // mtmd runs the text and the picture pieces in order, starting at position 0, and asks
            // for scores at the last one. The resulting position is not kept: for the later single
            // tokens llama.cpp continues from what the context holds.
            if (mtmd_helper_eval_chunks(media_, context_.get(), chunks, 0, 0, int(llama_n_batch(context_.get())), true,
                                        &past) != 0)
                failed("read the prompt with its images");
            return;
        }
        std::vector<llama_token> tokens(input_.textTokens.begin(), input_.textTokens.end());
        if (tokens.empty()) throw RuntimeError("The prompt is empty.");
        const std::size_t step = llama_n_batch(context_.get());
        // A prompt of 1200 tokens with a step of 512 is read as 512, 512 and 176. Scores are taken
        // from the last piece only.
        for (std::size_t at = 0; at < tokens.size(); at += step) {
            const int n = int(std::min(step, tokens.size() - at));
            if (decodeSpared(context_.get(), llama_batch_get_one(tokens.data() + at, n), threads_, true) != 0)
                failed("read the prompt");
        }
    }

    // Declared before the context and therefore destroyed after it, since the context holds this
    // member's address for its abort check.
    std::stop_token stop_;
    mtmd_context* media_;
    PreparedInput input_;
    std::unique_ptr<LogitProcessor> processor_;
    int maximum_;
    int threads_;
    const llama_vocab* vocab_;
    int nVocab_ = 0;
    SamplerPointer sampler_;
    ContextPointer context_;
    std::vector<llama_token_data> candidates_;
    bool prefilled_ = false;
    int produced_ = 0;
    llama_token last_ = 0;
};

// The caller has to free the result. The resized copy may end with this function, because mtmd
// copies the pixels into the bitmap.
mtmd_bitmap* toBitmap(const InputImage& image, const ProcessingSettings& settings) {
    const InputImage* use = &image;
    InputImage resized;
    if (settings.resize && *settings.resize >= 1) {
        resized = resizedSquare(image, *settings.resize);
        use = &resized;
    }
    return mtmd_bitmap_init(std::uint32_t(use->width), std::uint32_t(use->height), use->rgb.data());
}

// Holds a loaded chat model with its optional projector, turns messages into input and makes the
// iterators that answer them.
class LlamaModelContext final : public ModelContext {
public:
    LlamaModelContext(ModelConfiguration configuration, ModelPointer model, MtmdPointer media, int threads)
        : configuration_(std::move(configuration)),
          model_(std::move(model)),
          media_(std::move(media)),
          tokenizer_(model_.get()),
          threads_(threads) {
        architecture_ = metaString(model_.get(), "general.architecture").value_or("unknown");
        const auto* vocab = llama_model_get_vocab(model_.get());
        // Gathers all tokens that end a generation, since chat models often have one for the end
        // of a turn beside the one for the end of the text.
        for (int id = 0, n = llama_vocab_n_tokens(vocab); id < n; ++id)
            if (llama_vocab_is_eog(vocab, id)) eos_.insert(id);
    }

    const ModelConfiguration& configuration() const override { return configuration_; }
    std::string modelTypeName() const override { return "LlamaModel<" + architecture_ + ">"; }
    std::string processorTypeName() const override { return media_ ? "MtmdProcessor" : "TextProcessor"; }
    const Tokenizer& tokenizer() const override { return tokenizer_; }
    std::set<int> eosTokenIds() const override { return eos_; }
    std::optional<int> contextLength() const override {
        int n = llama_model_n_ctx_train(model_.get());
        if (n <= 0) return std::nullopt;
        return n;
    }

    // Turns messages into what an iterator reads. Without pictures that is a list of tokens; with
    // them it is mtmd's chunks, plus the tokens of the text parts for those who need plain ids.
    PreparedInput prepare(const std::vector<ChatMessage>& messages, const ProcessingSettings& settings) override {
        std::vector<ChatMessage> formatted = messages;
        std::vector<const InputImage*> images;
        std::vector<const InputImage*> frames;
        // Without a projector that can see, pictures are left out and the messages go on as text
        // alone.
        if (media_ && mtmd_support_vision(media_.get())) {
            for (std::size_t i = 0; i < messages.size(); ++i) {
                // A marker is written for each picture or frame, so there are as many markers as
                // bitmaps, which mtmd demands. They stand before the message's own text and go in
                // ahead of the template, so they end up inside the right turn.
                std::string markers;
                for (const auto& image : messages[i].images) {
                    images.push_back(&image);
                    markers += std::string(mtmd_default_marker()) + "\n";
                }
                for (const auto& clip : messages[i].videos)
                    for (const auto& frame : clip) {
                        frames.push_back(&frame.image);
                        markers += std::string(mtmd_default_marker()) + "\n";
                    }
                formatted[i].content = markers + messages[i].content;
            }
        }
        const std::string prompt = tokenizer_.applyChatTemplate(formatted);
        PreparedInput prepared;
        if (images.empty() && frames.empty()) {
            prepared.textTokens = tokenizer_.encode(prompt, true);
            return prepared;
        }
        std::vector<mtmd_bitmap*> bitmaps;
        auto freeBitmaps = [&] {
            for (auto* b : bitmaps) mtmd_bitmap_free(b);
        };
        for (const auto* image : images) bitmaps.push_back(toBitmap(*image, settings));
        for (const auto* frame : frames) {
            bitmaps.push_back(toBitmap(*frame, settings));
            mtmd_bitmap_set_is_video(bitmaps.back(), true);
        }
        std::shared_ptr<mtmd_input_chunks> chunks(mtmd_input_chunks_init(), ChunksDeleter{});
        mtmd_input_text text{prompt.c_str(), prompt.size(), true, true};
        const int status = mtmd_tokenize(media_.get(), chunks.get(), &text,
                                         const_cast<const mtmd_bitmap**>(bitmaps.data()), bitmaps.size());
        // The shape is count, height, width and colours, with the size taken from the first bitmap
        // of its group: two pictures of 448 by 448 give 2, 448, 448, 3.
        auto shapeOf = [&](std::size_t from, std::size_t count) {
            const auto* first = bitmaps[from];
            return std::vector<int>{int(count), int(mtmd_bitmap_get_ny(first)), int(mtmd_bitmap_get_nx(first)), 3};
        };
        if (status == 0) {
            if (!images.empty()) prepared.imageShape = shapeOf(0, images.size());
            if (!frames.empty()) prepared.videoShape = shapeOf(images.size(), frames.size());
        }
        // The bitmaps are freed here by hand: after the shapes have been read from them, and
        // before the check that may throw.
        freeBitmaps();
        if (status != 0) throw RuntimeError("The images could not be prepared for the model.");
        // Picture chunks have no token ids and are passed over. The iterator allows for their
        // positions separately when it sizes its context.
        for (std::size_t i = 0, n = mtmd_input_chunks_size(chunks.get()); i < n; ++i) {
            const auto* chunk = mtmd_input_chunks_get(chunks.get(), i);
            if (mtmd_input_chunk_get_type(chunk) != MTMD_INPUT_CHUNK_TYPE_TEXT) continue;
            std::size_t count = 0;
            const llama_token* tokens = mtmd_input_chunk_get_tokens_text(chunk, &count);
            prepared.textTokens.insert(prepared.textTokens.end(), tokens, tokens + count);
        }
        // The type is hidden from the general interface, but the pointer keeps its deleter and
        // frees the chunks correctly. The iterator casts it back.
        prepared.native = std::static_pointer_cast<void>(chunks);
        return prepared;
    }

    std::unique_ptr<TokenIterator> makeIterator(const PreparedInput& input, const GenerateParameters& parameters,
                                                std::unique_ptr<LogitProcessor> processor, int maximumTokens,
                                                std::stop_token stop) override {
        // Without workers of its own every token's decode would start and join a fresh set
        // of threads; one caller at a time decodes, so the iterators share them.
        if (!threadpool_) {
            // Made at the first answer, so a model that is loaded but never asked starts no
            // workers.
            auto pool = ggml_threadpool_params_default(threads_);
            threadpool_.reset(ggml_threadpool_new(&pool));
        }
        return std::make_unique<LlamaIterator>(model_.get(), media_.get(), input, parameters, std::move(processor),
                                               maximumTokens, threads_, threadpool_.get(), std::move(stop));
    }

private:
    ModelConfiguration configuration_;
    // Declared before the projector and the tokenizer, which both point into it: it is built first
    // and destroyed last.
    ModelPointer model_;
    MtmdPointer media_;
    LlamaTokenizer tokenizer_;
    int threads_;
    std::string architecture_;
    std::set<int> eos_;
    ThreadpoolPointer threadpool_;
};

// Turns token rows into one vector per text. Unlike the chat side, it keeps a single context and
// reuses it, replacing it only when a decode needs more room.
class LlamaEmbeddingContext final : public EmbeddingContext {
public:
    LlamaEmbeddingContext(ModelPointer model, int threads)
        : model_(std::move(model)), tokenizer_(model_.get()), threads_(threads) {
        // The output can have another width than the inner layers; the inner width is used when
        // the model states none.
        width_ = llama_model_n_embd_out(model_.get());
        if (width_ <= 0) width_ = llama_model_n_embd(model_.get());
    }

    const Tokenizer& tokenizer() const override { return tokenizer_; }
    std::optional<int> maxPositions() const override {
        int n = llama_model_n_ctx_train(model_.get());
        if (n <= 0) return std::nullopt;
        return n;
    }

    // Runs in three stages: strip the padding, pack neighbouring texts into decodes, and copy the
    // pooled vectors out. The rows come back in the order of the input.
    std::vector<std::vector<float>> forwardPooled(const std::vector<std::vector<int>>& inputIds,
                                                  const std::vector<std::vector<float>>& attentionMask,
                                                  bool normalize) override {
        std::vector<std::vector<int>> sequences;
        for (std::size_t row = 0; row < inputIds.size(); ++row) {
            std::vector<int> tokens;
            // Padding must go, because it would take part in the pooling. A position that the mask
            // does not cover counts as padding.
            for (std::size_t i = 0; i < inputIds[row].size(); ++i)
                if (row < attentionMask.size() && i < attentionMask[row].size() && attentionMask[row][i] > 0)
                    tokens.push_back(inputIds[row][i]);
            // Checked for all rows before the first decode, so one empty text fails the call
            // before any time is spent.
            if (tokens.empty()) throw RuntimeError("An input to embed has no tokens.");
            sequences.push_back(std::move(tokens));
        }
        if (sequences.empty()) return {};
        // At most this many texts a decode: the context is made for that many sequences, and
        // llama.cpp refuses (by aborting) a context grown past it.
        constexpr std::size_t sequencesPerDecode = 16;
        // An encoder's attention spans the whole decode (masked per text), so its cost grows
        // with the square of the decode's tokens: a few hundred tokens a decode keep it small
        // beside the weights (a longer text goes alone).
        constexpr std::size_t tokensPerDecode = 256;
        std::vector<std::vector<float>> rows;
        rows.reserve(sequences.size());
        // Takes texts while both limits hold. Lengths 100, 100, 100 and 300 give three decodes:
        // the first two together (a third would make 300, above 256), the third alone, and the
        // fourth alone although it exceeds the limit.
        for (std::size_t first = 0, last = 0; first < sequences.size(); first = last) {
            std::size_t tokens = sequences[first].size();
            last = first + 1;
            while (last < sequences.size() && last - first < sequencesPerDecode &&
                   tokens + sequences[last].size() <= tokensPerDecode)
                tokens += sequences[last++].size();
            ensureContext(tokens, last - first);
            // The sequence numbers start from 0 in each decode, so what a model with a cache kept
            // from earlier texts would mix with the new ones. A model without a cache has no
            // memory object to clear.
            if (auto* memory = llama_get_memory(context_.get())) llama_memory_clear(memory, true);
            llama_batch& batch = batch_.batch;
            batch.n_tokens = 0;
            for (std::size_t s = first; s < last; ++s)
                for (std::size_t i = 0; i < sequences[s].size(); ++i) {
                    const int at = batch.n_tokens++;
                    batch.token[at] = sequences[s][i];
                    // Positions start at 0 for each text and the sequence number separates them,
                    // so a text is read as if it stood alone.
                    batch.pos[at] = llama_pos(i);
                    batch.n_seq_id[at] = 1;
                    batch.seq_id[at][0] = llama_seq_id(s - first);
                    // An output is requested for each token, as averaging needs them all and not
                    // just the last.
                    batch.logits[at] = 1;
                }
            const int threads = sparedThreads(context_.get(), batch.n_tokens, threads_);
            // Comes after the context is ensured, since a new context has no workers attached, and
            // before the decode that uses them.
            useWorkers(threads > 1);
            const int status = decodeOn(context_.get(), batch, threads);
            if (status != 0) throw RuntimeError("The embedding model could not run the batch.");
            for (std::size_t s = first; s < last; ++s) {
                const float* embedding = llama_get_embeddings_seq(context_.get(), llama_seq_id(s - first));
                if (!embedding) throw RuntimeError("The embedding model gave no pooled output.");
                std::vector<float> row(embedding, embedding + width_);
                // Scales the row to length 1, so 3 and 4 become 0.6 and 0.8. The sum is kept in
                // double to limit rounding, and a row of zeros stays as it is instead of being
                // divided by zero.
                if (normalize) {
                    double sum = 0;
                    for (float v : row) sum += double(v) * double(v);
                    const double norm = std::sqrt(sum);
                    if (norm > 0)
                        for (float& v : row) v = float(double(v) / norm);
                }
                rows.push_back(std::move(row));
            }
        }
        return rows;
    }

private:
    // Makes sure that the context and its batch hold this decode. They grow and never shrink, so
    // one long text costs a rebuild once and not each time.
    void ensureContext(std::size_t tokens, std::size_t sequences) {
        if (context_ && tokens <= capacity_ && sequences <= sequenceCapacity_) return;
        // Doubling from 512 means that 700 tokens get 1024 places. Packed decodes stay within 512,
        // so only a long single text makes it grow.
        std::size_t capacity = 512;
        while (capacity < tokens) capacity *= 2;
        const std::size_t seqs = std::max<std::size_t>(16, sequences);
        // The old context is released first, so that the two never take memory side by side.
        context_.reset();
        auto params = llama_context_default_params();
        params.n_ctx = std::uint32_t(capacity);
        params.n_batch = std::uint32_t(capacity);
        // An encoder has to see a whole decode at once, so the computed piece must be as large as
        // the batch.
        params.n_ubatch = std::uint32_t(capacity);
        params.n_seq_max = std::uint32_t(seqs);
        // The sequences share the full space. Split evenly, 512 places for 16 sequences would
        // leave 32 tokens to each.
        params.kv_unified = true;
        params.embeddings = true;
        // Flash attention where the backend has it, as llama.cpp's server does: the encoder's
        // attention in 32-bit floats took half of an import's time, twice what this one takes.
        // Its keys and values are rounded to 16 bits, so a text's vector beside other texts
        // moves by a few ten-thousandths, far less than any two texts differ.
        params.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_AUTO;
        params.n_threads = threads_;
        params.n_threads_batch = threads_;
        params.no_perf = true;
        params.pooling_type = pooling_;
        context_.reset(llama_init_from_model(model_.get(), params));
        if (context_ && llama_pooling_type(context_.get()) == LLAMA_POOLING_TYPE_NONE) {
            // A model that states no pooling is averaged over its tokens.
            pooling_ = LLAMA_POOLING_TYPE_MEAN;
            params.pooling_type = pooling_;
            context_.reset(llama_init_from_model(model_.get(), params));
        }
        if (!context_) throw RuntimeError("The embedding context could not be created.");
        // The flag belonged to the old context; the new one has no workers yet, and the next call
        // must attach them.
        workersAttached_ = false;
        batch_ = Batch(int(capacity));
        capacity_ = capacity;
        sequenceCapacity_ = seqs;
    }

    // Indexing runs one small batch per document: without threads of its own, every decode on
    // several threads would start and join a fresh set of them. A decode on one thread goes
    // without them: the pool wakes every idle worker at each graph, for nothing.
    void useWorkers(bool wanted) {
        // Creates the workers when first wanted, then attaches or detaches them only on a change,
        // so a run of similar decodes costs nothing here.
        if (wanted && !threadpool_) {
            auto pool = ggml_threadpool_params_default(threads_);
            // Between two decodes the import's own work (reading, cutting, the rows) runs on
            // the same cores: idle workers sleep at once instead of spinning for the next one.
            pool.poll = 0;
            threadpool_.reset(ggml_threadpool_new(&pool));
            // If the pool cannot be made, the decode still runs, with threads that ggml starts
            // itself.
            if (!threadpool_) return;
        }
        if (wanted == workersAttached_) return;
        if (wanted)
            llama_attach_threadpool(context_.get(), threadpool_.get(), threadpool_.get());
        else
            llama_detach_threadpool(context_.get());
        workersAttached_ = wanted;
    }

    // One batch for every decode of the context, as large as it holds.
    struct Batch {
        llama_batch batch{};
        Batch() = default;
        // The middle argument 0 asks for token ids instead of ready-made vectors, and the last
        // allows one sequence per token, which matches how the batch is filled.
        explicit Batch(int tokens) : batch(llama_batch_init(tokens, 0, 1)) {}
        Batch(Batch&& other) noexcept : batch(std::exchange(other.batch, llama_batch{})) {}
        // The old arrays move into the other object, whose destructor frees them.
        Batch& operator=(Batch&& other) noexcept {
            std::swap(batch, other.batch);
            return *this;
        }
        ~Batch() {
            // A token array marks an owned batch. An empty one or one that was moved from has none
            // and frees nothing.
            if (batch.token) llama_batch_free(batch);
        }
    };

    // Declared first, so it is destroyed after the tokenizer and the context that point into it.
    ModelPointer model_;
    LlamaTokenizer tokenizer_;
    int threads_;
    int width_ = 0;
    // Declared before the context, so the context goes first.
    ThreadpoolPointer threadpool_;
    ContextPointer context_;
    bool workersAttached_ = false;
    Batch batch_;
    std::size_t capacity_ = 0;
    std::size_t sequenceCapacity_ = 0;
    // Unspecified leaves the choice to the model file.
    enum llama_pooling_type pooling_ = LLAMA_POOLING_TYPE_UNSPECIFIED;
};

// Called by llama.cpp with the progress of a load; returning false ends the load.
bool keepLoading(float, void* data) {
    auto* stop = static_cast<std::stop_token*>(data);
    return !stop->stop_requested();
}

// The sentence names the whole path: a chat model and an embedding model are both often
// "model.gguf", and only their folders tell them apart.
ModelPointer loadModelFile(const fs::path& file, std::string_view kind, std::stop_token stop) {
    initialiseBackend();
    auto params = llama_model_default_params();
    params.n_gpu_layers = 0;
    params.progress_callback = keepLoading;
    // The address of a parameter is enough, as the load is finished when the call returns.
    params.progress_callback_user_data = &stop;
    ModelPointer model(llama_model_load_from_file(file.c_str(), params));
    // A load ended by a stop request also yields no model and so raises this same error; a caller
    // that must tell them apart can look at its stop token.
    if (!model) throw ModelFileError("The " + std::string(kind) + " file could not be loaded: " + file.string(), file);
    return model;
}

// Reads a line such as "VmRSS: 2048 kB" and returns bytes, here 2097152. The key includes its
// colon, so that no longer name can match, and a missing line gives 0.
std::uint64_t statusFigure(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t keyLength = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, keyLength, key) == 0) return std::stoull(line.substr(keyLength)) * 1024;
    return 0;
}

bool isGGUF(const fs::path& p) {
    return p.extension() == ".gguf";
}
// Searching backwards from place 0 can match only at the start, so the name must begin with this
// word.
bool isProjector(const fs::path& p) {
    return p.filename().string().rfind("mmproj", 0) == 0;
}

}  // namespace

// Stretches a picture to a square by blending the four nearest pixels; the proportions are not
// kept. The edge must be at least 1, which the caller in this file checks.
InputImage resizedSquare(const InputImage& image, int edge) {
    InputImage out;
    out.width = out.height = edge;
    out.rgb.resize(std::size_t(edge) * std::size_t(edge) * 3);
    // A picture without pixels gives a black square of the size asked for.
    if (image.width <= 0 || image.height <= 0) return out;
    const double sx = double(image.width) / edge, sy = double(image.height) / edge;
    for (int y = 0; y < edge; ++y) {
        // Pixel centres are matched, not corners. From 4 rows to 2 the step is 2, so row 0 reads
        // at 0.5, midway between rows 0 and 1, and row 1 reads at 2.5. When enlarging, the first
        // place would be negative and is held at 0.
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, double(image.height - 1));
        // At the last row both neighbours are the same, so nothing beyond the picture is read.
        const int y0 = int(fy), y1 = std::min(y0 + 1, image.height - 1);
        const double wy = fy - y0;
        for (int x = 0; x < edge; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, double(image.width - 1));
            const int x0 = int(fx), x1 = std::min(x0 + 1, image.width - 1);
            const double wx = fx - x0;
            for (int c = 0; c < 3; ++c) {
                auto at = [&](int px, int py) {
                    return double(image.rgb[(std::size_t(py) * std::size_t(image.width) + std::size_t(px)) * 3 + c]);
                };
                // Blended across first and then down. The weights add up to 1, so the rounded
                // result stays within 0 to 255.
                const double top = at(x0, y0) * (1 - wx) + at(x1, y0) * wx;
                const double bottom = at(x0, y1) * (1 - wx) + at(x1, y1) * wx;
                out.rgb[(std::size_t(y) * std::size_t(edge) + std::size_t(x)) * 3 + c] =
                    std::uint8_t(std::lround(top * (1 - wy) + bottom * wy));
            }
        }
    }
    return out;
}

int LlamaRuntime::defaultThreads() {
    // The processors this process may run on, not all the machine has: the workers wait
    // for each other at every step, so one more worker than free cores stalls them all.
    // One per physical core: hardware threads of one core share its arithmetic units.
    unsigned usable = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the set cannot be read, half the logical processors are assumed; the lower bound of 1
    // also covers a count of 0, which the standard library gives when it does not know.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return int(std::max(1u, usable / 2));
    usable = unsigned(CPU_COUNT(&set));
    // Core numbers repeat from one processor package to the next, so the pair identifies a core.
    // Four logical processors on cores (0,0), (0,1), (0,0) and (0,1) count as 2.
    std::set<std::pair<long, long>> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set)) continue;
        const fs::path topology = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology";
        // A file that does not open leaves the value at -1, which the test below takes as missing.
        long package = -1, core = -1;
        std::ifstream(topology / "physical_package_id") >> package;
        std::ifstream(topology / "core_id") >> core;
        // Without the topology, half the logical processors, as most machines have two a core.
        if (package < 0 || core < 0) return int(std::max(1u, usable / 2));
        cores.emplace(package, core);
    }
    return std::max(1, int(cores.size()));
}

// Zero or a negative number asks for the default.
LlamaRuntime::LlamaRuntime(int threads) : threads_(threads > 0 ? threads : defaultThreads()) {}

LlamaRuntime& LlamaRuntime::shared() {
    static LlamaRuntime runtime;
    return runtime;
}

// Picks the weight file of a folder, or nothing if there is none. Errors are taken through the
// code instead of exceptions, so a missing folder also counts as having none.
std::optional<fs::path> LlamaRuntime::modelFile(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto& p = entry.path();
        if (!isGGUF(p) || isProjector(p) || !fs::is_regular_file(p, error)) continue;
        candidates.push_back(p);
    }
    if (candidates.empty()) return std::nullopt;
    // The order of a directory listing is not fixed; sorting makes the same folder give the same
    // file each time.
    std::sort(candidates.begin(), candidates.end());
    static const std::regex split("-(\\d{5})-of-(\\d{5})\\.gguf$");
    for (const auto& c : candidates) {
        std::smatch m;
        const std::string name = c.filename().string();
        // A split model is opened through its first part, from which llama.cpp finds the others.
        // "a-00002-of-00003.gguf" is passed over and "a-00001-of-00003.gguf" taken; a folder with
        // later parts only gives nothing.
        if (!std::regex_search(name, m, split) || m[1] == "00001") return c;
    }
    return std::nullopt;
}

namespace {

// Returns why a file cannot be a usable model, worded to follow a phrase about the file, or
// nothing if its header is in order. The cheap tests on the first 8 bytes, 4 for the mark and 4
// for the version, come before the library parses the rest.
std::optional<std::string> readModelHeader(const fs::path& file, std::uintmax_t size) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "it cannot be opened";
    char head[8] = {};
    in.read(head, sizeof head);
    if (in.gcount() < static_cast<std::streamsize>(sizeof head)) return "it is too short to be a GGUF file";
    if (std::memcmp(head, GGUF_MAGIC, 4) != 0) return "it is not a GGUF file";
    std::uint32_t version = 0;
    std::memcpy(&version, head + 4, sizeof version);
    if (version < 2 || version > GGUF_VERSION)
        return "its GGUF version " + std::to_string(version) + " is not one this program reads";
    gguf_init_params params{};
    // Only the header is parsed; no memory is set aside for the weights, so the check stays quick
    // on large files.
    params.no_alloc = true;
    params.ctx = nullptr;
    gguf_context* context = gguf_init_from_file(file.c_str(), params);
    if (!context) return "its GGUF header does not read (the file is damaged or cut off)";
    const std::int64_t tensors = gguf_get_n_tensors(context);
    // Finds the furthest byte that a tensor needs. With the data at 1000, an offset of 64 and a
    // size of 500 it is 1564, so a file of 1200 bytes was not written to its end.
    std::uintmax_t end = gguf_get_data_offset(context);
    for (std::int64_t i = 0; i < tensors; ++i)
        end = std::max<std::uintmax_t>(
            end, gguf_get_data_offset(context) + gguf_get_tensor_offset(context, i) + gguf_get_tensor_size(context, i));
    gguf_free(context);
    if (tensors == 0) return "it holds no model weights";
    if (end > size)
        return "it is cut off: its header names " + std::to_string(end) + " bytes, the file has " +
               std::to_string(size);
    return std::nullopt;
}

}  // namespace

// Gives the reason a file cannot be read, or nothing. Answers are remembered by path and count
// only while size and modification time are unchanged, so a replaced file is checked again.
std::optional<std::string> LlamaRuntime::unreadableModel(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    if (error) return "it cannot be read (" + error.message() + ")";
    const auto time = fs::last_write_time(file, error);
    struct Known {
        std::uintmax_t size;
        fs::file_time_type time;
        std::optional<std::string> problem;
    };
    static std::mutex lock;
    static std::map<fs::path, Known> known;
    {
        // Held for the lookup alone. The header is read without the lock, so a slow disk does not
        // hold up questions about other files; two threads may then check the same file and store
        // the same answer.
        std::lock_guard guard(lock);
        if (const auto it = known.find(file); it != known.end() && it->second.size == size && it->second.time == time)
            return it->second.problem;
    }
    auto problem = readModelHeader(file, size);
    std::lock_guard guard(lock);
    // Keeps the memory bounded. Forgetting everything costs no more than reading some headers
    // again.
    if (known.size() > 64) known.clear();
    known[file] = {size, time, problem};
    return problem;
}

std::optional<fs::path> LlamaRuntime::projectorFile(const fs::path& folder) {
    std::error_code error;
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (isGGUF(entry.path()) && isProjector(entry.path()) && fs::is_regular_file(entry.path(), error))
            candidates.push_back(entry.path());
    if (candidates.empty()) return std::nullopt;
    std::sort(candidates.begin(), candidates.end());
    return candidates.front();
}

fs::path LlamaRuntime::resolve(const ModelConfiguration& configuration, Downloader& downloader,
                               const ProgressHandler& progress, std::stop_token stop) const {
    // A configured folder is used as it stands, and the downloader is not asked.
    if (configuration.directory) return *configuration.directory;
    std::vector<std::string> patterns = configuration.filePatterns;
    if (patterns.empty()) patterns = {"*.gguf"};
    return downloader.download(configuration.id, configuration.revision, patterns, progress, stop);
}

// Loads the weights and, for vision, the projector. The projector is looked for before the weights
// are read, so a folder without one fails at once and not after a long load.
std::shared_ptr<ModelContainer> LlamaRuntime::load(const ModelConfiguration& configuration, Downloader& downloader,
                                                   const ProgressHandler& progress, std::stop_token stop, bool vision) {
    const fs::path folder = resolve(configuration, downloader, progress, stop);
    auto file = modelFile(folder);
    if (!file) throw RuntimeError("No GGUF model file in " + folder.string() + ".");
    MtmdPointer media;
    std::optional<fs::path> projector;
    if (vision) {
        projector = projectorFile(folder);
        if (!projector) throw RuntimeError("No vision projector (mmproj GGUF file) in " + folder.string() + ".");
    }
    ModelPointer model = loadModelFile(*file, "model", stop);
    if (vision) {
        auto params = mtmd_context_params_default();
        params.use_gpu = false;
        params.n_threads = threads_;
        params.print_timings = false;
        params.warmup = false;
        // The projector is tied to this model. Moving the owning pointer below does not move the
        // model, so the tie stays valid.
        media.reset(mtmd_init_from_file(projector->c_str(), model.get(), params));
        // A projector may serve sound alone; one that cannot see is refused like one that does not
        // load.
        if (!media || !mtmd_support_vision(media.get()))
            throw RuntimeError("The vision projector could not be loaded: " + projector->string());
    }
    return std::make_shared<ModelContainer>(
        std::make_unique<LlamaModelContext>(configuration, std::move(model), std::move(media), threads_));
}

// Throws when the folder has no usable projector instead of falling back to text, so that choice
// is left to the caller.
std::shared_ptr<ModelContainer> LlamaRuntime::loadVisionLanguage(const ModelConfiguration& configuration,
                                                                 Downloader& downloader,
                                                                 const ProgressHandler& progress,
                                                                 std::stop_token stop) {
    return load(configuration, downloader, progress, stop, true);
}

std::shared_ptr<ModelContainer> LlamaRuntime::loadLanguage(const ModelConfiguration& configuration,
                                                           Downloader& downloader, const ProgressHandler& progress,
                                                           std::stop_token stop) {
    return load(configuration, downloader, progress, stop, false);
}

std::shared_ptr<EmbeddingContainer> LlamaRuntime::loadEmbedding(const ModelConfiguration& configuration,
                                                                Downloader& downloader, const ProgressHandler& progress,
                                                                std::stop_token stop) {
    const fs::path folder = resolve(configuration, downloader, progress, stop);
    auto file = modelFile(folder);
    if (!file) throw RuntimeError("No GGUF model file in " + folder.string() + ".");
    return std::make_shared<EmbeddingContainer>(
        std::make_unique<LlamaEmbeddingContext>(loadModelFile(*file, "embedding model", stop), threads_));
}

std::optional<InputImage> LlamaRuntime::decodeImage(const std::vector<std::uint8_t>& data) const {
    // The decoder takes the length as an int, so larger data is turned away before the conversion.
    if (data.empty() || data.size() > std::size_t(INT32_MAX)) return std::nullopt;
    // A small file may claim a gigantic picture: its header is read before any pixel.
    const auto size = ImageBands::size(data);
    if (!size || !ImageBands::decodable(size->width, size->height)) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    // The 3 asks for red, green and blue whatever the file holds, so a grey picture or one with
    // transparency also gives three bytes a pixel. The channel count returned is the file's own
    // and is not used.
    unsigned char* pixels = stbi_load_from_memory(data.data(), int(data.size()), &width, &height, &channels, 3);
    if (!pixels) return std::nullopt;
    InputImage image;
    image.width = width;
    image.height = height;
    // Copied into the image's own storage, so that the decoder's buffer can be given back to it at
    // once.
    image.rgb.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * 3);
    stbi_image_free(pixels);
    return image;
}

MemoryFigures LlamaRuntime::memory() const {
    MemoryFigures figures;
    figures.physicalBytes = std::uint64_t(sysconf(_SC_PHYS_PAGES)) * std::uint64_t(sysconf(_SC_PAGESIZE));
    // Read once, so that the test and the value reported agree. Zero means no limit was set, and
    // the machine's memory is reported instead.
    std::uint64_t limit = cacheLimitBytes_;
    figures.limitBytes = limit > 0 ? limit : figures.physicalBytes;
    // The memory resident now and its highest value so far, both for the whole process and not
    // just for the models.
    figures.activeBytes = statusFigure("VmRSS:");
    figures.peakBytes = statusFigure("VmHWM:");
    return figures;
}

}  // namespace kelvane::platform::llm
