#include "Kelvane/shortcuts/DocumentAnalysis.h"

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
    if (!installed) installed = std::make_shared<UnavailableAnalysis>();
    return installed;
}

void DocumentAnalysis::install(std::shared_ptr<DocumentAnalysis> analysis) {
    std::lock_guard lock(installMutex);
    installed = std::move(analysis);
}

}  // namespace kelvane
