/*
 * Checks how RTF source becomes plain text. One test runs a table of documents through
 * RtfReader::text and compares the returned optional with the expected characters; the other
 * passes sources that must yield no value. Together they keep an empty document, which is empty
 * text, apart from input that is no RTF at all.
 */
#include "KelvaneCore/extraction/RtfReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvane {
namespace {

TEST(RtfReaderTest, DocumentCharactersOnly) {
    struct Case {
        const char* label;
        // A std::string rather than a C string, because the \bin case contains a zero byte.
        std::string source;
        std::string expected;
    };
    const Case cases[] = {
        {"a document as a Mac word processor writes it",
         "{\\rtf1\\ansi\\ansicpg1252\\cocoartf2709\n"
         "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
         "{\\colortbl;\\red255\\green255\\blue255;}\n"
         "{\\*\\expandedcolortbl;;}\n"
         "\\pard\\tx560\\pardirnatural\\partightenfactor0\n"
         "\n"
         "\\f0\\fs24 \\cf0 Gr\\'fc\\'dfe aus {\\b K\\'f6ln}\\par\n"
         "Price:\\tab 5 \\u8364\\'80  \\{braces\\}\\\n"
         "Emoji \\uc1\\u-10179?\\u-8704?}",
         "Grüße aus Köln\nPrice:\t5 €  {braces}\nEmoji 😀"},
        // Bytes in the declared code page; a picture's data is no text; text after the document's group is ignored.
        {"code page and picture",
         "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8{\\pict\\pngblip 89504e47}\\'e2\\'e5\\'f2}tail", "Привет"},
        {"double-byte code page and a two-byte fallback",
         "{\\rtf1\\ansi\\ansicpg932 \\'82\\'b1\\'82\\'f1\\par\\uc2\\u26085\\'93\\'fa}", "こん\n日"},
        {"binary data is skipped by its length", std::string("{\\rtf1 a\\bin4 ") + std::string("\0\x01{}", 4) + "b}",
         "ab"},
        {"a field shows its result, not its instruction",
         "{\\rtf1 See {\\field{\\*\\fldinst HYPERLINK \"https://x\"}{\\fldrslt the site}}.}", "See the site."},
        {"headers and document information hold no text", "{\\rtf1{\\header h}{\\info{\\title t}}Body}", "Body"},
        {"an unknown destination marked optional is skipped", "{\\rtf1 a{\\*\\unknowndest hidden}b}", "ab"},
        {"named characters", "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~x}",
         "—–•‘’“”\u00A0x"},
        {"a surrogate pair becomes one character", "{\\rtf1\\uc0\\u-10179\\u-8704 !}", "😀!"},
        {"a lone surrogate becomes the replacement character", "{\\rtf1\\uc0\\u-10179 x\\u-8704}", "\uFFFDx\uFFFD"},
        {"line ends in the source carry no meaning", "{\\rtf1 one\ntwo\r\nthree}", "onetwothree"},
        {"white space before the group", " \r\n\t{\\rtf1 Hi}", "Hi"},
        {"an empty document is empty text", "{\\rtf1}", ""},
        {"a document cut short keeps what it had", "{\\rtf1 abc {\\b bold", "abc bold"},
    };
    for (const Case& c : cases) EXPECT_EQ(RtfReader::text(c.source), c.expected) << c.label;
}

TEST(RtfReaderTest, RefusesWhatIsNoRtf) {
    // White space may stand before the opening brace but not right after it, the signature counts
    // only in lower case, and one cut to {\rt is not enough.
    for (const char* source : {"", "plain words", "{\\rt", "{\\RTF1 x}", "x{\\rtf1 x}", "{ \\rtf1 x}"})
        EXPECT_EQ(RtfReader::text(source), std::nullopt) << source;
}

}  // namespace
}  // namespace kelvane
