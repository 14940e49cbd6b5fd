// The RTF reader. Besides not crashing, what it returns is well-formed UTF-8,
// and bytes that do not open an RTF group give nothing.
#include "KelvaneCore/extraction/RtfReader.h"
#include "KelvaneCore/extraction/ScalarReader.h"
#include "tests/fuzz/SeedCorpus.h"

#include <cstdio>
#include <cstdlib>

namespace {

using kelvane::fuzz::bytesOf;

// The documents of the reader's unit tests, and one per feature of the reader.
std::vector<kelvane::fuzz::Seed> seeds() {
    return {
        {"cocoa", bytesOf("{\\rtf1\\ansi\\ansicpg1252\\cocoartf2709\n"
                          "{\\fonttbl\\f0\\fswiss\\fcharset0 Helvetica;}\n"
                          "{\\colortbl;\\red255\\green255\\blue255;}\n"
                          "{\\*\\expandedcolortbl;;}\n"
                          "\\pard\\tx560\\pardirnatural\\partightenfactor0\n\n"
                          "\\f0\\fs24 \\cf0 Gr\\'fc\\'dfe aus {\\b K\\'f6ln}\\par\n"
                          "Price:\\tab 5 \\u8364\\'80  \\{braces\\}\\\n"
                          "Emoji \\uc1\\u-10179?\\u-8704?}")},
        {"codepage",
         bytesOf("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8{\\pict\\pngblip 89504e47}\\'e2\\'e5\\'f2}tail")},
        {"shift-jis", bytesOf("{\\rtf1\\ansi\\ansicpg932 \\'82\\'b1\\'82\\'f1\\par\\uc2\\u26085\\'93\\'fa}")},
        {"binary", bytesOf(std::string("{\\rtf1 a\\bin4 ") + std::string("\0\x01{}", 4) + "b\\*\\x c}")},
        {"fields", bytesOf("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}\\emdash\\~\\_\\-\\line "
                           "\\cell\\row\\lquote\\rdblquote{\\header h}{\\info{\\title t}}\\u55357\\u56832 end}")},
        {"surrogates", bytesOf("{\\rtf1\\uc0\\u-10179\\u-10179 x\\u-8704\\u65535\\u-1}")},
    };
}

}  // namespace

// libFuzzer calls this once, ahead of the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input has no closing NUL and may hold NULs inside, so the view takes its length from
    // `size`.
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    auto text = kelvane::RtfReader::text(source);
    if (!text) return 0;
    // The opening is looked for anywhere in the input, so bytes ahead of the group are no failure.
    // The UTF-8 check runs only once the opening is found, which is why the message below can tell
    // the two cases apart by the same search.
    if (source.find("{\\rtf") == std::string_view::npos || !kelvane::ScalarReader::istGueltig(*text)) {
        std::fprintf(stderr, "fuzz_rtf: %s\n",
                     source.find("{\\rtf") == std::string_view::npos ? "text from bytes that open no RTF group"
                                                                     : "the text is no UTF-8");
        // The abort makes the fuzzer report this input; a return would count as a pass.
        std::abort();
    }
    return 0;
}
