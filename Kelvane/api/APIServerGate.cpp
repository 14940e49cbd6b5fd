// The gate every request passes before anything else is done with it. A web page the owner
// visits can point its own name at 127.0.0.1 and so reach this server from the owner's
// browser: a request must therefore name this server in its Host field, a browser's
// request must come from a page of this server (its Origin), and the routes a browser
// page could send a form or plain text to take JSON only. The question page's bounds and
// the spacing of its password guesses live here too.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/HTTPText.h"
#include "Kelvane/api/PasswordGuesses.h"
#include "platform/netinfo/NetworkInterfaces.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace kelvane {
namespace {

std::string lowerName(std::string_view name) {
    std::string text = http::lowercased(name);
    if (text.size() > 1 && text.back() == '.') text.pop_back();  // "localhost." is localhost
    return text;
}

// The names and addresses of this machine that a colleague's browser may use.
bool isOwnNetworkName(const std::string& name) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        std::string own = lowerName(host);
        if (name == own || name == own + ".local") return true;
        if (auto dot = own.find('.'); dot != std::string::npos && name == own.substr(0, dot) + ".local") return true;
    }
    auto addresses = platform::NetworkInterfaces::currentAddresses();
    if (!addresses) return false;
    return std::any_of(addresses->begin(), addresses->end(), [&](const platform::InterfaceAddress& address) {
        std::string text = http::lowercased(address.address.substr(0, address.address.find('%')));
        return !text.empty() && text == name;
    });
}

std::string base64(const unsigned char* bytes, std::size_t count) {
    std::string text(4 * ((count + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(count));
    text.resize(written < 0 ? 0 : static_cast<std::size_t>(written));
    return text;
}

// "'sha256-…'" of every element `tag` holds inline, in the order they appear.
std::string inlineHashes(std::string_view html, std::string_view tag) {
    const std::string open = "<" + std::string(tag), close = "</" + std::string(tag) + ">";
    std::string sources;
    for (std::size_t at = html.find(open); at != std::string_view::npos; at = html.find(open, at)) {
        auto start = html.find('>', at);
        if (start == std::string_view::npos) break;
        auto end = html.find(close, start);
        if (end == std::string_view::npos) break;
        std::string_view content = html.substr(start + 1, end - start - 1);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(content.data()), content.size(), digest);
        sources += " 'sha256-" + base64(digest, sizeof digest) + "'";
        at = end + close.size();
    }
    return sources.empty() ? " 'none'" : sources;
}

std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

bool APIServer::namesThisServer(std::string_view value) const {
    std::string_view name = value, port;
    if (value.starts_with("[")) {
        auto close = value.find(']');
        if (close == std::string_view::npos) return false;
        name = value.substr(1, close - 1);
        std::string_view rest = value.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
            if (port.empty()) return false;
        }
    } else if (auto colon = value.rfind(':'); colon != std::string_view::npos) {
        name = value.substr(0, colon);
        port = value.substr(colon + 1);
        if (port.empty() || name.find(':') != std::string_view::npos) return false;
    }
    // The port is part of the name a client gives this server; without it, port 80 is meant.
    if (name.empty() || port.empty()) return false;
    {
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const auto listening = listeningPort_.load();
        if (listening != 0 && std::stoul(std::string(port)) != listening) return false;
    }
    const std::string lower = lowerName(name);
    if (lower == "127.0.0.1" || lower == "localhost" || lower == "::1") return true;
    return networkAccess_.load() && isOwnNetworkName(lower);
}

bool APIServer::gateHead(const ParsedRequest& request, const ConnectionPtr& connection) {
    const Headers& headers = request.headers;
    // A request without a Host field comes from no browser, so it cannot have been sent by
    // a page under a foreign name; plain clients of old may leave it out.
    const std::string& path = request.path;
    // An OpenAI client reads every error of "/v1" in OpenAI's shape; the other routes keep theirs.
    const bool openAI = path.starts_with("/v1/");
    auto refuse = [&](int status, const char* reason, std::string_view message) {
        sendJSON(connection, status, reason,
                 openAI ? openAIErrorBody("invalid_request_error", std::nullopt, message)
                        : nlohmann::json{{"error", message}});
    };
    if (auto host = headers.find("host"); host != headers.end() && !namesThisServer(host->second)) {
        refuse(421, "Misdirected Request",
               "This server answers only requests addressed to it: 127.0.0.1, localhost or, with network access on, "
               "this computer's own name or address, with its port.");
        return false;
    }
    // The description is meant for any page (it is sent to every origin).
    const bool description = path == "/openapi.json" || path == "/openapi.yaml" || path == "/openapi.yml";
    if (auto origin = headers.find("origin"); origin != headers.end() && !description) {
        std::string_view value = http::trimBlanks(origin->second);
        // Scheme, host and port: an origin without a port is port 80, not the server's.
        std::string authority(value.size() > 7 ? value.substr(7) : std::string_view());
        const bool bracketed = authority.starts_with("[");
        const auto close = authority.find(']');
        const bool hasPort = bracketed ? close != std::string::npos && close + 1 < authority.size()
                                       : authority.find(':') != std::string::npos;
        if (!authority.empty() && !hasPort) authority += ":80";
        const bool own = value.starts_with("http://") && value.size() > 7 && authority.find('/') == std::string::npos &&
                         namesThisServer(authority);
        if (!own) {
            refuse(403, "Forbidden", "Requests from pages of other sites are not answered.");
            return false;
        }
    }
    return true;
}

bool APIServer::adminBodyIsJSON(const ParsedRequest& request, std::uint64_t declaredBody,
                                const ConnectionPtr& connection) {
    // One without a type is taken as JSON: its key already shows it is no browser's.
    auto type = request.headers.find("content-type");
    if (declaredBody == 0 || type == request.headers.end() || http::isJSONType(type->second)) return true;
    refuseNonJSON(connection);
    return false;
}

bool APIServer::webAskGate(const ParsedRequest& request, std::uint64_t declaredBody, const ConnectionPtr& connection) {
    // A browser sends a form or plain text to any site without asking first; JSON it does not.
    auto type = request.headers.find("content-type");
    if (type == request.headers.end() || !http::isJSONType(type->second)) {
        refuseNonJSON(connection);
        return false;
    }
    // Refused on the head: a larger body is never read.
    if (declaredBody > maximumWebAskBytes) {
        sendJSON(connection, 413, "Payload Too Large",
                 {{"error",
                   "A question may be at most 4,000 characters, and the request with its conversation at "
                   "most 1 MB."}});
        return false;
    }
    return true;
}

void APIServer::refuseNonJSON(const ConnectionPtr& connection) {
    sendJSON(connection, 415, "Unsupported Media Type",
             {{"error", "This route takes JSON: send the body with \"Content-Type: application/json\"."}});
}

std::optional<std::string> APIServer::webAskTooLong(const std::string& question,
                                                    const std::optional<std::string>& session) {
    if (characters(question) > maximumWebQuestionChars) return "A question may be at most 4,000 characters.";
    if (session && characters(*session) > maximumWebSessionChars)
        return "The conversation label may be at most 200 characters.";
    return std::nullopt;
}

bool APIServer::takeAddressPlace(const std::string& address) {
    std::lock_guard lock(addressPlacesMutex_);
    int& held = addressPlaces_[address];
    if (held >= maximumOpenStoreRequestsPerAddress) return false;
    ++held;
    return true;
}

void APIServer::giveAddressPlace(const std::string& address) {
    std::lock_guard lock(addressPlacesMutex_);
    auto it = addressPlaces_.find(address);
    if (it == addressPlaces_.end()) return;
    if (--it->second <= 0) addressPlaces_.erase(it);
}

bool APIServer::guessMayBeChecked(const std::vector<std::string>& keys, const ConnectionPtr& connection) {
    const auto wait = PasswordGuesses::shared().take(keys);
    if (wait.count() == 0) return true;
    const auto seconds = std::max<std::int64_t>(1, (wait.count() + 999) / 1000);
    const std::string body = nlohmann::json{
        {"error", "Too many password attempts for the question page \xE2\x80\x93 try again in " +
                      std::to_string(seconds) + " s."},
        {"retryAfter", seconds}}.dump();
    sendRaw(connection, 429, "Too Many Requests", "application/json; charset=utf-8", Data(body.begin(), body.end()),
            {{"Retry-After", std::to_string(seconds)}});
    return false;
}

APIServer::ExtraHeaders APIServer::webPageHeaders(std::string_view html) {
    const std::string policy = "default-src 'none'; script-src" + inlineHashes(html, "script") + "; style-src" +
                               inlineHashes(html, "style") +
                               "; img-src 'self' blob:; connect-src 'self'; base-uri 'none'; form-action "
                               "'self'; frame-ancestors 'none'";
    return {{"Cache-Control", "no-cache"}, {"Content-Security-Policy", policy}, {"X-Frame-Options", "DENY"}};
}

std::string_view APIServer::everyReplyHeaderLines() {
    return "X-Content-Type-Options: nosniff\r\n";
}

}  // namespace kelvane
