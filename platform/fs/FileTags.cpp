/*
 * Stores a file's tags as one comma-separated value in an extended attribute of the file, so the
 * file system holds all the state. Reading is lenient: it skips names it cannot use, and gives no
 * list at all only when the attribute cannot be read. Writing builds and checks the complete value
 * before it touches the file, so a name that is refused leaves the old tags in place.
 */
#include "platform/fs/FileTags.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace kelvane::platform {

namespace {

// The largest value Linux keeps in one extended attribute.
constexpr std::size_t maximumValueBytes = 64 * 1024;

// The result is a view into `text` and lives no longer than it does. Text of blanks only gives an
// empty view, which both callers take as no name.
std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // For "é", C3 A9, the lead gives 3 and the next byte 0x29, so the code point is 3 * 64
            // + 41 = 233, U+00E9. Leads C0 and C1 could only begin overlong forms and are already
            // excluded, so length 2 needs no range check afterwards.
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before the loop could read past it.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool unsupported(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

std::optional<std::vector<std::string>> FileTags::read(const std::filesystem::path& file) {
    std::string value;
    // The value may change between asking for its size and reading it; ask again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A size of 0 asks only for the length of the value.
        const ssize_t size = ::getxattr(file.c_str(), attributeName, nullptr, 0);
        if (size < 0) {
            // A file without the attribute has no tags, which is an empty list; nothing is
            // returned only for real errors.
            if (errno == ENODATA) return std::vector<std::string>{};
            return std::nullopt;
        }
        if (static_cast<std::size_t>(size) > maximumValueBytes) return std::nullopt;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t read = ::getxattr(file.c_str(), attributeName, value.data(), value.size());
        if (read >= 0) {
            // The value may have shrunk since its size was asked, so the string is cut to what was
            // read.
            value.resize(static_cast<std::size_t>(read));
            break;
        }
        if (errno == ENODATA) return std::vector<std::string>{};
        // ERANGE means that the value outgrew the buffer in between. The third such miss gives up,
        // so a file under constant change cannot hold the loop forever.
        if (errno != ERANGE || attempt == 2) return std::nullopt;
    }

    std::vector<std::string> names;
    std::string_view rest(value);
    // Some writers end the value with a NUL.
    while (!rest.empty() && rest.back() == '\0') rest.remove_suffix(1);
    // "red ,, blue" gives "red" and "blue": blanks are trimmed and the empty part is dropped. An
    // empty value passes through once and yields no names.
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = trimmed(rest.substr(0, comma));
        if (!name.empty() && isUtf8(name) && name.find('\0') == std::string_view::npos) names.emplace_back(name);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return names;
}

void FileTags::write(const std::filesystem::path& file, const std::vector<std::string>& names) {
    std::string value;
    for (const std::string& name : names) {
        // The comma is the separator, so a name holding one would come back from read as two tags.
        if (name.find(',') != std::string::npos) throw FileTagsError::commaInName();
        if (name.find('\0') != std::string::npos) throw FileTagsError::notWritten();
        const std::string_view clean = trimmed(name);
        if (clean.empty()) continue;
        // The test is on `value`, not on the position in the list, so skipped names leave no stray
        // comma: {" ", "red", "blue "} gives "red,blue".
        if (!value.empty()) value += ',';
        value += clean;
    }
    if (value.size() > maximumValueBytes) throw FileTagsError::notWritten();
    // An empty list, or one of blank names only, removes the attribute instead of storing an empty
    // value.
    if (value.empty()) {
        // A file system without user attributes holds no tags to remove either.
        if (::removexattr(file.c_str(), attributeName) == 0 || errno == ENODATA || unsupported(errno)) return;
        throw FileTagsError::notWritten();
    }
    // Flags of 0 create the attribute or replace it, so the new list takes the place of the old
    // one and is not merged with it.
    if (::setxattr(file.c_str(), attributeName, value.data(), value.size(), 0) == 0) return;
    // Kept apart from other errors so the caller can tell that this file system cannot hold tags
    // at all.
    if (unsupported(errno)) throw FileTagsError::unsupported();
    throw FileTagsError::notWritten();
}

}  // namespace kelvane::platform
