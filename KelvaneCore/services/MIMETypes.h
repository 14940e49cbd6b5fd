// The one table of file extensions and MIME types, read both ways: the type a file name
// suggests (multipart forms, loose files) and the extension a type prefers (stored
// attachments). Each entry also says which of the generic kinds the type belongs to.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

//! The generic kind of a file type: what loose-file processing can read it as. Typed files
//! outside these three (office documents, audio, archives …) are of no kind.
enum class FileKind { none, pdf, image, plainText };

struct FileType {
    std::string mimeType;
    FileKind kind = FileKind::none;
    bool operator==(const FileType&) const = default;
};

struct MIMETypes {
    //! A file's extension as the table reads it: lower-cased, without its dot; "" when none.
    static std::string extensionOf(const std::filesystem::path& file);
    //! The type of an extension (without dot, any case), or none when unknown.
    static std::optional<FileType> typeOf(std::string_view extension);
    //! The MIME type of an extension (without dot, any case), or none when unknown.
    static std::optional<std::string> typeForExtension(std::string_view extension);
    //! The preferred extension (lower case, without dot) of a MIME type, or none when
    //! unknown. Parameters after ";" and the case of the type are ignored.
    static std::optional<std::string> preferredExtension(std::string_view mimeType);
};

}  // namespace kelvane
