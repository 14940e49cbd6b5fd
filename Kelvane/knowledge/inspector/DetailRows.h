// The one-document panel's detail rows (size, dates, extension, the stores holding copies,
// the folder) and its index status, as label and value texts.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvane::inspector {

struct DetailRow {
    std::string label;
    std::string value;
    bool operator==(const DetailRow&) const = default;
};

struct DetailInputs {
    bool allStores = false;  // the window over all stores
    //! The window's documents over all stores (not copied: a large library holds many).
    const std::vector<KBDocument>* documents = nullptr;
    std::vector<KBFolder> folders;
    std::vector<KBProject> projects;
    //! The file's dates, each none when unknown.
    std::optional<Date> created;
    std::optional<Date> modified;
    //! An ICU locale id; empty: the user's.
    std::string locale;
};

//! The count with the locale's grouping ("2,345,678") in the digits 0–9 that the sizes use;
//! one formatter per locale, made on first use.
std::string groupedNumber(std::int64_t value, const std::string& locale = {});
//! The short size and the exact count: "2.3 MB (2,345,678 bytes)".
std::string exactSize(std::int64_t bytes, const std::string& locale = {});
//! Day, short month, year, hour and minute as the locale arranges them.
std::string detailDate(Date date, const std::string& locale = {});
//! The names of the stores of the copies in their order, joined with ", "; a copy whose
//! store is unknown adds nothing.
std::string storeNames(const std::vector<KBDocument>& copies, const std::vector<KBProject>& projects);

//! "Size", "Added", "Created", "Modified", "Extension", "Knowledge Stores", "Folder": the rows
//! whose value is known, in this order.
std::vector<DetailRow> detailRows(const KBDocument& document, const DetailInputs& inputs);

struct IndexStatus {
    bool indexing = false;  // the progress row instead of the button
    std::string text;       // "indexing …", "%1 chunks", "failed to read – %1" or "stored – not indexed"
    bool operator==(const IndexStatus&) const = default;
};
IndexStatus indexStatus(const KBDocument& document, const std::set<std::string>& indexingDocIds,
                        const std::map<std::string, std::string>& readingFailures = {});

}  // namespace kelvane::inspector
