// Internet message files (".eml") read from their raw bytes: headers with folded lines,
// MIME multipart structure, Base64 and quoted-printable bodies, encoded words, and the
// one conversion of HTML source into plain text that mail bodies, HTML files and crawled
// pages share. The structure is read on the raw bytes (it is ASCII), so attachment bytes
// are exactly the message's; texts are decoded through Textkodierung. Pure functions
// without state; any thread may call them.
#pragma once

#include "KelvaneCore/mailrecords/ParsedEmail.h"
#include "KelvaneCore/services/Foundation.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct EmailParser {
    using Attachment = EmailAttachment;
    using ParsedEmail = kelvane::ParsedEmail;

    //! A header value and its parameters (names in lower case).
    struct HeaderValue {
        std::string value;
        std::map<std::string, std::string> params;
    };

    //! Multipart parts nested deeper than this are not read.
    static constexpr int maxNesting = 32;
    //! Bytes kept of one unfolded header value; the rest is dropped. Bounds the work of
    //! decoding its encoded words, all of which are decoded.
    static constexpr std::size_t maxHeaderLength = 64 * 1024;

    //! The message; nothing when its header block yields no header (empty input too).
    static std::optional<ParsedEmail> parse(const Data& data);
    static std::optional<ParsedEmail> parse(std::string_view bytes);

    //! Plain text of HTML source: style, script, comments and head removed, line breaks
    //! for paragraphs, rows, headings and list items, entities and decimal references
    //! resolved. Not trimmed.
    static std::string htmlToText(std::string_view html);

    static HeaderValue parseHeaderValue(std::string_view value);
    //! The raw texts of the parts between the delimiter lines. A last part that no
    //! delimiter ends is returned too.
    static std::vector<std::string> splitMultipart(std::string_view body, std::string_view boundary);
    static std::string decodeQuotedPrintable(std::string_view text);
    //! Every encoded word decoded; white space between two of them is dropped, and
    //! adjacent words of one charset are decoded as one text.
    static std::string decodeEncodedWords(std::string_view value);
    //! Strict Base64 (white space must be removed first); nothing on any other character.
    static std::optional<std::string> decodeBase64(std::string_view text);
    //! The last path component of a proposed file name, without control characters;
    //! "attachment" when nothing usable is left.
    static std::string safeFilename(std::string_view name);

    EmailParser() = delete;
};

}  // namespace kelvane
