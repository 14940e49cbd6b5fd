// Web addresses as the crawler handles them: split into their parts as written (no case
// folding, no default ports dropped, escapes kept) and resolved against a base address
// the way a browser resolves a link (RFC 3986). Characters that may not stand in an
// address (spaces, non-ASCII bytes, a stray "%") are percent-encoded on reading; control
// characters make a text no address at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct WebAddress {
    std::string scheme;
    //! Everything between "//" and the path; absent when the address has no "//".
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    //! An absolute address (with a scheme); nothing when the text is none.
    static std::optional<WebAddress> parse(std::string_view text);
    //! `reference` (absolute or relative) resolved against `base`; nothing when it does
    //! not parse.
    static std::optional<WebAddress> resolve(std::string_view reference, const WebAddress& base);

    //! The whole address as text.
    std::string text() const;
    //! The host as written, without user information, port or IPv6 brackets; empty when none.
    std::string host() const;
    //! The path with its percent escapes decoded (the raw path when that gives no UTF-8).
    std::string decodedPath() const;
    //! The last component of the decoded path: "/guide/" gives "guide", "/" gives "/".
    std::string lastPathComponent() const;
    //! What follows the last "." of the last path component; empty when there is none
    //! (or the component starts with its only ".").
    std::string pathExtension() const;

    bool operator==(const WebAddress&) const = default;
};

}  // namespace kelvane
