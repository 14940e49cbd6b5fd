/*
 * Copies the text byte by byte with a backslash before each solidus: a/b becomes a\/b.
 */
#include "KelvaneCore/services/JSONText.h"

namespace kelvane::JSONText {

std::string escapeSlashes(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (char c : json) {
        if (c == '/') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace kelvane::JSONText
