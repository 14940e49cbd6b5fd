// The robots.txt rules. The first line of an input is the crawler's agent name, the rest
// the file. Every prefix handed back is a non-empty value without surrounding blanks.
#include "Kelvane/crawler/WebCrawler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::WebCrawler;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view agent = input.substr(0, newline);
    const std::string_view robots = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    for (const auto& prefix : WebCrawler::disallowedPrefixes(robots, agent)) {
        if (prefix.empty() || prefix.front() == ' ' || prefix.back() == ' ' || prefix.front() == '\t' ||
            prefix.back() == '\t' || prefix.find_first_of("\r\n#") != std::string::npos) {
            std::fprintf(stderr, "fuzz_robots: a prefix with blanks, a line break or a comment: [%s]\n",
                         prefix.c_str());
            std::abort();
        }
    }
    return 0;
}
