// The draft's formatted text as a Qt text document (the preview shows it) and as PDF:
// printed with QPdfWriter into memory, never through a file, because a vault store's draft
// may only reach the disk in the private folder. The paper is the locale's (Letter where it
// measures in US units, else A4), 56-pt margins on every side, a new page wherever one is
// full; the font is embedded.
#pragma once

#include "Kelvane/drafts/DraftExport.h"

#include <QTextDocument>

#include <memory>
#include <string>

namespace kelvane {

struct DraftDocument {
    //! One block per paragraph, document margin 0; sizes and spacing at `pixelsPerPoint`
    //! (1 on screen, where design points are logical pixels).
    static std::unique_ptr<QTextDocument> textDocument(const DraftExport::Formatted& text, double pixelsPerPoint = 1.0);
    //! The PDF's bytes. Throws DraftExportError when it cannot be written.
    static std::string pdf(const DraftExport::Formatted& text);
    //! Makes `pdf` the PDF renderer of DraftExport (the GUI at start).
    static void install();

    DraftDocument() = delete;
};

}  // namespace kelvane
