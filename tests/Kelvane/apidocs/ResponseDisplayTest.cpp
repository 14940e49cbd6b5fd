/*
 * Feeds paths and response bodies through ResponseDisplay's static functions and compares the
 * returned text whole, so indentation, key order and line breaks are pinned along with the
 * content. Two tests are tables in which a row is one input and its exact result, and a failure
 * prints the path or the row's name. The last test repeats the shortening limits with combining
 * characters, where bytes, code points and visible characters give different counts.
 */
#include "Kelvane/apidocs/ResponseDisplay.h"

#include <gtest/gtest.h>

using namespace kelvane::apidocs;

namespace {

// Case is ignored and an unlisted or absent extension falls back to image/jpeg. The dot must
// belong to the last path component: "/tmp/a.pdf/inside" has none there, and "archive.pdf.gz" ends
// in gz, so neither is a PDF.
TEST(ResponseDisplay, MimeTypeByTheLastExtension) {
    struct Case {
        std::string path;
        std::string mime;
    };
    for (const auto& c : std::vector<Case>{
             {"/tmp/a.pdf", "application/pdf"},
             {"/tmp/A.PDF", "application/pdf"},
             {"scan.png", "image/png"},
             {"x.heic", "image/heic"},
             {"x.heif", "image/heic"},
             {"x.gif", "image/gif"},
             {"x.webp", "image/webp"},
             {"x.tif", "image/tiff"},
             {"x.TIFF", "image/tiff"},
             {"x.JPG", "image/jpeg"},
             {"x.jpeg", "image/jpeg"},
             {"x.bmp", "image/jpeg"},
             {"notes.txt", "image/jpeg"},
             {"/tmp/noextension", "image/jpeg"},
             {"/tmp/a.pdf/inside", "image/jpeg"},
             {"archive.tar.gz", "image/jpeg"},
             {"archive.pdf.gz", "image/jpeg"},
         })
        EXPECT_EQ(ResponseDisplay::mimeFuer(c.path), c.mime) << c.path;
}

// Only objects are laid out anew; arrays, scalars and text that is not JSON come back as received,
// and bytes that are not UTF-8 become a single dash. Shortening applies to top-level "data" and
// "text" strings, so the nested 121-character "data" stays whole.
TEST(ResponseDisplay, PrettyPrintedBodies) {
    struct Case {
        std::string name;
        std::string body;
        std::string shown;
    };
    // The lengths sit on both sides of each limit: 120 stays whole while 121 is cut to 80 plus the
    // total, and 600 stays whole while 601 is cut to 600.
    const std::string d120(120, 'A');
    const std::string d121(121, 'A');
    const std::string t600(600, 'x');
    const std::string t601(601, 'x');
    for (const auto& c : std::vector<Case>{
             {"empty", "", ""},
             {"not json", "Internal error", "Internal error"},
             {"not utf-8", "\xff\xfe{", "\u2013"},
             {"array verbatim", "[1, 2,  3]", "[1, 2,  3]"},
             {"scalar string", "\"hi\"", "\"hi\""},
             {"scalar number", "42", "42"},
             {"sorted keys", "{\"b\":1,\"a\":2}", "{\n  \"a\": 2,\n  \"b\": 1\n}"},
             {"slash as it reads", "{\"path\":\"/ping\"}", "{\n  \"path\": \"/ping\"\n}"},
             {"escaped slash read once", "{\"answer\":\"and\\/or \\\\/ https:\\/\\/x\"}",
              "{\n  \"answer\": \"and/or \\\\/ https://x\"\n}"},
             {"escapes that must stay", "{\"t\":\"a\\\"b\\nc\"}", "{\n  \"t\": \"a\\\"b\\nc\"\n}"},
             {"raw utf-8", "{\"t\":\"\u00e4\u20ac\"}", "{\n  \"t\": \"\u00e4\u20ac\"\n}"},
             {"401 body", "{\"error\":\"Unauthorized\"}", "{\n  \"error\": \"Unauthorized\"\n}"},
             {"data of 120 whole", "{\"data\":\"" + d120 + "\"}", "{\n  \"data\": \"" + d120 + "\"\n}"},
             {"data of 121 cut", "{\"data\":\"" + d121 + "\"}",
              "{\n  \"data\": \"" + std::string(80, 'A') + "\u2026 (121 Base64 chars)\"\n}"},
             {"data not a string", "{\"data\":1}", "{\n  \"data\": 1\n}"},
             {"text of 600 whole", "{\"text\":\"" + t600 + "\"}", "{\n  \"text\": \"" + t600 + "\"\n}"},
             {"text of 601 cut", "{\"text\":\"" + t601 + "\"}", "{\n  \"text\": \"" + t600 + "\u2026\"\n}"},
             {"nested data whole", "{\"n\":{\"data\":\"" + d121 + "\"}}",
              "{\n  \"n\": {\n    \"data\": \"" + d121 + "\"\n  }\n}"},
             {"empty object", "{}", "{}"},
         })
        EXPECT_EQ(ResponseDisplay::prettyPrinted(c.body), c.shown) << c.name;
}

TEST(ResponseDisplay, LengthsCountUserPerceivedCharacters) {
    // 121 characters of "e" with a combining acute accent: 242 code points.
    std::string accented;
    // In UTF-8 each pair takes three bytes, so the string has 363 bytes but must be reported as
    // 121.
    for (int i = 0; i < 121; ++i) accented += "e\u0301";
    std::string kept;
    for (int i = 0; i < 80; ++i) kept += "e\u0301";
    EXPECT_EQ(ResponseDisplay::prettyPrinted("{\"data\":\"" + accented + "\"}"),
              "{\n  \"data\": \"" + kept + "\u2026 (121 Base64 chars)\"\n}");
    // Sixty pairs are 180 bytes, so a limit of 120 measured in bytes would wrongly cut this value.
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "e\u0301";
    EXPECT_EQ(ResponseDisplay::prettyPrinted("{\"data\":\"" + sixty + "\"}"), "{\n  \"data\": \"" + sixty + "\"\n}");
    // CR LF forms one grapheme, which makes three out of four bytes.
    EXPECT_EQ(ResponseDisplay::graphemeCount("a\r\nb"), 3u);
}

}  // namespace
