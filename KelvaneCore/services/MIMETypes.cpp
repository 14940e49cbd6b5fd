#include "KelvaneCore/services/MIMETypes.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kelvane {
namespace {

// In preference order: where a type has several extensions, the first one is the one a
// stored file gets.
const std::vector<std::pair<std::string_view, std::string_view>>& table() {
    static const std::vector<std::pair<std::string_view, std::string_view>> entries = {
        {"pdf", "application/pdf"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"heic", "image/heic"},
        {"heif", "image/heif"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"bmp", "image/bmp"},
        {"mp4", "video/mp4"},
        {"mov", "video/quicktime"},
        {"m4v", "video/x-m4v"},
        {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},
        {"wav", "audio/wav"},
        {"txt", "text/plain"},
        {"md", "text/markdown"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"htm", "text/html"},
        {"json", "application/json"},
        {"xml", "application/xml"},
        {"zip", "application/zip"},
        {"rtf", "text/rtf"},
        {"eml", "message/rfc822"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    };
    return entries;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> MIMETypes::typeForExtension(std::string_view extension) {
    const std::string wanted = lowered(extension);
    for (const auto& [ext, type] : table())
        if (ext == wanted) return std::string(type);
    return std::nullopt;
}

std::optional<std::string> MIMETypes::preferredExtension(std::string_view mimeType) {
    const std::string wanted = lowered(trimmed(mimeType.substr(0, mimeType.find(';'))));
    if (wanted.empty()) return std::nullopt;
    for (const auto& [ext, type] : table())
        if (type == wanted) return std::string(ext);
    return std::nullopt;
}

}  // namespace kelvane
