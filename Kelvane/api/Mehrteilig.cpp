/*
 * Splits a form body in one pass over its bytes. teile takes the boundary from the Content-Type
 * through grenze, notes where each delimiter stands, and then reads the bytes between two
 * neighbouring delimiters as header block, blank line and content. The header values go through
 * parameter, which yields the field and file names. protokollText runs the same cut and writes the
 * result as text for the log, with files named and not copied in.
 */
#include "Kelvane/api/Mehrteilig.h"

#include "Kelvane/api/HTTPText.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/MIMETypes.h"

#include <algorithm>
#include <functional>

namespace kelvane {
namespace {

std::string_view asText(const Data& data, std::size_t from, std::size_t to) {
    return std::string_view(reinterpret_cast<const char*>(data.data()) + from, to - from);
}

// One needle, prepared once and searched for many times.
class Finder {
public:
    // The searcher keeps pointers into needle_, so needle_ has to be declared, and thus built,
    // before it. For the same reason a Finder is used where it was made and not copied or moved.
    explicit Finder(std::string needle)
        : needle_(std::move(needle)), searcher_(needle_.data(), needle_.data() + needle_.size()) {}

    std::size_t find(const Data& data, std::size_t from, std::size_t to) const {
        if (needle_.empty() || to < from || to - from < needle_.size()) return std::string_view::npos;
        const char* base = reinterpret_cast<const char*>(data.data());
        auto [at, end] = searcher_(base + from, base + to);
        // The searcher reports "not found" as the end of the range. A hit is returned as an offset
        // from the start of the data, not from the start of the search.
        return at == base + to ? std::string_view::npos : static_cast<std::size_t>(at - base);
    }

private:
    std::string needle_;
    std::boyer_moore_horspool_searcher<const char*> searcher_;
};

bool startsWith(const Data& data, std::size_t at, std::string_view prefix) {
    return data.size() >= at + prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

bool Mehrteilig::Teil::istDatei() const {
    if (dateiname) return true;
    if (!contentType) return false;
    if (http::lowercased(*contentType).starts_with("text/")) return false;
    return !contentType->empty();
}

std::string Mehrteilig::Teil::text() const {
    return http::utf8Lossy(daten);
}

// The first piece is the media type and is passed over. "multipart/form-data; boundary=\"X\""
// gives X; a boundary that is empty gives none.
std::optional<std::string> Mehrteilig::grenze(std::string_view contentType) {
    auto pieces = http::splitDroppingEmpty(contentType, ';');
    if (pieces.size() < 2) return std::nullopt;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        auto piece = http::trimBlanks(pieces[i]);
        if (!http::lowercased(piece).starts_with("boundary=")) continue;
        auto value = unquoted(piece.substr(9));
        if (value.empty()) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> Mehrteilig::parameter(std::string_view name, std::string_view headerValue) {
    auto pieces = http::splitDroppingEmpty(headerValue, ';');
    if (pieces.size() < 2) return std::nullopt;
    std::string wanted = http::lowercased(name);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        auto piece = http::trimBlanks(pieces[i]);
        auto equals = piece.find('=');
        if (equals == std::string_view::npos) continue;
        if (http::lowercased(piece.substr(0, equals)) != wanted) continue;
        return std::string(unquoted(piece.substr(equals + 1)));
    }
    return std::nullopt;
}

std::optional<std::vector<Mehrteilig::Teil>> Mehrteilig::teile(const Data& body, std::string_view contentType) {
    auto boundary = grenze(contentType);
    if (!boundary || boundary->size() > maximumBoundaryLength) return std::nullopt;
    const Finder delimiter("--" + *boundary);
    const std::size_t delimiterLength = boundary->size() + 2;
    static const Finder blankLine("\r\n\r\n");

    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t from = 0;;) {
        auto at = delimiter.find(body, from, body.size());
        if (at == std::string_view::npos) break;
        found.emplace_back(at, at + delimiterLength);
        from = at + 1;
    }
    // A part lies between two delimiters, so a single one encloses nothing.
    if (found.size() < 2) return std::nullopt;

    std::vector<Teil> parts;
    for (std::size_t i = 0; i + 1 < found.size(); ++i) {
        std::size_t start = found[i].second;
        // Two dashes right after the boundary mark the closing delimiter; what follows it is no
        // part.
        if (startsWith(body, start, "--")) break;
        if (startsWith(body, start, "\r\n")) start += 2;
        std::size_t end = found[i + 1].first;
        // The line break before a delimiter belongs to the delimiter, not to the content. In
        // "--X\r\nA: b\r\n\r\nhi\r\n--X--" the next delimiter starts at 17, so the end moves to 15
        // and the content is bytes 13 to 15, "hi".
        if (end >= start && end - start >= 2) end -= 2;
        // Happens when two delimiters follow each other with nothing between them.
        if (end < start) continue;
        auto blank = blankLine.find(body, start, end);
        if (blank == std::string_view::npos) continue;

        Teil part;
        part.daten.assign(body.begin() + static_cast<std::ptrdiff_t>(blank + 4),
                          body.begin() + static_cast<std::ptrdiff_t>(end));
        std::string headerBlock = http::utf8Lossy(asText(body, start, blank));
        for (auto line : http::splitKeepingEmpty(headerBlock, "\r\n")) {
            auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            std::string headerName = http::lowercased(http::trimBlanks(line.substr(0, colon)));
            std::string value(http::trimBlanks(line.substr(colon + 1)));
            if (headerName == "content-disposition") {
                if (auto fieldName = parameter("name", value)) part.name = *fieldName;
                part.dateiname.reset();
                if (auto extended = parameter("filename*", value)) {
                    std::string_view encoded = *extended;
                    // The extended form is charset, language and value parted by single quotes:
                    // UTF-8''a%20b.txt gives "a b.txt". What stands before the two quotes is
                    // skipped. When the escapes do not decode, the result is none and the plain
                    // "filename" below is read instead.
                    if (auto quotes = encoded.find("''"); quotes != std::string_view::npos)
                        encoded = encoded.substr(quotes + 2);
                    part.dateiname = http::percentDecoded(encoded);
                }
                if (!part.dateiname) part.dateiname = parameter("filename", value);
            } else if (headerName == "content-type") {
                part.contentType = value;
            }
        }
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

std::string Mehrteilig::mimeTyp(const std::optional<std::string>& dateiname) {
    if (!dateiname) return "application/octet-stream";
    std::string_view name = *dateiname;
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    auto dot = name.rfind('.');
    std::string extension = dot == std::string_view::npos ? "" : http::lowercased(name.substr(dot + 1));
    return MIMETypes::typeForExtension(extension).value_or("application/octet-stream");
}

std::optional<std::string> Mehrteilig::protokollText(const Data& body, std::string_view contentType) {
    auto parts = teile(body, contentType);
    if (!parts) return std::nullopt;
    std::string text;
    for (const auto& part : *parts) {
        if (!text.empty()) text += "\n";
        if (part.istDatei()) {
            text += "--- " + part.name + ": <file " + part.dateiname.value_or("?") + ", " +
                    part.contentType.value_or("application/octet-stream") + ", " + fileSizeText(part.daten.size()) +
                    " \xE2\x80\x93 see attachment>";
        } else {
            text += "--- " + part.name + ":\n" + part.text();
        }
    }
    return text;
}

}  // namespace kelvane
