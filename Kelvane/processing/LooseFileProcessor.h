// The processor the program installs behind FileProcessor: the naming calls that stored
// documents, the local API and the form reader use, on the caller's thread and context.
#pragma once

#include "Kelvane/processing/FileProcessor.h"
#include "Kelvane/processing/ModelCalls.h"

#include <cstddef>
#include <memory>

namespace kelvane {

class LooseFileProcessor : public FileProcessor {
public:
    //! Characters of a text that a file-name suggestion looks at.
    static constexpr std::size_t suggestionTextLimit = 8000;

    explicit LooseFileProcessor(ModelCalls::Services services) : services_(services) {}
    //! With the application's settings, log and model client.
    static std::shared_ptr<LooseFileProcessor> makeShared();

    //! Files handed over are not processed yet in this version; they are dropped.
    void enqueue(const std::vector<std::filesystem::path>& urls) override;
    std::string suggestFilename(RequestContext& context, const std::string& text,
                                const std::string& fileExtension) override;
    std::string buildFilename(const LLMDocumentInfo& info, const std::string& fileExtension) const override;
    LLMDocumentInfo requestDocumentInfo(RequestContext& context, const std::string& text) override;

private:
    ModelCalls::Services services_;
};

}  // namespace kelvane
