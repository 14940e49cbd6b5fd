/*
 * Picks the player by file extension and formats a time as minutes and seconds.
 */
#include "KelvaneCore/views/MediaPreview.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/extraction/MediaTranscriber.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

namespace kelvane {

bool MediaPreview::isVideo(std::string_view path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // The extension comes with its dot, which is removed before the lookup.
    if (!extension.empty()) extension.erase(0, 1);
    extension = textFolding::asciiLowercased(extension);
    return MediaTranscriber::videoExtensions().contains(extension);
}

std::string MediaPreview::timeText(double seconds) {
    if (!std::isfinite(seconds)) return "0:00";
    const double rounded = std::round(seconds);
    // Real media never comes near the limits; a time beyond them reads as the nearest limit.
    constexpr double limit = 9.2e18;
    // Clamping comes before the cast because converting a value outside the 64-bit range is
    // undefined. For example, 3725.4 rounds to 3725 and reads "62:05".
    const std::int64_t s = static_cast<std::int64_t>(std::clamp(rounded, -limit, limit));
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(std::llabs(s % 60)));
    return text;
}

}  // namespace kelvane
