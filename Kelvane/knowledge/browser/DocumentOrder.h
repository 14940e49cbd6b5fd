// The order of a store window's documents: by one of the twelve sort keys or by a field
// column of the field table, stable, and mirrored as a whole for the descending direction.
// The memo key names everything the order depends on, so the window sorts again only when
// one of them changed; the data the keys need (tags, deadlines, version counts, store names,
// folder paths, file dates, field values) is handed in.
#pragma once

#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/browser/KnowledgeBaseEnums.h"
#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {
class LocalizedStandardOrder;
}

namespace kelvane::KBBrowser {

//! The stored key, else `dateAdded`.
SortKey currentSortKey(std::string_view sortKeyRaw);

//! What the memo key is made of.
struct SortMemoKey {
    std::string sortKeyRaw;
    bool ascending = false;
    std::string sortBelegKey;
    int belegStand = 0;
    std::size_t belegRecords = 0;
    std::string belegColumnsRaw;
    std::size_t attributeColumns = 0;
    //! Raised whenever the window's documents, tags, deadlines, version counts or store list
    //! are published again, so an order by them follows a change of them.
    std::uint64_t dataRevision = 0;
};
//! The parts joined by "|", the stored key unchanged and the direction as "true"/"false".
std::string merkerSchluessel(const SortMemoKey& key);

//! The data the sort keys read besides the documents themselves.
struct DocumentSortData {
    const std::map<std::string, std::vector<KBTag>>* tagsByDoc = nullptr;
    const std::map<std::string, KBDeadline>* deadlinesByDoc = nullptr;
    const std::map<std::string, int>* versionCountsByDoc = nullptr;
    std::function<std::optional<std::string>(const KBDocument&)> projectName;
    std::function<std::optional<std::string>(const KBDocument&)> subfolderPath;
    //! The stored file's creation and modification dates.
    std::function<std::pair<std::optional<Date>, std::optional<Date>>(const KBDocument&)> fileDates;
    //! As for LocalizedStandardOrder (empty: the user's).
    std::string locale;
};

//! The field columns and their values.
struct FieldSortData {
    //! The field columns followed by the attribute columns.
    std::vector<BelegBlatt::Spalte> columns;
    std::function<std::optional<nlohmann::json>(const BelegBlatt::Spalte&, const KBDocument&)> wert;
};

//! A document's key in a field column: a number, a date or a text, or nothing at all.
struct FieldSortKey {
    std::optional<double> number;
    std::optional<Date> date;
    std::string text;
    bool empty() const { return !number && !date && text.empty(); }
};
//! A number only in a numeric column; a date from a text in any column; else the plain text.
FieldSortKey fieldSortKey(const std::optional<nlohmann::json>& wert, bool numerisch);
//! Whether `a` goes before `b` in the ascending sort that is reversed afterwards when
//! `ascending` is false: numbers, then dates, then texts, each kind by its own order; empty
//! keys go where the reversal leaves them last. A strict weak order.
bool fieldKeyBefore(const FieldSortKey& a, const FieldSortKey& b, bool ascending, const LocalizedStandardOrder& order);

//! The places of the documents in the order `sortiertRoh` gives them.
std::vector<std::size_t> sortedPlaces(const std::vector<KBDocument>& documents, const SortSetting& sort,
                                      const std::string& sortBelegKey, const DocumentSortData& data,
                                      const FieldSortData& fields);
//! The field column named by `sortBelegKey` when it is among the columns, else the stored
//! sort key (unknown: the date added).
std::vector<KBDocument> sortiertRoh(std::vector<KBDocument> documents, const SortSetting& sort,
                                    const std::string& sortBelegKey, const DocumentSortData& data,
                                    const FieldSortData& fields);

//! Documents in an order without copies of them: the list they are in and their places
//! there, first to last.
struct OrderedDocuments {
    std::shared_ptr<const std::vector<KBDocument>> documents;
    std::shared_ptr<const std::vector<std::size_t>> order;
    std::size_t size() const { return order->size(); }
    const KBDocument& operator[](std::size_t i) const { return (*documents)[(*order)[i]]; }
};

//! The memo of the last sort: its key, the order it gave and the list it ordered. A shared
//! input is kept and read through the order, so a sort of a large list copies no document;
//! the result as a list of its own is made only when one is asked for.
struct SortMemo {
    std::string schluessel;
    //! The input's places, in the result's order.
    std::shared_ptr<const std::vector<std::size_t>> order;
    //! The input when it came shared.
    std::shared_ptr<const std::vector<KBDocument>> input;
    //! The result as a list: made at once from an input that is not shared, else when first
    //! asked for (the input itself where the order keeps it).
    std::shared_ptr<const std::vector<KBDocument>> output;
};
//! The remembered result while the key and the documents are equal; else the documents in
//! the order of the places `order` gives, remembered. `shared`, when given, holds
//! `documents` itself; a sort that keeps its order then gives it back instead of a copy.
const std::vector<KBDocument>& memoSorted(
    SortMemo& memo, const std::string& key, const std::vector<KBDocument>& documents,
    const std::function<std::vector<std::size_t>(const std::vector<KBDocument>&)>& order,
    std::shared_ptr<const std::vector<KBDocument>> shared = nullptr);
//! The same order read in place: the shared list and its places, no document copied (an
//! input that is not shared is read from the memo's own result).
OrderedDocuments memoOrdered(SortMemo& memo, const std::string& key, const std::vector<KBDocument>& documents,
                             const std::function<std::vector<std::size_t>(const std::vector<KBDocument>&)>& order,
                             std::shared_ptr<const std::vector<KBDocument>> shared = nullptr);

}  // namespace kelvane::KBBrowser
