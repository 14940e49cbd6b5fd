#include "KelvaneCore/drafts/DraftEngine.h"

#include <array>
#include <string_view>

namespace kelvane {
namespace {

std::string lowercasedASCII(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

template <std::size_t N>
bool containsAny(const std::string& text, const std::array<std::string_view, N>& needles) {
    for (auto needle : needles)
        if (text.find(needle) != std::string::npos) return true;
    return false;
}

constexpr std::array<std::string_view, 2> writingBorderline = {"qwen2-vl-2b", "qwen3-vl-4b"};
constexpr std::array<std::string_view, 5> writingSuitable = {"qwen2.5-7b", "qwen2.5-vl-7b", "qwen3-vl-8b",
                                                             "gemma-4-e4b", "gemma-4-12b"};
constexpr std::array<std::string_view, 3> readingSuitable = {"gemma-4-12b", "qwen3-vl-8b", "qwen2.5-vl-7b"};
constexpr std::array<std::string_view, 3> readingBorderline = {"gemma-4-e4b", "qwen3-vl-4b", "qwen2-vl-2b"};

}  // namespace

DraftEngine::WritingFitness DraftEngine::writingFitness(const std::optional<std::string>& localModelId) {
    // The ids are hub repository names (ASCII); the order of the tests matters.
    std::string id = lowercasedASCII(localModelId.value_or(""));
    if (id.empty()) return WritingFitness::unknown;
    if (id.find("gemma-3-1b") != std::string::npos) return WritingFitness::tooSmall;
    if (containsAny(id, writingBorderline)) return WritingFitness::borderline;
    if (containsAny(id, writingSuitable)) return WritingFitness::suitable;
    return WritingFitness::unknown;
}

DraftEngine::ReadingFitness DraftEngine::readingFitness(const std::optional<std::string>& localModelId,
                                                        bool seesImages) {
    if (!seesImages) return ReadingFitness::textOnly;
    std::string id = lowercasedASCII(localModelId.value_or(""));
    if (id.empty()) return ReadingFitness::unknown;
    if (containsAny(id, readingSuitable)) return ReadingFitness::suitable;
    if (containsAny(id, readingBorderline)) return ReadingFitness::borderline;
    return ReadingFitness::unknown;
}

}  // namespace kelvane
