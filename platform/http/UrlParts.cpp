/*
 * Splits a web address into host, path and query by handing it to libcurl's URL parser, and cuts a
 * path into decoded components. parse copies each piece out of a handle that lives just for that
 * call, so a UrlParts owns its text. Decoding waits until the path has been split.
 */
#include "platform/http/UrlParts.h"

#include <curl/curl.h>

#include <memory>

namespace kelvane::platform {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// An absent part gives nullopt. Otherwise curl allocates the text, which must go back through
// curl_free.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A stray "%" stays as it is.
std::string percentDecoded(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Works in one pass and does not decode its own output: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

std::optional<UrlParts> UrlParts::parse(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    // A scheme curl cannot transfer is accepted; a missing one is not guessed, so "host/a" fails.
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    UrlParts parts;
    if (auto host = part(handle.get(), CURLUPART_HOST); host && !host->empty()) {
        if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
        parts.host = std::move(*host);
    }
    parts.path = part(handle.get(), CURLUPART_PATH).value_or("");
    parts.query = part(handle.get(), CURLUPART_QUERY);
    return parts;
}

// Splits before decoding, so an escaped slash stays inside its component: "/a%2Fb//c/" gives "a/b"
// and "c".
std::vector<std::string> UrlParts::pathComponents() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) out.push_back(percentDecoded(piece));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return out;
}

}  // namespace kelvane::platform
