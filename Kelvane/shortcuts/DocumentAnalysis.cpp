/*
 * Keeps one process-wide analysis behind a mutex and hands it out as a shared pointer, so a caller
 * that already holds one keeps using it after another is installed. The processor-backed class
 * does no analysis itself: it picks the services and the request context, then forwards to
 * DataAnalysis.
 */
#include "Kelvane/shortcuts/DocumentAnalysis.h"

#include "Kelvane/models/LLMClient.h"
#include "Kelvane/processing/DataAnalysis.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <mutex>

namespace kelvane {
namespace {

class UnavailableAnalysis final : public DocumentAnalysis {
public:
    PDFAnalysisResult analyzePDF(const Data&, const std::optional<std::string>&) override {
        throw DocumentAnalysisError();
    }
    ImageAnalysisResult analyzeImage(const Data&, const std::string&, const std::optional<std::string>&, bool,
                                     const std::optional<std::string>&) override {
        throw DocumentAnalysisError();
    }
};

std::mutex installMutex;
std::shared_ptr<DocumentAnalysis> installed;

}  // namespace

std::shared_ptr<DocumentAnalysis> DocumentAnalysis::shared() {
    std::lock_guard lock(installMutex);
    // Filled on first use, and again after a null pointer was installed, so callers do not receive
    // null.
    if (!installed) installed = std::make_shared<UnavailableAnalysis>();
    return installed;
}

ModelCalls::Services ProcessorDocumentAnalysis::services() const {
    // Services given to the constructor win. The shared ones are looked up anew on each call and
    // not kept in services_.
    if (services_) return *services_;
    return {SettingsStore::standard(), LogManager::shared(), LLMClient::shared()};
}

PDFAnalysisResult ProcessorDocumentAnalysis::analyzePDF(const Data& data, const std::optional<std::string>& typeHint) {
    // Declared outside the call so that it lives until the analysis returns; it serves when the
    // thread has no bound context.
    RequestContext fresh;
    return DataAnalysis::analyzePDF(services(), RequestContext::boundOr(fresh), data, typeHint);
}

ImageAnalysisResult ProcessorDocumentAnalysis::analyzeImage(const Data& data, const std::string& mimeType,
                                                            const std::optional<std::string>& typeHint,
                                                            bool withDocumentType,
                                                            const std::optional<std::string>& descriptionPrompt) {
    RequestContext fresh;
    return DataAnalysis::analyzeImage(services(), RequestContext::boundOr(fresh), data, mimeType, typeHint,
                                      withDocumentType, descriptionPrompt);
}

void DocumentAnalysis::install(std::shared_ptr<DocumentAnalysis> analysis) {
    std::lock_guard lock(installMutex);
    installed = std::move(analysis);
}

}  // namespace kelvane
