/*
 * Reads, checks, hashes and names the files an import takes in, as free functions that keep no
 * state of their own. The failure path is linked through errno: a failed open or read leaves its
 * cause there, and unreadableFile() must be called before anything else overwrites it. refusal()
 * makes the same errors ahead of reading. The type of a file comes from its extension, or else
 * from its first 8192 bytes, which pass through signature tests and then a check for mail headers.
 */
#include "Kelvane/knowledge/ImportFiles.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/GivenName.h"
#include "platform/paths/AtomicFile.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cerrno>

namespace kelvane::importfiles {

namespace fs = std::filesystem;

std::string sha256Hex(std::string_view data) {
    // The buffer has room for the longest digest OpenSSL produces; length receives the 32 bytes
    // SHA-256 really fills, which become 64 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, then low half: the byte 0xAF becomes "af".
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return hex;
}

std::optional<std::string> readWholeFile(const fs::path& file) {
    std::error_code ec;
    // A directory can be opened for reading on some platforms, so it is turned away before the
    // reader sees it. unreadableFile() recognises the directory by itself and needs no errno for
    // that.
    if (fs::is_directory(file, ec)) return std::nullopt;
    return platform::AtomicFile::read(file, platform::AtomicFile::maximumDocumentBytes);
}

std::optional<std::string> readStoredFile(const fs::path& file) {
    std::error_code ec;
    if (fs::is_directory(file, ec)) return std::nullopt;
    return platform::AtomicFile::read(file);
}

// The base class keeps the code for callers that compare code(), while what() returns the complete
// sentence in place of the library's own text.
UnreadableFile::UnreadableFile(std::error_code code, std::string sentence)
    : std::system_error(code), sentence_(std::move(sentence)) {}

UnreadableFile unreadableFile(const fs::path& file) {
    // Saved first, since the file system queries below may overwrite errno.
    const int cause = errno;
    std::error_code ec;
    // Size comes before the other causes because the file exists and is readable, so the tests
    // below would report it as a plain input error.
    if (cause == EFBIG)
        return UnreadableFile(std::make_error_code(std::errc::file_too_large),
                              tooLargeToReadText(file.filename().string(), file));
    // The fallback when the file exists, is no directory and the saved cause is not a permission
    // error.
    std::errc reason = std::errc::io_error;
    if (!fs::exists(file, ec))
        reason = std::errc::no_such_file_or_directory;
    else if (fs::is_directory(file, ec))
        reason = std::errc::is_a_directory;
    else if (cause == EACCES || cause == EPERM)
        reason = std::errc::permission_denied;
    const std::error_code code = std::make_error_code(reason);
    return UnreadableFile(code, "The file \"" + file.filename().string() + "\" could not be read: " + code.message());
}

std::optional<UnreadableFile> refusal(const fs::path& file) {
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
        errno = EISDIR;
        return unreadableFile(file);
    }
    // Opened as the reader opens it: without waiting for a pipe, and its size as opened.
    const auto opened = platform::OpenedFile::open(file);
    if (!opened) return unreadableFile(file);
    // Only a regular file has a size worth comparing. A file of exactly the limit is accepted; one
    // byte more is refused.
    if (opened->regular() && opened->size() > platform::AtomicFile::maximumDocumentBytes) {
        errno = EFBIG;
        return unreadableFile(file);
    }
    return std::nullopt;
}

// Only the last extension counts: "a.tar.GZ" gives "gz". A name such as ".profile" has none by the
// rules of std::filesystem, and "a." gives an empty string once the point is removed.
std::string lowerExtension(const fs::path& file) {
    std::string ext = file.filename().extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    ext = textFolding::asciiLowercased(ext);
    return ext;
}

namespace {

// A mail's header block: header lines (and their continuations) up to an empty line, with a
// sender and one of the headers every delivered or saved mail has.
bool looksLikeMail(std::string_view head) {
    bool from = false;
    bool other = false;
    std::size_t lines = 0;
    while (!head.empty()) {
        const std::size_t end = head.find('\n');
        // A line without its line feed means the header block did not end within the bytes given,
        // so a header longer than the sniffed prefix is not taken for a mail.
        if (end == std::string_view::npos) return false;
        std::string_view line = head.substr(0, end);
        head.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return lines > 0 && from && other;
        ++lines;
        if (line.front() == ' ' || line.front() == '\t') {
            // A continuation needs a header before it, so an indented first line rules out a mail.
            if (lines == 1) return false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) return false;
        // Header names hold no blanks here, which rejects ordinary prose: "Total sum: 5" fails at
        // the space before "sum".
        for (char c : line.substr(0, colon))
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
        const std::string name = textFolding::asciiLowercased(line.substr(0, colon));
        if (name == "from") from = true;
        if (name == "subject" || name == "date" || name == "message-id" || name == "received" ||
            name == "mime-version" || name == "return-path")
            other = true;
    }
    return false;
}

std::string sniffedType(std::string_view head) {
    using namespace std::literals;
    // Comparing through substr() lets a head shorter than the signature simply fail to match.
    const auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    if (starts("%PDF-")) return "pdf";
    if (starts("{\\rtf")) return "rtf";
    if (starts("\x89PNG\r\n\x1a\n")) return "png";
    if (starts("\xFF\xD8\xFF")) return "jpg";
    // The sv suffix keeps the NUL byte in the literal. Converted from a plain character pointer,
    // "II*\0" would end after the asterisk and match on three bytes.
    if (starts("II*\0"sv) || starts("MM\0*"sv)) return "tiff";
    // The size test has to come first, because substr(8, 4) throws when fewer than 8 bytes are
    // present.
    if (starts("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return "webp";
    if (starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return "msg";
    // UTF-16 and UTF-32 text carries its byte-order mark; other text has no NUL byte.
    if (starts("\xFF\xFE") || starts("\xFE\xFF")) return "txt";
    // Has to follow the byte-order mark test, since UTF-16 text is full of NUL bytes and would be
    // taken for binary here.
    if (head.find('\0') != std::string_view::npos) return "";
    std::string_view text = head;
    // The UTF-8 mark is removed so that it does not become part of the first header name, where
    // its bytes would fail the character test.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return looksLikeMail(text) ? "eml" : "txt";
}

}  // namespace

std::string shownExtension(std::string_view head) {
    // The cut at 8192 bytes matches what readerExtension() reads, so a caller holding the whole
    // content gets the same answer as one starting from the file.
    return head.empty() ? std::string() : sniffedType(head.substr(0, 8192));
}

std::string readerExtension(const fs::path& file) {
    // An extension wins without the file being opened, so a text file named "a.pdf" is read as
    // "pdf".
    if (std::string ext = lowerExtension(file); !ext.empty()) return ext;
    const std::optional<std::string> head = platform::AtomicFile::readPrefix(file, 8192);
    return head ? shownExtension(*head) : std::string();
}

std::string lastComponent(const fs::path& file) {
    return file.filename().string();
}

givenname::Name foundDocumentName(const fs::path& file) {
    if (auto name = givenname::found(lastComponent(file), givenname::NameKind::document)) return *name;
    // The fixed name takes the place of one the rule gives no result for. It is dereferenced
    // unchecked, so it must remain a name the rule accepts.
    return *givenname::found("Document", givenname::NameKind::document);
}

std::string documentName(const fs::path& file) {
    return foundDocumentName(file).text();
}

}  // namespace kelvane::importfiles
