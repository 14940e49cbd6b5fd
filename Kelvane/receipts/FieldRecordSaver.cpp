#include "Kelvane/receipts/FieldRecordSaver.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

namespace kelvane {

StandardFieldRecordSaver::StandardFieldRecordSaver(KnowledgeBaseManager& manager, BelegdatenIndex& index,
                                                   Executor* worker, CloudSyncService* sync)
    : manager_(manager), index_(index), worker_(worker ? *worker : ThreadPool::shared()), sync_(sync) {}

void StandardFieldRecordSaver::speichern(const Belegdatensatz& satz) {
    worker_.post([this, satz] {
        try {
            manager_.store().setBelegdaten(satz.docId, satz.json());
        } catch (const std::exception&) {
            // Ignored: the database keeps the old record, the rest is told all the same.
        }
        MainExecutor::shared().post([this, satz] {
            index_.aktualisiere(satz);
            if (sync_) sync_->documentChanged(satz.docId, satz.projectId);
            manager_.refresh();
        });
    });
}

}  // namespace kelvane
