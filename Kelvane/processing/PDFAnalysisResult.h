// What the analysis of one PDF handed over as bytes yields.
#pragma once

#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/BarcodeHit.h"
#include "KelvaneCore/services/Foundation.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

struct PDFAnalysisResult {
    std::string text;
    std::vector<std::string> tags;
    std::vector<BarcodeHit> barcodes;
    //! The searchable PDF: differs from the input when that had no text layer.
    Data pdfData;
    std::optional<std::string> filename;
    std::optional<std::string> documentType;
    //! Set when the model did not answer the naming request: that error's description.
    std::optional<std::string> modelNote;
    //! The model answered, but its reply was not used (a refusal, a placeholder, unreadable).
    bool replyUnused = false;
    //! The pages the reading's budget left out of recognition or of the barcode search.
    OCRService::PageWork::Unread unread;
    bool operator==(const PDFAnalysisResult&) const = default;
};

}  // namespace kelvane
