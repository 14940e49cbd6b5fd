// The crawler's readers of an HTML page: title, furniture removal, image paragraphs, links
// and images. The first line of an input is the page's address, the rest is the page, so
// odd bases are explored together with odd markup. Checks what the crawl relies on: every
// link and image is an absolute http or https address that parses again, images are unique,
// and taking out furniture never makes a page longer.
#include "Kelvane/crawler/WebCrawler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, const std::string& value) {
    std::fprintf(stderr, "fuzz_html: %s: %s\n", what, value.c_str());
    std::abort();
}

void checkWebAddress(const char* what, const std::string& text) {
    const auto address = kelvane::WebAddress::parse(text);
    if (!address || (address->scheme != "http" && address->scheme != "https")) fail(what, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::WebCrawler;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view baseText = input.substr(0, newline);
    const std::string_view html = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const auto base = kelvane::WebAddress::parse(baseText);
    if (!base) return 0;

    (void)WebCrawler::pageTitle(std::string(html), *base);
    (void)WebCrawler::pageTitle(std::nullopt, *base);
    if (WebCrawler::strippedBoilerplate(html).size() > html.size()) fail("longer without furniture", std::string());
    (void)WebCrawler::inlinedImages(html, *base);
    for (const auto& link : WebCrawler::links(html, *base)) checkWebAddress("link", link);
    std::set<std::string> seen;
    for (const auto& image : WebCrawler::images(html, *base)) {
        checkWebAddress("image", image);
        if (!seen.insert(image).second) fail("image twice", image);
    }
    return 0;
}
