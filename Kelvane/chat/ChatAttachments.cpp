#include "Kelvane/chat/ChatAttachments.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/documents/EmailParser.h"
#include "KelvaneCore/documents/Formularraster.h"
#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/extraction/Lesesprachen.h"
#include "KelvaneCore/extraction/MsgParser.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "KelvaneCore/extraction/RtfReader.h"
#include "KelvaneCore/extraction/ScalarReader.h"
#include "KelvaneCore/extraction/Textkodierung.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"
#include "platform/image/ImageBands.h"
#include "platform/paths/AtomicFile.h"
#include "platform/pdf/PdfDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kelvane {

namespace {

namespace fs = std::filesystem;

std::optional<Data> readWholeFile(const fs::path& file) {
    std::error_code error;
    if (fs::is_directory(file, error)) return std::nullopt;
    return platform::AtomicFile::readBytes(file, platform::AtomicFile::maximumDocumentBytes);
}

std::string lowerExtension(const fs::path& file) {
    std::string ext = file.filename().extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    ext = textFolding::asciiLowercased(ext);
    return ext;
}

// The text pages from their layer, the scanned ones by recognition within `work`'s budget;
// nothing when that fails.
std::optional<std::string> documentText(const platform::PdfDocument& document, OCRService::PageWork& work) {
    try {
        return trimmedWhiteSpace(
            OCRService::joinedText(OCRService::pageTexts(document, Lesesprachen::vorgabe(), false, work)));
    } catch (...) {
        return std::nullopt;
    }
}

std::unique_ptr<platform::PdfDocument> openPdf(const fs::path& file) {
    auto bytes = readWholeFile(file);
    if (!bytes) return nullptr;
    return platform::PdfDocument::open(*bytes);
}

std::optional<std::string> mailText(const std::string& ext, const Data& bytes) {
    auto mail = ext == "msg" ? MsgParser::parse(bytes) : EmailParser::parse(bytes);
    if (!mail) return std::nullopt;
    return "From: " + mail->from + "\nSubject: " + mail->subject + "\nDate: " + mail->date + "\n\n" + mail->bodyText;
}

std::optional<std::string> pdfText(const fs::path& file, OCRService::PageWork& work) {
    auto document = openPdf(file);
    if (!document) return std::nullopt;
    return documentText(*document, work);
}

std::optional<std::string> previewText(const fs::path& file, OCRService::PageWork& work) {
    fs::path preview;
    try {
        preview = OfficeTextExtractor::embeddedPreviewPDF(file);
    } catch (...) {
        return std::nullopt;
    }
    // The copy belongs to this call alone and goes whatever happens while reading it.
    struct Removal {
        fs::path file;
        ~Removal() {
            std::error_code ignored;
            fs::remove(file, ignored);
        }
    } removal{preview};
    auto document = openPdf(preview);
    if (!document) return std::nullopt;
    auto text = documentText(*document, work);
    if (text && text->empty()) return std::nullopt;
    return text;
}

// ---- Plain text and binary data ------------------------------------------------------

bool startsWith(const Data& bytes, std::size_t offset, std::string_view signature) {
    return bytes.size() >= offset + signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      [](char s, std::uint8_t b) { return static_cast<std::uint8_t>(s) == b; });
}

// The signatures of the image formats photos come in. Each holds bytes no text file
// starts with, so a text is never taken for an image.
bool isImage(const Data& bytes) {
    using namespace std::string_view_literals;
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1A\n"sv) || startsWith(bytes, 0, "\xFF\xD8\xFF"sv) ||
        startsWith(bytes, 0, "GIF87a"sv) || startsWith(bytes, 0, "GIF89a"sv) || startsWith(bytes, 0, "II*\0"sv) ||
        startsWith(bytes, 0, "MM\0*"sv) || (startsWith(bytes, 0, "RIFF"sv) && startsWith(bytes, 8, "WEBP"sv)))
        return true;
    // BMP: "BM", the file size, then four reserved zero bytes.
    if (startsWith(bytes, 0, "BM"sv) && startsWith(bytes, 6, "\0\0\0\0"sv)) return true;
    // HEIF and AVIF: a file-type box with an image brand.
    if (startsWith(bytes, 4, "ftyp"sv)) {
        for (std::string_view brand : {"heic"sv, "heix"sv, "hevc"sv, "heim"sv, "heis"sv, "mif1"sv, "msf1"sv, "avif"sv})
            if (startsWith(bytes, 8, brand)) return true;
    }
    return false;
}

// Decoded binary data: more than one character in sixteen is a replacement character,
// DEL or a control character other than tab, line and page ends. Text with a few broken
// bytes stays text.
bool isBinary(std::string_view text) {
    std::size_t characters = 0, suspect = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto step = ScalarReader::lies(text, i);
        i += step.length;
        ++characters;
        const char32_t c = step.scalar;
        if (c == U'\uFFFD' || (c < 0x20 && (c < 0x09 || c > 0x0D)) || (c >= 0x7F && c <= 0x9F)) ++suspect;
    }
    return suspect * 16 > characters;
}

// What the HTML and plain-text readers get: an image is read as an image, other binary
// data gives nothing. An HTML file that cannot be read converts as empty text.
std::optional<std::string> textOrImageText(const fs::path& file, bool html) {
    auto bytes = readWholeFile(file);
    if (bytes && isImage(*bytes)) {
        std::string text = trimmedWhiteSpace(ChatAttachments::imageText(*bytes).value_or(""));
        if (text.empty()) return std::nullopt;
        return text;
    }
    if (!bytes && !html) return std::nullopt;
    std::string text = bytes ? Textkodierung::lies(*bytes) : std::string();
    if (isBinary(text)) return std::nullopt;
    if (html) return EmailParser::htmlToText(text);
    return text;
}

std::optional<std::string> rtfFileText(const fs::path& file) {
    auto bytes = readWholeFile(file);
    if (!bytes) return std::nullopt;
    return RtfReader::text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

std::optional<Data> ChatAttachments::downscaledJPEG(const Data& image, double maxDimension) {
    return platform::ImageBands::downscaledJPEG(image, maxDimension, 80);
}

std::optional<std::string> ChatAttachments::extractAttachmentText(const std::filesystem::path& file) {
    OCRService::PageWork work;
    return extractAttachmentText(file, work);
}

std::optional<std::string> ChatAttachments::extractAttachmentText(const std::filesystem::path& file,
                                                                  OCRService::PageWork& work) {
    const std::string ext = lowerExtension(file);
    if (ext == "eml" || ext == "msg") {
        // A mail file that cannot be read at all is left to the text reader below.
        if (auto bytes = readWholeFile(file)) return mailText(ext, *bytes);
    } else if (ext == "pdf") {
        return pdfText(file, work);
    } else if (ext == "docx" || ext == "odt" || ext == "xlsx" || ext == "pptx") {
        try {
            return OfficeTextExtractor::extractText(file);
        } catch (...) {
            return std::nullopt;
        }
    } else if (ext == "pages" || ext == "numbers" || ext == "key") {
        return previewText(file, work);
    } else if (ext == "rtf") {
        return rtfFileText(file);
    } else if (ext == "html" || ext == "htm") {
        return textOrImageText(file, true);
    }
    return textOrImageText(file, false);
}

std::optional<std::string> ChatAttachments::imageText(const Data& image) {
    try {
        const auto languages = Lesesprachen::vorgabe();
        const auto rows = Formularraster::zeilen(image, languages);
        if (rows.size() >= 2) return Formularraster::alsText(rows, false);
        return OCRService::recognizeTextString(image, languages, false);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<RAGSource> ChatAttachments::decodeSources(const std::optional<std::string>& json) {
    if (!json) return {};
    try {
        return RAGSource::decodeList(*json);
    } catch (...) {
        return {};
    }
}

bool ChatAttachments::isMailFile(const std::filesystem::path& file) {
    const std::string ext = lowerExtension(file);
    return ext == "eml" || ext == "msg";
}

}  // namespace kelvane
