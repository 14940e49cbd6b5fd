// The processor of loose files as the rest of the application sees it: files handed to it
// for processing, and the naming calls that stored documents use too. The program installs
// the real processor at start; until it does, a stand-in answers that naming is not
// available, so the libraries that name documents never link loose-file processing.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/RequestContext.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

//! The text of a judged value, or none.
inline std::optional<std::string> judgedText(const std::optional<JudgedValue>& value) {
    return value ? std::optional(value->text()) : std::nullopt;
}

//! The model's answer on a document, each part as the judge let it through (a name from
//! stored fields passes the judge too).
struct LLMDocumentInfo {
    std::optional<JudgedValue> date;
    std::optional<JudgedValue> type;
    std::optional<JudgedValue> details;
    bool operator==(const LLMDocumentInfo&) const = default;

    //! Each part through the judge against `ground`, the text of the document it names (a date
    //! by its shape, the type and the details as names): a part the document holds is kept
    //! whatever it looks like, a refusal or a stand-in it does not hold is none.
    //! `instructions` are the prompt's own words, which a part must not echo.
    static LLMDocumentInfo judged(const std::optional<std::string>& date, const std::optional<std::string>& type,
                                  const std::optional<std::string>& details, const ReplyGround& ground,
                                  std::string_view instructions = {});
};

class FileProcessorError : public Error {
public:
    enum class Case { namingUnavailable };
    explicit FileProcessorError(Case c) : Error(description(c)), case_(c) {}
    Case kind() const { return case_; }
    static std::string description(Case c);

private:
    Case case_;
};

class FileProcessor {
public:
    virtual ~FileProcessor() = default;

    //! Files and folders to process. Returns at once from any thread and never fails; an
    //! empty list is ignored.
    virtual void enqueue(const std::vector<std::filesystem::path>& urls) = 0;

    //! A file name for a document with this text and extension: one model call for its
    //! date, type and details, then buildFilename. Blocks; a worker thread. Throws the
    //! model client's error or the decoding error.
    virtual std::string suggestFilename(RequestContext& context, const std::string& text,
                                        const std::string& fileExtension) = 0;

    //! "date - type - details.ext" from the answer's parts. Any thread.
    virtual std::string buildFilename(const LLMDocumentInfo& info, const std::string& fileExtension) const = 0;

    //! The model's answer on a document's date, type and details. Blocks; a worker thread.
    //! Throws the model client's errors.
    virtual LLMDocumentInfo requestDocumentInfo(RequestContext& context, const std::string& text) = 0;

    //! The installed processor, else the stand-in. Callers keep the pointer for the length
    //! of their call, so an install meanwhile does not pull it away.
    static std::shared_ptr<FileProcessor> shared();
    //! Installs the processor (none: back to the stand-in).
    static void install(std::shared_ptr<FileProcessor> processor);
};

//! What answers until loose-file processing is built: every naming call throws
//! FileProcessorError::namingUnavailable, files handed to it are dropped.
class FileProcessorStandIn : public FileProcessor {
public:
    void enqueue(const std::vector<std::filesystem::path>& urls) override;
    std::string suggestFilename(RequestContext& context, const std::string& text,
                                const std::string& fileExtension) override;
    std::string buildFilename(const LLMDocumentInfo& info, const std::string& fileExtension) const override;
    LLMDocumentInfo requestDocumentInfo(RequestContext& context, const std::string& text) override;
};

}  // namespace kelvane
