/*
 * Draws on a canvas, finishes it into PDF bytes and reads them back through PdfDocument, so the
 * checks look at the finished file rather than at the canvas's own state. Drawing follows
 * beginPage(), and finish() comes last: it hands out the bytes once, and a later call gives none.
 * finished() joins the two halves for most tests, and finishWithCffFaces() replaces plain finish()
 * where Chinese, Japanese or Korean text is drawn. Positions are in points from the bottom left of
 * the page. Apart from the bytes, unknownGlyphs() is the one result read from the canvas itself.
 */
#include "platform/pdf/PdfCanvas.h"

#include "platform/pdf/PdfDocument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/LeakCheck.h"

namespace kelvane::platform {
namespace {

constexpr PdfColor kBlack{0, 0, 0};

// Poppler's word box reaches from the font's ascent to its descent; the descent is about a
// fifth of the box in the sans-serif faces, so the baseline is found within a point or so.
double baselineOf(const PdfTextBox& word) {
    // The box's y is its bottom edge, as y grows upwards: a box at y 100 that is 10 high gives a
    // baseline of 102.1.
    return word.box.y + 0.21 * word.box.height;
}

std::string joined(const std::vector<PdfTextBox>& words) {
    std::string out;
    // No space goes before the first word, so the result can be compared with the drawn line as it
    // stands.
    for (const PdfTextBox& word : words) out += (out.empty() ? "" : " ") + word.text;
    return out;
}

// cairo 1.16 loses 768 bytes each time it finishes a PDF that embeds an OpenType-CFF face
// (Noto CJK) as a subset; only what finishing such a file allocates is kept out of the leak check.
std::vector<std::uint8_t> finishWithCffFaces(PdfCanvas& canvas) {
    // The guard lasts until the function returns, so it spans finish() and nothing else; drawing
    // and reading back stay under the leak check.
    kelvane::testing::LeakCheckOff cairoCffLoss;
    return canvas.finish();
}

// Empty bytes are reported with EXPECT because gtest's ASSERT macros need a function returning
// void. The bytes go on to open() regardless, so callers check the pointer before they use it.
std::unique_ptr<PdfDocument> finished(PdfCanvas& canvas, bool cffFaces = false) {
    auto bytes = cffFaces ? finishWithCffFaces(canvas) : canvas.finish();
    EXPECT_FALSE(bytes.empty());
    return PdfDocument::open(bytes);
}

// With one page the sole page is the empty one, so this also covers a document without a line of
// text.
TEST(PdfCanvasTest, EveryBegunPageIsAPageOfTheCanvasSize) {
    for (int pages : {1, 2, 3}) {
        PdfCanvas canvas(300, 200);
        for (int i = 0; i < pages; ++i) {
            canvas.beginPage();
            // The last page stays empty: it is still a page.
            if (i + 1 < pages) canvas.textLine("page " + std::to_string(i + 1), 20, 100, false, 12, kBlack);
        }
        auto document = finished(canvas);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), pages);
        for (int i = 0; i < pages; ++i) {
            EXPECT_EQ(document->mediaBox(i), (PdfRect{0, 0, 300, 200})) << pages << " pages, page " << i;
            if (i + 1 < pages) {
                EXPECT_NE(document->pageText(i).value_or("").find("page " + std::to_string(i + 1)), std::string::npos);
            }
        }
        // A page without text gives an empty optional, not an empty string.
        EXPECT_FALSE(document->pageText(pages - 1));
    }
}

TEST(PdfCanvasTest, TextStandsOnItsBaselineAtItsXInItsFace) {
    struct Case {
        std::string text;
        double x;
        double baseline;
        bool bold;
        double size;
    };
    // Each size occurs once and the baselines lie at least 21 points apart, so size and height
    // together pick out one line's words; a new case has to keep that.
    const std::vector<Case> cases = {
        {"Garantie Kühlschrank", 60, 636, true, 20},       {"Talheim, 07.03.2026", 400, 790, false, 10},
        {"Musterweg 1 · 1234 Talheim", 60, 769, false, 9}, {"gyp Qj", 60, 590, false, 12},
        {"Summe – 1.234,00 €", 150, 20, true, 11},         {"Fußzeile", 20, 420, false, 48},
    };
    PdfCanvas canvas(595, 842);
    canvas.beginPage();
    for (const Case& c : cases) canvas.textLine(c.text, c.x, c.baseline, c.bold, c.size, kBlack);
    auto document = finished(canvas);
    ASSERT_TRUE(document);
    const std::vector<PdfTextBox> words = document->textBoxes(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<PdfTextBox> line;
        for (const PdfTextBox& word : words) {
            // The window of 3 points allows for baselineOf() being an estimate. Text drawn too far
            // off, or 12 points turned into 16 by a scale of 96 / 72, matches no word and trips
            // the ASSERT below.
            if (std::abs(word.fontSize - c.size) < 0.01 && std::abs(baselineOf(word) - c.baseline) < 3) {
                line.push_back(word);
            }
        }
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(joined(line), c.text);
        // The first word's left edge is where the line starts, which is the x given to textLine().
        EXPECT_NEAR(line.front().box.x, c.x, 0.5);
        for (const PdfTextBox& word : line) {
            EXPECT_NEAR(baselineOf(word), c.baseline, 1.5) << word.text;
            // The size is in points on the page, not scaled up from 96 dpi.
            EXPECT_NEAR(word.fontSize, c.size, 0.01);
            // Both directions count: a regular line set in a bold face fails as well.
            EXPECT_EQ(word.fontName.find("Bold") != std::string::npos, c.bold) << word.fontName;
        }
    }
    EXPECT_EQ(canvas.unknownGlyphs(), 0);
}

TEST(PdfCanvasTest, RectanglesAreFilledInDeviceRgbFromTheBottomLeft) {
    PdfCanvas canvas(200, 100);
    canvas.beginPage();
    canvas.fillRect(0, 92, 200, 8, {0.05, 0.58, 0.53});
    canvas.fillRect(20, 10, 40, 20, {1, 0, 0});
    canvas.fillRect(100, 50, 50, 0.6, {0.88, 0.88, 0.88});
    auto document = finished(canvas);
    ASSERT_TRUE(document);
    // At a scale of 2 a point becomes two pixels, so the page of 200 × 100 points gives 400 × 200.
    const auto image = document->renderColor(0, 2);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 400);
    ASSERT_EQ(image->height, 200);
    // (x, y) in points from the bottom left: the pixel whose square holds that point.
    auto pixel = [&](double x, double y) {
        const auto column = static_cast<std::size_t>(x * 2);
        // Image rows run down from the top while y runs up, hence 100 - y. The point (40, 20)
        // falls in column 80 and row 160, and its red byte is at (160 * 400 + 80) * 3 = 192240. A
        // y of 0 would give row 200, one past the last, so probes must stay above it.
        const auto row = static_cast<std::size_t>((100 - y) * 2);
        const std::size_t at = (row * static_cast<std::size_t>(image->width) + column) * 3;
        return std::vector<int>{image->rgb[at], image->rgb[at + 1], image->rgb[at + 2]};
    };
    struct Probe {
        double x;
        double y;
        std::vector<int> rgb;
    };
    // The band's components times 255 are 12.75, 147.9 and 135.15, which round to 13, 148 and 135.
    // The red rectangle covers x 20 to 60 and y 10 to 30; the white probes lie on its four sides
    // and just under the band, so a flipped or shifted rectangle shows.
    const std::vector<Probe> probes = {
        {100, 96, {13, 148, 135}},  // the band along the top edge
        {40, 20, {255, 0, 0}},     {40, 35, {255, 255, 255}}, {40, 5, {255, 255, 255}},
        {10, 20, {255, 255, 255}}, {65, 20, {255, 255, 255}}, {40, 90, {255, 255, 255}},
    };
    for (const Probe& probe : probes) {
        const std::vector<int> seen = pixel(probe.x, probe.y);
        // The tolerance of 3 levels leaves room for rounding in the renderer.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], probe.rgb[i], 3) << probe.x << ", " << probe.y;
    }
    // A hairline below a pixel's height still greys its row.
    EXPECT_LT(pixel(125, 50.3)[0], 250);
}

TEST(PdfCanvasTest, WritesNoDocumentInformationButWhatCairoMust) {
    PdfCanvas canvas(595, 842);
    canvas.beginPage();
    canvas.textLine("Angebot", 60, 700, true, 20, kBlack);
    auto document = finished(canvas);
    ASSERT_TRUE(document);
    // Absent entries come back as empty optionals. Producer is the exception, as cairo writes its
    // own name there.
    const PdfAttributes info = document->attributes();
    EXPECT_FALSE(info.title);
    EXPECT_FALSE(info.author);
    EXPECT_FALSE(info.subject);
    EXPECT_FALSE(info.keywords);
    EXPECT_FALSE(info.creator);
    EXPECT_TRUE(info.producer);
}

TEST(PdfCanvasTest, EveryScriptFindsAFontAndReadsBack) {
    struct Case {
        std::string name;
        std::string text;
        bool cffFace = false;
    };
    // Right-to-left lines read back in logical order with their words whole.
    const std::vector<Case> cases = {
        {"Latin", "Straße · Grüße – Œuvre"},
        {"Thai", "ภาษาไทย"},
        {"Devanagari", "हिन्दी"},
        {"Chinese", "中文文件", true},
        {"Japanese", "日本語のテキスト", true},
        {"Korean", "한국어 문서", true},
        {"Arabic", "ضريبة القيمة المضافة"},
        {"Arabic with a ligature", "لا إله إلا السلام عليكم"},
        {"Hebrew", "עברית טקסט שלום"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfCanvas canvas(595, 842);
        canvas.beginPage();
        // The text is drawn in the regular and in the bold face, since a script needs a font for
        // both.
        canvas.textLine(c.text, 60, 700, false, 14, kBlack);
        canvas.textLine(c.text, 60, 600, true, 14, kBlack);
        EXPECT_EQ(canvas.unknownGlyphs(), 0);
        // cffFace is set for the CJK cases, whose subset faces would otherwise trip the leak
        // check.
        auto document = finished(canvas, c.cffFace);
        ASSERT_TRUE(document);
        const std::string text = document->pageText(0).value_or("");
        const std::size_t first = text.find(c.text);
        EXPECT_NE(first, std::string::npos) << text;
        // npos + 1 wraps round to 0, so without this test a missing first copy would start the
        // second search at the beginning. Searching from first + 1 demands that both the regular
        // and the bold line are there.
        if (first != std::string::npos) {
            EXPECT_NE(text.find(c.text, first + 1), std::string::npos) << text;
        }
    }
}

TEST(PdfCanvasTest, CountsGlyphsNoFontHas) {
    PdfCanvas canvas(595, 842);
    canvas.beginPage();
    canvas.textLine("a\uE000b", 60, 700, false, 12, kBlack);  // private use: in no installed font
    EXPECT_EQ(canvas.unknownGlyphs(), 1);
    canvas.textLine("\uE001\uE002", 60, 600, true, 12, kBlack);
    // The count runs on over the whole canvas: one from the first line and two from the second
    // make 3. Missing glyphs don't stop the file from being written.
    EXPECT_EQ(canvas.unknownGlyphs(), 3);
    EXPECT_FALSE(canvas.finish().empty());
}

TEST(PdfCanvasTest, OddTextsAreDrawnAsOneLineOrNotAtAll) {
    struct Case {
        std::string name;
        std::string text;
        double size;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // The bytes FF FE and the letters cd are separate literals because a \x escape swallows the
    // hex digits that follow it, and c and d are such digits. The length of 10 is 4 for left, 1
    // for the NUL and 5 for right; without it the string would end at the NUL. Bad bytes and the
    // NUL leave the text around them readable, a line break ends the drawn line, and sizes that
    // cannot be used draw nothing.
    const std::vector<Case> cases = {
        {"line break", "first\nsecond", 12, {"first"}, {"second"}},
        {"not UTF-8",
         std::string("ab\xFF\xFE"
                     "cd"),
         12,
         {"ab", "cd"},
         {}},
        {"embedded NUL", std::string("left\0right", 10), 12, {"left", "right"}, {}},
        {"empty", "", 12, {}, {}},
        {"no size", "zero", 0, {}, {"zero"}},
        {"negative size", "minus", -3, {}, {"minus"}},
        {"size not a number", "nan", std::numeric_limits<double>::quiet_NaN(), {}, {"nan"}},
        {"absurd size", "huge", 1e12, {}, {"huge"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfCanvas canvas(595, 842);
        canvas.beginPage();
        // The anchor shares the page with the odd line, so a canvas that the text had brought into
        // an error state would show as empty bytes or a lost anchor.
        canvas.textLine("Anchor", 60, 800, false, 12, kBlack);
        canvas.textLine(c.text, 60, 700, false, c.size, kBlack);
        auto document = finished(canvas);
        ASSERT_TRUE(document);
        const std::string text = document->pageText(0).value_or("");
        EXPECT_NE(text.find("Anchor"), std::string::npos);
        for (const std::string& part : c.present) EXPECT_NE(text.find(part), std::string::npos) << text;
        for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << text;
    }
}

TEST(PdfCanvasTest, AnUnusableSizeOrASecondFinishGivesNoBytes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> sizes = {{0, 842}, {595, 0}, {-595, 842}, {nan, 842}, {595, infinity}};
    // The drawing calls must get through on such a canvas too; the failure is seen in the empty
    // result of finish().
    for (const auto& [width, height] : sizes) {
        PdfCanvas canvas(width, height);
        canvas.beginPage();
        canvas.fillRect(0, 0, 10, 10, kBlack);
        canvas.textLine("x", 10, 10, false, 12, kBlack);
        EXPECT_TRUE(canvas.finish().empty()) << width << " × " << height;
    }

    PdfCanvas canvas(595, 842);
    canvas.beginPage();
    canvas.textLine("once", 60, 700, false, 12, kBlack);
    EXPECT_FALSE(canvas.finish().empty());
    // Calls after finish() are allowed, but they start no second file.
    canvas.beginPage();
    canvas.textLine("twice", 60, 700, false, 12, kBlack);
    EXPECT_TRUE(canvas.finish().empty());
}

TEST(PdfCanvasTest, CanvasesDrawOnManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    // Sized before the threads start and not resized after, so each thread can write its own
    // element without a lock.
    std::vector<std::vector<std::uint8_t>> files(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs; files is shared
        // and outlives the threads, which are joined below.
        threads.emplace_back([t, &files] {
            PdfCanvas canvas(595, 842);
            for (int page = 0; page < 2; ++page) {
                canvas.beginPage();
                for (int line = 0; line < 20; ++line) {
                    // Latin and Japanese in one line make the threads look up fonts for two
                    // scripts at the same time. The baselines go from 800 down to 230, all on the
                    // page.
                    canvas.textLine("Thread " + std::to_string(t) + " Seite " + std::to_string(page) + " Zeile " +
                                        std::to_string(line) + " · Grüße 日本",
                                    60, 800 - 30 * line, line % 2 == 0, 12, kBlack);
                }
            }
            files[static_cast<std::size_t>(t)] = finishWithCffFaces(canvas);
        });
    }
    // Joining puts the threads' writes before the reads that follow.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        auto document = PdfDocument::open(files[static_cast<std::size_t>(t)]);
        ASSERT_TRUE(document) << t;
        ASSERT_EQ(document->pageCount(), 2);
        for (int page = 0; page < 2; ++page) {
            const std::string text = document->pageText(page).value_or("");
            for (int line = 0; line < 20; ++line) {
                const std::string expected = "Thread " + std::to_string(t) + " Seite " + std::to_string(page) +
                                             " Zeile " + std::to_string(line) + " · Grüße 日本";
                EXPECT_NE(text.find(expected), std::string::npos) << expected;
            }
        }
    }
}

}  // namespace
}  // namespace kelvane::platform
