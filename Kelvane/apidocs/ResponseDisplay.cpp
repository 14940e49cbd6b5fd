/*
 * Makes a server's reply readable and derives a media type from a file name. prettyPrinted parses
 * the body, cuts two long top-level strings and writes it again with indentation; a body that is
 * no JSON object is shown as it came, or as a dash if it is not UTF-8. Lengths are counted in
 * user-perceived characters through ICU, so a cut never splits an accent or a joined emoji.
 */
#include "Kelvane/apidocs/ResponseDisplay.h"
#include "KelvaneCore/services/TextFolding.h"

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace kelvane::apidocs {

namespace {

const std::string enDash = "\u2013";

std::string asText(std::string_view body) {
    return ResponseDisplay::isValidUtf8(body) ? std::string(body) : enDash;
}

// Grapheme boundaries of UTF-8 text as byte offsets, the end included.
std::vector<std::size_t> boundaries(std::string_view text) {
    // Expects valid UTF-8: ICU replaces broken bytes by a character of another length, and the
    // offsets would no longer fit `text`. An "a" followed by "e" with a combining accent gives 1
    // and 4.
    std::vector<std::size_t> offsets;
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // An empty list then means failure: graphemeCount gives 0 and graphemePrefix the whole text.
    if (U_FAILURE(status) || !it) return offsets;
    it->setText(unicode);
    std::size_t bytes = 0;
    int32_t previous = 0;
    it->first();
    // ICU counts in UTF-16 units, so every piece is turned back into UTF-8 to learn its size in
    // bytes.
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        std::string piece;
        unicode.tempSubStringBetween(previous, b).toUTF8String(piece);
        bytes += piece.size();
        offsets.push_back(bytes);
        previous = b;
    }
    return offsets;
}

}  // namespace

bool ResponseDisplay::isValidUtf8(std::string_view text) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        // Moves i past one character and sets c below zero when the bytes are ill-formed.
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::size_t ResponseDisplay::graphemeCount(std::string_view text) {
    return boundaries(text).size();
}

std::string ResponseDisplay::graphemePrefix(std::string_view text, std::size_t count) {
    if (count == 0) return {};
    const auto offsets = boundaries(text);
    if (count >= offsets.size()) return std::string(text);
    // The entry at count - 1 is the end of the last character kept: for "abc" and 2 it is 2,
    // giving "ab".
    return std::string(text.substr(0, offsets[count - 1]));
}

std::string ResponseDisplay::mimeFuer(std::string_view path) {
    // The folder part goes first, so that the dot in "a.b/scan" is not taken for an extension.
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    std::string extension(dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1));
    extension = textFolding::asciiLowercased(extension);
    if (extension == "pdf") return "application/pdf";
    if (extension == "png") return "image/png";
    if (extension == "heic" || extension == "heif") return "image/heic";
    if (extension == "gif") return "image/gif";
    if (extension == "webp") return "image/webp";
    if (extension == "tif" || extension == "tiff") return "image/tiff";
    return "image/jpeg";
}

std::string ResponseDisplay::prettyPrinted(std::string_view body) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(body.begin(), body.end());
    } catch (const nlohmann::json::exception&) {
        return asText(body);
    }
    if (!value.is_object()) return asText(body);
    if (auto data = value.find("data"); data != value.end() && data->is_string()) {
        const auto& text = data->get_ref<const std::string&>();
        const std::size_t count = graphemeCount(text);
        // 121 characters become the first 80 plus "… (121 Base64 chars)"; 120 stay whole.
        if (count > 120) *data = graphemePrefix(text, 80) + "\u2026 (" + std::to_string(count) + " Base64 chars)";
    }
    if (auto text = value.find("text"); text != value.end() && text->is_string()) {
        const auto& whole = text->get_ref<const std::string&>();
        if (graphemeCount(whole) > 600) *text = graphemePrefix(whole, 600) + "\u2026";
    }
    // The user reads the reply: a path or an address keeps its "/" as the server sent it,
    // whether it came escaped or not.
    try {
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return asText(body);
    }
}

}  // namespace kelvane::apidocs
