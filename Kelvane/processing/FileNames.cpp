/*
 * Builds file names in two stages with two different units of length. buildFilename takes the
 * parts of an already judged LLMDocumentInfo, runs type and details through sanitizeFilename and
 * joins them with the date; both methods limit characters as a reader counts them. fittedName adds
 * a counter and the extension and limits bytes, because a name within the character limit can
 * still be too long in UTF-8. normalizedDate and fileExtension stand apart and supply a date or an
 * ending on their own.
 */
#include "Kelvane/processing/FileNames.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/MIMETypes.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/ModelReply.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace kelvane {

// The judge gets no document text to compare with here, so the date has to pass by its shape.
std::optional<std::string> FileNames::normalizedDate(const std::optional<std::string>& raw) {
    // "March 2024", "unknown", "[OK]": no date, dropped with the caller's log line.
    const auto judged = ModelReply::grounded(raw, ReplyField::date, ReplyGround::none());
    return judged ? std::optional(judged->text()) : std::nullopt;
}

// The order of steps matters: replacing comes first because a tab turned into a space can lengthen
// a run or leave an edge to trim, and points go after the cut because it can expose a new one at
// the end. `fallback` is returned as given, uncleaned.
std::string FileNames::sanitizeFilename(std::string_view name, std::string_view fallback, std::size_t maxLength) {
    std::string text;
    text.reserve(name.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t from = at;
        UChar32 c = 0;
        // Moves `at` past one code point and sets `c` negative for malformed bytes; those fail the
        // `c >= 0` tests and are copied unchanged.
        U8_NEXT(bytes, at, length, c);
        if (c == '\n' || c == '\r' || c == '\t' || c == 0x85 || c == 0x2028 || c == 0x2029) {
            text += ' ';
        } else if (c >= 0 && givenname::refusedInName(c)) {
            // A NUL would cut the path the kernel sees; the other controls, the bidi ones that
            // reorder what is shown among them, have no place in a name.
            text += '-';
        } else if (c >= 0 && c < 0x80 &&
                   std::string_view("/\\:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) {
            text += '-';
        } else {
            text.append(name.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(at - from)));
        }
    }
    // Three spaces become two, then one, since the search starts again after each erased space.
    for (std::size_t pair; (pair = text.find("  ")) != std::string::npos;) text.erase(pair, 1);
    text = std::string(givenname::trimmedBlank(text));
    if (graphemeCount(text) > maxLength) text = textTrim::trimmedSpaces(prefixCharacters(text, maxLength));
    while (!text.empty() && text.back() == '.') text.pop_back();
    // A leading point would hide the file from view and from the watched folder.
    while (!text.empty() && text.front() == '.') text = textTrim::trimmedSpaces(std::string_view(text).substr(1));
    // What is left of invisible characters only is no name.
    return givenname::isBlank(text) ? std::string(fallback) : text;
}

std::string FileNames::buildFilename(const LLMDocumentInfo& info, const std::string& fileExtension, LogManager* log) {
    std::vector<std::string> parts;
    if (info.date)
        parts.push_back(info.date->text());
    else if (log)
        log->log("No document date recognized – filename created without a date.", LogLevel::info);
    // A missing or blank type becomes "Document", while blank details are left out together with
    // their separator.
    parts.push_back(sanitizeFilename(JudgedValue::textOr(info.type, ""), "Document", maximumPartLength));
    if (info.details) {
        std::string details = sanitizeFilename(info.details->text(), "", maximumPartLength);
        if (!details.empty()) parts.push_back(std::move(details));
    }
    std::string name;
    for (const auto& part : parts) name += (name.empty() ? "" : " - ") + part;
    // The cut takes from the end, so the date survives: 10 characters of date, 3 of separator and
    // 200 of type make 213, and the type loses its last 13.
    if (graphemeCount(name) > maximumPartLength)
        name = textTrim::trimmedSpaces(prefixCharacters(name, maximumPartLength));
    return name + "." + fileExtension;
}

std::string FileNames::fileExtension(std::string_view mimeType) {
    if (auto extension = MIMETypes::preferredExtension(mimeType)) return *extension;
    std::string lower(mimeType);
    lower = textFolding::asciiLowercased(lower);
    if (lower == "image/jpeg" || lower == "image/jpg") return "jpg";
    if (lower == "image/png") return "png";
    if (lower == "image/heic") return "heic";
    if (lower == "image/gif") return "gif";
    return "dat";
}

std::string FileNames::fittedName(std::string_view base, std::optional<long long> counter, std::string_view extension) {
    // The suffix is kept whole and only the base gives way: counter 2 and "pdf" make " (2).pdf", 8
    // bytes, which leaves 247 for the base.
    const std::string suffix = (counter ? " (" + std::to_string(*counter) + ")" : std::string()) +
                               (extension.empty() ? std::string() : "." + std::string(extension));
    std::string kept(base);
    if (kept.size() + suffix.size() > maximumNameBytes) {
        // Cut whole characters: a name of 200 characters may take 800 bytes.
        std::size_t characters = graphemeCount(kept);
        while (!kept.empty() && kept.size() + suffix.size() > maximumNameBytes)
            kept = prefixCharacters(kept, --characters);
    }
    return kept + suffix;
}

}  // namespace kelvane
