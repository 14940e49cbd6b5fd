// Values spliced into copied shell examples, so that a pasted example runs only curl with the
// value as typed: store names, drafts, paths, ids and keys may hold quotes, "$(…)", backticks
// or line breaks. Ordinary values come out unchanged. Also the encodings of the try-it paths.
// Pure functions on UTF-8 text: any thread.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::apidocs {

struct ExampleText {
    //! A value inside a JSON string of a single-quoted body: JSON-escaped (backslash,
    //! double quote, U+0000–U+001F), then every "'" written "'\''".
    static std::string jsonString(std::string_view value);
    //! A value inside a double-quoted word: unchanged unless it holds a backslash, a double
    //! quote, "$", a backtick, "!" or a control character; then closed, single-quoted and
    //! reopened ("…"'value'"…").
    static std::string doubleQuoted(std::string_view value);
    //! A word of its own: single-quoted when it holds anything beyond letters, digits and
    //! "-._~/@%+=:,".
    static std::string unquotedWord(std::string_view value);
    //! A value in single quotes, every "'" written "'\''".
    static std::string singleQuoted(std::string_view value);
    //! A query value a card builds: letters, marks and numbers of every script and "-._~" stay,
    //! everything else becomes percent-encoded UTF-8.
    static std::string queryValue(std::string_view value);
    //! An id as one path segment: all but RFC 3986's unreserved characters encoded.
    static std::string pathSegment(std::string_view id);
    //! A runner's path: the characters allowed in a URL query stay, an existing "%XX"
    //! escape stays, everything else is percent-encoded.
    static std::string encodedPath(std::string_view path);
    //! A JSON body with a file as Base64 under "data", piped into the curl command that follows
    //! ("--data-binary @-"): a file of any size, where "$(base64 …)" in an argument stops at the
    //! system's argument limit. `fields` are the members before "data", written for single quotes
    //! (jsonString); `file` is a shell word. Ends in "| " and a line break.
    static std::string base64Pipe(std::string_view fields, std::string_view file);
};

}  // namespace kelvane::apidocs
