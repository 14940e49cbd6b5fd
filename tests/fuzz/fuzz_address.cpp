// Web addresses: parsing, resolving a reference against a base and the crawler's normal
// form. The first line of an input is the base, the rest the reference. Checks what the
// code promises: what parses or resolves prints as text that parses to the same parts (so
// a resolved http or https address parses again); the normal form has no fragment, and
// normalising again changes nothing unless the path still ends in "//" (one slash goes per
// call); the address policy classes a numeric host alike as IPv4 and IPv4-mapped IPv6.
#include "Kelvane/crawler/WebCrawler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what, const std::string& value) {
    std::fprintf(stderr, "fuzz_address: %s: %s\n", what, value.c_str());
    std::abort();
}

void checkAddress(const kelvane::WebAddress& address) {
    const std::string text = address.text();
    const auto again = kelvane::WebAddress::parse(text);
    if (!again) fail("its text does not parse", text);
    if (*again != address) fail("its text parses to other parts", text);
    (void)address.pathExtension();
    // A host written as an IPv4 address is of the same class in its IPv6-mapped form, which
    // the address policy is told to treat so.
    const std::string host = address.host();
    using kelvane::platform::AddressPolicy;
    if (const auto ipv4 = AddressPolicy::classify(host); ipv4 && host.find(':') == std::string::npos) {
        if (AddressPolicy::classify("::ffff:" + host) != ipv4) fail("an IPv4 host changes class when mapped", host);
    }
}

void checkNormalized(std::string_view text) {
    using kelvane::WebCrawler;
    const std::string once = WebCrawler::normalized(text);
    const auto address = kelvane::WebAddress::parse(once);
    if (!address) {
        if (kelvane::WebAddress::parse(text)) fail("the normal form of an address is none", once);
        if (once != text) fail("no address changed", once);
        return;
    }
    if (address->fragment) fail("the normal form keeps its fragment", once);
    const std::string twice = WebCrawler::normalized(once);
    const bool slashLeft = address->path.size() > 2 && address->path.ends_with("//");
    if (!slashLeft && twice != once) fail("normalising twice changes it", once + " -> " + twice);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::WebAddress;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    const std::string_view baseText = input.substr(0, newline);
    const std::string_view reference =
        newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    checkNormalized(baseText);
    checkNormalized(reference);
    const auto base = WebAddress::parse(baseText);
    if (!base) return 0;
    checkAddress(*base);
    if (const auto resolved = WebAddress::resolve(reference, *base)) {
        if ((resolved->scheme == "http" || resolved->scheme == "https") && !WebAddress::parse(resolved->text()))
            fail("a resolved web address does not parse", resolved->text());
        checkAddress(*resolved);
        (void)resolved->lastPathComponent();
    }
    return 0;
}
