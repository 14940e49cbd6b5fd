/*
 * Answers both lookups from one static list by scanning it from top to bottom and taking the first
 * match. The input is lower-cased before the scan and compared for exact equality, so the rows
 * themselves have to be in lower case. Row order matters only from type to extension, because
 * there several rows can share a type. An input without a row gives an empty optional, never a
 * default type.
 */
#include "KelvaneCore/services/MIMETypes.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/services/TextEnds.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

// The views point at string literals, which live as long as the program, so rows own no memory.
// Results are copied into strings before they leave this file.
struct Entry {
    std::string_view extension;
    std::string_view mimeType;
    FileKind kind;
};

// In preference order: where a type has several extensions, the first one is the one a
// stored file gets.
const std::vector<Entry>& table() {
    using enum FileKind;
    // Built on the first call and shared afterwards. A row of kind none is still a known type:
    // "zip" yields "application/zip" with no kind, while an extension without a row yields no type
    // at all.
    static const std::vector<Entry> entries = {
        {"pdf", "application/pdf", pdf},
        {"jpg", "image/jpeg", image},
        {"jpeg", "image/jpeg", image},
        {"png", "image/png", image},
        {"heic", "image/heic", image},
        {"heif", "image/heif", image},
        {"tif", "image/tiff", image},
        {"tiff", "image/tiff", image},
        {"gif", "image/gif", image},
        {"webp", "image/webp", image},
        {"bmp", "image/bmp", image},
        {"mp4", "video/mp4", none},
        {"mov", "video/quicktime", none},
        {"m4v", "video/x-m4v", none},
        {"mp3", "audio/mpeg", none},
        {"m4a", "audio/mp4", none},
        {"wav", "audio/wav", none},
        {"txt", "text/plain", plainText},
        {"text", "text/plain", plainText},
        {"log", "text/plain", plainText},
        {"md", "text/markdown", plainText},
        {"markdown", "text/markdown", plainText},
        {"csv", "text/csv", none},
        {"html", "text/html", none},
        {"htm", "text/html", none},
        {"json", "application/json", none},
        {"xml", "application/xml", none},
        {"zip", "application/zip", none},
        {"rtf", "text/rtf", none},
        {"eml", "message/rfc822", none},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", none},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", none},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation", none},
        {"odt", "application/vnd.oasis.opendocument.text", none},
        {"pages", "application/vnd.apple.pages", none},
        {"numbers", "application/vnd.apple.numbers", none},
        {"key", "application/vnd.apple.keynote", none},
        {"gz", "application/gzip", none},
        {"msg", "application/vnd.ms-outlook", none},
        {"doc", "application/msword", none},
        {"xls", "application/vnd.ms-excel", none},
        {"ppt", "application/vnd.ms-powerpoint", none},
        {"ods", "application/vnd.oasis.opendocument.spreadsheet", none},
        {"odp", "application/vnd.oasis.opendocument.presentation", none},
        {"aac", "audio/aac", none},
        {"flac", "audio/flac", none},
        {"ogg", "audio/ogg", none},
        {"opus", "audio/opus", none},
        {"avi", "video/x-msvideo", none},
        {"mkv", "video/x-matroska", none},
        {"webm", "video/webm", none},
    };
    return entries;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    out = textFolding::asciiLowercased(out);
    return out;
}

}  // namespace

// Only the last extension counts: "a.tar.GZ" gives "gz". A name such as ".profile" has none, and a
// name ending in a bare dot gives "" once the dot is erased.
std::string MIMETypes::extensionOf(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (ext.empty()) return ext;
    ext.erase(0, 1);
    ext = textFolding::asciiLowercased(ext);
    return ext;
}

// The extension is compared without a dot, so ".pdf" finds nothing while "PDF" finds the first
// row. An empty extension matches no row either.
std::optional<FileType> MIMETypes::typeOf(std::string_view extension) {
    const std::string wanted = lowered(extension);
    for (const auto& entry : table())
        if (entry.extension == wanted) return FileType{std::string(entry.mimeType), entry.kind};
    return std::nullopt;
}

std::optional<std::string> MIMETypes::typeForExtension(std::string_view extension) {
    if (auto type = typeOf(extension)) return type->mimeType;
    return std::nullopt;
}

std::optional<std::string> MIMETypes::preferredExtension(std::string_view mimeType) {
    // Without a ";" find returns npos and substr keeps the whole text. "Image/JPEG ; q=1" is cut
    // to "Image/JPEG ", trimmed and lower-cased to "image/jpeg", and gets "jpg" because that row
    // stands before "jpeg".
    const std::string wanted =
        lowered(trimmedEndsView(mimeType.substr(0, mimeType.find(';')), textends::spacesAndTabs));
    if (wanted.empty()) return std::nullopt;
    for (const auto& entry : table())
        if (entry.mimeType == wanted) return std::string(entry.extension);
    return std::nullopt;
}

}  // namespace kelvane
