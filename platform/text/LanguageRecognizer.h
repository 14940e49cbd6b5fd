// The dominant language of a text, recognised on the device (CLD2). No state; callable
// from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane::platform {

struct LanguageRecognizer {
    //! The language code of the text's dominant language ("en", "de", "zh-Hant" …), or
    //! nothing when no language can be recognised (no letters, invalid UTF-8).
    static std::optional<std::string> dominantLanguage(std::string_view utf8);

    LanguageRecognizer() = delete;
};

}  // namespace kelvane::platform
