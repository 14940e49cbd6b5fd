// The field table's model: which documents it shows, which field and attribute columns
// exist and which of them are visible or rare, the store's current field set, and the
// recomputation of the columns, the expected keys and the frequencies from the documents,
// the field index and the field set.
#pragma once

#include "Kelvane/knowledge/browser/KnowledgeBaseEnums.h"
#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/store/KBRecords.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {
class SettingsStore;
}

namespace kelvane::KBBrowser {

//! The first set with the assigned id; nothing without an assignment or when no set has it.
std::optional<Feldsatz> aktuellerFeldsatz(const std::vector<Feldsatz>& feldsaetze,
                                          const std::optional<std::string>& assignedId);
//! The same with the store's assignment read from the settings.
std::optional<Feldsatz> aktuellerFeldsatz(const std::vector<Feldsatz>& feldsaetze, const std::string& projectId,
                                          SettingsStore& settings);

//! What decides the documents of the field table.
struct BelegDocumentsSource {
    std::string searchQuery;
    const std::vector<KBRetrievedChunk>* searchResults = nullptr;
    const std::vector<KBDocument>* scopeDocuments = nullptr;
    const std::vector<KBFolder>* folders = nullptr;
    //! Set in a smart-folder window.
    std::function<std::vector<KBDocument>()> smartScopeDocuments;
    ViewMode viewMode = ViewMode::list;
    std::optional<std::string> iconViewFolderId;
    std::vector<std::string> columnPath;
    std::function<std::vector<KBDocument>()> filteredDocuments;
    std::function<std::vector<KBDocument>(const std::vector<KBDocument>&)> sorted;
};
//! A search's document hits (each once, in hit order, filters ignored); else the smart
//! folder's documents; else the open folder's subtree of the filtered documents, sorted;
//! else the filtered documents, sorted.
std::vector<KBDocument> belegDokumente(const BelegDocumentsSource& source);
//! Whether those are the filtered documents, sorted: no search text, smart folder or open folder.
bool belegDokumenteSindListe(const BelegDocumentsSource& source);

//! Empty without columns; else the stored ids (split at "|", empty pieces dropped), each
//! the first column with that id, ids naming no column skipped.
std::vector<BelegBlatt::Spalte> belegColumns(const std::vector<BelegBlatt::Spalte>& alleBelegSpalten,
                                             const std::string& belegColumnsRaw);
//! The field columns whose canonical key is expected, in order.
std::vector<BelegBlatt::Spalte> typFeldSpalten(const std::vector<BelegBlatt::Spalte>& feldSpalten,
                                               const std::set<std::string>& typSchluessel);
//! The other field columns, in order.
std::vector<BelegBlatt::Spalte> weitereFeldSpalten(const std::vector<BelegBlatt::Spalte>& feldSpalten,
                                                   const std::set<std::string>& typSchluessel);
//! Whether a column is rare: not internal, not expected, and carried by fewer than a
//! quarter of the documents (no entry counts as none).
bool selten(const std::string& id, const std::set<std::string>& typSchluessel,
            const std::map<std::string, double>& belegHaeufigkeit);
std::set<std::string> seltenIds(const std::vector<BelegBlatt::Spalte>& alleBelegSpalten,
                                const std::set<std::string>& typSchluessel,
                                const std::map<std::string, double>& belegHaeufigkeit);
//! "Fields of field set “%1”" with a field set, else "Fields per document types".
std::string feldGruppenTitel(const std::optional<Feldsatz>& feldsatz);

//! The derived columns, expected keys and frequencies.
struct FieldTable {
    std::set<std::string> typSchluessel;
    std::vector<BelegBlatt::Spalte> feldSpalten;
    std::map<std::string, double> belegHaeufigkeit;
    std::vector<BelegBlatt::Spalte> attributSpalten;
};
//! Recomputes the field table from the store's documents in scope order, the index's flat
//! values and the current field set; the user's column titles are read afresh.
FieldTable attributSpaltenNeu(const std::vector<KBDocument>& documents,
                              const std::map<std::string, std::map<std::string, nlohmann::json>>& werte,
                              const std::optional<Feldsatz>& feldsatz, SettingsStore& settings,
                              const std::string& locale = {});

}  // namespace kelvane::KBBrowser
