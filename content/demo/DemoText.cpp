/*
 * Fills the "%@" placeholders of demo texts and lower-cases language codes.
 */
#include "content/demo/DemoText.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kelvane::DemoContent {

std::string filled(std::string_view text, const std::vector<std::string>& values) {
    std::string out(text);
    for (const std::string& value : values) {
        // A value's own "%@" is found too: "%@ and %@" with "a%@" and "b" becomes "ab and %@".
        const std::size_t at = out.find("%@");
        if (at == std::string::npos) break;
        out.replace(at, 2, value);
    }
    return out;
}

std::string lowercasedCode(std::string_view code) {
    return textFolding::lowercased(code);
}

}  // namespace kelvane::DemoContent
