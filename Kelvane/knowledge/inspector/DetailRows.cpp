/*
 * Builds the label and value texts for one document from data the caller has gathered; no file or
 * store is read here. `detailRows` puts the rows together from the formatting helpers and leaves
 * out those without a value, while `indexStatus` works separately from the section count and the
 * caller's two collections. The number formatters are the only state kept between calls.
 */
#include "Kelvane/knowledge/inspector/DetailRows.h"

#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/inspector/PanelRules.h"
#include "KelvaneCore/services/DisplayLocale.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/Plural.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <map>
#include <mutex>

namespace kelvane::inspector {

std::string groupedNumber(std::int64_t value, const std::string& locale) {
    // The lock covers the lookup, the insertion and the formatting, so calls from several threads
    // can share the map. A formatter stays under the locale text it was asked for, and an empty
    // text is a key like any other.
    static std::mutex lock;
    static std::map<std::string, icu::number::LocalizedNumberFormatter> formatters;
    std::lock_guard guard(lock);
    auto found = formatters.find(locale);
    if (found == formatters.end()) {
        // The counts stand beside the sizes of fileSizeText and their English words: the same
        // digits, so an Arabic locale never reads "55 bytes (٥٥ bytes)". Grouping stays the locale's.
        const icu::Locale where = displayLocale::of(locale);
        found = formatters.emplace(locale, icu::number::NumberFormatter::withLocale(where)).first;
    }
    UErrorCode status = U_ZERO_ERROR;
    // ICU calls do nothing once `status` holds an error, so one check after both is enough.
    const auto text = found->second.formatInt(value, status).toString(status);
    std::string out;
    if (U_SUCCESS(status)) text.toUTF8String(out);
    // A formatter that gives nothing falls back to the plain digits.
    return out.empty() ? std::to_string(value) : out;
}

std::string exactSize(std::int64_t bytes, const std::string& locale) {
    // A negative count is raised to 0 before the cast, as -1 would otherwise become an enormous
    // unsigned size. Only a count of exactly 1 reads "byte"; 0 reads "bytes".
    return fileSizeText(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0))) + " (" +
           groupedNumber(bytes, locale) + (bytes == 1 ? " byte)" : " bytes)");
}

std::string detailDate(Date date, const std::string& locale) {
    // The skeleton names the fields, not their order; "j" stands for the hour in the locale's own
    // 12- or 24-hour form.
    return KBBrowser::skeletonDate(date, "dMMMyjmm", locale);
}

std::string storeNames(const std::vector<KBDocument>& copies, const std::vector<KBProject>& projects) {
    std::string out;
    for (const auto& copy : copies) {
        for (const auto& project : projects) {
            if (project.id != copy.projectId) continue;
            if (!out.empty()) out += ", ";
            out += project.name;
            // Stops at the first store with this id, so one copy adds at most one name. Names are
            // not merged: two copies in one store list it twice.
            break;
        }
    }
    return out;
}

std::vector<DetailRow> detailRows(const KBDocument& document, const DetailInputs& inputs) {
    std::vector<DetailRow> rows;
    rows.push_back({"Size", exactSize(document.byteSize, inputs.locale)});
    rows.push_back({"Added", detailDate(document.addedAt, inputs.locale)});
    if (inputs.created) rows.push_back({"Created", detailDate(*inputs.created, inputs.locale)});
    if (inputs.modified) rows.push_back({"Modified", detailDate(*inputs.modified, inputs.locale)});
    if (auto extension = fileExtension(document.filename); !extension.empty())
        rows.push_back({"Extension", std::move(extension)});
    if (inputs.allStores && inputs.documents) {
        const auto copies = KBBrowser::duplicateCopies(document, *inputs.documents, true);
        // With fewer than two copies there is no further place to name, so the row is left out.
        if (copies.size() >= 2) rows.push_back({"Knowledge Stores", storeNames(copies, inputs.projects)});
    }
    if (document.folderId) {
        // A folder id that is not found among the given folders adds no row.
        if (const auto folder = selectedFolder(document.folderId, inputs.folders))
            rows.push_back({"Folder", KBBrowser::folderPath(*folder, inputs.folders)});
    }
    return rows;
}

IndexStatus indexStatus(const KBDocument& document, const std::set<std::string>& indexingDocIds,
                        const std::map<std::string, std::string>& readingFailures) {
    // The order decides. A document that already has sections shows their number even while it is
    // indexed again or has a recorded failure; progress and failure texts appear only without
    // sections.
    if (document.chunkCount == 0 && indexingDocIds.contains(document.id)) return {true, "indexing …"};
    if (document.chunkCount >= 1) return {false, counted(document.chunkCount, "section", "sections")};
    if (const auto failed = readingFailures.find(document.id); failed != readingFailures.end())
        return {false, "failed to read \u2013 " + failed->second};
    return {false, "stored – not indexed"};
}

}  // namespace kelvane::inspector
