// The parts of a web address as libcurl's URL parser reads them: host, path and query.
// libcurl types stay inside UrlParts.cpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvane::platform {

struct UrlParts {
    //! The host without port, user information or IPv6 brackets; none when the address has none.
    std::optional<std::string> host;
    //! The path as written (percent escapes kept); "" when there is none.
    std::string path;
    //! The query as written, without its "?"; none when the address has none.
    std::optional<std::string> query;

    //! The parts of an absolute address of any scheme; none when it is no such address.
    static std::optional<UrlParts> parse(const std::string& url);
    //! The path's components with their escapes decoded; "/" and empty ones left out.
    std::vector<std::string> pathComponents() const;
};

}  // namespace kelvane::platform
