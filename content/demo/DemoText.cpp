#include "content/demo/DemoText.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kelvane::DemoContent {

std::string filled(std::string_view text, const std::vector<std::string>& values) {
    std::string out(text);
    for (const std::string& value : values) {
        const std::size_t at = out.find("%@");
        if (at == std::string::npos) break;
        out.replace(at, 2, value);
    }
    return out;
}

std::string lowercasedCode(std::string_view code) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(code.data(), static_cast<int32_t>(code.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace kelvane::DemoContent
