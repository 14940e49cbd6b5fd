/*
 * Steps a pending drop through its name conflicts and produces the texts that describe the two
 * sides of each. resolveConflict owns the progress: the caller keeps one optional drop, passes it
 * in with each answer, and starts the import when one comes back. The date functions build on each
 * other, with versionDateText formatting one date through ICU and the list and description
 * functions calling it. Nothing is kept between calls, so the only state is the caller's drop.
 */
#include "Kelvane/chunkinspector/VersionConflictRules.h"

#include "KelvaneCore/services/FileSizeText.h"

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>

#include <chrono>
#include <map>
#include <memory>

namespace kelvane::VersionConflictRules {

std::optional<VersionConflictImport> resolveConflict(std::optional<PendingVersionConflictDrop>& pending,
                                                     VersionConflictChoice choice, bool applyToAll) {
    if (!pending) return std::nullopt;
    PendingVersionConflictDrop drop = *pending;
    if (!applyToAll) {
        // With an empty conflict list, or an index already past its end, no answer is recorded and
        // the import is returned at once.
        if (drop.index < drop.conflicts.size()) {
            drop.choices[drop.conflicts[drop.index].filename] = choice;
            ++drop.index;
        }
    } else {
        // Starting at index leaves earlier answers alone, unless a later conflict has the same
        // file name. With three conflicts and index 1, entries 1 and 2 get this choice, index
        // becomes 3 and the import is returned.
        for (std::size_t i = drop.index; i < drop.conflicts.size(); ++i)
            drop.choices[drop.conflicts[i].filename] = choice;
        drop.index = drop.conflicts.size();
    }
    if (drop.index < drop.conflicts.size()) {
        pending = std::move(drop);
        return std::nullopt;
    }
    pending.reset();
    return VersionConflictImport{std::move(drop.urls), std::move(drop.projectId), std::move(drop.folderId),
                                 std::move(drop.extraTagIds), std::move(drop.choices)};
}

std::string versionDateText(Date date, bool withSeconds) {
    // ICU's UDate counts milliseconds since the epoch, hence the conversion.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator) return {};
    // The skeleton names only the wanted fields; ICU picks their order and punctuation, and j
    // takes the locale's 12 or 24 hour clock.
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString(withSeconds ? "yMMMdjmmss" : "yMMMdjmm"), status);
    icu::SimpleDateFormat formatter(pattern, locale, status);
    // ICU calls do nothing once status holds a failure, so this one test covers both the pattern
    // and the formatter. The result is then an empty string.
    if (U_FAILURE(status)) return {};
    icu::UnicodeString shown;
    formatter.format(static_cast<UDate>(millis), shown);
    std::string out;
    shown.toUTF8String(out);
    return out;
}

std::vector<std::string> versionDateTexts(const std::vector<Date>& dates) {
    std::vector<std::string> texts;
    for (const auto& date : dates) texts.push_back(versionDateText(date));
    std::map<std::string, int> shown;
    // Counts are taken from the minute texts before any is replaced. For 10:05:10, 10:05:40 and
    // 10:07:00 the first two share a count of 2 and are formatted again, while the third stays
    // short.
    for (const auto& text : texts) ++shown[text];
    // Two versions in one minute would look the same: those get their seconds.
    for (std::size_t i = 0; i < dates.size(); ++i)
        if (shown[texts[i]] > 1) texts[i] = versionDateText(dates[i], true);
    return texts;
}

std::string describe(const std::optional<Date>& date, std::int64_t size) {
    // A negative size is shown as zero, since the cast to unsigned would turn it into a huge
    // number.
    const std::string sizeText = fileSizeText(size < 0 ? 0 : static_cast<std::uint64_t>(size));
    if (!date) return sizeText;
    return versionDateText(*date) + " \u00B7 " + sizeText;
}

}  // namespace kelvane::VersionConflictRules
