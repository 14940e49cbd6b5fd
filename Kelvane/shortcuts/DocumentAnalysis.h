// The analysis of one loose PDF or image as the shortcut actions reach it: the two calls,
// what they return and how they fail. The loose-file processor fills it; until the program
// installs one, every call fails with "Document analysis is not available yet.".
#pragma once

#include "Kelvane/processing/ImageAnalysisResult.h"
#include "Kelvane/processing/ModelCalls.h"
#include "Kelvane/processing/PDFAnalysisResult.h"
#include "KelvaneCore/services/BarcodeHit.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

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

//! The loose-file processor's analysis, on the calling thread with the context bound there
//! (its token counter and stop), else a fresh one.
class ProcessorDocumentAnalysis final : public DocumentAnalysis {
public:
    //! With the application's settings, log and model client, reached on the first call:
    //! installed at start, it creates no thread before the program has blocked its stop
    //! signals.
    ProcessorDocumentAnalysis() = default;
    explicit ProcessorDocumentAnalysis(ModelCalls::Services services) : services_(services) {}
    PDFAnalysisResult analyzePDF(const Data& data, const std::optional<std::string>& typeHint) override;
    ImageAnalysisResult analyzeImage(const Data& data, const std::string& mimeType,
                                     const std::optional<std::string>& typeHint, bool withDocumentType,
                                     const std::optional<std::string>& descriptionPrompt) override;

private:
    ModelCalls::Services services() const;
    std::optional<ModelCalls::Services> services_;
};

}  // namespace kelvane
