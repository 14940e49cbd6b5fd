/*
 * Compares two texts line by line and reports what was kept, added or removed. lines() splits both
 * texts, compares normalized copies of the lines through EditScript, which marks removed and
 * inserted lines in two flag lists, and then walks the original lines by those flags to number the
 * result. condensed() filters that result down to the changes and their surroundings. hasChanges()
 * takes a shorter way and compares the whole texts without building a line list.
 */
#include "KelvaneCore/drafts/DraftDiff.h"

#include "KelvaneCore/drafts/DraftText.h"

#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace kelvane {
namespace {

// Lines are compared in NFC so that canonically equivalent lines count as the same.
std::vector<std::string> comparisonKeys(const std::vector<std::string>& lines) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::vector<std::string> keys;
    keys.reserve(lines.size());
    for (const auto& line : lines) {
        // Without a normalizer the lines are compared byte for byte; the list still has one key
        // per line, which the flags in lines() depend on.
        if (U_FAILURE(status)) {
            keys.push_back(line);
            continue;
        }
        // A fresh status for each line, because ICU functions do nothing when handed a status that
        // already reports a failure; one bad line would otherwise affect all later ones.
        UErrorCode lineStatus = U_ZERO_ERROR;
        icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(line), lineStatus);
        std::string key;
        if (U_SUCCESS(lineStatus))
            normalized.toUTF8String(key);
        else
            key = line;
        keys.push_back(std::move(key));
    }
    return keys;
}

// Myers' shortest edit script in linear space: each range is split at the middle snake of one
// of its shortest scripts and both halves are solved alone, so memory grows with the texts,
// not with the square of their differences (a rewritten draft of thousands of lines).
class EditScript {
public:
    EditScript(const std::vector<std::string>& a, const std::vector<std::string>& b, std::vector<bool>& removed,
               std::vector<bool>& inserted)
        : a_(a), b_(b), removed_(removed), inserted_(inserted) {
        // Diagonals run from -(n + m + 1) to n + m + 1, which makes 2 * (n + m) + 3 slots. Sized
        // once for the whole texts, this also fits every smaller range, and the recursion can
        // share both lists because middleSnake() is done with them before solve() calls itself.
        const std::size_t size = 2 * (a.size() + b.size()) + 3;
        forward_.assign(size, 0);
        backward_.assign(size, 0);
    }

    // Works on half-open ranges and marks only lines without a partner. For A, B, C against A, X,
    // C, the trimming leaves B against X; the split at (1, 0) within that rest then marks B as
    // removed in one half and X as inserted in the other.
    void solve(std::int64_t aLow, std::int64_t aHigh, std::int64_t bLow, std::int64_t bHigh) {
        while (aLow < aHigh && bLow < bHigh && same(aLow, bLow)) ++aLow, ++bLow;
        while (aLow < aHigh && bLow < bHigh && same(aHigh - 1, bHigh - 1)) --aHigh, --bHigh;
        if (aLow == aHigh) {
            for (std::int64_t j = bLow; j < bHigh; ++j) inserted_[static_cast<std::size_t>(j)] = true;
            return;
        }
        if (bLow == bHigh) {
            for (std::int64_t i = aLow; i < aHigh; ++i) removed_[static_cast<std::size_t>(i)] = true;
            return;
        }
        const Snake snake = middleSnake(aLow, aHigh, bLow, bHigh);
        // The matching lines between (x, y) and (u, v) belong to neither half and keep their false
        // flags, which is how they count as unchanged.
        solve(aLow, snake.x, bLow, snake.y);
        solve(snake.u, aHigh, snake.v, bHigh);
    }

private:
    struct Snake {
        std::int64_t x, y, u, v;  // from (x, y) to (u, v), in whole-text positions
    };

    bool same(std::int64_t i, std::int64_t j) const {
        return a_[static_cast<std::size_t>(i)] == b_[static_cast<std::size_t>(j)];
    }

    // Both ranges are non-empty and differ at their first and last lines.
    Snake middleSnake(std::int64_t aLow, std::int64_t aHigh, std::int64_t bLow, std::int64_t bHigh) {
        const std::int64_t n = aHigh - aLow;
        const std::int64_t m = bHigh - bLow;
        // Diagonal k of the forward search is diagonal delta - k of the backward one, so this
        // difference translates between the two.
        const std::int64_t delta = n - m;
        const bool odd = (delta & 1) != 0;
        const std::int64_t offset = n + m + 1;
        auto f = [&](std::int64_t k) -> std::int64_t& { return forward_[static_cast<std::size_t>(k + offset)]; };
        auto r = [&](std::int64_t k) -> std::int64_t& { return backward_[static_cast<std::size_t>(k + offset)]; };
        // Seeds round 0, which reads slot 1. Leftovers from earlier ranges do no harm, since each
        // round reads only slots written in the round before.
        f(1) = 0;
        r(1) = 0;
        for (std::int64_t d = 0; d <= (n + m + 1) / 2; ++d) {
            for (std::int64_t k = -d; k <= d; k += 2) {
                std::int64_t x = (k == -d || (k != d && f(k - 1) < f(k + 1))) ? f(k + 1) : f(k - 1) + 1;
                std::int64_t y = x - k;
                const std::int64_t x0 = x, y0 = y;
                while (x < n && y < m && same(aLow + x, bLow + y)) ++x, ++y;
                f(k) = x;
                const std::int64_t reverse = delta - k;
                // With an odd delta the paths can first overlap during the forward step, so it
                // looks at the backward results of round d - 1; with an even one the backward step
                // checks against the same round.
                if (odd && reverse >= -(d - 1) && reverse <= d - 1 && f(k) + r(reverse) >= n) {
                    return {aLow + x0, bLow + y0, aLow + x, bLow + y};
                }
            }
            for (std::int64_t k = -d; k <= d; k += 2) {
                std::int64_t x = (k == -d || (k != d && r(k - 1) < r(k + 1))) ? r(k + 1) : r(k - 1) + 1;
                std::int64_t y = x - k;
                const std::int64_t x0 = x, y0 = y;
                while (x < n && y < m && same(aHigh - 1 - x, bHigh - 1 - y)) ++x, ++y;
                r(k) = x;
                const std::int64_t ahead = delta - k;
                if (!odd && ahead >= -d && ahead <= d && r(k) + f(ahead) >= n) {
                    // The backward search counts from the ends, so its end point becomes the start
                    // of the snake.
                    return {aHigh - x, bHigh - y, aHigh - x0, bHigh - y0};
                }
            }
        }
        return {aLow, bLow, aLow, bLow};  // not reached: the two searches meet by round (n + m + 1) / 2
    }

    const std::vector<std::string>& a_;
    const std::vector<std::string>& b_;
    std::vector<bool>& removed_;
    std::vector<bool>& inserted_;
    std::vector<std::int64_t> forward_;
    std::vector<std::int64_t> backward_;
};

void shortestEditScript(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        std::vector<bool>& removed, std::vector<bool>& inserted) {
    EditScript(a, b, removed, inserted)
        .solve(0, static_cast<std::int64_t>(a.size()), 0, static_cast<std::int64_t>(b.size()));
}

}  // namespace

std::string_view rawValue(DraftDiff::Kind kind) {
    switch (kind) {
        case DraftDiff::Kind::same: return "same";
        case DraftDiff::Kind::added: return "added";
        case DraftDiff::Kind::removed: return "removed";
    }
    return "same";
}

std::vector<DraftDiff::Line> DraftDiff::lines(std::string_view before, std::string_view after) {
    const std::vector<std::string> oldLines = drafttext::splitLines(before);
    const std::vector<std::string> newLines = drafttext::splitLines(after);
    std::vector<Line> out;
    std::int64_t id = 0;
    // With one side empty each line of the other is a change, so no edit script is needed.
    if (before.empty()) {
        for (const auto& line : newLines) out.push_back({id++, Kind::added, line});
        return out;
    }
    if (after.empty()) {
        for (const auto& line : oldLines) out.push_back({id++, Kind::removed, line});
        return out;
    }
    std::vector<bool> removed(oldLines.size(), false);
    std::vector<bool> inserted(newLines.size(), false);
    // The key lists are temporaries that live until this statement ends, long enough for the
    // references inside EditScript.
    shortestEditScript(comparisonKeys(oldLines), comparisonKeys(newLines), removed, inserted);
    std::size_t i = 0, j = 0;
    for (;;) {
        while (i < oldLines.size() && removed[i]) out.push_back({id++, Kind::removed, oldLines[i++]});
        if (i >= oldLines.size()) {
            while (j < newLines.size()) out.push_back({id++, Kind::added, newLines[j++]});
            break;
        }
        if (j >= newLines.size()) {
            while (i < oldLines.size()) out.push_back({id++, Kind::removed, oldLines[i++]});
            break;
        }
        if (inserted[j]) {
            out.push_back({id++, Kind::added, newLines[j++]});
        } else {
            // The lines may differ in bytes while their keys match; the old spelling is the one
            // reported.
            out.push_back({id++, Kind::same, oldLines[i++]});
            ++j;
        }
    }
    return out;
}

std::vector<DraftDiff::Line> DraftDiff::condensed(std::string_view before, std::string_view after,
                                                  std::int64_t context) {
    std::vector<Line> all = lines(before, after);
    context = std::max<std::int64_t>(context, 0);
    const std::int64_t count = static_cast<std::int64_t>(all.size());
    std::vector<bool> keep(all.size(), false);
    bool changed = false;
    for (std::int64_t p = 0; p < count; ++p) {
        if (all[static_cast<std::size_t>(p)].kind == Kind::same) continue;
        changed = true;
        const std::int64_t from = std::max<std::int64_t>(0, p - context);
        const std::int64_t to = std::min<std::int64_t>(count - 1, p + std::min(context, count));
        for (std::int64_t q = from; q <= to; ++q) keep[static_cast<std::size_t>(q)] = true;
    }
    std::vector<Line> out;
    if (!changed) return out;
    for (std::size_t p = 0; p < all.size(); ++p)
        if (keep[p]) out.push_back(std::move(all[p]));
    return out;
}

// Works on the full texts, so a difference is found without computing where it lies.
bool DraftDiff::hasChanges(std::string_view before, std::string_view after) {
    return !drafttext::canonicallyEqual(before, after);
}

}  // namespace kelvane
