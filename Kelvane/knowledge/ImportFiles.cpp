#include "Kelvane/knowledge/ImportFiles.h"

#include "platform/paths/AtomicFile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>

namespace kelvane::importfiles {

namespace fs = std::filesystem;

std::string sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return hex;
}

std::optional<std::string> readWholeFile(const fs::path& file) {
    std::error_code ec;
    if (fs::is_directory(file, ec)) return std::nullopt;
    return platform::AtomicFile::read(file);
}

std::system_error unreadableFile(const fs::path& file) {
    const int cause = errno;
    std::error_code ec;
    std::errc reason = std::errc::io_error;
    if (!fs::exists(file, ec))
        reason = std::errc::no_such_file_or_directory;
    else if (fs::is_directory(file, ec))
        reason = std::errc::is_a_directory;
    else if (cause == EACCES || cause == EPERM)
        reason = std::errc::permission_denied;
    return std::system_error(std::make_error_code(reason),
                             "The file \"" + file.filename().string() + "\" could not be read");
}

std::string lowerExtension(const fs::path& file) {
    std::string ext = file.filename().extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext;
}

std::string lastComponent(const fs::path& file) {
    return file.filename().string();
}

}  // namespace kelvane::importfiles
