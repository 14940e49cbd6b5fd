#include "platform/llm/LlamaRuntime.h"
#include "tests/platform/image/fixtures/ImageFixtures.h"
#include "tests/platform/llm/fixtures/TinyModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <sstream>
#include <set>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace kelvane::platform::llm {
namespace {

// Two threads: the tiny models gain nothing from more, and a busy machine would make
// their barriers spin.
LlamaRuntime& runtime() {
    static LlamaRuntime instance(2);
    return instance;
}

// The pooled rows are unit vectors: their dot product is their cosine, a row with itself its
// squared length.
double dot(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += double(a[i]) * b[i];
    return sum;
}

class NoDownloads final : public Downloader {
public:
    std::filesystem::path download(const std::string& id, const std::string&, const std::vector<std::string>&,
                                   const ProgressHandler&, std::stop_token) override {
        throw RuntimeError("no downloads in this test: " + id);
    }
};

struct Recorder {
    int prompts = 0;
    std::vector<int> promptTokens;
    int steps = 0;
    std::vector<int> sampled;
    std::set<int> blocked;
};

class RecordingProcessor final : public LogitProcessor {
public:
    explicit RecordingProcessor(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
    void prompt(const std::vector<int>& tokens) override {
        ++r_->prompts;
        r_->promptTokens = tokens;
    }
    void process(std::span<float> logits) override {
        ++r_->steps;
        for (int id : r_->blocked) logits[std::size_t(id)] = -std::numeric_limits<float>::infinity();
    }
    void didSample(int token) override { r_->sampled.push_back(token); }
    std::unique_ptr<LogitProcessor> copy() const override { return std::make_unique<RecordingProcessor>(r_); }

private:
    std::shared_ptr<Recorder> r_;
};

class LlamaRuntimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        NoDownloads none;
        decoder_ = runtime().loadLanguage(ModelConfiguration::folder(testing::tinyModelFolder(testing::tinyDecoder())),
                                          none, ProgressHandler{});
    }
    static void TearDownTestSuite() { decoder_.reset(); }

    static std::vector<int> run(ModelContext& context, const GenerateParameters& parameters, int maximum,
                                std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>()) {
        auto input = context.prepare({{"system", "Be brief.", {}, {}}, {"user", "Hello there", {}, {}}}, {});
        auto iterator =
            context.makeIterator(input, parameters, std::make_unique<RecordingProcessor>(recorder), maximum);
        std::vector<int> tokens;
        while (auto token = iterator->next()) tokens.push_back(*token);
        return tokens;
    }

    static std::shared_ptr<ModelContainer> decoder_;
};
std::shared_ptr<ModelContainer> LlamaRuntimeTest::decoder_;

TEST_F(LlamaRuntimeTest, FixedSeedGivesTheSameAnswerAndTheHookSeesEveryStep) {
    GenerateParameters p;
    p.temperature = 0.9f;
    p.topK = 40;
    p.seed = 1234;
    decoder_->perform([&](ModelContext& context) {
        auto recorder = std::make_shared<Recorder>();
        const auto first = run(context, p, 24, recorder);
        const auto second = run(context, p, 24);
        EXPECT_EQ(first.size(), 24u);
        EXPECT_EQ(first, second);
        EXPECT_EQ(recorder->prompts, 1);
        EXPECT_FALSE(recorder->promptTokens.empty());
        EXPECT_EQ(recorder->steps, 24);
        EXPECT_EQ(recorder->sampled, first);
    });
}

TEST_F(LlamaRuntimeTest, MaximumCountEndsTheIteratorAndBlockedIdsAreNeverSampled) {
    GenerateParameters greedy;
    greedy.temperature = 0;
    decoder_->perform([&](ModelContext& context) {
        EXPECT_EQ(run(context, greedy, 5).size(), 5u);
        EXPECT_TRUE(run(context, greedy, 0).empty());
        const auto free = run(context, greedy, 12);
        auto recorder = std::make_shared<Recorder>();
        recorder->blocked.insert(free.begin(), free.end());
        const auto constrained = run(context, greedy, 12, recorder);
        ASSERT_EQ(constrained.size(), 12u);
        for (int token : constrained) EXPECT_FALSE(recorder->blocked.count(token)) << token;
    });
}

// The iterators of one model share its worker threads: two of them stepped in turn by the
// one caller give what each gives alone, and a fresh one after them too.
TEST_F(LlamaRuntimeTest, IteratorsSharingTheWorkersStepInTurn) {
    GenerateParameters greedy;
    greedy.temperature = 0;
    decoder_->perform([&](ModelContext& context) {
        auto prompt = [&](const std::string& text) {
            return context.prepare({{"system", "Be brief.", {}, {}}, {"user", text, {}, {}}}, {});
        };
        auto alone = [&](const PreparedInput& input) {
            auto iterator = context.makeIterator(input, greedy, nullptr, 16);
            std::vector<int> tokens;
            while (auto token = iterator->next()) tokens.push_back(*token);
            return tokens;
        };
        const auto first = prompt("Hello there"), second = prompt("What is the time in Vienna?");
        const auto firstAlone = alone(first), secondAlone = alone(second);
        ASSERT_EQ(firstAlone.size(), 16u);
        auto a = context.makeIterator(first, greedy, nullptr, 16);
        auto b = context.makeIterator(second, greedy, nullptr, 16);
        std::vector<int> fromA, fromB;
        for (;;) {
            auto x = a->next();
            auto y = b->next();
            if (!x && !y) break;
            if (x) fromA.push_back(*x);
            if (y) fromB.push_back(*y);
        }
        a.reset();
        b.reset();
        EXPECT_EQ(fromA, firstAlone);
        EXPECT_EQ(fromB, secondAlone);
        EXPECT_EQ(alone(first), firstAlone);
    });
}

// A grammar holds the random weights to it: only its text comes, then an end token; a grammar
// llama.cpp cannot read fails before any step.
TEST_F(LlamaRuntimeTest, AGrammarHoldsEveryStepToIt) {
    decoder_->perform([&](ModelContext& context) {
        for (float temperature : {0.0f, 1.5f}) {
            SCOPED_TRACE(temperature);
            GenerateParameters p;
            p.temperature = temperature;
            p.seed = 7;
            p.grammar = R"(root ::= "{" ws "\"date\"" ws ":" ws ("null" | "\"2024\"") ws "}"
ws ::= | " ")";
            const auto tokens = run(context, p, 32);
            const std::set<int> ends = context.eosTokenIds();
            std::vector<int> text;
            for (int token : tokens) {
                if (ends.count(token)) break;
                text.push_back(token);
            }
            ASSERT_LT(text.size(), tokens.size()) << "an end token follows the grammar's text";
            std::string reply = context.tokenizer().decode(text, true);
            std::erase(reply, ' ');
            EXPECT_TRUE(reply == R"({"date":null})" || reply == R"({"date":"2024"})") << reply;
        }
        GenerateParameters broken;
        broken.grammar = "root ::= (";
        auto input = context.prepare({{"user", "Hello there", {}, {}}}, {});
        EXPECT_THROW(context.makeIterator(input, broken, nullptr, 4), RuntimeError);
    });
}

TEST_F(LlamaRuntimeTest, TokenizerAndTemplate) {
    decoder_->perform([&](ModelContext& context) {
        const auto& t = context.tokenizer();
        const auto ids = t.encode("Hello world", false);
        EXPECT_FALSE(ids.empty());
        EXPECT_EQ(t.decode(ids), "Hello world");
        auto end = t.tokenToId("<|end|>");
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(t.idToToken(*end), "<|end|>");
        EXPECT_EQ(t.decode({*end}), "<|end|>");
        EXPECT_EQ(t.decode({*end}, true), "");
        EXPECT_FALSE(t.tokenToId("no such token at all").has_value());
        EXPECT_EQ(t.unknownTokenId(), 0);
        ASSERT_TRUE(t.eosTokenId().has_value());
        EXPECT_TRUE(context.eosTokenIds().count(*t.eosTokenId()));
        const auto prompt = t.applyChatTemplate({{"user", "Hi", {}, {}}});
        EXPECT_NE(prompt.find("<|im_start|>user\nHi<|im_end|>"), std::string::npos) << prompt;
        EXPECT_NE(prompt.find("<|im_start|>assistant\n"), std::string::npos);
        EXPECT_EQ(context.contextLength(), 256);
    });
}

TEST_F(LlamaRuntimeTest, DecodedTextIsAlwaysUTF8) {
    // Byte tokens can end a text inside a character or hold bytes that are no UTF-8 at all.
    decoder_->perform([&](ModelContext& context) {
        const auto& t = context.tokenizer();
        auto byte = [&](const char* name) {
            auto id = t.tokenToId(name);
            EXPECT_TRUE(id.has_value()) << name;
            return id.value_or(0);
        };
        const int e2 = byte("<0xE2>"), x82 = byte("<0x82>"), xAC = byte("<0xAC>"), xFF = byte("<0xFF>"),
                  xC0 = byte("<0xC0>"), xED = byte("<0xED>"), xA0 = byte("<0xA0>"), x80 = byte("<0x80>");
        const std::string replacement = "\xEF\xBF\xBD";
        struct Case {
            std::vector<int> ids;
            std::string text;
        };
        const std::vector<Case> cases = {
            {{e2, x82, xAC}, "\xE2\x82\xAC"},                            // a whole euro sign
            {{e2, x82}, replacement},                                    // cut short: one replacement
            {{xFF}, replacement},                                        // never a UTF-8 byte
            {{xC0, x80}, replacement + replacement},                     // overlong form
            {{xED, xA0, x80}, replacement + replacement + replacement},  // a surrogate
            {{e2, x82, e2, x82, xAC}, replacement + "\xE2\x82\xAC"},     // resumes at the next lead byte
        };
        for (const auto& c : cases) EXPECT_EQ(t.decode(c.ids), c.text);
    });
}

// A small file may claim a picture of any size: one beyond the readers' cap is refused from
// its header, before a pixel is decoded, and one at the cap is read.
TEST(LlamaRuntimeImages, APictureBeyondTheCapIsRefusedBeforeItsPixels) {
    struct Case {
        int width, height;
        bool read;
    };
    const std::vector<Case> cases = {{64, 48, true}, {40'000, 2, true}, {40'001, 2, false}, {2, 40'001, false}};
    for (const auto& c : cases) {
        const auto image = runtime().decodeImage(testing::jpegImage(c.width, c.height));
        ASSERT_EQ(image.has_value(), c.read) << c.width << " x " << c.height;
        if (!image) continue;
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_EQ(image->rgb.size(), std::size_t(c.width) * std::size_t(c.height) * 3);
    }
    EXPECT_FALSE(runtime().decodeImage({0xFF, 0xD8, 0xFF}).has_value());
}

TEST(LlamaRuntimeFiles, ModelAndProjectorFilesOfAFolder) {
    const auto folder = std::filesystem::temp_directory_path() / ("kelvane-llm-files-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const char* name : {"mmproj-model-f16.gguf", "m-00002-of-00002.gguf", "m-00001-of-00002.gguf", "notes.txt"})
        std::ofstream(folder / name) << "x";
    EXPECT_EQ(LlamaRuntime::modelFile(folder), folder / "m-00001-of-00002.gguf");
    EXPECT_EQ(LlamaRuntime::projectorFile(folder), folder / "mmproj-model-f16.gguf");
    std::filesystem::remove(folder / "m-00001-of-00002.gguf");
    EXPECT_FALSE(LlamaRuntime::modelFile(folder).has_value());
    std::filesystem::remove_all(folder);
}

// A chat model and an embedding model are both often "model.gguf": the sentence names
// which kind failed and its whole path, so the user can tell them apart.
TEST(LlamaRuntimeFiles, AFileThatCannotBeLoadedIsNamedByKindAndPath) {
    const auto root = std::filesystem::temp_directory_path() / ("kelvane-llm-broken-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    struct Row {
        const char* folder;
        bool embedding;
        const char* kind;
    };
    for (const Row& row :
         {Row{"chat-model", false, "The model file"}, Row{"embedding-model", true, "The embedding model file"}}) {
        SCOPED_TRACE(row.folder);
        const auto folder = root / row.folder;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "model.gguf") << "GGUF but nothing a loader can read";
        NoDownloads none;
        try {
            if (row.embedding)
                runtime().loadEmbedding(ModelConfiguration::folder(folder), none, ProgressHandler{});
            else
                runtime().loadLanguage(ModelConfiguration::folder(folder), none, ProgressHandler{});
            ADD_FAILURE() << "a broken file was loaded";
        } catch (const RuntimeError& error) {
            EXPECT_EQ(std::string(error.what()),
                      std::string(row.kind) + " could not be loaded: " + (folder / "model.gguf").string());
        }
    }
    std::filesystem::remove_all(root);
}

TEST(LlamaRuntimeEmbedding, PooledRowsHaveUnitLength) {
    NoDownloads none;
    auto encoder = runtime().loadEmbedding(ModelConfiguration::folder(testing::tinyModelFolder(testing::tinyEncoder())),
                                           none, ProgressHandler{});
    encoder->perform([&](EmbeddingContext& context) {
        EXPECT_EQ(context.maxPositions(), 64);
        const auto a = context.tokenizer().encode("a short text", true);
        const auto b = context.tokenizer().encode("another, somewhat longer text to embed", true);
        std::vector<int> padded = a;
        padded.resize(b.size(), 0);
        std::vector<float> maskA(b.size(), 0.0f);
        std::fill(maskA.begin(), maskA.begin() + long(a.size()), 1.0f);
        const auto rows = context.forwardPooled({padded, b}, {maskA, std::vector<float>(b.size(), 1.0f)}, true);
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) EXPECT_NEAR(std::sqrt(dot(row, row)), 1.0, 1e-5);
        EXPECT_NE(rows[0], rows[1]);
    });
}

// The processors sharing a core with `cpu`, from the system's sibling list ("0,8", "2-3").
std::set<int> coreSiblings(int cpu) {
    std::ifstream in("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/thread_siblings_list");
    std::string list;
    std::getline(in, list);
    std::set<int> siblings;
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        if (part.empty()) continue;
        const auto dash = part.find('-');
        const int from = std::stoi(part.substr(0, dash));
        const int to = dash == std::string::npos ? from : std::stoi(part.substr(dash + 1));
        for (int i = from; i <= to; ++i) siblings.insert(i);
    }
    return siblings;
}

// A process pinned to a few processors gets one worker per physical core among them: as
// many as processors where each core runs one thread (not half of them).
TEST(LlamaRuntimeThreads, DefaultCountFollowsTheUsableCores) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    auto coresAmong = [](const std::vector<int>& chosen) {
        std::set<int> counted;
        int cores = 0;
        for (int cpu : chosen) {
            if (counted.count(cpu)) continue;
            ++cores;
            counted.insert(cpu);
            for (int sibling : coreSiblings(cpu)) counted.insert(sibling);
        }
        return std::max(cores, 1);
    };
    for (std::size_t usable : {1, 2, 3, 4, 7, 8}) {
        if (usable > cpus.size()) continue;
        const std::vector<int> chosen(cpus.begin(), cpus.begin() + long(usable));
        // Only a thread of our own is narrowed, so the rest of the test binary keeps its cores.
        int got = 0;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : chosen) CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof(set), &set) != 0) return;
            got = LlamaRuntime::defaultThreads();
        }).join();
        EXPECT_EQ(got, coresAmong(chosen)) << usable << " usable processors";
        EXPECT_LE(got, int(usable)) << usable << " usable processors";
    }
    EXPECT_EQ(LlamaRuntime::defaultThreads(), coresAmong(cpus));
    EXPECT_EQ(LlamaRuntime(0).threads(), LlamaRuntime::defaultThreads());
    EXPECT_EQ(LlamaRuntime(3).threads(), 3);
}

// The context keeps its workers between decodes, and a batch is cut into decodes of a few
// hundred tokens: a text's vector stays the same alone, among many, and alone again afterwards.
TEST(LlamaRuntimeEmbedding, VectorsStayTheSameAcrossDecodes) {
    NoDownloads none;
    auto encoder = runtime().loadEmbedding(ModelConfiguration::folder(testing::tinyModelFolder(testing::tinyEncoder())),
                                           none, ProgressHandler{});
    encoder->perform([&](EmbeddingContext& context) {
        auto embed = [&](const std::vector<std::string>& texts) {
            std::vector<std::vector<int>> ids;
            std::vector<std::vector<float>> masks;
            for (const auto& text : texts) {
                auto tokens = context.tokenizer().encode(text, true);
                if (tokens.size() > 64) tokens.resize(64);
                masks.emplace_back(tokens.size(), 1.0f);
                ids.push_back(std::move(tokens));
            }
            return context.forwardPooled(ids, masks, true);
        };
        const std::string probe = "the roof repair invoice is due in march";
        const auto alone = embed({probe});
        ASSERT_EQ(alone.size(), 1u);
        // 16 texts (the service's batch) of about 60 tokens: more tokens than one decode takes.
        std::vector<std::string> many;
        for (int i = 0; i < 15; ++i) {
            std::string text = "section " + std::to_string(i) + ":";
            for (int w = 0; w < 50; ++w) text += " word" + std::to_string((i * 7 + w) % 23);
            many.push_back(text);
        }
        many.insert(many.begin() + 7, probe);
        const auto batch = embed(many);
        ASSERT_EQ(batch.size(), many.size());
        const auto again = embed({probe});
        ASSERT_EQ(again.size(), 1u);
        // The attention's 16-bit keys and values round a little differently with other texts in
        // the decode (a few ten-thousandths a component); a neighbour bleeding in turns it by far more.
        for (const auto* row : {&batch[7], &again[0]}) {
            ASSERT_EQ(row->size(), alone[0].size());
            EXPECT_GT(dot(*row, alone[0]), 0.99999);
        }
        // Neighbours do not bleed into each other: the rows around the probe differ from it.
        EXPECT_NE(batch[6], batch[7]);
        EXPECT_NE(batch[8], batch[7]);
        // More texts than one decode takes (this once ended the process in llama.cpp): every
        // vector comes back, in order, the probe's as it is alone.
        std::vector<std::string> more = many;
        more.insert(more.end(), many.begin(), many.end());
        more.push_back(probe);
        const auto rows = embed(more);
        ASSERT_EQ(rows.size(), more.size());
        for (std::size_t at : {std::size_t(7), std::size_t(23), more.size() - 1})
            EXPECT_GT(dot(rows[at], alone[0]), 0.99999) << at;
        EXPECT_LT(dot(batch[6], batch[7]), 0.999);
        EXPECT_EQ(rows[0], batch[0]);
    });
}

int processThreads() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// The tiny encoder's decodes have less work than waking a second thread costs: a runtime of
// four threads embeds a batch on the calling thread alone, starting and waking no workers.
TEST(LlamaRuntimeEmbedding, DecodesOfLittleWorkStartNoWorkers) {
    NoDownloads none;
    LlamaRuntime four(4);
    auto encoder = four.loadEmbedding(ModelConfiguration::folder(testing::tinyModelFolder(testing::tinyEncoder())),
                                      none, ProgressHandler{});
    const int before = processThreads();
    encoder->perform([&](EmbeddingContext& context) {
        for (const std::string text : {"the lease ends in march", "the roof repair invoice is due"}) {
            auto tokens = context.tokenizer().encode(text, true);
            const auto rows = context.forwardPooled({tokens}, {std::vector<float>(tokens.size(), 1.0f)}, true);
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_NEAR(std::sqrt(dot(rows[0], rows[0])), 1.0, 1e-5);
        }
    });
    EXPECT_EQ(processThreads(), before);
}

// Models of 8- and 4-bit weights, as people download them, answer a prompt of many tokens and
// embed a batch. On processors with matrix tiles these run ggml's tile kernels, which a compiler
// whose tile-configuration intrinsic loses the configuration turned into an illegal instruction.
TEST(LlamaRuntimeQuantised, EightAndFourBitModelsAnswerAndEmbed) {
    NoDownloads none;
    for (const char* type : {"q8_0", "q4_0"}) {
        SCOPED_TRACE(type);
        auto decoderRecipe = testing::tinyDecoder();
        decoderRecipe.weightType = type;
        auto decoder = runtime().loadLanguage(ModelConfiguration::folder(testing::tinyModelFolder(decoderRecipe)), none,
                                              ProgressHandler{});
        decoder->perform([&](ModelContext& context) {
            std::string question = "Which invoices are due";
            for (int i = 0; i < 40; ++i) question += " and the one of order " + std::to_string(i);
            auto input = context.prepare({{"user", question, {}, {}}}, {});
            EXPECT_GT(input.textTokens.size(), 64u);
            GenerateParameters greedy;
            greedy.temperature = 0;
            auto iterator = context.makeIterator(input, greedy, nullptr, 4);
            int tokens = 0;
            while (iterator->next()) ++tokens;
            EXPECT_EQ(tokens, 4);
        });
        auto encoderRecipe = testing::tinyEncoder();
        encoderRecipe.weightType = type;
        auto encoder = runtime().loadEmbedding(ModelConfiguration::folder(testing::tinyModelFolder(encoderRecipe)),
                                               none, ProgressHandler{});
        encoder->perform([&](EmbeddingContext& context) {
            std::vector<std::vector<int>> ids;
            std::vector<std::vector<float>> masks;
            for (const char* text : {"the roof repair invoice is due in march", "a delivery note of twelve boxes"}) {
                ids.push_back(context.tokenizer().encode(text, true));
                masks.emplace_back(ids.back().size(), 1.0f);
            }
            const auto rows = context.forwardPooled(ids, masks, true);
            ASSERT_EQ(rows.size(), 2u);
            for (const auto& row : rows) EXPECT_NEAR(std::sqrt(dot(row, row)), 1.0, 1e-5);
        });
    }
}

}  // namespace
}  // namespace kelvane::platform::llm
