// robots.txt: only the Disallow rules of the groups for every robot or for this crawler.
#include "Kelvane/crawler/WebCrawler.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <algorithm>
#include <cctype>

namespace kelvane {
namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    out = textFolding::asciiLowercased(out);
    return out;
}

// An unusable address, a transport error, a status other than 200 or invalid UTF-8 gives an empty
// list, which means no rules. The host may carry a port, as disallowedFor passes it:
// "example.org:8080" is asked for its own robots.txt.
std::vector<std::string> readRobots(const std::string& host, const std::string& scheme,
                                    const platform::AddressPolicy& policy, std::stop_token stop) {
    auto address = WebAddress::parse(scheme + "://" + host + "/robots.txt");
    if (!address) return {};
    platform::HttpRequest request = WebCrawler::session(address->text(), policy);
    long status = 0;
    std::string body;
    bool cut = false;
    // Noted here because a transfer ended early may throw from send, and then there is no response
    // to take the status from.
    request.onResponseHead = [&](long code) {
        status = code;
        return true;
    };
    // A robots.txt far beyond any real one is read only up to the limit.
    request.onData = [&](const char* data, std::size_t size) {
        // The body never grows past the limit, so this cannot underflow. With a limit of 100 and
        // 90 bytes held, a chunk of 30 adds 10, sets cut and ends the transfer.
        std::size_t room = WebCrawler::robotsByteLimit - body.size();
        body.append(data, std::min(size, room));
        if (size <= room) return true;
        cut = true;
        return false;
    };
    try {
        auto response = platform::HttpClient::send(request, stop);
        status = response.status;
    } catch (const platform::HttpTransportError&) {
        // An error after our own cut is expected and the body is still used; without a cut, or
        // after a stop, it gives no rules.
        if (!cut || stop.stop_requested()) return {};
    }
    if (status != 200) return {};
    if (cut) {
        // The last line may be cut in two; it is left out.
        auto lastBreak = body.find_last_of("\r\n");
        // "Disallow: /a", a line break and "Disal" keep only the first line. A shortened path
        // would otherwise forbid more than the site asked; without any break nothing is kept.
        body.erase(lastBreak == std::string::npos ? 0 : lastBreak + 1);
    }
    // Must follow the cut, which can split a multi-byte character in the last line.
    if (!isValidUTF8(body)) return {};
    if (body.starts_with("\xEF\xBB\xBF")) body.erase(0, 3);  // a byte-order mark is no part of the first line
    return WebCrawler::disallowedPrefixes(body, WebCrawler::userAgent);
}

}  // namespace

// The default for the environment's robots function.
std::vector<std::string> WebCrawler::robotsDisallowedPrefixes(const std::string& host, const std::string& scheme,
                                                              const platform::AddressPolicy& policy,
                                                              std::stop_token stop) {
    try {
        return readRobots(host, scheme, policy, std::move(stop));
    } catch (const std::exception&) {
        return {};  // a robots.txt that cannot be read counts as none
    }
}

// Collects the paths of all matching groups in file order, duplicates included. Allow lines have
// no effect.
std::vector<std::string> WebCrawler::disallowedPrefixes(std::string_view robotsTxt, std::string_view agent) {
    std::vector<std::string> result;
    const std::string lowerAgent = lowered(agent);
    bool applies = false;
    bool previousWasAgent = false;
    std::size_t at = 0;
    // Each pass moves past its line end, so the last one leaves the position at size + 1 and ends
    // the loop.
    while (at <= robotsTxt.size()) {
        std::size_t end = robotsTxt.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = robotsTxt.size();
        std::string_view line = robotsTxt.substr(at, end - at);
        if (end < robotsTxt.size() && robotsTxt[end] == '\r' && end + 1 < robotsTxt.size() &&
            robotsTxt[end + 1] == '\n')
            ++end;
        at = end + 1;

        if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        std::string trimmed = Whitespace::trimmedSpaces(line);
        // Blank and comment-only lines change neither flag, so they do not end a group.
        if (trimmed.empty()) continue;
        std::string lower = lowered(trimmed);
        // Adjacent User-agent lines share one group: "*" followed by "other" still applies, but
        // with a rule between them "other" is judged alone. The name matches as a part of ours, so
        // "bot" fits "mybot/1.0".
        if (lower.starts_with("user-agent:")) {
            std::string value = Whitespace::trimmedSpaces(std::string_view(trimmed).substr(11));
            if (value == "*")
                applies = true;
            else  // an empty value names no robot
                applies = (!value.empty() && lowerAgent.find(lowered(value)) != std::string::npos) ||
                          (previousWasAgent && applies);
            previousWasAgent = true;
        } else if (applies && lower.starts_with("disallow:")) {
            // Cut from the unlowered line, since paths are case-sensitive.
            std::string value = Whitespace::trimmedSpaces(std::string_view(trimmed).substr(9));
            // An empty Disallow forbids nothing, whereas an empty prefix would fit every path.
            if (!value.empty()) result.push_back(std::move(value));
            previousWasAgent = false;
        } else {
            previousWasAgent = false;
        }
    }
    return result;
}

}  // namespace kelvane
