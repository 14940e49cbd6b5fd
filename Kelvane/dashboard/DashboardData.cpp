/*
 * Gathers the dashboard's figures from the store and turns numbers into display text. The loaders
 * catch what the store throws and return no statistics or an empty tag list instead. Tags are
 * counted either here from documents or by the store itself, and both ways end in sortTagCounts(),
 * so they share one order. Number texts come from ICU in the given locale, with plain digits as
 * the fallback. No state is kept between calls.
 */
#include "Kelvane/dashboard/DashboardData.h"
#include "KelvaneCore/services/DisplayLocale.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/FileSizeText.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_map>

namespace kelvane {

namespace {

icu::Locale localeNamed(const std::string& name) {
    return displayLocale::of(name);
}

std::string formatted(const icu::number::LocalizedNumberFormatter& formatter, std::int64_t value) {
    // ICU calls do nothing once the status holds a failure, so one check after both calls is
    // enough.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    if (U_FAILURE(status)) return DashboardData::plain(value);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

// The separators keep neighbouring counts apart: 1 and 23 give "1-23", 12 and 3 give "12-3". The
// flag changes the key when indexing starts or ends, even if the counts stay the same.
std::string DashboardData::reloadKey(std::size_t documents, std::size_t qaPairs, std::size_t projects, bool indexing) {
    return std::to_string(documents) + "-" + std::to_string(qaPairs) + "-" + std::to_string(projects) + "-" +
           (indexing ? "true" : "false");
}

std::string DashboardData::reloadKey(const KnowledgeBaseManager& manager) {
    return reloadKey(manager.documents().size(), manager.qaPairs().size(), manager.projects().size(),
                     manager.isIndexing());
}

std::optional<DashboardData::Statistics> DashboardData::loadStatistics(KnowledgeBaseStore& store) {
    Statistics stats;
    try {
        // Assigning through the base reference fills the inherited fields and leaves `locked`,
        // which belongs to the derived type, to the loop below.
        static_cast<KnowledgeBaseStore::Statistics&>(stats) = store.statistics();
    } catch (...) {
        return std::nullopt;
    }
    // One figure, one computation: the cards add up what the store rows show.
    stats.totalDocuments = stats.totalQAPairs = stats.totalChunks = 0;
    for (const auto& p : stats.perProject) {
        bool locked = false;
        try {
            locked = store.isVaultLocked(p.id);
        } catch (...) {
            // A store whose lock state cannot be read is shown as unlocked, so one failure does
            // not cost the whole statistics.
            locked = false;
        }
        if (locked) stats.locked.insert(p.id);
        stats.totalDocuments += p.documents;
        stats.totalQAPairs += p.qaPairs;
        stats.totalChunks += p.chunks;
    }
    return stats;
}

std::vector<DashboardTagCount> DashboardData::loadTagCounts(KnowledgeBaseStore& store) {
    std::vector<KBDocument> documents;
    std::map<std::string, std::vector<KBTag>> tags;
    // Both reads share one try block: if the tags fail after the documents were listed, the result
    // is still empty.
    try {
        documents = store.listDocuments(std::nullopt, std::nullopt);
        tags = store.tagsByDocument(std::nullopt);
    } catch (...) {
        return {};
    }
    return countTags(documents, tags);
}

std::vector<DashboardTagCount> DashboardData::loadTagCountsGrouped(KnowledgeBaseStore& store) {
    std::vector<DashboardTagCount> counts;
    try {
        for (auto& [tag, count] : store.tagDocumentCounts()) counts.push_back({std::move(tag), count});
    } catch (...) {
        return {};
    }
    sortTagCounts(counts);
    return counts;
}

std::vector<DashboardTagCount> DashboardData::countTags(
    const std::vector<KBDocument>& documents, const std::map<std::string, std::vector<KBTag>>& tagsByDocument) {
    std::vector<DashboardTagCount> counts;
    // Maps a tag's id to its index in `counts`. An index stays valid when the vector grows, a
    // pointer would not.
    std::unordered_map<std::string, std::size_t> position;
    for (const auto& document : documents) {
        auto found = tagsByDocument.find(document.id);
        // A document without an entry in the map adds nothing, and tags of documents outside the
        // list are not counted.
        if (found == tagsByDocument.end()) continue;
        for (const auto& tag : found->second) {
            // counts.size() is the index a new entry is about to take. For a known id
            // try_emplace() keeps the stored index, so a tag first seen at 0 is counted at 0
            // again.
            auto [at, added] = position.try_emplace(tag.id, counts.size());
            if (added) {
                counts.push_back({tag, 1});
            } else {
                // If copies of a tag differ, for instance in name, the one seen last is shown.
                counts[at->second].tag = tag;
                ++counts[at->second].count;
            }
        }
    }
    sortTagCounts(counts);
    return counts;
}

void DashboardData::sortTagCounts(std::vector<DashboardTagCount>& counts) {
    // Folded once per tag, not once per comparison.
    std::vector<std::pair<icu::UnicodeString, std::size_t>> folded;
    folded.reserve(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i)
        folded.emplace_back(icu::UnicodeString::fromUTF8(counts[i].tag.name).foldCase(U_FOLD_CASE_DEFAULT), i);
    // Higher counts come first, then the case-folded name: zeta with 5 stands before Alpha and
    // beta with 3 each. The id settles equal names, because std::sort() does not keep the order of
    // equal elements.
    std::sort(folded.begin(), folded.end(), [&](const auto& a, const auto& b) {
        const auto& left = counts[a.second];
        const auto& right = counts[b.second];
        if (left.count != right.count) return left.count > right.count;
        if (int order = a.first.compareCodePointOrder(b.first); order != 0) return order < 0;
        return left.tag.id < right.tag.id;
    });
    std::vector<DashboardTagCount> sorted;
    sorted.reserve(counts.size());
    // Moved only after the sort, since the comparison reads `counts` through the indices. Each
    // index occurs once, so no entry is moved twice.
    for (const auto& entry : folded) sorted.push_back(std::move(counts[entry.second]));
    counts = std::move(sorted);
}

std::string DashboardData::plain(std::int64_t value) {
    return std::to_string(value);
}

// In an English locale 1234567 becomes "1,234,567".
std::string DashboardData::grouped(std::int64_t value, const std::string& locale) {
    return formatted(icu::number::NumberFormatter::withLocale(localeNamed(locale)), value);
}

// In an English locale 1234567 becomes "1.2M", so the text is rounded and not fit for exact
// figures.
std::string DashboardData::compact(std::int64_t value, const std::string& locale) {
    return formatted(
        icu::number::NumberFormatter::withLocale(localeNamed(locale)).notation(icu::number::Notation::compactShort()),
        value);
}

std::string DashboardData::fileSize(std::int64_t bytes) {
    // Negative sizes become 0 before the cast, which would otherwise turn -1 into the largest
    // unsigned value.
    return fileSizeText(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)));
}

}  // namespace kelvane
