// The text of RTF documents, for the chat's attachments and the store's readers alike.
// Only the document's characters come out: formatting, tables of fonts, colours and styles,
// pictures, fields' instructions and every other destination that holds no text are left out.
// Bytes in the declared code page decode through `Textkodierung`. Stateless and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct RtfReader {
    //! The characters of an RTF document as UTF-8 (possibly empty); nothing when the source
    //! does not begin, after white space, with "{\rtf".
    static std::optional<std::string> text(std::string_view source);

    RtfReader() = delete;
};

}  // namespace kelvane
