// The one table of file extensions and MIME types, read both ways: the type a file name
// suggests (multipart forms) and the extension a type prefers (stored attachments).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct MIMETypes {
    //! The MIME type of an extension (without dot, any case), or none when unknown.
    static std::optional<std::string> typeForExtension(std::string_view extension);
    //! The preferred extension (lower case, without dot) of a MIME type, or none when
    //! unknown. Parameters after ";" and the case of the type are ignored.
    static std::optional<std::string> preferredExtension(std::string_view mimeType);
};

}  // namespace kelvane
