// The app-wide search defaults of the settings window: the effective top-k, when the three
// values count as their defaults, the sliders' ranges and the analysis scope's options.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kelvane {

struct SearchDefaults {
    static constexpr std::int64_t topK = 6;
    static constexpr double minSimilarity = 0.3;
    static constexpr std::int64_t analysisBudget = 0;
    static constexpr int topKMinimum = 1;
    static constexpr int topKMaximum = 20;
    static constexpr double minSimilarityMaximum = 0.95;
    static constexpr double minSimilarityStep = 0.01;
    //! Closer than this to 0.3 counts as the default.
    static constexpr double tolerance = 0.001;
    //! The analysis scope's options in their order (0 automatic, -1 the whole document).
    static constexpr std::array<std::int64_t, 7> budgetOptions{0, 3000, 6000, 12000, 24000, 50000, -1};

    //! A stored 0 counts as the default.
    static std::int64_t effectiveTopK(std::int64_t stored);
    //! The slider's value rounded to the nearest whole number, halves away from zero.
    static std::int64_t roundedTopK(double slider);
    static bool minSimilarityIsDefault(double value);
    static bool isDefault(std::int64_t storedTopK, double minSimilarity, std::int64_t analysisBudget);
    //! The option's place, none for a value that is no option.
    static std::optional<std::size_t> budgetIndex(std::int64_t budget);
    //! Two decimal places.
    static std::string similarityText(double value);
};

}  // namespace kelvane
