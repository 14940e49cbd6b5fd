// The analysis of a PDF or an image handed over as bytes, for the local API and the
// shortcut actions: everything the processor would learn about it (text, codes, a name,
// the document type and its tags, for images descriptions and camera metadata), without
// touching any file. Runs on the caller's thread with its context (token counter, stop);
// shares nothing with the processor's worker. A model that does not answer never makes
// either operation throw.
#pragma once

#include "Kelvane/processing/ImageAnalysisResult.h"
#include "Kelvane/processing/ModelCalls.h"
#include "Kelvane/processing/PDFAnalysisResult.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/RequestContext.h"

#include <optional>
#include <string>

namespace kelvane {

struct DataAnalysis {
    //! Throws ProcessingError::pdfLoadFailed, the text recognition's errors, or
    //! ProcessingError::noTextFound.
    static PDFAnalysisResult analyzePDF(const ModelCalls::Services& services, RequestContext& context, const Data& data,
                                        const std::optional<std::string>& typeHint);

    //! Throws ProcessingError::noTextFound when there is neither text nor a picture for the model.
    static ImageAnalysisResult analyzeImage(const ModelCalls::Services& services, RequestContext& context,
                                            const Data& data, const std::string& mimeType,
                                            const std::optional<std::string>& typeHint, bool withDocumentType,
                                            const std::optional<std::string>& descriptionPrompt);
};

}  // namespace kelvane
