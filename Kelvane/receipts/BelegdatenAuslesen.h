// Reading one document's field values with the language model: its type name (from the
// document, its file name or the model), the store's field set or the matching document
// type's prompt, the extraction, the record's date, then the saving started before the
// record is handed back. Blocks in its caller's task, off the main executor; keeps no state.
#pragma once

#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/receipts/Belegdatensatz.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KBRecords.h"

#include <functional>
#include <memory>

namespace kelvane {
class FieldRecordSaver;
class FileProcessor;
class KnowledgeBaseManager;
}  // namespace kelvane

namespace kelvane::Belegdaten {

//! What a reading reaches; unset members mean the program's own.
struct ReadingServices {
    KnowledgeBaseManager* manager = nullptr;
    //! Default: the one program saver over the shared index and cloud sync.
    FieldRecordSaver* saver = nullptr;
    SettingsStore* settings = nullptr;
    //! Default: FileProcessor::shared().
    std::shared_ptr<FileProcessor> processor;
    std::function<Date()> jetzt;
};

//! The document's record, whose saving has started when it returns. The bound context
//! (none: a fresh one) carries the stop; a vault store's reading is confidential. Throws
//! Fehler, Abgebrochen, the document-information request's or the extractor's error.
Belegdatensatz auslesen(const KBDocument& dokument, const ReadingServices& services = {});

//! The reader the program installs through installReader: binds the caller's context.
Leser programReader(ReadingServices services = {});

}  // namespace kelvane::Belegdaten
