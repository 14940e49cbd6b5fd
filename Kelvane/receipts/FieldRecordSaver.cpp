#include "Kelvane/receipts/FieldRecordSaver.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

namespace kelvane {

namespace {

// One queue for every saving, so two savings of one document land in call order in the
// database and in the index alike.
Executor& speicherQueue() {
    static SerialQueue queue("belegdaten.speichern");
    return queue;
}

}  // namespace

StandardFieldRecordSaver::StandardFieldRecordSaver(KnowledgeBaseManager& manager, BelegdatenIndex& index,
                                                   Executor* worker, CloudSyncService* sync)
    : manager_(manager), index_(index), worker_(worker ? *worker : speicherQueue()), sync_(sync) {}

void StandardFieldRecordSaver::speichern(const Belegdatensatz& satz) {
    worker_.post([this, satz] {
        try {
            manager_.store().setBelegdaten(satz.docId, satz.json());
        } catch (const std::exception& e) {
            // Nothing was stored: the table and cloud sync must not claim otherwise.
            manager_.log().log("Document fields of \u201c" + satz.filename + "\u201d could not be saved: " + e.what(),
                               LogLevel::warning);
            return;
        }
        MainExecutor::shared().post([this, satz] {
            index_.aktualisiere(satz);
            if (sync_) sync_->documentChanged(satz.docId, satz.projectId);
            manager_.refresh();
        });
    });
}

}  // namespace kelvane
