/*
 * Sorts stored chunks into search-priority classes and gives each class the factor used for
 * ranking. A class comes from the chunk's sequence number, and in `draftPriority` also from its
 * file name and the share of image blocks in its text. The factor comes from the settings or the
 * built-in table, and is 1.0 when ranking is off for the request.
 */
#include "KelvaneCore/searchpriority/KBSearchPriority.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/services/TextUnits.h"

#include <atomic>

namespace kelvane {

namespace {

// Process-wide; atomic so that a switch from one thread is seen cleanly by retrievals on others.
std::atomic<bool>& rankingSwitch() {
    static std::atomic<bool> value{true};
    return value;
}

}  // namespace

std::optional<KBSearchPriority> KBSearchPriority::fromRawValue(int rawValue) {
    // The range check must precede the cast, which would accept any number.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return KBSearchPriority(static_cast<Fall>(rawValue));
}

const std::array<KBSearchPriority, 4>& KBSearchPriority::allCases() {
    static const std::array<KBSearchPriority, 4> cases = {low, normal, high, veryHigh};
    return cases;
}

// The name is part of the settings key, so renaming a class would leave its stored factor unread.
std::string_view KBSearchPriority::name() const {
    switch (fall_) {
        case low: return "low";
        case normal: return "normal";
        case high: return "high";
        case veryHigh: return "veryHigh";
    }
    // Reached only by a value outside the four enumerators, which a cast can produce.
    return "normal";
}

double KBSearchPriority::builtInFactor() const {
    switch (fall_) {
        case low: return 0.8;
        case normal: return 1.0;
        case high: return 1.5;
        case veryHigh: return 2.0;
    }
    return 1.0;
}

double KBSearchPriority::factor(const SettingsStore& settings) const {
    auto stored = settings.object(settingsKey());
    if (stored && stored->is_number()) return stored->get<double>();
    return builtInFactor();
}

// With 1.8 stored for `high`, the result is 1.8 while ranking is on and 1.0 while it is off, the
// same as a built-in `normal`.
double KBSearchPriority::effectiveFactor(const SettingsStore& settings, const RequestContext& context) const {
    return rankingOn(context) ? factor(settings) : 1.0;
}

bool KBSearchPriority::rankingEnabled() {
    // Relaxed order is enough: the flag stands alone and announces no other data.
    return rankingSwitch().load(std::memory_order_relaxed);
}

void KBSearchPriority::setRankingEnabled(bool enabled) {
    rankingSwitch().store(enabled, std::memory_order_relaxed);
}

bool KBSearchPriority::rankingOn(const RequestContext& context) {
    // An override of false also wins, even with the process-wide switch on.
    if (context.rankingOverride) return *context.rankingOverride;
    return rankingEnabled();
}

const std::set<std::string, std::less<>>& KBSearchPriority::imageExtensions() {
    static const std::set<std::string, std::less<>> extensions = {"jpg",  "jpeg", "png", "heic", "heif",
                                                                  "tiff", "tif",  "bmp", "webp", "gif"};
    return extensions;
}

// File name and text have no influence here, unlike in `draftPriority`.
KBSearchPriority KBSearchPriority::priority(long long seq, std::string_view, const std::optional<std::string>&) {
    return seq == -3 ? high : normal;
}

KBSearchPriority KBSearchPriority::draftPriority(long long seq, std::string_view filename,
                                                 const std::optional<std::string>& text) {
    // Reserved negative numbers decide before name and text are looked at; other negative ones are
    // `normal`.
    if (seq == -1) return veryHigh;
    if (seq == -2 || seq == -3) return high;
    if (seq < 0) return normal;
    std::string_view last = filename;
    // Cutting the folders first keeps a dot in a folder name from passing as an extension.
    if (auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
    if (auto dot = last.rfind('.'); dot != std::string_view::npos) {
        std::string extension(last.substr(dot + 1));
        // The set holds lower-case entries, so "IMG.JPG" has to become "jpg" to match.
        extension = textFolding::asciiLowercased(extension);
        if (imageExtensions().count(extension)) return low;
    }
    if (!text || text->find(imageBlockStart) == std::string::npos) return normal;
    // A share of exactly 0.6 is still `normal`.
    return imageBlockShare(*text) > imageBlockThreshold ? low : normal;
}

// "[Image: cat][/Image]abcde" has 20 of 25 characters in a block, so 0.8. Markers count as part of
// the block.
double KBSearchPriority::imageBlockShare(std::string_view text) {
    // Returning early for empty text also avoids a division by zero.
    if (text.empty() || text.find(imageBlockStart) == std::string_view::npos) return 0.0;
    std::size_t inBlocks = 0;
    std::size_t from = 0;
    while (true) {
        std::size_t start = text.find(imageBlockStart, from);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find(imageBlockEnd, start + imageBlockStart.size());
        if (end == std::string_view::npos) {
            // A block without an end marker runs to the end of the text.
            inBlocks += graphemeCount(text.substr(start));
            break;
        }
        std::size_t stop = end + imageBlockEnd.size();
        inBlocks += graphemeCount(text.substr(start, stop - start));
        // Searching on after the end marker means a start marker inside a block is not counted
        // twice.
        from = stop;
    }
    return static_cast<double>(inBlocks) / static_cast<double>(graphemeCount(text));
}

}  // namespace kelvane
