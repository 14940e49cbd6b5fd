// The media type of a file picked for an upload, and the text the response area shows for
// a reply body. Pure functions: any thread.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::apidocs {

struct ResponseDisplay {
    //! By the last extension of the path, in lower case; "image/jpeg" for every other one.
    static std::string mimeFuer(std::string_view path);
    //! A top-level object with long "data" and "text" strings shortened, written again with
    //! sorted keys and "/" unescaped, as it reads; anything else as UTF-8 text, "–" when it
    //! is none.
    static std::string prettyPrinted(std::string_view body);
    //! User-perceived characters of UTF-8 text.
    static std::size_t graphemeCount(std::string_view text);
    //! The first `count` user-perceived characters of UTF-8 text.
    static std::string graphemePrefix(std::string_view text, std::size_t count);
    static bool isValidUtf8(std::string_view text);
};

}  // namespace kelvane::apidocs
