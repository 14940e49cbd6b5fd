// The draft editor's export: copying, exporting to a file and filing into the store. A part the view-model owns: it
// works on the view-model's state, and the view reaches it through the view-model.
#pragma once

#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"

namespace kelvane {

class DraftExporting {
    using Zug = DocumentDraftViewModel::Zug;
    using Snapshot = DocumentDraftViewModel::Snapshot;

public:
    explicit DraftExporting(DocumentDraftViewModel& m) : m_(m) {}

    void copyToClipboard();
    void frageDannExportiere(DraftExport::Format format);
    void exportConfirmed(bool proceed);
    void exportieren(DraftExport::Format format);
    std::vector<KBDraftSection> exportAbschnitte() const;
    void ablegen(DraftExport::Format format);
    void filingConfirmed(std::optional<DraftExport::Format> format);

private:
    DocumentDraftViewModel& m_;
};

}  // namespace kelvane
