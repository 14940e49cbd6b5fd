// Host, path components and query of web addresses through libcurl's parser.
#include "platform/http/UrlParts.h"

#include <gtest/gtest.h>

namespace kelvane::platform {
namespace {

TEST(UrlParts, HostPathAndQueryOfAddresses) {
    struct Case {
        std::string url;
        std::optional<std::string> host;
        std::vector<std::string> components;
        std::optional<std::string> query;
    };
    // The expected host has neither port nor IPv6 brackets. Empty path pieces are dropped, so
    // /a/b/ gives two components, and percent escapes are decoded: A%20B becomes "A B". A percent
    // sign that starts no valid escape stays as it is, as in "100%".
    const std::vector<Case> cases{
        {"https://example.com/en/pricing.html", "example.com", {"en", "pricing.html"}, std::nullopt},
        {"https://example.com:8443/a/b/?x=1&y=2", "example.com", {"a", "b"}, "x=1&y=2"},
        {"https://example.com", "example.com", {}, std::nullopt},
        {"http://[::1]:8080/x", "::1", {"x"}, std::nullopt},
        {"https://example.com/caf%C3%A9/A%20B", "example.com", {"caf\xC3\xA9", "A B"}, std::nullopt},
        {"https://example.com/100%/x", "example.com", {"100%", "x"}, std::nullopt},
        {"file:///tmp/page.html", std::nullopt, {"tmp", "page.html"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = UrlParts::parse(c.url);
        ASSERT_TRUE(parts.has_value());
        // Both sides are optionals, so the file address must give no host at all; an empty string
        // would not match std::nullopt.
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->pathComponents(), c.components);
        EXPECT_EQ(parts->query, c.query);
    }
    EXPECT_FALSE(UrlParts::parse("no address").has_value());
    EXPECT_FALSE(UrlParts::parse("").has_value());
}

}  // namespace
}  // namespace kelvane::platform
