/*
 * Draws demo documents to PDF, opens the bytes again and checks the pages as a reader sees them:
 * text, position, font size, colour and page count. letter() makes a small document, drawn() draws
 * and reopens it, and linesOf() joins the words of a page into the lines that the find helpers
 * search. Colour and rules are checked on rendered pixels instead. Positions are in points from
 * the bottom left corner, so a lower line has a smaller baseline, while pixel rows count from the
 * top. Dates depend on the zone, so a ScopedZone has to be in force while drawing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KelvaneCore/extraction/OCRService.h"
#include "content/demo/DemoContent.h"
#include "content/demo/DemoPdf.h"
#include "content/demo/DemoWorte.h"
#include "platform/pdf/PdfDocument.h"
#include "tests/content/demo/DemoTestSupport.h"

// Fontconfig keeps its configuration for the life of the process (pango asks it for every
// face); that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its exact name, which is why it has C linkage and sits
    // outside the namespaces. A leak is ignored when its call stack touches a module or function
    // that matches the pattern.
    return "leak:libfontconfig.so\n";
}

namespace kelvane::DemoContent {
namespace {

using demotest::local;
using demotest::ScopedZone;
using platform::PdfDocument;
using platform::PdfTextBox;

// One drawn text as Poppler reads it back: its words joined by blanks.
struct Line {
    // The first word of a line sets x, baseline, size and bold; later words extend text and move
    // right.
    std::string text;
    double x = 0;
    double baseline = 0;
    double size = 0;
    bool bold = false;
    double right = 0;  // where its last word ends
};

// Poppler's word box reaches from the font's ascent to its descent; the descent is about a
// fifth of the box in the sans-serif faces.
double baselineOf(const PdfTextBox& word) {
    // The box's y is its lower edge, so the baseline lies a fifth of the height above it: a box at
    // y 100 with height 20 gives 104.2. This is an estimate, and expectAt allows 1.5 points for
    // it.
    return word.box.y + 0.21 * word.box.height;
}

// cairo puts glyphs that stand for several characters, such as ligatures, into a subset of
// their own: the face is the name after the subset's tag.
std::string faceOf(const PdfTextBox& word) {
    // ABCDEF+Sans-Bold becomes Sans-Bold. Without this a word with a ligature would look like a
    // change of font and split its line.
    const std::size_t plus = word.fontName.find('+');
    return plus == std::string::npos ? word.fontName : word.fontName.substr(plus + 1);
}

// Words of one face and size on one baseline, with no wide gap between them, are one text.
std::vector<Line> linesOf(const PdfDocument& document, int page) {
    std::vector<PdfTextBox> words = document.textBoxes(page);
    // Orders the words from top to bottom and then from left to right. The loop below compares a
    // word with the one before it and nothing else, so it relies on this order.
    std::stable_sort(words.begin(), words.end(), [](const PdfTextBox& a, const PdfTextBox& b) {
        if (std::abs(a.box.y - b.box.y) > 0.01) return a.box.y > b.box.y;
        return a.box.x < b.box.x;
    });
    std::vector<Line> lines;
    const PdfTextBox* previous = nullptr;
    for (const PdfTextBox& word : words) {
        // The gap is measured from the end of the last word: one that ends at 100 is continued by
        // a word at 119, while a word at 120 starts a new line. This keeps separate texts at the
        // same height apart.
        const bool continues = previous != nullptr && std::abs(previous->box.y - word.box.y) < 0.01 &&
                               faceOf(*previous) == faceOf(word) && previous->fontSize == word.fontSize &&
                               word.box.x - (previous->box.x + previous->box.width) < 20;
        if (continues) {
            lines.back().text += " " + word.text;
        } else {
            lines.push_back({word.text, word.box.x, baselineOf(word), word.fontSize,
                             word.fontName.find("Bold") != std::string::npos});
        }
        // Runs for a new line as well as for a continued one, so right is the end of the last word
        // in both cases.
        lines.back().right = word.box.x + word.box.width;
        // The pointer stays valid because words is not changed after the sort.
        previous = &word;
    }
    return lines;
}

// Needs the whole text and the font size. The size tells apart texts that occur twice on a page,
// such as the sender, drawn at 17 in the letterhead and at 11 as the signature.
std::optional<Line> find(const std::vector<Line>& lines, const std::string& text, double size) {
    for (const Line& line : lines) {
        if (line.text == text && std::abs(line.size - size) < 0.01) return line;
    }
    return std::nullopt;
}

// The text whole, or its beginning where the page's right edge cuts it off.
bool readsAs(const std::vector<Line>& lines, const std::string& text, double size) {
    return std::any_of(lines.begin(), lines.end(), [&](const Line& line) {
        if (std::abs(line.size - size) > 0.01) return false;
        // The page is 595 points wide, so a line that ends beyond 580 has reached the edge and may
        // be just the start of the text. A line that stops earlier has to match in full, or lost
        // words would go unnoticed.
        return line.text == text || (line.right > 580 && text.starts_with(line.text));
    });
}

bool contains(const std::vector<Line>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const Line& line) { return line.text.find(part) != std::string::npos; });
}

void expectAt(const std::vector<Line>& lines, const std::string& text, double x, double baseline, bool bold,
              double size) {
    SCOPED_TRACE(text);
    const auto line = find(lines, text, size);
    // Leaves this helper alone when the text is missing; the calling test goes on with its next
    // check. The trace names the text concerned.
    ASSERT_TRUE(line);
    EXPECT_NEAR(line->x, x, 0.5);
    EXPECT_NEAR(line->baseline, baseline, 1.5);
    EXPECT_EQ(line->bold, bold);
}

// Makes lines numbered from 1, Zeile 1, Zeile 2 and so on, so that a test can tell which ones were
// drawn. No second page and an empty one are different inputs: the first gives one page, the
// second gives two. The letter date is noon in the zone in force at the call.
DemoDocument letter(int lineCount, std::optional<std::vector<std::string>> secondPage = std::nullopt) {
    DemoDocument document;
    document.filename = "Garantie Kühlschrank.pdf";
    document.sender = "Elektro Berger";
    document.title = "Kaufbeleg und Garantie";
    for (int i = 0; i < lineCount; ++i) document.lines.push_back("Zeile " + std::to_string(i + 1));
    document.secondPage = std::move(secondPage);
    document.letterDate = local(2026, 3, 7, 12);
    return document;
}

std::unique_ptr<PdfDocument> drawn(const DemoDocument& document, std::string_view code) {
    const Data bytes = pdf(document, code);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one. Callers check the pointer before using it.
    EXPECT_FALSE(bytes.empty());
    return PdfDocument::open(bytes);
}

TEST(DemoPdf, PagesAndMediaBoxes) {
    const ScopedZone zone("Europe/Vienna");
    struct Case {
        std::string name;
        DemoDocument document;
        int pages;
    };
    const std::vector<Case> cases = {
        {"no second page", letter(3), 1},
        {"no lines", letter(0), 1},
        {"empty second page", letter(3, std::vector<std::string>{}), 2},
        {"twenty lines and terms", letter(20, std::vector<std::string>{"Bedingungen", "Eins", "Zwei", "Drei"}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = drawn(c.document, "de");
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), c.pages);
        for (int page = 0; page < c.pages; ++page) {
            // 595 by 842 points is A4 in whole points.
            EXPECT_EQ(document->mediaBox(page), (platform::PdfRect{0, 0, 595, 842}));
        }
    }

    // The empty second page holds the band and the heading, nothing else.
    auto empty = drawn(cases[2].document, "de");
    ASSERT_TRUE(empty);
    // Pages count from 0 here, so 1 is the terms page.
    const std::vector<Line> terms = linesOf(*empty, 1);
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].text, "Elektro Berger – Allgemeine Vertragsbedingungen");

    // Twenty lines run off the bottom and take the greeting with them; nothing goes on the terms page.
    auto full = drawn(cases[3].document, "de");
    ASSERT_TRUE(full);
    const std::vector<Line> first = linesOf(*full, 0);
    // Body lines start at 590 and go down by 34. The eighteenth lies at 590 - 17 * 34 = 12, still
    // on the page; the nineteenth would lie at -22, below its edge.
    EXPECT_TRUE(find(first, "Zeile 18", 12));  // at 12
    EXPECT_FALSE(find(first, "Zeile 19", 12));
    EXPECT_FALSE(contains(first, "Mit freundlichen Grüßen"));
    EXPECT_FALSE(contains(linesOf(*full, 1), "Zeile"));
}

TEST(DemoPdf, LetterPageBaselines) {
    const ScopedZone zone("Europe/Vienna");
    struct Case {
        int lines;
        double greeting;
        double signature;
    };
    // The greeting follows the body: its baseline is 561 minus 34 for each line, so 527 for one
    // line and 221 for ten. The signature is 18 points below it.
    for (const Case& c : std::vector<Case>{{0, 561, 543}, {1, 527, 509}, {10, 221, 203}}) {
        SCOPED_TRACE(c.lines);
        auto document = drawn(letter(c.lines), "de");
        ASSERT_TRUE(document);
        const std::vector<Line> lines = linesOf(*document, 0);
        expectAt(lines, "Elektro Berger", 60, 785, true, 17);
        expectAt(lines, "Musterweg 1 · 1234 Talheim", 60, 769, false, 9);
        expectAt(lines, "Talheim, 07.03.2026", 400, 790, false, 10);
        expectAt(lines, "Alex Beispiel · Hauptstraße 12 · 1234 Talheim", 60, 702, false, 10);
        expectAt(lines, "Kaufbeleg und Garantie", 60, 636, true, 20);
        for (int i = 0; i < c.lines; ++i)
            expectAt(lines, "Zeile " + std::to_string(i + 1), 60, 590 - 34 * i, false, 12);
        expectAt(lines, "Mit freundlichen Grüßen", 60, c.greeting, false, 11);
        expectAt(lines, "Elektro Berger", 60, c.signature, true, 11);
    }
    auto ten = drawn(letter(10), "de");
    ASSERT_TRUE(ten);
    // The last of ten lines as a plain number, 590 - 9 * 34, independent of the formula in the
    // loop.
    expectAt(linesOf(*ten, 0), "Zeile 10", 60, 284, false, 12);
}

TEST(DemoPdf, HairlinesUnderTheBodyLinesOnly) {
    const ScopedZone zone("Europe/Vienna");
    auto document = drawn(letter(3, std::vector<std::string>{"Bedingungen", "Eins", "Zwei", "Drei"}), "de");
    ASSERT_TRUE(document);
    // Two pixels for a point, which makes a pixel half a point high, finer than the 0.6 point
    // rule.
    constexpr double kScale = 2;
    // The grey of the pixel that holds the point (x, y), y from the bottom.
    auto grey = [&](const platform::PdfPageColorImage& image, double x, double y) {
        // The point (300, 580.3) falls into column 600 and row 523, since 842 - 580.3 is 261.7 and
        // doubled 523.4. The image stores three bytes for a pixel, row after row from the top.
        const auto column = static_cast<std::size_t>(x * kScale);
        const auto row = static_cast<std::size_t>((842 - y) * kScale);
        const std::size_t at = (row * static_cast<std::size_t>(image.width) + column) * 3;
        return (image.rgb[at] + image.rgb[at + 1] + image.rgb[at + 2]) / 3;
    };
    const auto page1 = document->renderColor(0, kScale);
    ASSERT_TRUE(page1);
    for (int i = 0; i < 3; ++i) {
        // A rule lies 10 points under the baseline of its line, at 580, 546 and 512.
        const double y = 580 - 34 * i + 0.3;  // the middle of the 0.6 point rule
        SCOPED_TRACE(i);
        // The tolerance is wide enough for the blending at the edges of a thin rule, yet 248 is
        // the highest grey it accepts, so white paper fails.
        EXPECT_NEAR(grey(*page1, 300, y), 224, 24);  // rule grey, from x 60 …
        EXPECT_NEAR(grey(*page1, 61, y), 224, 24);
        EXPECT_EQ(grey(*page1, 540, y), 255);  // … to x 535
        EXPECT_EQ(grey(*page1, 55, y), 255);
    }
    EXPECT_EQ(grey(*page1, 300, 580 - 34 * 3 + 0.3), 255);  // none for a fourth line

    const auto page2 = document->renderColor(1, kScale);
    ASSERT_TRUE(page2);
    // Steps of half a point visit the pixel rows one by one. At x 530 a body rule would show,
    // because those run to 535, while the short texts end well before it; 830 stays below the
    // coloured band.
    for (double y = 400; y < 830; y += 0.5) EXPECT_EQ(grey(*page2, 530, y), 255) << y;
}

TEST(DemoPdf, TermsPageLayout) {
    const ScopedZone zone("Europe/Vienna");
    for (const std::string code : {"de", "en"}) {
        SCOPED_TRACE(code);
        auto document = drawn(letter(2, std::vector<std::string>{"Garantiebedingungen", "Eins", "Zwei", "Drei"}), code);
        ASSERT_TRUE(document);
        const std::vector<Line> lines = linesOf(*document, 1);
        const std::string suffix = code == "de" ? " – Allgemeine Vertragsbedingungen" : " – General terms";
        // The suffix comes from the language code, the sender from the document, so the sender is
        // the same in both passes.
        expectAt(lines, "Elektro Berger" + suffix, 60, 790, true, 12);
        expectAt(lines, "Garantiebedingungen", 60, 727, true, 15);
        // The first entry is the bold title of the page. The rest start at 690 and go down by 28,
        // closer together than the 34 points of the letter.
        expectAt(lines, "Eins", 60, 690, false, 12);
        expectAt(lines, "Zwei", 60, 662, false, 12);
        expectAt(lines, "Drei", 60, 634, false, 12);
        // The heading and four entries, and no text besides.
        EXPECT_EQ(lines.size(), 5u);
    }
    // One entry: the heading and that entry in bold.
    auto single = drawn(letter(2, std::vector<std::string>{"Nur ein Titel"}), "de");
    ASSERT_TRUE(single);
    expectAt(linesOf(*single, 1), "Nur ein Titel", 60, 727, true, 15);
}

TEST(DemoPdf, FrameTextsFollowTheLanguage) {
    const ScopedZone zone("Europe/Vienna");
    const std::vector<std::string> german = {"Talheim, 07.03.2026", "Musterweg 1 · 1234 Talheim",
                                             "Alex Beispiel · Hauptstraße 12 · 1234 Talheim", "Mit freundlichen Grüßen",
                                             "Elektro Berger – Allgemeine Vertragsbedingungen"};
    const DemoWorte& en = DemoWorte::en();
    const std::vector<std::string> english = {"Talheim, March 7, 2026", "1 Sample Road · Talheim",
                                              "Alex Sample · 12 Main Street · Talheim", "Kind regards",
                                              "Elektro Berger – General terms"};
    // Ties the literals above to the English vocabulary. If its wording changes, the test stops
    // here with a clear cause instead of failing in the cases below.
    ASSERT_EQ(en.pdfAbsenderAdresse, english[1]);
    ASSERT_EQ(en.pdfEmpfaenger, english[2]);
    ASSERT_EQ(en.pdfGruss, english[3]);

    struct Case {
        std::string code;
        bool german;
    };
    // German codes are recognised without regard to case and with a region; an empty or unknown
    // code gets the English frame.
    const std::vector<Case> cases = {{"de", true},  {"DE", true}, {"de-AT", true},
                                     {"en", false}, {"", false},  {"xx", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("code \"" + c.code + "\"");
        auto document = drawn(letter(2, std::vector<std::string>{"Bedingungen"}), c.code);
        ASSERT_TRUE(document);
        std::vector<Line> lines = linesOf(*document, 0);
        const std::vector<Line> terms = linesOf(*document, 1);
        lines.insert(lines.end(), terms.begin(), terms.end());
        const auto& expected = c.german ? german : english;
        const auto& other = c.german ? english : german;
        for (const std::string& text : expected) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const Line& l) { return l.text == text; })) << text;
        }
        // Looks for the other language's texts as parts of a line, which is stricter than
        // comparing whole lines: a foreign text joined to something else is found too.
        for (const std::string& text : other) EXPECT_FALSE(contains(lines, text)) << text;
        // Also catches a date in the wrong format when the place name before it is missing or
        // changed.
        EXPECT_FALSE(contains(lines, c.german ? "March" : "07.03.2026"));
    }
}

TEST(DemoPdf, TheDateIsTheLetterDayOfTheCurrentZone) {
    DemoDocument document = letter(1);
    {
        const ScopedZone utc("UTC");
        // Fixes one moment, 23:30 UTC on 7 March. The block ends the UTC zone before the cases set
        // their own, and the moment itself stays the same.
        document.letterDate = local(2026, 3, 7, 23, 30);
    }
    struct Case {
        const char* zone;
        std::string code;
        std::string text;
    };
    // That moment is 00:30 on 8 March in Vienna, 18:30 on 7 March in New York and 08:30 on 8 March
    // in Tokyo, so the printed day has to differ between the zones.
    for (const Case& c : std::vector<Case>{{"UTC", "de", "Talheim, 07.03.2026"},
                                           {"Europe/Vienna", "de", "Talheim, 08.03.2026"},
                                           {"America/New_York", "en", "Talheim, March 7, 2026"},
                                           {"Asia/Tokyo", "en", "Talheim, March 8, 2026"}}) {
        SCOPED_TRACE(c.zone);
        const ScopedZone zone(c.zone);
        auto drawnDocument = drawn(document, c.code);
        ASSERT_TRUE(drawnDocument);
        expectAt(linesOf(*drawnDocument, 0), c.text, 400, 790, false, 10);
    }
}

TEST(DemoPdf, PlaceAndDateBeginAtTheirXWhateverTheirLength) {
    const ScopedZone zone("Europe/Vienna");
    DemoDocument document = letter(1);
    document.title =
        "Ein sehr langer Betreff, der weit über den rechten Rand der Seite hinaus läuft und abgeschnitten wird";
    auto drawnDocument = drawn(document, "en");
    ASSERT_TRUE(drawnDocument);
    const std::vector<Line> lines = linesOf(*drawnDocument, 0);
    const auto date = std::find_if(lines.begin(), lines.end(),
                                   [](const Line& l) { return l.text.starts_with("Talheim, March 7, 2026"); });
    ASSERT_NE(date, lines.end());
    EXPECT_NEAR(date->x, 400, 0.5);
    // The title is found by its font size of 20, because its full text cannot be read back once
    // the page edge has cut it.
    const auto title = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.size == 20; });
    ASSERT_NE(title, lines.end());
    EXPECT_NEAR(title->x, 60, 0.5);
    EXPECT_TRUE(title->text.starts_with("Ein sehr langer Betreff"));
}

TEST(DemoPdf, NoDocumentInformation) {
    const ScopedZone zone("Europe/Vienna");
    for (const std::string code : {"de", "en"}) {
        auto document = drawn(letter(2, std::vector<std::string>{"Bedingungen"}), code);
        ASSERT_TRUE(document);
        // The drawn file must not carry a title, author, subject, keywords or creator; reading
        // them back must give nothing at all, not an empty text.
        const platform::PdfAttributes info = document->attributes();
        EXPECT_FALSE(info.title);
        EXPECT_FALSE(info.author);
        EXPECT_FALSE(info.subject);
        EXPECT_FALSE(info.keywords);
        EXPECT_FALSE(info.creator);
    }
}

// Every document and new version of the library of `code`, for every audience.
std::vector<DemoDocument> everyDocument(std::string_view code, Date now) {
    std::set<DemoAudience> audiences;
    for (DemoAudience audience : DemoAudience::allCases()) audiences.insert(audience);
    std::vector<DemoDocument> documents;
    for (const DemoProject& store : library(code, audiences, now).projects) {
        documents.insert(documents.end(), store.documents.begin(), store.documents.end());
        documents.insert(documents.end(), store.newVersions.begin(), store.newVersions.end());
    }
    return documents;
}

TEST(DemoPdf, EveryLibraryDocumentHasATextLayerOnEveryPage) {
    const ScopedZone zone("Europe/Vienna");
    for (const std::string code : {"de", "en"}) {
        const std::vector<DemoDocument> documents = everyDocument(code, local(2026, 3, 10, 10));
        // Keeps the loop from passing on an empty or nearly empty library.
        ASSERT_GT(documents.size(), 20u);
        for (const DemoDocument& document : documents) {
            SCOPED_TRACE(code + ": " + document.filename);
            // drawPdf is called here instead of pdf because it also returns the count of unknown
            // glyphs, which must be 0.
            const DemoPdf drawnPdf = DemoContent::drawPdf(document, code);
            EXPECT_EQ(drawnPdf.unknownGlyphs, 0);
            auto opened = PdfDocument::open(drawnPdf.bytes);
            ASSERT_TRUE(opened);
            const auto pages = OCRService::pageTexts(*opened, {"deu", "eng"}, true);
            ASSERT_EQ(pages.size(), document.secondPage ? 2u : 1u);
            for (const OCRService::PageText& page : pages) {
                // The source says that the text was read from the PDF itself and not recognised
                // from an image of the page.
                EXPECT_EQ(page.source, OCRService::TextSource::pdf);
                EXPECT_FALSE(page.text.empty());
            }
            const std::vector<Line> lines = linesOf(*opened, 0);
            // readsAs and not find, since long titles and lines of the library may run over the
            // right edge.
            EXPECT_TRUE(readsAs(lines, document.title, 20)) << document.title;
            for (const std::string& line : document.lines) EXPECT_TRUE(readsAs(lines, line, 12)) << line;
        }
    }
}

// The words of `line` that hold no ASCII character (digits within right-to-left text read
// back in the order they are shown) and no vowel mark (a mark over a letter may still part
// its word), without the stops and commas beside them.
// Where the reader puts a stop or comma beside right-to-left words is its own choice.
std::string withoutStops(std::string text) {
    for (const std::string stop : {":", "،", "\n"}) {
        for (std::size_t at = text.find(stop); at != std::string::npos; at = text.find(stop, at)) {
            // Puts a blank in place of the stop, so words on its two sides do not grow together.
            // The Arabic comma takes two bytes and shrinks to one; the search goes on from the
            // same place, which now holds the blank.
            text.replace(at, stop.size(), " ");
        }
    }
    return text;
}

// Splits the line at blanks and keeps the words that can be compared byte by byte with the text
// read back. A word with a digit, a bracket or a vowel mark is left out whole, so a line may yield
// no words and then checks nothing.
std::vector<std::string> plainRightToLeftWords(const std::string& line) {
    const std::string text = withoutStops(line);
    const std::vector<std::string_view> marks = {"\u064B", "\u064C", "\u064D", "\u064E",
                                                 "\u064F", "\u0650", "\u0651", "\u0652"};
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find(' ', begin);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(begin, end - begin);
        const bool marked = std::any_of(marks.begin(), marks.end(),
                                        [&](std::string_view mark) { return word.find(mark) != std::string::npos; });
        // In UTF-8 the bytes of a character outside ASCII are 0x80 or higher, so testing bytes is
        // enough. The cast matters where char is signed: 0xD8 would be negative there and pass for
        // ASCII. Two blanks in a row give an empty word, which is skipped.
        if (!word.empty() && !marked &&
            std::none_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            words.push_back(word);
        }
        begin = end + 1;
    }
    return words;
}

TEST(DemoPdf, ArabicLibraryReadsBackInLogicalOrder) {
    const ScopedZone zone("Europe/Vienna");
    const std::vector<DemoDocument> documents = everyDocument("ar", local(2026, 3, 10, 10));
    ASSERT_GT(documents.size(), 20u);
    for (const DemoDocument& document : documents) {
        SCOPED_TRACE(document.filename);
        auto opened = PdfDocument::open(DemoContent::pdf(document, "ar"));
        ASSERT_TRUE(opened);
        const auto pages = OCRService::pageTexts(*opened, {"ara"}, true);
        ASSERT_FALSE(pages.empty());
        std::string text;
        for (const OCRService::PageText& page : pages) {
            // Treated like the expected lines, so both sides have lost the same stops. The blanks
            // keep the last word of a page apart from the first word of the next.
            text += " " + withoutStops(page.text) + " ";
        }
        std::vector<std::string> shown = document.lines;
        shown.push_back(document.title);
        for (const std::string& line : shown) {
            for (const std::string& word : plainRightToLeftWords(line)) {
                // Finding the word in the text shows that its letters come back in the order they
                // are written, not in the order they are seen from left to right.
                EXPECT_NE(text.find(word), std::string::npos) << word << " of \"" << line << "\"";
            }
        }
    }
}

TEST(DemoPdf, BandAndLetterheadInTheAccentColour) {
    const ScopedZone zone("Europe/Vienna");
    DemoDocument document = letter(2);
    document.sender = "Haushaltsgeräte Berger";
    auto drawnDocument = drawn(document, "de");
    ASSERT_TRUE(drawnDocument);
    constexpr double kScale = 2;
    const auto image = drawnDocument->renderColor(0, kScale);
    ASSERT_TRUE(image);
    // 595 and 842 points at two pixels a point.
    ASSERT_EQ(image->width, 1190);
    ASSERT_EQ(image->height, 1684);
    auto rgbAt = [&](int column, int row) {
        const std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(image->width) +
                                static_cast<std::size_t>(column)) *
                               3;
        return std::array<int, 3>{image->rgb[at], image->rgb[at + 1], image->rgb[at + 2]};
    };
    // Points near the left edge, in the middle and near the right edge, in rows from 2 to 14: the
    // band spans the page and is at least 7 points high. The white pixel in row 18 shows that it
    // ends within 9 points.
    for (const auto& [column, row] : std::vector<std::pair<int, int>>{{2, 2}, {595, 8}, {1187, 14}}) {
        const auto band = rgbAt(column, row);
        EXPECT_NEAR(band[0], 13, 3);
        EXPECT_NEAR(band[1], 148, 3);
        EXPECT_NEAR(band[2], 135, 3);
    }
    // Below the band the page is white again.
    EXPECT_EQ(rgbAt(595, 18), (std::array<int, 3>{255, 255, 255}));

    // The hue in degrees, or -1 for a grey, which has none. For 13, 148, 135 green is highest: 2 +
    // (135 - 13) / 135 is about 2.9, times 60 about 174. Adding 360 before fmod keeps the reds
    // from turning negative, so -30 becomes 330.
    auto hue = [](const std::array<int, 3>& rgb) {
        const double r = rgb[0], g = rgb[1], b = rgb[2];
        const double high = std::max({r, g, b}), low = std::min({r, g, b});
        if (high == low) return -1.0;
        double h = high == r   ? (g - b) / (high - low)
                   : high == g ? 2 + (b - r) / (high - low)
                               : 4 + (r - g) / (high - low);
        return std::fmod(h * 60 + 360, 360);
    };
    // The most coloured pixel of the letterhead's first letter, an "H".
    const auto letterhead = find(linesOf(*drawnDocument, 0), "Haushaltsgeräte Berger", 17);
    ASSERT_TRUE(letterhead);
    std::array<int, 3> strongest{255, 255, 255};
    // The search box around the H covers columns 120 to 140 and rows 80 to 116: from x 60 six
    // tenths of the font size wide, and from 17 points above the baseline at 785 to 1 point below
    // it.
    const int left = static_cast<int>(60 * kScale);
    const int right = static_cast<int>((60 + 17 * 0.6) * kScale);
    const int top = static_cast<int>((842 - 785 - 17) * kScale);
    const int bottom = static_cast<int>((842 - 785 + 1) * kScale);
    for (int row = top; row <= bottom; ++row) {
        for (int column = left; column <= right; ++column) {
            const auto rgb = rgbAt(column, row);
            const int saturation =
                *std::max_element(rgb.begin(), rgb.end()) - *std::min_element(rgb.begin(), rgb.end());
            const int best = *std::max_element(strongest.begin(), strongest.end()) -
                             *std::min_element(strongest.begin(), strongest.end());
            // Edge pixels are mixed with the white paper and lose colour, so the pixel with the
            // widest spread between its channels is the one nearest to the ink.
            if (saturation > best) strongest = rgb;
        }
    }
    // The full accent colour has a spread of 148 - 13 = 135 between green and red, so a value
    // above 100 is nearly unmixed ink, and its hue can be compared.
    EXPECT_GT(strongest[1] - strongest[0], 100);  // a solid stroke, not a blend
    EXPECT_NEAR(hue(strongest), hue({13, 148, 135}), 6);
}

TEST(DemoPdf, EightThreadsDrawTheGermanLibraryAtOnce) {
    // Set once, before the threads start, and kept until the results are checked; the threads do
    // not change it.
    const ScopedZone zone("Europe/Vienna");
    const std::vector<DemoDocument> documents = everyDocument("de", local(2026, 3, 10, 10));
    // Declared after documents, which the threads read by reference. If an ASSERT leaves the test
    // early, these futures go first, and their destructors wait for the threads that still read
    // the documents.
    std::vector<std::future<std::vector<Data>>> runs;
    for (int t = 0; t < 8; ++t) {
        runs.push_back(std::async(std::launch::async, [&documents] {
            // The threads just draw. Opening the files and checking them happens afterwards in the
            // test's own thread.
            std::vector<Data> files;
            for (const DemoDocument& document : documents) files.push_back(pdf(document, "de"));
            return files;
        }));
    }
    for (auto& run : runs) {
        // Waits for the run and passes on an exception thrown while drawing.
        const std::vector<Data> files = run.get();
        ASSERT_EQ(files.size(), documents.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            const DemoDocument& document = documents[i];
            SCOPED_TRACE(document.filename);
            auto opened = PdfDocument::open(files[i]);
            ASSERT_TRUE(opened);
            ASSERT_EQ(opened->pageCount(), document.secondPage ? 2 : 1);
            const std::vector<Line> lines = linesOf(*opened, 0);
            EXPECT_TRUE(readsAs(lines, document.title, 20));
            for (const std::string& line : document.lines) EXPECT_TRUE(readsAs(lines, line, 12)) << line;
            // Size 11 is the signature under the greeting, so the letter was drawn to its end.
            EXPECT_TRUE(readsAs(lines, document.sender, 11));
            // A second page may exist and be empty; front() on an empty vector would be undefined.
            if (document.secondPage && !document.secondPage->empty()) {
                EXPECT_TRUE(readsAs(linesOf(*opened, 1), document.secondPage->front(), 15));
            }
        }
    }
}

}  // namespace
}  // namespace kelvane::DemoContent
