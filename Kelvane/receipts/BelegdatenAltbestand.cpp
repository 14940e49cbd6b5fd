/*
 * Moves JSON records from a folder into their documents in the knowledge store and clears away the
 * files it has dealt with. The documents are listed once up front, and each file is matched by the
 * document id inside it, not by its name. A file is removed only once its record is stored, the
 * document turns out to have one, or no document can own it. Cloud sync and the list refresh are
 * posted to the main executor.
 */
#include "Kelvane/receipts/BelegdatenAltbestand.h"
#include "KelvaneCore/services/Plural.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"

#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace kelvane::Belegdaten {

namespace {

// Lists the folder without throwing. An error while opening or advancing ends the listing and
// stays in `ec`, so the caller must check it before taking the result as complete.
std::vector<std::filesystem::path> eintraege(const std::filesystem::path& folder, std::error_code& ec) {
    std::vector<std::filesystem::path> out;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return out;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) return out;
        out.push_back(it->path());
    }
    return out;
}

// The bounded reader: a pipe no program writes into reads as empty instead of holding the
// take-over (and the resumption of open work after it) for ever.
std::optional<std::string> lies(const std::filesystem::path& datei) {
    return platform::AtomicFile::read(datei, platform::AtomicFile::maximumDocumentBytes);
}

// A failed removal is ignored: a later run meets the file again, finds the document's record in
// place and retries.
void entferne(const std::filesystem::path& datei) {
    std::error_code ignored;
    std::filesystem::remove(datei, ignored);
}

std::string beschreibung(const std::exception& e) {
    return e.what();
}

}  // namespace

// With a.json for a document without a record, b.json for one that has a record, and notes.txt,
// the result is 1: both JSON files go, while notes.txt stays and keeps the folder.
int altbestandUebernehmen(KnowledgeBaseManager& manager, DebugLog& debugLog, const std::filesystem::path& folder) {
    try {
        std::error_code ec;
        auto files = eintraege(folder, ec);
        if (ec || files.empty()) return 0;

        KnowledgeBaseStore& store = manager.store();
        std::map<std::string, KBDocument> dokumente;
        bool vaultLocked = false;
        try {
            for (auto& d : store.listDocuments(std::nullopt, std::nullopt)) {
                // The id is copied out first, because the document holding it is moved in the same
                // call.
                std::string id = d.id;
                dokumente.emplace(std::move(id), std::move(d));
            }
            // A locked vault's documents are missing from the listing, so a file without a
            // listed document may still belong to one of them.
            for (const auto& p : store.listProjects())
                if (store.isVaultLocked(p.id)) vaultLocked = true;
        } catch (const std::exception&) {
            // Without the full list every file would look ownerless and be deleted, so a failed
            // listing ends the run before any file is touched.
            return 0;
        }

        int anzahl = 0;
        for (const auto& datei : files) {
            if (datei.extension() != ".json") continue;
            auto text = lies(datei);
            if (!text) continue;
            std::optional<Belegdatensatz> satz;
            try {
                satz = Belegdatensatz::aus(text);
            } catch (const std::exception&) {
                satz.reset();
            }
            if (!satz) continue;
            auto it = dokumente.find(satz->docId);
            if (it == dokumente.end()) {
                // One locked vault keeps all unmatched files, whichever project they came from.
                if (!vaultLocked) entferne(datei);
                continue;
            }
            const KBDocument& dokument = it->second;
            // The stored record wins over the file. An empty string counts as no record.
            if (dokument.belegJSON && !dokument.belegJSON->empty()) {
                entferne(datei);
                continue;
            }
            bool written = false;
            try {
                // A false result is neither counted nor reported to cloud sync, yet the file goes
                // as after a write; only an exception keeps it.
                written = store.setBelegdatenIfEmpty(dokument.id, satz->json());
            } catch (const std::exception& e) {
                debugLog.append("BELEG", "Altbestand " + datei.filename().string() + ": " + beschreibung(e));
                continue;
            }
            if (written) {
                // The ids are captured by value, since the task may run after `dokumente` is gone.
                // The manager is captured by reference and must outlive the task.
                MainExecutor::shared().post([&manager, docId = dokument.id, projectId = dokument.projectId] {
                    manager.cloudSync().documentChanged(docId, projectId);
                });
                ++anzahl;
            }
            entferne(datei);
        }

        std::error_code rest;
        // A failed listing can come back empty too, so `rest` is tested after the call that sets
        // it.
        if (eintraege(folder, rest).empty() && !rest) std::filesystem::remove(folder, rest);

        if (anzahl >= 1) {
            manager.log().log(
                "Document fields of " + counted(anzahl, "document", "documents") + " moved into the knowledge store.",
                LogLevel::success);
            MainExecutor::shared().post([&manager] { manager.refresh(); });
        }
        return anzahl;
    } catch (...) {
        return 0;
    }
}

}  // namespace kelvane::Belegdaten
