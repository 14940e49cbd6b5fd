/*
 * Checks both directions of the image markup: header, headerLine and block write it, and segments
 * splits a text back into text and image pieces. It also covers references, which finds Markdown
 * images with their byte ranges, and safeAlt, which prepares an alt text for such a reference. The
 * round-trip tests feed written blocks straight into segments, so a change to the written form has
 * to be matched by the reading side.
 */
#include "KelvaneCore/extraction/ImageReferenceMarkup.h"

#include "KelvaneCore/services/TextUnits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvane {

// GoogleTest finds PrintTo through the namespace of the argument's type, so both overloads must
// stand in kelvane itself and not in the unnamed namespace below.
void PrintTo(const ImageReferenceMarkup::TextSegment& segment, std::ostream* out) {
    *out << "text(" << ::testing::PrintToString(segment.text) << ")";
}

// The description is printed as an optional, so a failure message tells a missing body from an
// empty one.
void PrintTo(const ImageReferenceMarkup::ImageSegment& segment, std::ostream* out) {
    *out << "image(" << ::testing::PrintToString(segment.name) << ", " << ::testing::PrintToString(segment.alt) << ", "
         << ::testing::PrintToString(segment.description) << ")";
}

namespace {

using Markup = ImageReferenceMarkup;
using Image = ImageReferenceMarkup::ImageSegment;
using Text = ImageReferenceMarkup::TextSegment;
using Segments = std::vector<ImageReferenceMarkup::Segment>;

std::string repeated(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(ImageReferenceMarkupTest, HeaderEscapesNameAndAlt) {
    struct Case {
        std::string name, alt, expected;
    };
    // The bar is left out for an empty alt but written for a blank one, as the fourth case shows.
    // White space in either part is kept, and a line feed in the name goes through unchanged.
    const Case cases[] = {
        {"scan.png", "", "[Image: scan.png]"},
        {"scan.png", "Receipt", "[Image: scan.png | Receipt]"},
        // A name loses its bars and closing brackets; an alt only its closing brackets and line feeds.
        {"a|b]c", "x]y\nz|w[", "[Image: a-b)c | x)y z|w[]"},
        {" [pad] ", " ", "[Image:  [pad)  |  ]"},
        {"two\nlines", "", "[Image: two\nlines]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Markup::header(c.name, c.alt), c.expected) << c.name << " / " << c.alt;
    EXPECT_EQ(Markup::headerLine("scan.png", "Receipt"), "\n[Image: scan.png | Receipt]\n");
}

TEST(ImageReferenceMarkupTest, BlockTrimsAndShortensItsDescription) {
    EXPECT_EQ(Markup::block("scan.png", "", "  Total 12.50\nPaid  \n"),
              "\n[Image: scan.png]\nTotal 12.50\nPaid\n[/Image]\n");
    // A description of white space alone leaves an empty line between header and closing line, so
    // the block still has a body.
    EXPECT_EQ(Markup::block("scan.png", "Receipt", " \n\t "), "\n[Image: scan.png | Receipt]\n\n[/Image]\n");

    // Characters as the user sees them: "é" written as e and a combining accent counts once.
    const std::string character = "e\u0301";
    // 2000 visible characters here are 4000 code points and 6000 bytes, so counting either of
    // those would shorten the text too early.
    const std::string exactly = repeated(character, 2000);
    EXPECT_EQ(Markup::block("n", "", exactly), "\n[Image: n]\n" + exactly + "\n[/Image]\n");
    const std::string longer = repeated(character, 2000) + "x";
    const std::string written = Markup::block("n", "", longer);
    // The space and the ellipsis come on top of the limit: 2000 characters are kept and two more
    // are added.
    EXPECT_EQ(written, "\n[Image: n]\n" + exactly + " \u2026\n[/Image]\n");
}

TEST(ImageReferenceMarkupTest, SegmentsSplitBlocksFromText) {
    struct Case {
        const char* label;
        std::string text;
        Segments expected;
    };
    // std::nullopt means a header alone, an empty string a block whose body is empty. A body is
    // recognised when a line feed follows the header at once and a closing line comes later; it
    // then runs to that closing line even across other headers. Blank text next to a block gives
    // no segment, but a text without blocks comes back whole, even if blank or empty.
    const Case cases[] = {
        {"no blocks", "Plain page\ntext", {Text{"Plain page\ntext"}}},
        {"empty", "", {Text{""}}},
        {"blank", " \n\t\n", {Text{" \n\t\n"}}},
        {"text keeps its white space",
         "Intro \n[Image: a.png]\n  Outro ",
         {Text{"Intro \n"}, Image{"a.png", "", std::nullopt}, Text{"\n  Outro "}}},
        {"blank text between blocks gives no segment",
         "[Image: a.png | A] \n \n[Image: b.png]\nB text\n[/Image]",
         {Image{"a.png", "A", std::nullopt}, Image{"b.png", "", "B text"}}},
        {"a header followed by a line feed takes the next block's text as its body",
         "[Image: a.png | A]\n \n[Image: b.png]\nB text\n[/Image]",
         {Image{"a.png", "A", " \n[Image: b.png]\nB text"}}},
        {"a bar inside the alt text", "[Image: n | a|b]", {Image{"n", "a|b", std::nullopt}}},
        {"empty name and empty body", "[Image: ]\n\n[/Image]", {Image{"", "", ""}}},
        {"the body runs to the next closing line, past other headers",
         "[Image: a]\nfirst\n[Image: b]\nsecond\n[/Image]",
         {Image{"a", "", "first\n[Image: b]\nsecond"}}},
        {"without a closing line it is a header alone",
         "[Image: a]\nno closing line",
         {Image{"a", "", std::nullopt}, Text{"\nno closing line"}}},
        {"the body must follow the header directly",
         "[Image: a] \nx\n[/Image]",
         {Image{"a", "", std::nullopt}, Text{" \nx\n[/Image]"}}},
        {"a bar without its space before is no block", "[Image: a| b]", {Text{"[Image: a| b]"}}},
        {"a bar without its space after is no block", "[Image: a |b]", {Text{"[Image: a |b]"}}},
        {"a lower-case i is no block", "[image: a.png]", {Text{"[image: a.png]"}}},
        {"a name with a line feed is no block", "[Image: two\nlines]", {Text{"[Image: two\nlines]"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Markup::segments(c.text), c.expected) << c.label;
}

TEST(ImageReferenceMarkupTest, WrittenBlocksReadBack) {
    // Escaping cannot be undone, so the name and alt come back in their written form: "a|b].png"
    // as "a-b).png", and the line feed in the alt as a space.
    EXPECT_EQ(Markup::segments(Markup::block("a|b].png", "Alt]\ntext", "  What it shows  ")),
              (Segments{Image{"a-b).png", "Alt) text", "What it shows"}}));
    // The line feeds around the header are blank text and give no segments. No closing line
    // follows, so there is no description.
    EXPECT_EQ(Markup::segments(Markup::headerLine("scan.png", "")), (Segments{Image{"scan.png", "", std::nullopt}}));
    const std::string shortened = Markup::block("n", "", repeated("a", 2001));
    EXPECT_EQ(Markup::segments(shortened), (Segments{Image{"n", "", repeated("a", 2000) + " \u2026"}}));
    // The line feeds a written block brings along stay with the text around it.
    EXPECT_EQ(Markup::segments("Before" + Markup::block("x.png", "", "X") + "After"),
              (Segments{Text{"Before\n"}, Image{"x.png", "", "X"}, Text{"\nAfter"}}));
    // Three pieces of white space meet here: the end of the block, the text between and the start
    // of the header line. Together they are still blank and disappear.
    EXPECT_EQ(Markup::segments(Markup::block("a.png", "", "A") + " \n " + Markup::headerLine("b.png", "B")),
              (Segments{Image{"a.png", "", "A"}, Image{"b.png", "B", std::nullopt}}));
}

TEST(ImageReferenceMarkupTest, References) {
    // Holds the matched text instead of its offsets, so that the expected values can be written
    // out.
    struct Found {
        std::string whole, alt, target;
        bool operator==(const Found&) const = default;
    };
    struct Case {
        const char* label;
        std::string text;
        std::vector<Found> expected;
    };
    // The target is returned as written, with %20 left undecoded. A title and the white space
    // around it belong to the range but not to the target. An unescaped space inside the target
    // means there is no reference.
    const Case cases[] = {
        {"plain",
         "See ![Logo](https://x.org/logo.png).",
         {{"![Logo](https://x.org/logo.png)", "Logo", "https://x.org/logo.png"}}},
        {"alt trimmed at its ends only",
         "![  A  b\nc \n](pic.png)",
         {{"![  A  b\nc \n](pic.png)", "A  b\nc", "pic.png"}}},
        {"empty alt", "![](pic.png)", {{"![](pic.png)", "", "pic.png"}}},
        {"white space and a title around the target",
         "![x](  pic%20one.png \"The title\" \n)",
         {{"![x](  pic%20one.png \"The title\" \n)", "x", "pic%20one.png"}}},
        {"a target with a space is none", "![x](pic one.png)", {}},
        {"an empty target is none", "![x]()", {}},
        {"a link without ! is none", "[x](pic.png)", {}},
        {"in order of appearance",
         "![a](1.png) text ![b](2.png)",
         {{"![a](1.png)", "a", "1.png"}, {"![b](2.png)", "b", "2.png"}}},
    };
    for (const Case& c : cases) {
        std::vector<Found> found;
        for (const auto& reference : Markup::references(c.text)) {
            // Checked first because the substr below would quietly shorten a range that runs past
            // the end.
            ASSERT_LE(reference.range.end, c.text.size()) << c.label;
            found.push_back(
                {c.text.substr(reference.range.start, reference.range.length()), reference.alt, reference.target});
        }
        EXPECT_EQ(found, c.expected) << c.label;
    }
}

// Ranges are byte offsets into the UTF-8 text, so that a caller can replace a reference in place.
TEST(ImageReferenceMarkupTest, ReferenceRangesAfterMultiByteText) {
    std::string text = "Grüße 😀 ![Bild](a.png) und ![Foto](b.jpg)";
    const auto references = Markup::references(text);
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0].range.start, text.find("![Bild]"));
    // Replaced from last to first: each replacement changes the length of the text, which would
    // shift the ranges of the references after it.
    for (auto it = references.rbegin(); it != references.rend(); ++it)
        text.replace(it->range.start, it->range.length(), Markup::headerLine(it->target, it->alt));
    EXPECT_EQ(text, "Grüße 😀 \n[Image: a.png | Bild]\n und \n[Image: b.jpg | Foto]\n");

    // Bytes that are no UTF-8 keep their place.
    const std::string damaged = "\xFF\xC3 ![a](b.png)";
    const auto inDamaged = Markup::references(damaged);
    ASSERT_EQ(inDamaged.size(), 1u);
    // The two damaged bytes and the space make 3, so the range starts there and ends with the
    // text.
    EXPECT_EQ(inDamaged[0].range, (ImageReferenceMarkup::Range{3, damaged.size()}));
    // The damaged bytes stand before the block, in its name, in its body and after it, and each
    // comes back unchanged.
    EXPECT_EQ(Markup::segments("\xFF[Image: \xC3]\n\xFE\n[/Image]\xFF"),
              (Segments{Text{"\xFF"}, Image{"\xC3", "", "\xFE"}, Text{"\xFF"}}));
}

TEST(ImageReferenceMarkupTest, SafeAlt) {
    struct Case {
        std::string alt, expected;
    };
    // Square and round brackets are removed, and each run of white space, with line breaks and
    // U+00A0 included, becomes one space. The ends are trimmed, so an alt made of brackets and
    // line breaks ends up empty.
    const Case cases[] = {
        {"A [photo] (of)\n the\r\nsea", "A photo of the sea"},
        {"  tabs\t\tand\u00A0spaces  ", "tabs and spaces"},
        {"[]()\r\n", ""},
        {"", ""},
        {"Already safe", "Already safe"},
    };
    for (const Case& c : cases) {
        const std::string safe = Markup::safeAlt(c.alt);
        EXPECT_EQ(safe, c.expected) << c.alt;
        // A safe alt text keeps its reference whole.
        const auto references = Markup::references("![" + safe + "](pic.png)");
        // Holds for the empty alt texts as well, since ![](pic.png) is still a reference.
        ASSERT_EQ(references.size(), 1u) << c.alt;
        EXPECT_EQ(references[0].alt, safe);
    }
}

}  // namespace
}  // namespace kelvane
