// The four search-priority classes of stored chunks and their ranking factors. The
// factors can be replaced through the settings ("kbPriorityFactor.<name>"); ranking by
// priority has a process-wide switch, and one request can override it through its
// RequestContext without touching any other request.
#pragma once

#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kelvane {

class KBSearchPriority {
public:
    //! Ordered by raw value.
    enum Fall : int { low = 0, normal = 1, high = 2, veryHigh = 3 };

    constexpr KBSearchPriority(Fall fall) : fall_(fall) {}
    constexpr operator Fall() const { return fall_; }

    //! 0...3 give a class, anything else nothing.
    static std::optional<KBSearchPriority> fromRawValue(int rawValue);
    int rawValue() const { return static_cast<int>(fall_); }
    static const std::array<KBSearchPriority, 4>& allCases();

    std::string_view name() const;
    double builtInFactor() const;
    //! The settings key that replaces this class's factor.
    std::string settingsKey() const { return "kbPriorityFactor." + std::string(name()); }
    //! A stored number replaces the built-in factor unchanged; anything else counts as unset.
    double factor(const SettingsStore& settings) const;
    //! `factor` when ranking is on for this request, else 1.0.
    double effectiveFactor(const SettingsStore& settings, const RequestContext& context) const;

    //! The process-wide switch; true at start.
    static bool rankingEnabled();
    static void setRankingEnabled(bool enabled);
    //! The request's override when it has one, else the process-wide switch.
    static bool rankingOn(const RequestContext& context);

    //! Lower-case file extensions that count as images.
    static const std::set<std::string, std::less<>>& imageExtensions();
    static constexpr std::string_view imageBlockStart = "[Image: ";
    static constexpr std::string_view imageBlockEnd = "[/Image]";
    static constexpr double imageBlockThreshold = 0.6;

    //! The class this system stores: `high` for the annotation chunk (-3), else `normal`.
    static KBSearchPriority priority(long long seq, std::string_view filename, const std::optional<std::string>& text);
    //! A finer class for host applications (notes, summaries, image files, image-heavy text).
    static KBSearchPriority draftPriority(long long seq, std::string_view filename,
                                          const std::optional<std::string>& text);
    //! Share of the text's characters (grapheme clusters) that lie in image blocks, 0...1.
    static double imageBlockShare(std::string_view text);

private:
    Fall fall_;
};

}  // namespace kelvane
