// The analysis of one loose PDF or image as the shortcut actions reach it: the two calls,
// what they return and how they fail. The loose-file processor fills it; until the program
// installs one, every call fails with "Document analysis is not available yet.".
#pragma once

#include "Kelvane/processing/ImageAnalysisResult.h"
#include "KelvaneCore/services/BarcodeHit.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

//! What the analysis of one PDF yields.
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
    bool operator==(const PDFAnalysisResult&) const = default;
};

class DocumentAnalysisError : public Error {
public:
    DocumentAnalysisError() : Error("Document analysis is not available yet.") {}
};

class DocumentAnalysis {
public:
    virtual ~DocumentAnalysis() = default;
    //! Blocks. Throws the analysis's errors ("The PDF could not be opened." …) unchanged.
    virtual PDFAnalysisResult analyzePDF(const Data& data, const std::optional<std::string>& typeHint) = 0;
    //! Blocks. `withDocumentType`: read the document type (and so allow field extraction).
    virtual ImageAnalysisResult analyzeImage(const Data& data, const std::string& mimeType,
                                             const std::optional<std::string>& typeHint, bool withDocumentType,
                                             const std::optional<std::string>& descriptionPrompt) = 0;

    //! The installed analysis, else one that is not available.
    static std::shared_ptr<DocumentAnalysis> shared();
    //! None: back to the unavailable one.
    static void install(std::shared_ptr<DocumentAnalysis> analysis);
};

}  // namespace kelvane
