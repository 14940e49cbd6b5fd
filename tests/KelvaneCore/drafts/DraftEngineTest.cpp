#include "KelvaneCore/drafts/DraftEngine.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using W = DraftEngine::WritingFitness;
using R = DraftEngine::ReadingFitness;

TEST(DraftEngineFitness, WritingFitnessByIdInOrder) {
    struct Case {
        std::optional<std::string> id;
        W expected;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, W::unknown},
             {"", W::unknown},
             {"ggml-org/Gemma-3-1B-it-GGUF", W::tooSmall},
             {"Qwen/Qwen3-VL-4B-Instruct-GGUF", W::borderline},
             {"x/qwen2-vl-2b", W::borderline},
             {"Qwen/Qwen2.5-7B-Instruct-GGUF", W::suitable},
             {"Qwen/Qwen3-VL-8B-Instruct-GGUF", W::suitable},
             {"ggml-org/gemma-4-E4B-it-GGUF", W::suitable},
             {"ggml-org/gemma-4-12B-it-GGUF", W::suitable},
             // The too-small test runs first, even when a suitable name is also in the id.
             {"gemma-3-1b-and-qwen2.5-7b", W::tooSmall},
             {"meta-llama/llama-3.3-70b-instruct", W::unknown},
         })
        EXPECT_EQ(DraftEngine::writingFitness(c.id), c.expected) << c.id.value_or("<none>");
}

TEST(DraftEngineFitness, ReadingFitnessNeedsImagesThenGoesById) {
    EXPECT_EQ(DraftEngine::readingFitness("Qwen/Qwen3-VL-8B-Instruct-GGUF", false), R::textOnly);
    EXPECT_EQ(DraftEngine::readingFitness(std::nullopt, false), R::textOnly);
    EXPECT_EQ(DraftEngine::readingFitness(std::nullopt, true), R::unknown);
    EXPECT_EQ(DraftEngine::readingFitness("", true), R::unknown);
    EXPECT_EQ(DraftEngine::readingFitness("ggml-org/GEMMA-4-12B-it-GGUF", true), R::suitable);
    EXPECT_EQ(DraftEngine::readingFitness("Qwen/Qwen3-VL-8B-Instruct-GGUF", true), R::suitable);
    EXPECT_EQ(DraftEngine::readingFitness("x/qwen2.5-vl-7b", true), R::suitable);
    EXPECT_EQ(DraftEngine::readingFitness("ggml-org/gemma-4-E4B-it-GGUF", true), R::borderline);
    EXPECT_EQ(DraftEngine::readingFitness("Qwen/Qwen3-VL-4B-Instruct-GGUF", true), R::borderline);
    EXPECT_EQ(DraftEngine::readingFitness("x/qwen2-vl-2b", true), R::borderline);
    EXPECT_EQ(DraftEngine::readingFitness("Qwen/Qwen2.5-7B-Instruct-GGUF", true), R::unknown);
}

}  // namespace
}  // namespace kelvane
