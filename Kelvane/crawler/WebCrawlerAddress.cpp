// The normal form of crawled addresses.
#include "Kelvane/crawler/WebCrawler.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <cctype>

namespace kelvane {

// An address that does not parse comes back unchanged. The fragment goes because it names a place
// within a page, so "/a#x" and "/a#y" become one address.
std::string WebCrawler::normalized(std::string_view url) {
    auto address = WebAddress::parse(url);
    if (!address) return std::string(url);
    address->fragment.reset();
    // "/a//" and "/a/" are the same page on almost every server; "//" alone is left as is.
    if (address->path.size() > 2 && address->path.ends_with("//")) address->path.pop_back();
    return address->text();
}

namespace {

std::string lowered(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

}  // namespace

// Scheme, host and port together make the key, so http and https on one host are two sites.
std::optional<std::string> WebCrawler::site(const WebAddress& address) {
    const std::string scheme = lowered(address.scheme);
    if ((scheme != "http" && scheme != "https") || address.host().empty()) return std::nullopt;
    std::string authority = address.authority.value_or("");
    // User information goes first, or the colon in "user:secret@host" would be taken for the start
    // of a port.
    if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string port;
    // A "]" after the last colon means that colon belongs to an IPv6 host: "[::1]" gives no port,
    // "[::1]:8080" gives 8080.
    if (auto colon = authority.rfind(':');
        colon != std::string::npos && authority.find(']', colon) == std::string::npos)
        port = authority.substr(colon + 1);
    // Filling in the default makes "https" with ":443" and without it the same site.
    if (port.empty()) port = scheme == "https" ? "443" : "80";
    return scheme + "://" + lowered(address.host()) + ":" + port;
}

bool WebCrawler::onSite(const std::string& target, const std::string& from) {
    auto to = WebAddress::parse(target);
    auto origin = WebAddress::parse(from);
    if (!to || !origin) return false;
    auto site = WebCrawler::site(*to);
    // Two empty optionals compare equal, so the first test keeps two addresses without a site from
    // matching.
    return site && site == WebCrawler::site(*origin);
}

platform::AddressPolicy WebCrawler::addressPolicy(const std::string& startHost) {
    return platform::AddressPolicy::forStartHost(startHost);
}

}  // namespace kelvane
