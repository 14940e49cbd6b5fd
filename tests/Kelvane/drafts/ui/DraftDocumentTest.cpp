// The PDF of a draft, read back with Poppler: paper by locale, margins, page breaks, the
// text in order and the embedded font, rendered in memory without a temporary file.
#include "Kelvane/drafts/ui/DraftDocument.h"

#include "platform/pdf/PdfDocument.h"
#include "tests/support/TempHome.h"

#include <QLocale>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>

namespace kelvane {
namespace {

// Renders drafts to PDF bytes in memory, opens them again and checks page size, margins, breaks,
// fonts and text against the numbers and words the draft was built from. Sections are made by
// section(), turned into formatted text by DraftExport::attributed() and passed to
// DraftDocument::pdf(); some tests go through DraftExport::data() instead, which needs the
// renderer installed first and removed again afterwards. Layout on screen is checked on the text
// document that DraftDocument::textDocument() returns. Tests that depend on the paper set a
// default locale for their scope, since the page size comes from it.
KBDraftSection section(std::string heading, std::string text) {
    KBDraftSection s;
    s.heading = std::move(heading);
    s.text = std::move(text);
    return s;
}

// Copies the bytes into the vector that PdfDocument takes over. Callers assert the pointer before
// they use it.
std::unique_ptr<platform::PdfDocument> opened(const std::string& bytes) {
    return platform::PdfDocument::open(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Sets the default locale for one scope. A default-constructed QLocale is a copy of the current
// default, and the member is initialised before the constructor's body changes it, so the
// destructor puts the old one back, also when an ASSERT leaves the test early.
struct LocaleScope {
    QLocale previous;
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(previous); }
};

TEST(DraftDocument, PaperFollowsTheLocale) {
    struct Case {
        QLocale locale;
        double width, height;
    };
    // Sizes are in points, 72 to the inch: A4 for Germany and the United Kingdom, Letter for the
    // United States.
    for (const Case& c : {Case{QLocale(QLocale::German, QLocale::Germany), 595, 842},
                          Case{QLocale(QLocale::English, QLocale::UnitedKingdom), 595, 842},
                          Case{QLocale(QLocale::English, QLocale::UnitedStates), 612, 792}}) {
        LocaleScope scope(c.locale);
        const auto pdf = opened(DraftDocument::pdf(DraftExport::attributed("Offer", {section("H", "Short.")})));
        ASSERT_TRUE(pdf) << c.locale.name().toStdString();
        EXPECT_EQ(pdf->pageCount(), 1);
        const auto box = pdf->mediaBox(0);
        ASSERT_TRUE(box);
        // The tolerance covers the rounding of A4: 210 mm / 25.4 * 72 is 595.28 and 297 mm is
        // 841.89. Letter is exactly 612 by 792.
        EXPECT_NEAR(box->width, c.width, 0.5) << c.locale.name().toStdString();
        EXPECT_NEAR(box->height, c.height, 0.5) << c.locale.name().toStdString();
    }
}

TEST(DraftDocument, TextStartsInsideTheMarginsWithTheFontEmbedded) {
    LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    const auto pdf = opened(DraftDocument::pdf(DraftExport::attributed("Offer Miller", {section("Parties", "Text.")})));
    ASSERT_TRUE(pdf);
    // At scale 1.0 a pixel stands for a point, so pixel positions can be compared with the margin
    // of 56 directly.
    const auto image = pdf->render(0, 1.0);
    ASSERT_TRUE(image);
    // Starts at the far edges, so a page without dark pixels fails the upper bounds below.
    int left = image->width, top = image->height;
    // Finds the leftmost and topmost pixel darker than mid grey; fainter ones, such as the
    // smoothed edges of letters, do not count.
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            if (image->pixels[static_cast<std::size_t>(y) * image->width + x] < 128) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
    EXPECT_GE(left, 56);
    // Allows 8 points beyond the margin, because a glyph does not fill its box: there is a little
    // space to its left and more above it.
    EXPECT_LE(left, 64);
    EXPECT_GE(top, 56);
    EXPECT_LE(top, 64);

    const auto words = pdf->textBoxes(0);
    ASSERT_FALSE(words.empty());
    // Searches within the name, since an embedded subset usually carries a prefix before the
    // font's own name.
    EXPECT_NE(words.front().fontName.find("DejaVuSans"), std::string::npos) << words.front().fontName;
    // The first word belongs to the title, which is set in 20 points.
    EXPECT_NEAR(words.front().fontSize, 20, 0.5);
}

TEST(DraftDocument, ALongDraftBreaksIntoPagesWithTheTextInOrderAndNoTemporaryFile) {
    LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    const auto tmp = testing::makeTempFolder("kelvane-pdf-tmp");
    const char* previous = std::getenv("TMPDIR");
    // Copies the value, because the pointer from getenv() may no longer hold it after setenv().
    const std::string kept = previous ? previous : "";
    setenv("TMPDIR", tmp.c_str(), 1);

    std::string text;
    for (int i = 0; i < 200; ++i) text += "Paragraph " + std::to_string(i) + " of the long draft.\n";
    // DraftExport::data() reaches the PDF code through the installed renderer, so this has to come
    // before it.
    DraftDocument::install();
    const std::string bytes = DraftExport::data("Long", {section("Body", text)}, DraftExport::Format::pdf);
    // The renderer is shared by the whole process. It is taken out before the first ASSERT, so an
    // early return cannot leave it behind for other tests.
    DraftExport::installPdfRenderer({});

    // Checked before the folder is removed; a file left there by the export would show up.
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    // A variable that was not set before is unset again, as an empty TMPDIR is not the same as
    // none.
    if (previous)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    std::filesystem::remove_all(tmp);

    const auto pdf = opened(bytes);
    ASSERT_TRUE(pdf);
    EXPECT_GT(pdf->pageCount(), 2);
    std::string all;
    // The line break between pages keeps the last word of one from running into the first word of
    // the next.
    for (int page = 0; page < pdf->pageCount(); ++page) all += pdf->pageText(page).value_or("") + "\n";
    std::size_t at = all.find("Long");
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 200; ++i) {
        // The blank at the end keeps "Paragraph 1 " from matching within "Paragraph 10 ".
        const std::string word = "Paragraph " + std::to_string(i) + " ";
        // Searching from the last hit makes this a check on the order: a paragraph that came too
        // early would not be found.
        const auto next = all.find(word, at);
        ASSERT_NE(next, std::string::npos) << i;
        EXPECT_EQ(all.find(word, next + 1), std::string::npos) << i << " is on two pages";
        at = next;
    }
    // No line reaches into the margins at the top or bottom of a page.
    for (int page = 0; page < pdf->pageCount(); ++page)
        for (const auto& word : pdf->textBoxes(page)) {
            // The lower limit is 842 - 56 = 786, with half a point for rounding. As both margins
            // are 56, the two checks cover both whether y counts from the top or from the bottom.
            EXPECT_LE(word.box.y + word.box.height, 842 - 56 + 0.5) << page;
            EXPECT_GE(word.box.y, 56 - 0.5) << page;
        }
}

// Splits text at white space and leaves out words made of # alone, so "## Part 1" gives Part and 1
// just as the PDF shows them. A word such as #12 is kept.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The blank added at the end closes the last word, which would otherwise be lost.
    for (const char c : text + " ") {
        // The cast is needed because std::isspace() is undefined for negative values, which bytes
        // of UTF-8 text can have as plain char.
        if (!std::isspace(static_cast<unsigned char>(c))) {
            word += c;
            continue;
        }
        if (!word.empty() && word.find_first_not_of('#') != std::string::npos) words.push_back(word);
        // Clears the word also when it was left out, or its # signs would stick to the next one.
        word.clear();
    }
    return words;
}

// Paragraphs that wrap over many lines and across page breaks: the PDF's text layer holds
// the Markdown's words once each and in order, no line of one page again on the next.
TEST(DraftDocument, TheTextLayerHoldsEveryWordOnceAcrossPageBreaks) {
    LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    std::vector<KBDraftSection> sections;
    // Gives 4 * 6 * 70 = 1680 body words, each different from s0p0w0 to s3p5w69, so the comparison
    // shows exactly which word is missing, repeated or moved.
    for (int s = 0; s < 4; ++s) {
        std::string text;
        for (int p = 0; p < 6; ++p) {
            for (int w = 0; w < 70; ++w)
                text += "s" + std::to_string(s) + "p" + std::to_string(p) + "w" + std::to_string(w) + " ";
            text += "\n\n";
        }
        sections.push_back(section("Part " + std::to_string(s), text));
    }
    const auto pdf = opened(DraftDocument::pdf(DraftExport::attributed("Long report", sections)));
    ASSERT_TRUE(pdf);
    // With fewer pages there would be hardly a page break to test.
    ASSERT_GT(pdf->pageCount(), 2);
    std::string all;
    for (int page = 0; page < pdf->pageCount(); ++page) all += pdf->pageText(page).value_or("") + "\n";
    const auto markdown = wordsOf(DraftExport::markdown("Long report", sections));
    const auto inPdf = wordsOf(all);
    // The count gives a short message first; the comparison of the lists then shows where they
    // part.
    EXPECT_EQ(inPdf.size(), markdown.size());
    EXPECT_EQ(inPdf, markdown);
}

// However the text falls, no page ends with a heading: a heading that would go to the foot of a
// page goes over with the first line of its text.
TEST(DraftDocument, NoPageEndsWithAHeading) {
    LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    int headingCarriedOver = 0;
    // Adds one line at a time, so the second heading moves down the page step by step and across
    // its foot.
    for (int lines = 25; lines < 45; ++lines) {
        std::string first;
        for (int i = 0; i < lines; ++i) first += "Line " + std::to_string(i) + " of the reminder.\n";
        const auto pdf = opened(DraftDocument::pdf(DraftExport::attributed(
            "Payment reminder", {section("Reference", first), section("Closing", "Kind regards,\nAnna")})));
        ASSERT_TRUE(pdf) << lines;
        for (int page = 0; page < pdf->pageCount(); ++page) {
            std::string text = pdf->pageText(page).value_or("");
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
            // The page's last line after trailing white space has been cut off. A page with a
            // single line has no line break and is taken from its start.
            const std::string last =
                text.substr(text.find_last_of('\n') == std::string::npos ? 0 : text.find_last_of('\n') + 1);
            EXPECT_NE(last, "Closing") << lines << " lines, page " << page + 1;
            EXPECT_NE(last, "Reference") << lines << " lines, page " << page + 1;
            // rfind() with position 0 tests whether the page starts with the heading, which means
            // that it was carried over from the page before.
            if (page > 0 && text.rfind("Closing", 0) == 0) ++headingCarriedOver;
        }
    }
    // The heading did fall at a page's foot in some of these drafts.
    EXPECT_GT(headingCarriedOver, 0);
}

// The PDF keeps the preview's spacing: one line after another, as tall as on screen, not a
// quarter page of space after each (the layout on the writer scaled block margins twice).
TEST(DraftDocument, LinesAreAsFarApartAsInThePreview) {
    LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    std::string text;
    // The number is joined to "Line", so that each line starts with one word that identifies it in
    // the PDF.
    for (int i = 0; i < 88; ++i) text += "Line" + std::to_string(i) + " has four words\n";
    const auto formatted = DraftExport::attributed("Letter", {section("Body", text)});
    const auto pdf = opened(DraftDocument::pdf(formatted));
    ASSERT_TRUE(pdf);

    const auto preview = DraftDocument::textDocument(formatted, 1.0);
    // The same text width as on the page, 595 - 112 = 483, so lines wrap alike in both.
    preview->setTextWidth(595 - 2 * 56);
    const double previewHeight = preview->documentLayout()->documentSize().height();
    // A page has 842 - 112 = 730 points for text. A preview 1500 high needs three such pages (2.05
    // rounded up), and one more is allowed because lines are not split at a break.
    EXPECT_LE(pdf->pageCount(), static_cast<int>(std::ceil(previewHeight / (842 - 2 * 56))) + 1)
        << "preview " << previewHeight << " pt";
    // A fixed limit as well, since the one above would grow along with a preview that is itself
    // too tall.
    EXPECT_LE(pdf->pageCount(), 3);

    // Distances between the tops of successive lines, on the first page and in the preview.
    const auto top = [&](int line) -> std::optional<double> {
        // Compares the whole word, so Line1 does not match Line10. A line that is not on the first
        // page gives no value, which the ASSERT below catches.
        for (const auto& word : pdf->textBoxes(0))
            if (word.text == "Line" + std::to_string(line)) return word.box.y;
        return std::nullopt;
    };
    // Finds the block in the preview by its first word; the blank after the number keeps Line1
    // apart from Line10.
    const auto blockTop = [&](int line) -> double {
        for (QTextBlock b = preview->begin(); b.isValid(); b = b.next())
            if (b.text().startsWith(QString::fromStdString("Line" + std::to_string(line) + " ")))
                return preview->documentLayout()->blockBoundingRect(b).top();
        return -1;
    };
    // Pairs near the start of the text, where both lines stand on the first page.
    for (const int line : {0, 1, 5, 10}) {
        const auto a = top(line), b = top(line + 1);
        ASSERT_TRUE(a && b) << line;
        // Compares distances and not positions, so the page margin, which the preview does not
        // have, drops out. The absolute value makes the direction of the PDF's y axis irrelevant.
        EXPECT_NEAR(std::abs(*b - *a), blockTop(line + 1) - blockTop(line), 0.75) << line;
    }
}

// The preview and the PDF show a line's emphasis as the editor does, and the PDF is titled
// with the draft's title.
TEST(DraftDocument, EmphasisWithinALineAndTheTitle) {
    const auto text = DraftExport::attributed("Budget review", {section("", "Case **NG-55012** is *soon* due")});
    const auto document = DraftDocument::textDocument(text, 1.0);
    EXPECT_EQ(document->metaInformation(QTextDocument::DocumentTitle), "Budget review");
    // The section has no heading, so its one line is the last block after the title.
    const QTextBlock line = document->lastBlock();
    EXPECT_EQ(line.text(), "Case NG-55012 is soon due");
    std::vector<std::tuple<QString, bool, bool>> pieces;
    // A fragment is a run of text in one format, so the line must fall into five pieces, split
    // exactly where the emphasis starts and ends.
    for (auto it = line.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        pieces.emplace_back(fragment.text(), fragment.charFormat().font().bold(), fragment.charFormat().fontItalic());
    }
    EXPECT_EQ(pieces, (std::vector<std::tuple<QString, bool, bool>>{{"Case ", false, false},
                                                                    {"NG-55012", true, false},
                                                                    {" is ", false, false},
                                                                    {"soon", false, true},
                                                                    {" due", false, false}}));

    const auto pdf = opened(DraftDocument::pdf(text));
    ASSERT_TRUE(pdf);
    EXPECT_EQ(pdf->attributes().title, std::optional<std::string>("Budget review"));
    const auto text0 = pdf->pageText(0).value_or("");
    // The Markdown asterisks must have become formatting and not be printed.
    EXPECT_EQ(text0.find('*'), std::string::npos) << text0;
    bool boldWord = false, italicWord = false;
    for (const auto& word : pdf->textBoxes(0)) {
        // Both flags start as false, so a word that is missing from the page fails too. DejaVu
        // Sans names its slanted face Oblique, not Italic.
        if (word.text == "NG-55012") boldWord = word.fontName.find("Bold") != std::string::npos;
        if (word.text == "soon") italicWord = word.fontName.find("Oblique") != std::string::npos;
    }
    EXPECT_TRUE(boldWord);
    EXPECT_TRUE(italicWord);
}

TEST(DraftDocument, TheDocumentHasOneBlockPerParagraphAndNoMargin) {
    // Title, heading, a and b make the four blocks expected below.
    const auto document = DraftDocument::textDocument(DraftExport::attributed("T", {section("H", "a\n\nb")}), 1.0);
    // The margins come from the page; a margin of the document itself would be added to them.
    EXPECT_EQ(document->documentMargin(), 0);
    // The blank line only separates a and b.
    EXPECT_EQ(document->blockCount(), 4);
    const QTextBlock title = document->firstBlock();
    EXPECT_EQ(title.text(), "T");
    EXPECT_TRUE(title.charFormat().font().bold());
    // At scale 1.0 the size in pixels equals the 20 points the title has in the PDF.
    EXPECT_EQ(title.charFormat().font().pixelSize(), 20);
    EXPECT_EQ(title.blockFormat().bottomMargin(), 12);
    const QTextBlock heading = title.next();
    EXPECT_TRUE(heading.charFormat().font().bold()) << "semibold is written bold";
    EXPECT_EQ(heading.blockFormat().topMargin(), 14);
    const QTextBlock body = heading.next();
    EXPECT_EQ(body.text(), "a");
    EXPECT_FALSE(body.charFormat().font().bold());
    EXPECT_EQ(body.blockFormat().lineHeight(), 115);
    EXPECT_EQ(body.charFormat().font().family(), "DejaVu Sans");
}

// A draft named after its first heading shows that title once on the PDF's first page: as
// the title, in the title's size, not again as the heading below it.
TEST(DraftDocument, ADraftNamedAfterItsFirstHeadingShowsItsTitleOnce) {
    LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
    // Has the same text as the draft's title. The second section's heading differs.
    KBDraftSection first = section("Budget 2027", "Costs rise by 4 %.");
    DraftDocument::install();
    const std::string bytes =
        DraftExport::data("Budget 2027", {first, section("Savings", "Fewer trips.")}, DraftExport::Format::pdf);
    DraftExport::installPdfRenderer({});
    const auto pdf = opened(bytes);
    ASSERT_TRUE(pdf);
    const std::string text = pdf->pageText(0).value_or("");
    const auto at = text.find("Budget 2027");
    ASSERT_NE(at, std::string::npos) << text;
    // Searching on from just behind the first hit finds a second showing of the title on the page.
    EXPECT_EQ(text.find("Budget 2027", at + 1), std::string::npos) << text;
    int titles = 0;
    // Text boxes hold single words, so the title is recognised by its first one. Its size shows
    // that the title was kept and the heading left out, not the other way round.
    for (const auto& word : pdf->textBoxes(0))
        if (word.text == "Budget") {
            ++titles;
            EXPECT_NEAR(word.fontSize, 20, 0.5);
        }
    EXPECT_EQ(titles, 1);
    EXPECT_EQ(pdf->attributes().title, std::optional<std::string>("Budget 2027"));
}

// Qt writes Arabic glyphs as the presentation forms of their letters; read back, the draft's
// words are the letters as typed, so a search finds them.
TEST(DraftDocument, RightToLeftTextReadsBackAsTyped) {
    DraftDocument::install();
    // Arabic stands in the title and the body, Hebrew in the heading. The body contains lam with
    // alef, which is drawn as one joined glyph and has to read back as two letters.
    const std::string bytes = DraftExport::data(
        "ضريبة القيمة المضافة", {section("עברית טקסט", "لا إله إلا السلام عليكم")}, DraftExport::Format::pdf);
    DraftExport::installPdfRenderer({});
    const auto pdf = opened(bytes);
    ASSERT_TRUE(pdf);
    const std::string text = pdf->pageText(0).value_or("");
    // Looks for whole phrases, so the order of the words and the blanks between them must be right
    // as well as the letters.
    for (const std::string words : {"ضريبة القيمة المضافة", "עברית טקסט", "لا إله إلا السلام عليكم"}) {
        EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
    }
}

}  // namespace
}  // namespace kelvane
