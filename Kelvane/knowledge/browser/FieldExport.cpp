/*
 * Decides what an export contains and what it is called, and produces the footer's totals text.
 * Documents come from the selection or from the table, and columns from the remembered ids or a
 * fallback. The title is put together from the store name and at most one addition. Apart from the
 * totals memo, which the caller owns and passes in, no state is kept between calls.
 */
#include "Kelvane/knowledge/browser/FieldExport.h"

#include "KelvaneCore/receipts/export/BelegExport.h"

#include <algorithm>

namespace kelvane::KBBrowser {

// hasData is asked only when the selection is empty; a marked document without data is still
// exported.
std::vector<KBDocument> belegExportDokumente(const std::vector<KBDocument>& selectionInDisplayOrder,
                                             const std::vector<KBDocument>& belegDokumente,
                                             const std::function<bool(const KBDocument&)>& hasData) {
    // The marked documents are exported as marked, each a row: the button counts what it writes.
    if (!selectionInDisplayOrder.empty()) return selectionInDisplayOrder;
    const auto& source = belegDokumente;
    std::vector<KBDocument> out;
    for (const auto& d : source)
        if (hasData(d)) out.push_back(d);
    return out;
}

std::vector<KBDocument> belegExportDokumente(const OrderedDocuments& belegDokumente,
                                             const std::function<bool(const KBDocument&)>& hasData) {
    std::vector<KBDocument> out;
    for (std::size_t i = 0; i < belegDokumente.size(); ++i)
        if (hasData(belegDokumente[i])) out.push_back(belegDokumente[i]);
    return out;
}

std::vector<BelegBlatt::Spalte> belegGemerkteExportSpalten(const std::optional<std::vector<std::string>>& remembered,
                                                           const std::vector<BelegBlatt::Spalte>& feldSpalten,
                                                           const std::vector<BelegBlatt::Spalte>& attributSpalten,
                                                           const std::vector<BelegBlatt::Spalte>& belegColumns,
                                                           const std::vector<BelegBlatt::Spalte>& alleBelegSpalten) {
    const auto fallback = belegColumns.empty() ? alleBelegSpalten : belegColumns;
    if (!remembered) return fallback;
    auto available = feldSpalten;
    available.insert(available.end(), attributSpalten.begin(), attributSpalten.end());
    std::vector<BelegBlatt::Spalte> out;
    // The remembered order decides the column order. Field columns stand first in the searched
    // list, so they win if an attribute column has the same id.
    for (const auto& id : *remembered) {
        const auto found =
            std::find_if(available.begin(), available.end(), [&](const BelegBlatt::Spalte& s) { return s.id == id; });
        if (found != available.end()) out.push_back(*found);
    }
    // Remembered ids "x" and "attr:a" with no column "x" give just "attr:a"; if neither exists,
    // the fallback is used instead of an export without columns.
    return out.empty() ? fallback : out;
}

// The first match wins: search text, then smart search, then open folder. A query of only blanks
// and tabs counts as no search.
std::string belegTitel(const BelegTitleSource& q) {
    const std::string basis = q.speicherName.value_or(q.noStoreName);
    const auto first = q.searchQuery.find_first_not_of(" \t");
    if (first != std::string::npos) {
        // Cannot be npos, since a non-blank character was already found. For "  ab " first is 2
        // and last is 3, so two characters are taken.
        const auto last = q.searchQuery.find_last_not_of(" \t");
        return basis + " \u2013 \u201C" + q.searchQuery.substr(first, last - first + 1) + "\u201D";
    }
    if (q.smartSearchName) return basis + " \u2013 " + *q.smartSearchName;
    std::optional<std::string> folderId;
    if (q.viewMode == ViewMode::icons)
        folderId = q.iconViewFolderId;
    else if (q.viewMode == ViewMode::columns && !q.columnPath.empty())
        folderId = q.columnPath.back();
    // In other view modes no folder id is set, and an id that matches no folder also leaves the
    // store name alone as the title.
    if (folderId)
        for (const auto& f : q.folders)
            if (f.id == *folderId) return basis + " \u2013 " + f.name;
    return basis;
}

std::set<std::string> commonIds(const std::vector<BelegBlatt::Spalte>& alleBelegSpalten,
                                const std::set<std::string>& seltenIds) {
    std::set<std::string> out;
    for (const auto& s : alleBelegSpalten)
        if (!seltenIds.contains(s.id)) out.insert(s.id);
    return out;
}

std::string belegSummen(SummenMemo& memo, const std::string& schluessel, const std::vector<KBDocument>& dokumente,
                        const std::function<BelegBlatt::Zeile(const KBDocument&)>& zeile,
                        const std::vector<BelegBlatt::Spalte>& belegColumns) {
    // Neither the columns nor the row function are compared. Whatever changes the totals without
    // changing the documents must therefore change the key, or the old text is returned.
    if (memo.schluessel == schluessel && memo.eingabe == dokumente) return memo.output;
    std::vector<BelegBlatt::Zeile> zeilen;
    zeilen.reserve(dokumente.size());
    for (const auto& d : dokumente) zeilen.push_back(zeile(d));
    memo.eingabe = dokumente;
    memo.schluessel = schluessel;
    memo.output = BelegExport::summenText(zeilen, belegColumns);
    return memo.output;
}

}  // namespace kelvane::KBBrowser
