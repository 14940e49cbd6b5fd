/*
 * Decides which search values apply and whether they still count as defaults, and converts between
 * stored numbers and what the sliders and the scope list show. isDefault() uses the same
 * similarity test that can be asked alone.
 */
#include "Kelvane/settings/SearchDefaults.h"

#include <cmath>
#include <cstdio>

namespace kelvane {

std::int64_t SearchDefaults::effectiveTopK(std::int64_t stored) {
    return stored == 0 ? topK : stored;
}

std::int64_t SearchDefaults::roundedTopK(double slider) {
    return static_cast<std::int64_t>(std::llround(slider));
}

bool SearchDefaults::minSimilarityIsDefault(double value) {
    // A slider moving in steps of 0.01 can miss 0.3 by a rounding error: 0.2999999 still counts,
    // 0.31 does not.
    return std::fabs(value - minSimilarity) < tolerance;
}

bool SearchDefaults::isDefault(std::int64_t storedTopK, double similarity, std::int64_t budget) {
    return (storedTopK == 0 || storedTopK == topK) && minSimilarityIsDefault(similarity) && budget == analysisBudget;
}

// For example, 12000 gives 3 and -1 gives 6.
std::optional<std::size_t> SearchDefaults::budgetIndex(std::int64_t budget) {
    for (std::size_t i = 0; i < budgetOptions.size(); ++i)
        if (budgetOptions[i] == budget) return i;
    return std::nullopt;
}

std::string SearchDefaults::similarityText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace kelvane
