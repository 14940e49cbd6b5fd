#include "Kelvane/processing/LooseFileProcessor.h"

#include "Kelvane/models/LLMClient.h"
#include "Kelvane/processing/FileNames.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextPrefix.h"

namespace kelvane {

std::shared_ptr<LooseFileProcessor> LooseFileProcessor::makeShared() {
    return std::make_shared<LooseFileProcessor>(
        ModelCalls::Services{SettingsStore::standard(), LogManager::shared(), LLMClient::shared()});
}

void LooseFileProcessor::enqueue(const std::vector<std::filesystem::path>&) {}

std::string LooseFileProcessor::suggestFilename(RequestContext& context, const std::string& text,
                                                const std::string& fileExtension) {
    const LLMDocumentInfo info = requestDocumentInfo(context, prefixCharacters(text, suggestionTextLimit));
    return buildFilename(info, fileExtension);
}

std::string LooseFileProcessor::buildFilename(const LLMDocumentInfo& info, const std::string& fileExtension) const {
    return FileNames::buildFilename(info, fileExtension, &services_.log);
}

LLMDocumentInfo LooseFileProcessor::requestDocumentInfo(RequestContext& context, const std::string& text) {
    return ModelCalls::requestDocumentInfo(services_, context, text);
}

}  // namespace kelvane
