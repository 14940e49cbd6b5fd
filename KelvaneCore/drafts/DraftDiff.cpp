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
        if (U_FAILURE(status)) {
            keys.push_back(line);
            continue;
        }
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

// Myers' shortest edit script: marks the removed old and the inserted new positions.
void shortestEditScript(const std::vector<std::string>& a, const std::vector<std::string>& b,
                        std::vector<bool>& removed, std::vector<bool>& inserted) {
    const std::int64_t n = static_cast<std::int64_t>(a.size());
    const std::int64_t m = static_cast<std::int64_t>(b.size());
    const std::int64_t max = n + m;
    const std::int64_t offset = max + 1;
    std::vector<std::int64_t> v(static_cast<std::size_t>(2 * max + 3), 0);
    // trace[d] holds v[-d..d] as it stood at the end of round d.
    std::vector<std::vector<std::int64_t>> trace;
    auto at = [&](std::int64_t k) -> std::int64_t& { return v[static_cast<std::size_t>(k + offset)]; };
    std::int64_t found = -1;
    for (std::int64_t d = 0; d <= max && found < 0; ++d) {
        for (std::int64_t k = -d; k <= d; k += 2) {
            std::int64_t x;
            if (k == -d || (k != d && at(k - 1) < at(k + 1)))
                x = at(k + 1);
            else
                x = at(k - 1) + 1;
            std::int64_t y = x - k;
            while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) ++x, ++y;
            at(k) = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    }
    std::int64_t x = n, y = m;
    for (std::int64_t d = found; d > 0; --d) {
        const std::vector<std::int64_t>& prev = trace[static_cast<std::size_t>(d - 1)];
        auto prevAt = [&](std::int64_t k) { return prev[static_cast<std::size_t>(k + d - 1)]; };
        const std::int64_t k = x - y;
        const bool down = k == -d || (k != d && prevAt(k - 1) < prevAt(k + 1));
        const std::int64_t prevK = down ? k + 1 : k - 1;
        const std::int64_t prevX = prevAt(prevK);
        const std::int64_t prevY = prevX - prevK;
        if (down)
            inserted[static_cast<std::size_t>(prevY)] = true;
        else
            removed[static_cast<std::size_t>(prevX)] = true;
        x = prevX;
        y = prevY;
    }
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

bool DraftDiff::hasChanges(std::string_view before, std::string_view after) {
    return !drafttext::canonicallyEqual(before, after);
}

}  // namespace kelvane
