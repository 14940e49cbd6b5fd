// Small file helpers the import's registration and readers share.
#pragma once

#include "KelvaneCore/services/GivenName.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <string_view>

namespace kelvane::importfiles {

//! SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);
//! The whole file, or nothing when it cannot be read (a directory included) or holds more
//! than a document may (errno EFBIG): every reader of a document's file reads it here.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);
//! The same without the limit, for a file a store already holds (a version, the content
//! kept aside before a change): what was taken in is never lost for its size.
std::optional<std::string> readStoredFile(const std::filesystem::path& file);

//! A file that could not be read, its sentence as `what()`.
class UnreadableFile : public std::system_error {
public:
    UnreadableFile(std::error_code code, std::string sentence);
    const char* what() const noexcept override { return sentence_.c_str(); }

private:
    std::string sentence_;
};
//! The error for a file that could not be read: its name and the cause, as one sentence
//! (The file "…" could not be read: No such file or directory), or that it is larger than
//! a document may be.
UnreadableFile unreadableFile(const std::filesystem::path& file);
//! Why no document can be made of the file, told without reading any of it: it is not there,
//! cannot be opened, is a folder, or holds more than a document may. The same sentences as
//! `unreadableFile`. Every step that takes a file in (or copies it into a store's folder
//! first) asks this before it reads or copies a byte.
std::optional<UnreadableFile> refusal(const std::filesystem::path& file);
//! The path extension in lower case without the point; "" for none.
std::string lowerExtension(const std::filesystem::path& file);
//! The type a file is read as: its extension in lower case, or for a file without one, the type its
//! first bytes show ("pdf", "rtf", "msg", an image's, "eml" for a mail's header block, "txt" for
//! text); "" when they show none, so the file is kept without text.
std::string readerExtension(const std::filesystem::path& file);
//! The type a file's first bytes show, as `readerExtension` reads a file without extension.
std::string shownExtension(std::string_view head);
//! The last path component as text.
std::string lastComponent(const std::filesystem::path& file);
//! The name the document of a file found on disk or dropped is listed under: its name as the
//! name rule keeps a found one (a refused character shown in hex); "Document" when blank.
std::string documentName(const std::filesystem::path& file);
//! The same name, as the store's writers take it.
givenname::Name foundDocumentName(const std::filesystem::path& file);

}  // namespace kelvane::importfiles
