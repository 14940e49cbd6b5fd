/*
 * Decides whether a form image is large enough to cut, works out overlapping strips and has them
 * encoded as JPEG. The pixel budget steers both the decision and the number of strips. Each reason
 * not to cut gives an empty result, and the caller then goes on with the whole image alone.
 */
#include "KelvaneCore/documents/Bildkachelung.h"

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "platform/image/ImageBands.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

int Bildkachelung::budget(SettingsStore& settings) {
    const auto value = settings.object(budgetKey);
    if (!value || !value->is_number()) return standardBudget;
    const double stored = value->get<double>();
    // Written as a negation so that NaN also falls back to the standard budget.
    if (!(stored >= 1)) return standardBudget;
    // Capped before the cast, because converting a double beyond the int range is undefined.
    return stored > 2'000'000'000.0 ? 2'000'000'000 : static_cast<int>(stored);
}

std::vector<Bildkachelung::Band> Bildkachelung::bands(int breite, int height, int budget) {
    if (breite <= 0 || height <= 0 || budget < 1) return {};
    // Multiplied as double, since two large int sides could overflow.
    const double pixel = static_cast<double>(breite) * height;
    if (pixel <= 1.6 * budget) return {};
    // With the standard budget, 1000 × 2000 pixels exceed the limit of 1,032,192; 2,000,000 /
    // 645,120 is 3.1, so n is 4. Each strip is 500 high plus 60 overlap: 0–560, 440–1060,
    // 940–1560, 1440–2000.
    const int n = std::clamp(static_cast<int>(std::ceil(pixel / budget)), 2, 6);
    const double s = static_cast<double>(height) / n;
    const double o = 0.12 * s;
    std::vector<Band> out;
    for (int i = 0; i < n; ++i)
        out.push_back({std::max(0.0, i * s - o), std::min((i + 1) * s + o, static_cast<double>(height))});
    return out;
}

std::optional<std::vector<Data>> Bildkachelung::baender(const Data& bild, SettingsStore& settings) {
    // Only a stored false (or 0) switches tiling off; a text or true leaves it on.
    if (const auto aus = settings.object(tilingKey);
        aus && ((aus->is_boolean() && !aus->get<bool>()) || (aus->is_number() && aus->get<double>() == 0)))
        return std::nullopt;
    const auto groesse = platform::ImageBands::size(bild);
    if (!groesse) return std::nullopt;
    const auto teile = bands(groesse->width, groesse->height, budget(settings));
    if (teile.empty()) return std::nullopt;
    // A fractional strip widens to whole pixels.
    std::vector<std::pair<int, int>> zeilen;
    for (const auto& t : teile)
        zeilen.emplace_back(static_cast<int>(std::floor(t.y0)), static_cast<int>(std::ceil(t.y1)));
    auto baender = platform::ImageBands::jpegStrips(bild, zeilen, 90);
    if (!baender || baender->size() < 2) return std::nullopt;
    LogManager::shared().log(
        PositionalFormat::format("Form split into %1$d bands (%2$d × %3$d pixels).",
                                 {static_cast<std::int64_t>(baender->size()), static_cast<std::int64_t>(groesse->width),
                                  static_cast<std::int64_t>(groesse->height)}),
        LogLevel::info);
    return baender;
}

}  // namespace kelvane
