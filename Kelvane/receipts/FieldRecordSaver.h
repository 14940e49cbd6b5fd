// Saving a document's field record from the program: the database, the shared field index,
// cloud sync and the manager's lists, in that order. Views reach it through the interface so
// a later reader can take its place.
#pragma once

#include "KelvaneCore/receipts/Belegdatensatz.h"

namespace kelvane {

class BelegdatenIndex;
class CloudSyncService;
class Executor;
class KnowledgeBaseManager;

class FieldRecordSaver {
public:
    virtual ~FieldRecordSaver() = default;
    //! Stores the record with its document on a worker, then on the main executor puts it
    //! into the index, reports the change to cloud sync and refreshes the manager. A failed
    //! write is logged as a warning and ends the saving there. Returns at once.
    virtual void speichern(const Belegdatensatz& satz) = 0;
};

class StandardFieldRecordSaver final : public FieldRecordSaver {
public:
    //! `worker` null: the one serial queue of all savings; `sync` null: no report. Manager, index and
    //! sync must outlive the saves started here.
    StandardFieldRecordSaver(KnowledgeBaseManager& manager, BelegdatenIndex& index, Executor* worker = nullptr,
                             CloudSyncService* sync = nullptr);
    void speichern(const Belegdatensatz& satz) override;

private:
    KnowledgeBaseManager& manager_;
    BelegdatenIndex& index_;
    Executor& worker_;
    CloudSyncService* sync_;
};

}  // namespace kelvane
