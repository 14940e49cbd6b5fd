// What a chat question can carry besides its text: a photo, shrunk before it is stored and
// sent, or a file read into plain text; and the stored sources of an answer read back.
// None of these touch chat state or report errors: a fault gives nothing (or an empty list).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KelvaneCore/answers/RAGSource.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/Foundation.h"

namespace kelvane {

struct ChatAttachments {
    //! The photo re-encoded as JPEG (quality 0.8), at most `maxDimension` pixels on its longer
    //! side and never enlarged; nothing when the bytes are no image or the result would be empty.
    static std::optional<Data> downscaledJPEG(const Data& image, double maxDimension);
    //! The text of an attached file, chosen by its lower-cased extension; nothing when it
    //! cannot be read. A file left to the HTML or plain-text reader whose bytes are an image
    //! (known by its signature) is read as an image, and other binary data gives nothing.
    //! Blocks the caller (PDF text, OCR, office and mail readers).
    static std::optional<std::string> extractAttachmentText(const std::filesystem::path& file);
    //! The same, a PDF's pages read within `work`, which keeps the pages it left unread.
    static std::optional<std::string> extractAttachmentText(const std::filesystem::path& file,
                                                            OCRService::PageWork& work);
    //! The text in an image as the chat reads a photo: a form's rows when it finds at least
    //! two, else the recognised lines; nothing when the bytes are no readable image.
    static std::optional<std::string> imageText(const Data& image);
    //! An answer's stored sources; any fault gives an empty list.
    static std::vector<RAGSource> decodeSources(const std::optional<std::string>& json);
    //! Whether the file's lower-cased extension is "eml" or "msg".
    static bool isMailFile(const std::filesystem::path& file);
};

}  // namespace kelvane
