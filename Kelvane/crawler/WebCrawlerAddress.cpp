// The normal form of crawled addresses.
#include "Kelvane/crawler/WebCrawler.h"

namespace kelvane {

std::string WebCrawler::normalized(std::string_view url) {
    auto address = WebAddress::parse(url);
    if (!address) return std::string(url);
    address->fragment.reset();
    // "/a//" and "/a/" are the same page on almost every server; "//" alone is left as is.
    if (address->path.size() > 2 && address->path.ends_with("//")) address->path.pop_back();
    return address->text();
}

platform::AddressPolicy WebCrawler::addressPolicy(const std::string& startHost) {
    return platform::AddressPolicy::forStartHost(startHost);
}

}  // namespace kelvane
