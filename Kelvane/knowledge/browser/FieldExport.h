// The field table's export without its widgets: which documents are exported, the columns a
// store remembers with their fallback, the title of exports and of the evaluation, the
// columns the evaluation counts as frequent, and the footer's totals with their memo.
#pragma once

#include "Kelvane/knowledge/browser/DocumentOrder.h"
#include "Kelvane/knowledge/browser/KnowledgeBaseEnums.h"
#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/store/KBRecords.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane::KBBrowser {

//! The selection in display order (every marked document), else the table's documents with data.
std::vector<KBDocument> belegExportDokumente(const std::vector<KBDocument>& selectionInDisplayOrder,
                                             const std::vector<KBDocument>& belegDokumente,
                                             const std::function<bool(const KBDocument&)>& hasData);
//! The table's documents with data where the table is the window's list, read in its order.
std::vector<KBDocument> belegExportDokumente(const OrderedDocuments& belegDokumente,
                                             const std::function<bool(const KBDocument&)>& hasData);

//! The remembered ids in stored order over the field then the attribute columns, ids without
//! a column dropped; nothing stored or nothing left: the visible columns, else all.
std::vector<BelegBlatt::Spalte> belegGemerkteExportSpalten(const std::optional<std::vector<std::string>>& remembered,
                                                           const std::vector<BelegBlatt::Spalte>& feldSpalten,
                                                           const std::vector<BelegBlatt::Spalte>& attributSpalten,
                                                           const std::vector<BelegBlatt::Spalte>& belegColumns,
                                                           const std::vector<BelegBlatt::Spalte>& alleBelegSpalten);

//! What the title of an export names.
struct BelegTitleSource {
    //! The store's name; none: `noStoreName`.
    std::optional<std::string> speicherName;
    std::string noStoreName;
    std::string searchQuery;
    std::optional<std::string> smartSearchName;
    ViewMode viewMode = ViewMode::list;
    std::optional<std::string> iconViewFolderId;
    std::vector<std::string> columnPath;
    std::vector<KBFolder> folders;
};
//! The store; then „search“ (trimmed of blanks and tabs), the smart folder, or the folder the
//! icon or column view has open, after " – ".
std::string belegTitel(const BelegTitleSource& source);

//! The ids of the columns that are not rare.
std::set<std::string> commonIds(const std::vector<BelegBlatt::Spalte>& alleBelegSpalten,
                                const std::set<std::string>& seltenIds);

//! The footer's last totals: the documents, the memo key and the text.
struct SummenMemo {
    std::vector<KBDocument> eingabe;
    std::string schluessel;
    std::string output;
};
//! The remembered text while key and documents are equal; else the rows of the documents
//! totalled over the visible columns, remembered.
std::string belegSummen(SummenMemo& memo, const std::string& schluessel, const std::vector<KBDocument>& dokumente,
                        const std::function<BelegBlatt::Zeile(const KBDocument&)>& zeile,
                        const std::vector<BelegBlatt::Spalte>& belegColumns);

}  // namespace kelvane::KBBrowser
