/*
 * Opens PDFs built in memory and checks what PdfDocument reports of their pages, text, renderings,
 * encryption, attributes and forms. Ordinary pages come from makePdf(); where the raw structure
 * matters, pdfReadingAs(), formPdf() and a lambda in the page tree test write the objects, and
 * pdfOf() turns them into a file. Pages count from 0 and boxes are in points. A page or scale that
 * cannot be served gives an empty optional or an empty list, while open() gives no document at all
 * for bytes it refuses.
 */
#include "platform/pdf/PdfDocument.h"

#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace kelvane::platform {
namespace {

using kelvane::testing::FixtureOptions;
using kelvane::testing::FixturePage;
using kelvane::testing::makePdf;

TEST(PdfDocumentTest, ReadsPagesTextBoxesAndRotation) {
    FixturePage text{.width = 300, .height = 120, .texts = {{"Hello Kelvane"}}};
    FixturePage rotated{.width = 200, .height = 100, .rotate = 90};
    auto document = PdfDocument::open(makePdf({text, rotated}));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 2);
    EXPECT_TRUE(document->hasPage(1));
    EXPECT_FALSE(document->hasPage(2));
    EXPECT_FALSE(document->hasPage(-1));
    EXPECT_NE(document->pageText(0).value_or("").find("Hello Kelvane"), std::string::npos);
    EXPECT_FALSE(document->pageText(1));  // no text layer
    EXPECT_FALSE(document->pageText(7));
    // The media box is the page as stored, so a quarter turn doesn't swap width and height here;
    // render() and textBoxes() do take the turn into account.
    EXPECT_EQ(document->mediaBox(1), (PdfRect{0, 0, 200, 100}));
    EXPECT_EQ(document->rotation(0), 0);
    EXPECT_EQ(document->rotation(1), 90);
    EXPECT_FALSE(document->isEncrypted());
    EXPECT_FALSE(document->isLocked());
}

// A PDF of the given objects, numbered from 1, the first the catalog.
std::vector<std::uint8_t> pdfOf(const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The table at the end needs the byte at which each object starts, so the offset is taken
        // before the object is appended. The first is 9, the length of the header line.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // Object 0 is the head of the free list that the format asks for, so the table has one entry
    // more than there are objects.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        // An entry must be exactly 20 bytes, as readers may seek by entry number: 10 digits, a
        // space, 5 digits, a space, n, a space and the newline. With the closing NUL that is 21,
        // which fits.
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return {pdf.begin(), pdf.end()};
}

// A one-page PDF whose one line is drawn with Helvetica's letters "a", "b", … and read
// back, through the font's ToUnicode table, as the given characters in this order.
std::vector<std::uint8_t> pdfReadingAs(const std::u32string& characters) {
    // Pads with zeros to the given number of digits: 'a' with 2 digits gives 61.
    auto hex = [](unsigned value, int digits) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
        return std::string(buffer);
    };
    std::string codes, mappings;
    // The character at index i gets the code 'a' + i. For a string starting with U+202B the page
    // draws code 61 and the table maps <61> to <202B>. Codes have two digits and targets four, so
    // the string can have at most 159 characters, each below U+10000.
    for (std::size_t i = 0; i < characters.size(); ++i) {
        codes += hex(static_cast<unsigned>('a' + i), 2);
        mappings += "<" + hex(static_cast<unsigned>('a' + i), 2) + "> <" + hex(characters[i], 4) + ">\n";
    }
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
        "/CMapName /Fixture def /CMapType 2 def\n"
        "1 begincodespacerange <00> <FF> endcodespacerange\n" +
        std::to_string(characters.size()) + " beginbfchar\n" + mappings +
        "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end\n";
    // The codes go in as a hex string, so nothing in them needs escaping.
    const std::string content = "BT /F1 24 Tf 20 40 Td <" + codes + "> Tj ET\n";
    // The order fixes the object numbers that the entries use for each other: 3 is the page, 4 the
    // font, 5 the content and 6 the ToUnicode table. Each /Length is taken from the finished text,
    // so the two cannot drift apart.
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 100] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "endstream",
    };
    return pdfOf(objects);
}

// Producers write a page tree whose /Count is wrong or missing; the pages are the ones its
// kids hold.
TEST(PdfDocumentTest, PagesAreTheOnesThePageTreeHoldsWhateverItsCountSays) {
    const std::string content = "BT /F1 12 Tf 20 40 Td (Page of the tree) Tj ET\n";
    // Pages take the numbers from 3 on, then come the font and the one content stream that the
    // pages share. With 2 kids the pages are 3 and 4, the font is 5 and the content 6.
    auto pdfCounting = [&](const std::string& count, int kids) {
        std::string list;
        for (int i = 0; i < kids; ++i) list += std::to_string(3 + i) + " 0 R ";
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [" + list + "]" + count + " >>"};
        for (int i = 0; i < kids; ++i)
            objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Resources << /Font << /F1 " +
                              std::to_string(3 + kids) + " 0 R >> >> /Contents " + std::to_string(4 + kids) +
                              " 0 R >>");
        objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
        return pdfOf(objects);
    };
    struct Case {
        std::string count;
        int kids;
    };
    // The counts are far too large, zero, missing, negative, too small and right; the expected
    // number is that of the kids in each case.
    for (const Case& c : {Case{" /Count 2000000000", 1}, Case{" /Count 0", 2}, Case{"", 1}, Case{" /Count -3", 2},
                          Case{" /Count 1", 3}, Case{" /Count 2", 2}}) {
        SCOPED_TRACE(c.count);
        auto document = PdfDocument::open(pdfCounting(c.count, c.kids));
        ASSERT_TRUE(document);
        EXPECT_EQ(document->pageCount(), c.kids);
        for (int page = 0; page < c.kids; ++page)
            EXPECT_NE(document->pageText(page).value_or("").find("Page of the tree"), std::string::npos);
    }
}

TEST(PdfDocumentTest, PageTextHasNoBidiControls) {
    struct Case {
        const char* what;
        std::u32string drawn;
        std::string expected;
    };
    // The controls are U+202A to U+202E and U+2066 to U+2069; the third case holds the code points
    // just below and just above the second range, so a range taken too wide would show.
    const std::vector<Case> cases = {
        {"controls inside a Latin word", U"Kel\u2066va\u202Ene\u2069", "Kelvane"},
        {"every control", U"a\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069b", "ab"},
        {"neighbours of the controls stay", U"a\u2065\u206Ab", "a\u2065\u206Ab"},
        {"only controls", U"\u202B\u202C", ""},
        // Drawn left to right as the eye sees it; the layer reads it back in logical order.
        {"an Arabic word in an embedding", U"\u202B\u0627\u0628\u062D\u0631\u0645\u202C",
         "\u0645\u0631\u062D\u0628\u0627"},
        {"an Arabic word in an isolate", U"\u2067\u0627\u0628\u2069", "\u0628\u0627"},
    };
    for (const auto& c : cases) {
        auto document = PdfDocument::open(pdfReadingAs(c.drawn));
        ASSERT_TRUE(document) << c.what;
        // A page with only controls may give no text or an empty one; both pass here. Extraction
        // can end the text with newlines or spaces, which the loop strips so that the rest is
        // compared whole.
        std::string text = document->pageText(0).value_or("");
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

TEST(PdfDocumentTest, RendersThePageAsDisplayed) {
    auto document = PdfDocument::open(makePdf({{.width = 144, .height = 72, .rotate = 270}}));
    ASSERT_TRUE(document);
    // The page of 144 × 72 points stands upright once turned, 72 wide and 144 high. At 300 dpi the
    // scale is 300 / 72, which gives 300 × 600 pixels of one byte each.
    auto image = document->render(0, 300.0 / 72.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 300);  // 72 pt wide once turned
    EXPECT_EQ(image->height, 600);
    EXPECT_EQ(image->pixels.size(), 300u * 600u);
    EXPECT_EQ(image->pixels[0], 255);  // white paper
    EXPECT_FALSE(document->render(3, 300.0 / 72.0));
    EXPECT_FALSE(document->render(0, 0));

    // Colour takes three bytes a pixel, and at a scale of 2 the turned page gives 144 × 288. The
    // first and last bytes belong to opposite corners of the paper, both white. A page past the
    // last or a scale that isn't positive gives no image.
    auto colour = document->renderColor(0, 2);
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->width, 144);
    EXPECT_EQ(colour->height, 288);
    ASSERT_EQ(colour->rgb.size(), 144u * 288u * 3u);
    EXPECT_EQ(colour->rgb[0], 255);
    EXPECT_EQ(colour->rgb[colour->rgb.size() - 1], 255);
    EXPECT_FALSE(document->renderColor(3, 2));
    EXPECT_FALSE(document->renderColor(0, -1));
}

TEST(PdfDocumentTest, TextBoxesInPointsOfTheDisplayedPage) {
    // The numbers after the text are its x, baseline and size, which the checks on the first page
    // come back to.
    FixturePage upright{.width = 300, .height = 120, .texts = {{"Hello Kelvane", 20, 40, 28}}};
    FixturePage turned{.width = 300, .height = 120, .rotate = 90, .texts = {{"Turned", 20, 40, 12}}};
    // The third page has no text, and index 3 does not exist; both give an empty list at the end
    // of the test.
    auto document = PdfDocument::open(makePdf({upright, turned, {}}));
    ASSERT_TRUE(document);

    const auto words = document->textBoxes(0);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "Hello");
    EXPECT_EQ(words[1].text, "Kelvane");
    EXPECT_NEAR(words[0].box.x, 20, 0.5);
    // The space belongs to neither box, so the second word starts to the right of where the first
    // one ends.
    EXPECT_GT(words[1].box.x, words[0].box.x + words[0].box.width);
    for (const PdfTextBox& word : words) {
        // The baseline at 40 lies inside the box, nearer its bottom.
        EXPECT_LT(word.box.y, 40);
        // The top must lie more than half the size over the baseline, above 54; Helvetica's
        // capitals alone are about 0.7 of the size high.
        EXPECT_GT(word.box.y + word.box.height, 40 + 28 * 0.5);
        EXPECT_NEAR(word.fontSize, 28, 0.01);
        EXPECT_NE(word.fontName.find("Helvetica"), std::string::npos) << word.fontName;
    }

    // Turned a quarter, the page is 120 wide and 300 high, and the word lies within it.
    const auto turnedWords = document->textBoxes(1);
    ASSERT_EQ(turnedWords.size(), 1u);
    EXPECT_EQ(turnedWords[0].text, "Turned");
    const PdfRect box = turnedWords[0].box;
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, 120);
    EXPECT_LE(box.y + box.height, 300);

    EXPECT_TRUE(document->textBoxes(2).empty());
    EXPECT_TRUE(document->textBoxes(3).empty());
}

TEST(PdfDocumentTest, RefusesAbsurdRenderings) {
    // Even at one byte a pixel the grey image would take 3.6 GB, and the colour one three times as
    // much.
    auto document = PdfDocument::open(makePdf({{.width = 14400, .height = 14400}}));
    ASSERT_TRUE(document);
    EXPECT_FALSE(document->render(0, 300.0 / 72.0));  // 60000 × 60000 pixels
    EXPECT_FALSE(document->renderColor(0, 300.0 / 72.0));
}

TEST(PdfDocumentTest, BytesThatAreNoPdfDoNotOpen) {
    // An empty vector is a valid argument and gives no document, just like bytes with the wrong
    // header.
    for (std::vector<std::uint8_t> bytes : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'h', 'i'},
                                            std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}}) {
        EXPECT_FALSE(PdfDocument::open(bytes));
    }
}

TEST(PdfDocumentTest, EncryptedDocuments) {
    FixturePage page{.texts = {{"Secret page"}}};
    auto locked = PdfDocument::open(makePdf({page}, {.userPassword = "geheim", .encrypt = true}));
    // A file that needs a password still opens, so a document that exists is not yet one that can
    // be read: isLocked() tells. While locked it shows no pages, no text and no title.
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->isEncrypted());
    EXPECT_TRUE(locked->isLocked());
    EXPECT_EQ(locked->pageCount(), 0);
    EXPECT_FALSE(locked->pageText(0));
    EXPECT_FALSE(locked->attributes().title);

    auto open = PdfDocument::open(makePdf({page}, {.encrypt = true}));  // owner password only
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isEncrypted());
    EXPECT_FALSE(open->isLocked());
    // No user password was set, so the file is encrypted and yet readable without asking for one.
    EXPECT_NE(open->pageText(0).value_or("").find("Secret page"), std::string::npos);
}

TEST(PdfDocumentTest, Attributes) {
    FixtureOptions options;
    // The Z puts the time in UTC, so the expected value doesn't depend on the machine's time zone;
    // 08:12:44 makes up its last 29,564 seconds. Keys left out, such as the subject, come back as
    // empty optionals.
    options.info = {{"/Title", "Rechnung"},
                    {"/Author", "Oskadel"},
                    {"/Keywords", "a, b"},
                    {"/Producer", ""},
                    {"/CreationDate", "D:20261001081244Z"}};
    auto document = PdfDocument::open(makePdf({{}}, options));
    ASSERT_TRUE(document);
    auto attributes = document->attributes();
    EXPECT_EQ(attributes.title, "Rechnung");
    EXPECT_EQ(attributes.author, "Oskadel");
    EXPECT_EQ(attributes.keywords, "a, b");
    EXPECT_FALSE(attributes.subject);
    EXPECT_FALSE(attributes.producer);  // empty counts as absent
    EXPECT_EQ(attributes.creationDate, std::time_t{1790842364});
    EXPECT_FALSE(attributes.modificationDate);
}

// A one-page form, every field a widget on the page but the groups: `depth` fields each
// the next one's parent (the shape when 2,000 deep), or `groups` fields each with
// `perGroup` widgets as its kids (none: `groups` widgets side by side).
std::vector<std::uint8_t> formPdf(int depth, int groups, int perGroup) {
    const std::string content = "BT /F1 12 Tf 72 720 Td (Hello form) Tj ET\n";
    // Objects 1 and 3, the catalog and the page, stay empty here because they list fields and
    // widgets that don't exist yet; they are filled at the end. Their slots have to be taken now
    // so that the page is 3, as each widget's /P says, and the first field is 6.
    std::vector<std::string> objects = {
        "", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    auto ref = [](std::size_t number) { return std::to_string(number) + " 0 R "; };
    // A parent or kid of 0 means there is none, which works because pdfOf() numbers objects from
    // 1.
    auto widget = [&](const std::string& name, std::size_t parent, std::size_t kid) {
        return "<< /FT /Tx /T (" + name + ")" + (parent ? " /Parent " + ref(parent) : std::string(" ")) +
               (kid ? "/Kids [" + ref(kid) + "] " : std::string()) + "/Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>";
    };
    std::string fields, widgets;
    for (int level = 0; level < depth; ++level) {
        // The number the next object gets. A level names its parent me - 1 and its kid me + 1, the
        // latter before it is appended. With 3 levels, 6 points to 7, 7 to 6 and 8, and 8 back to
        // 7.
        const std::size_t me = objects.size() + 1;
        objects.push_back(widget("n" + std::to_string(level), level ? me - 1 : 0, level + 1 < depth ? me + 1 : 0));
        widgets += ref(me);
    }
    // Only the outermost field is listed, as the others are reached through /Kids. After 33 levels
    // there are 38 objects, and 38 - 33 + 1 = 6 is the first field.
    if (depth) fields += ref(objects.size() - depth + 1);
    for (int group = 0; group < groups; ++group) {
        if (perGroup == 0) {
            objects.push_back(widget("w" + std::to_string(group), 0, 0));
            // After the append, size() is the number of the object just added.
            fields += ref(objects.size());
            widgets += ref(objects.size());
            continue;
        }
        const std::size_t at = objects.size() + 1;
        std::string kids;
        // Holds the group's place: its widgets need its number as their parent, while its own text
        // needs their numbers for /Kids. In a form without nesting the first group is 6 and its
        // widgets start at 7.
        objects.emplace_back();
        for (int i = 0; i < perGroup; ++i) {
            objects.push_back(widget("w" + std::to_string(i), at, 0));
            kids += ref(objects.size());
            widgets += ref(objects.size());
        }
        // The group is no widget itself, so it goes into the fields but not into the page's
        // annotations.
        objects[at - 1] = "<< /FT /Tx /T (g" + std::to_string(group) + ") /Kids [" + kids + "] >>";
        fields += ref(at);
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
    objects[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> /Annots [" +
        widgets + "] >>";
    return pdfOf(objects);
}

// A form that would hold Poppler for seconds to minutes (2,000 nested fields: 27 s) is refused
// before Poppler sees it, with a sentence; forms within the limits are read.
TEST(PdfDocumentTest, FormsTooTangledForPopplerAreRefusedWithASentence) {
    struct Case {
        const char* what;
        int depth, groups, perGroup;
        std::optional<std::string> refusal;
    };
    const std::string deep = "The PDF could not be read: its form fields nest more than 32 deep.";
    // 32 and 33 levels sit on either side of the depth limit. The 5 groups of 1,500 make 7,505
    // fields with the groups counted, below 10,000, so it is the lookup limit that refuses them.
    // The 20 groups of 100 make 2,020 and pass.
    const std::vector<Case> cases = {
        {"2,000 nested", 2'000, 0, 0, deep},
        {"33 nested", 33, 0, 0, deep},
        {"32 nested", 32, 0, 0, std::nullopt},
        {"10,001 side by side", 0, 10'001, 0, "The PDF could not be read: its form has more than 10,000 fields."},
        {"5 groups of 1,500", 0, 5, 1'500,
         "The PDF could not be read: its form fields take more than 2,000,000 lookups through the groups they are "
         "in."},
        {"20 groups of 100", 0, 20, 100, std::nullopt},
        {"1,000 side by side", 0, 1'000, 0, std::nullopt},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = formPdf(c.depth, c.groups, c.perGroup);
        std::optional<std::string> refused;
        auto document = PdfDocument::open(bytes, &refused);
        // This checks both ways: a form that is read must leave the sentence unset, and a refused
        // one must give exactly this sentence.
        EXPECT_EQ(refused, c.refusal);
        if (c.refusal) {
            EXPECT_FALSE(document);
            continue;
        }
        ASSERT_TRUE(document);
        EXPECT_NE(document->pageText(0).value_or("").find("Hello form"), std::string::npos);
    }
}

}  // namespace
}  // namespace kelvane::platform
