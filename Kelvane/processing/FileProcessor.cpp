#include "Kelvane/processing/FileProcessor.h"

#include <mutex>

namespace kelvane {

namespace {

std::mutex installMutex;

// Hands out a reference to the slot itself, so callers must hold `installMutex` while they read or
// assign it.
std::shared_ptr<FileProcessor>& installed() {
    static std::shared_ptr<FileProcessor> processor;
    return processor;
}

}  // namespace

std::string FileProcessorError::description(Case c) {
    switch (c) {
        case Case::namingUnavailable: return "Naming documents is not available in this version.";
    }
    return {};
}

std::shared_ptr<FileProcessor> FileProcessor::shared() {
    static const std::shared_ptr<FileProcessor> standIn = std::make_shared<FileProcessorStandIn>();
    std::lock_guard lock(installMutex);
    // The returned copy is made under the lock and shares ownership from then on.
    return installed() ? installed() : standIn;
}

void FileProcessor::install(std::shared_ptr<FileProcessor> processor) {
    std::lock_guard lock(installMutex);
    // The former processor may be destroyed here with the lock still held, so its destructor must
    // not call shared() or install().
    installed() = std::move(processor);
}

void FileProcessorStandIn::enqueue(const std::vector<std::filesystem::path>&) {}

std::string FileProcessorStandIn::suggestFilename(RequestContext&, const std::string&, const std::string&) {
    throw FileProcessorError(FileProcessorError::Case::namingUnavailable);
}

LLMDocumentInfo LLMDocumentInfo::judged(const std::optional<std::string>& date, const std::optional<std::string>& type,
                                        const std::optional<std::string>& details, const ReplyGround& ground,
                                        std::string_view instructions) {
    return {ModelReply::grounded(date, ReplyField::date, ground),
            ModelReply::grounded(type, ReplyField::name, ground, instructions, "type"),
            ModelReply::grounded(details, ReplyField::name, ground, instructions, "details")};
}

std::string FileProcessorStandIn::buildFilename(const LLMDocumentInfo&, const std::string&) const {
    throw FileProcessorError(FileProcessorError::Case::namingUnavailable);
}

LLMDocumentInfo FileProcessorStandIn::requestDocumentInfo(RequestContext&, const std::string&) {
    throw FileProcessorError(FileProcessorError::Case::namingUnavailable);
}

}  // namespace kelvane
