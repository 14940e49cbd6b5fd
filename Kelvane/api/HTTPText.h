// Text helpers of the local API: byte strings read off the wire, header trimming,
// percent escapes, sizes for log lines.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/TextFolding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::http {

//! UTF-8 text of the bytes, every invalid sequence replaced by U+FFFD.
std::string utf8Lossy(std::string_view bytes);
inline std::string utf8Lossy(const Data& bytes) {
    return utf8Lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

//! Trims blanks and tabs (not line breaks) at both ends.
std::string_view trimBlanks(std::string_view text);
//! ASCII case only: header names, schemes and media types ignore no other case.
inline std::string lowercased(std::string_view text) {
    return textFolding::asciiLowercased(text);
}
//! Splits at every `separator`, dropping empty pieces.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator);
//! Splits at every occurrence of `separator`, keeping empty pieces.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, std::string_view separator);

//! "application/json", "application/problem+json"; parameters after ";" do not count.
bool isJSONType(std::string_view contentType);

//! Undoes %XX escapes; none when an escape is malformed or the result is not UTF-8.
//! "+" stays "+".
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace kelvane::http
