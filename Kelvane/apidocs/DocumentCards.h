// The cards of the document pages (process, text recognition, metadata) and the requests their
// file runs send. Every value spliced into a curl text goes through `ExampleText`, so a copied
// example runs only curl with the value as typed. Pure: any thread.
#pragma once

#include "Kelvane/apidocs/DocCards.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane::apidocs {

//! The file the process card's examples name: path, name and media type.
struct ExampleFile {
    std::string path;
    std::string name;
    std::string mimeType;
    bool operator==(const ExampleFile&) const = default;
};

//! What a file run sends once its file is read: the path (query values encoded), the
//! Content-Type, and either a JSON body or the file's bytes as they are.
struct FileRequest {
    std::string path;
    std::string contentType;
    std::optional<nlohmann::json> json;
    bool operator==(const FileRequest&) const = default;
};

struct DocumentCards {
    static constexpr std::string_view tooLargeText = "The file is larger than the server accepts (100 MB).";
    //! What the response area says when the chosen file cannot be read (gone, a folder, a
    //! pipe, no permission), so the reply of an earlier run is not taken for this one's.
    static std::string unreadableText(const std::string& fileName, const std::string& reason);

    static ExampleFile processBeispielDatei(const APIDocumentationState& state);
    static std::string curlProcess(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::string curlOCR(const ExampleContext& kontext);
    static std::string curlMetadata(const ExampleContext& kontext);

    static std::vector<DocCard> processCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> ocrCards(const APIDocumentationState& state, const ExampleContext& kontext);
    static std::vector<DocCard> metadataCards(const APIDocumentationState& state, const ExampleContext& kontext);

    //! The kind a chosen file gives the process card: json stays, else by the extension.
    static ProcessKind kindAfterChoice(ProcessKind kind, std::string_view path);
    //! The chooser's filters for the process card's kind, and for the text recognition and
    //! metadata buttons.
    static std::vector<std::string> processFilters(ProcessKind kind);
    static std::vector<std::string> pdfAndImageFilters();

    //! "application/pdf" for a ".pdf" in any case, else "image/jpeg".
    static std::string ocrMimeType(std::string_view path);
    //! The process run, with the kind, store and prompt as the task reads them (trimmed
    //! here); `base64` is used only by the JSON kind.
    static FileRequest processRequest(ProcessKind kind, std::string_view path, std::string_view mimeType,
                                      std::string_view project, std::string_view prompt, const std::string& base64);
    static FileRequest ocrRequest(std::string_view path, const std::string& base64);
    static FileRequest metadataRequest(std::string_view path);

    //! A request carrying `fileBytes` (as Base64 when `asBase64`) would pass `limit`.
    static bool exceedsLimit(std::uintmax_t fileBytes, bool asBase64, std::uint64_t limit);
    static std::string base64(std::string_view bytes);
};

//! The three document pages' builders.
void registerDocumentCards();

}  // namespace kelvane::apidocs
