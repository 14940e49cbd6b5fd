/*
 * Takes addresses apart as text, without decoding or changing case, to get a host, a site or a
 * grouping key. crawledHost() decides what counts as an address with a host; the other two build
 * on its answer.
 */
#include "Kelvane/knowledge/CrawledHost.h"

namespace kelvane {

namespace {

// Compares ASCII ranges directly, so the locale plays no part and a byte of a UTF-8 sequence is
// not a letter.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::optional<std::string> crawledHost(std::string_view address) {
    // Leading and trailing blanks are no part of an address as the crawler stores it.
    while (!address.empty() && (address.front() == ' ' || address.front() == '\t')) address.remove_prefix(1);
    while (!address.empty() && (address.back() == ' ' || address.back() == '\t')) address.remove_suffix(1);
    if (address.empty() || !isAlpha(address.front())) return std::nullopt;
    std::size_t i = 1;
    while (i < address.size() &&
           (isAlpha(address[i]) || isDigit(address[i]) || address[i] == '+' || address[i] == '-' || address[i] == '.'))
        ++i;
    if (i >= address.size() || address[i] != ':') return std::nullopt;
    std::string_view rest = address.substr(i + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host.substr(1, close - 1);
    } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (host.empty()) return std::nullopt;
    return std::string(host);
}

std::optional<std::string> crawledSite(std::string_view address) {
    if (!crawledHost(address)) return std::nullopt;
    while (!address.empty() && (address.front() == ' ' || address.front() == '\t')) address.remove_prefix(1);
    const auto colon = address.find(':');
    std::string_view rest = address.substr(colon + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return std::string(address.substr(0, colon)) + "://" + std::string(authority);
}

// Addresses without a host share the group "?", which no real host can equal, as the authority
// ends before any "?".
std::string crawledHostGroup(std::string_view address) {
    return crawledHost(address).value_or("?");
}

}  // namespace kelvane
