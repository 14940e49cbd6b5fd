/*
 * Places lines of text, given in displayed-page coordinates, on the pages of an existing PDF by
 * adding content streams. overlay parses the bytes with qpdf, makes one font object for the pages
 * to share, lets addRuns change each page that has runs, and writes the result to memory.
 * Measuring and drawing both go through winAnsi, so a width from lineWidth matches the codes that
 * are later shown. Nothing is kept between calls.
 */
#include "platform/pdf/PdfTextLayer.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <array>
#include <cmath>
#include <cstdio>
#include <exception>

namespace kelvane::platform {

namespace {

// Advance widths of Helvetica (standard 14 font, units of 1/1000 em) for WinAnsi codes
// 32 to 255; 0 marks the codes WinAnsi leaves unassigned.
constexpr std::array<short, 224> helveticaWidths = {
    278,  278, 355, 556, 556, 889,  667,  191,  333, 333,  389, 584, 278,  333, 278, 278,  // 32
    556,  556, 556, 556, 556, 556,  556,  556,  556, 556,  278, 278, 584,  584, 584, 556,  // 48
    1015, 667, 667, 722, 722, 667,  611,  778,  722, 278,  500, 667, 556,  833, 722, 778,  // 64
    667,  778, 722, 667, 611, 722,  667,  944,  667, 667,  611, 278, 278,  278, 469, 556,  // 80
    333,  556, 556, 500, 556, 556,  278,  556,  556, 222,  222, 500, 222,  833, 556, 556,  // 96
    556,  556, 333, 500, 278, 556,  500,  722,  500, 500,  500, 334, 260,  334, 584, 0,    // 112
    556,  0,   222, 556, 333, 1000, 556,  556,  333, 1000, 667, 333, 1000, 0,   611, 0,    // 128
    0,    222, 222, 333, 333, 350,  556,  1000, 333, 1000, 500, 333, 944,  0,   500, 667,  // 144
    278,  333, 556, 556, 556, 556,  260,  556,  333, 737,  370, 556, 584,  333, 737, 333,  // 160
    400,  584, 333, 333, 333, 556,  537,  278,  333, 333,  365, 556, 834,  834, 834, 611,  // 176
    667,  667, 667, 667, 667, 667,  1000, 722,  667, 667,  667, 667, 278,  278, 278, 278,  // 192
    722,  722, 778, 778, 778, 778,  778,  584,  778, 722,  722, 722, 722,  667, 667, 611,  // 208
    556,  556, 556, 556, 556, 556,  889,  500,  556, 556,  556, 556, 278,  278, 278, 278,  // 224
    556,  556, 556, 556, 556, 556,  556,  584,  611, 556,  556, 556, 556,  500, 556, 500,  // 240
};

// Code points of WinAnsi 0x80–0x9F (0 = unassigned).
constexpr std::array<char32_t, 32> winAnsiHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// WinAnsi agrees with Unicode in 0x20–0x7E and 0xA0–0xFF, so those codes pass through; the others
// are looked up by position. U+2022 stands at index 21 and gives 0x80 + 21 = 0x95.
unsigned char winAnsiCode(char32_t c) {
    if (c == '\t') return ' ';
    if (c >= 0x20 && c <= 0x7E) return static_cast<unsigned char>(c);
    if (c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
    // Zero entries are skipped, or U+0000 would match the first unassigned slot instead of
    // becoming "?".
    for (std::size_t i = 0; i < winAnsiHigh.size(); ++i)
        if (winAnsiHigh[i] != 0 && winAnsiHigh[i] == c) return static_cast<unsigned char>(0x80 + i);
    return '?';
}

// Decodes UTF-8 leniently: a malformed sequence gives U+FFFD and resumes at the next byte.
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The leading bits give the sequence length; 0 marks a byte that cannot start one, such as
        // a stray continuation byte.
        int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask drops the length bits of the lead byte: for C3 A9 it is 0x1F, leaving 3, and
        // the loop makes (3 << 6) | 0x29 = U+00E9.
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        bool valid = true;
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        // Only one byte is skipped, so a good character behind a broken lead byte survives: C3 41
        // gives U+FFFD and then "A".
        if (!valid) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// PDF numbers have no exponent form, hence the fixed notation. 1.5 gives "1.5", and -0.00001 is
// printed as "-0.0000", shortened to "-0" and returned as "0".
std::string number(double value) {
    if (!std::isfinite(value)) value = 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", value);
    std::string out(buffer);
    while (!out.empty() && out.back() == '0') out.pop_back();
    // The point has stopped the loop above, so 100.0000 ends as "100" and not as "1".
    if (!out.empty() && out.back() == '.') out.pop_back();
    if (out == "-0" || out.empty()) out = "0";
    return out;
}

// Builds a literal string in parentheses, keeping the content stream plain ASCII. The octal escape
// has three digits so that a digit after it is not read as part of it: 0xE9 followed by "1"
// becomes \3511.
std::string pdfString(const std::string& winAnsiBytes) {
    std::string out = "(";
    for (unsigned char c : winAnsiBytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

// Two opposite corners in points; the defaults (US Letter) apply when a page has no usable media
// box.
struct Box {
    double x1 = 0, y1 = 0, x2 = 612, y2 = 792;
};

Box mediaBoxOf(QPDFPageObjectHelper& page) {
    QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
    Box out;
    if (box.isRectangle()) {
        auto r = box.getArrayAsRectangle();
        // A PDF may name any two opposite corners; sorting them keeps width and height from being
        // negative in displayToUser.
        out = {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
    }
    return out;
}

// Reduces any integer to the four cases displayToUser knows: -90 gives 270, 450 gives 90, and 100
// is rounded down to 90.
int rotationOf(QPDFPageObjectHelper& page) {
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    long long degrees = rotate.isInteger() ? rotate.getIntValue() : 0;
    long long normal = degrees % 360;
    if (normal < 0) normal += 360;
    return static_cast<int>(normal / 90 * 90);
}

// The matrix from displayed-page coordinates to the page's default user space.
std::array<double, 6> displayToUser(const Box& box, int rotation) {
    // Width and height are those of the unrotated box. At 90 degrees on a 612 × 792 box at the
    // origin, a displayed point (x, y) maps to (612 - x', y') with x' = y and y' = x, so the
    // displayed lower left corner lands at (612, 0).
    const double w = box.x2 - box.x1, h = box.y2 - box.y1;
    switch (rotation) {
        case 90: return {0, 1, -1, 0, box.x1 + w, box.y1};
        case 180: return {-1, 0, 0, -1, box.x1 + w, box.y1 + h};
        case 270: return {0, -1, 1, 0, box.x1, box.y1 + h};
        default: return {1, 0, 0, 1, box.x1, box.y1};
    }
}

// A font resource name the page does not use yet.
std::string freeFontName(QPDFObjectHandle& fonts) {
    std::string name = "/KelvaneOCR";
    for (int i = 1; fonts.hasKey(name); ++i) name = "/KelvaneOCR" + std::to_string(i);
    return name;
}

void addRuns(QPDF& pdf, QPDFPageObjectHelper& page, const std::vector<PdfTextRun>& runs, QPDFObjectHandle& font) {
    // With true, qpdf gives the page its own shallow copy of a dictionary that is inherited or
    // indirect, so the new font entry does not reach other pages through it.
    QPDFObjectHandle resources = page.getAttribute("/Resources", true);
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle fonts = resources.getKey("/Font");
    if (!fonts.isDictionary()) {
        fonts = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Font", fonts);
    } else if (fonts.isIndirect()) {
        fonts = fonts.shallowCopy();  // a font dictionary shared with other pages stays untouched
        resources.replaceKey("/Font", fonts);
    }
    // The name must be chosen before the font is entered; reusing a taken name would change the
    // font of the page's existing text.
    const std::string fontName = freeFontName(fonts);
    fonts.replaceKey(fontName, font);

    auto m = displayToUser(mediaBoxOf(page), rotationOf(page));
    // The first Q closes the q put before the page's content below; the line break keeps it apart
    // from that content's last token.
    std::string content = "\nQ\nq\n";
    // After this matrix the runs can use displayed coordinates unchanged, whatever the rotation or
    // the origin of the media box.
    for (double v : m) content += number(v) + " ";
    content += "cm\nBT\n3 Tr\n";
    for (const PdfTextRun& run : runs) {
        std::string encoded = PdfTextLayer::winAnsi(run.text);
        // The negated comparison also skips a font size that is NaN.
        if (encoded.empty() || !(run.fontSize > 0)) continue;
        content += fontName + " " + number(run.fontSize) + " Tf\n";
        // Tm replaces the text matrix, so runs do not build on each other's position. A scale of
        // 1.2 at (72, 700) gives "1.2 0 0 1 72 700 Tm", which stretches the text only along its
        // baseline.
        content += number(run.horizontalScale) + " 0 0 1 " + number(run.x) + " " + number(run.y) + " Tm\n";
        content += pdfString(encoded) + " Tj\n";
    }
    content += "ET\nQ\n";
    // The page's own content is wrapped in q … Q so that a graphics state it leaves
    // behind cannot move or hide the text layer.
    page.addPageContents(pdf.newStream("q\n"), true);
    // Appended, while the lone q above is prepended; the two streams balance only as a pair.
    page.addPageContents(pdf.newStream(content), false);
}

}  // namespace

// Sums the widths of the encoded codes, without a run's horizontalScale. "Hi" at size 10 is (722 +
// 222) / 1000 × 10 = 9.44 points.
double PdfTextLayer::lineWidth(std::string_view utf8, double fontSize) {
    double units = 0;
    // The unsigned type matters: codes from 0x80 up would be negative in a signed char and miss
    // the table.
    for (unsigned char code : winAnsi(utf8)) units += code >= 32 ? helveticaWidths[code - 32] : 0;
    return units / 1000.0 * fontSize;
}

// Gives one byte per character, except that line breaks vanish without a blank: "a\nb" becomes
// "ab". A malformed byte ends as "?".
std::string PdfTextLayer::winAnsi(std::string_view utf8) {
    std::string out;
    for (char32_t c : decodeUtf8(utf8)) {
        if (c == '\n' || c == '\r') continue;
        out.push_back(static_cast<char>(winAnsiCode(c)));
    }
    return out;
}

std::vector<std::uint8_t> PdfTextLayer::overlay(const std::vector<std::uint8_t>& original,
                                                const std::vector<std::vector<PdfTextRun>>& runsPerPage) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this memory without copying it, so `original` has to stay unchanged
        // until the writer is done.
        pdf.processMemoryFile("document", reinterpret_cast<const char*>(original.data()), original.size());
        // As an indirect object the font is stored once and referred to by each page that gets
        // runs.
        QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (std::size_t i = 0; i < pages.size() && i < runsPerPage.size(); ++i) {
            // A page without runs gets neither font nor streams.
            if (runsPerPage[i].empty()) continue;
            addRuns(pdf, pages[i], runsPerPage[i], font);
        }
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // The copy is written without the original's encryption.
        writer.setPreserveEncryption(false);
        writer.write();
        // The buffer is available only after write().
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        const auto* begin = buffer->getBuffer();
        return std::vector<std::uint8_t>(begin, begin + buffer->getSize());
    } catch (const std::exception& error) {
        throw PdfTextLayerError(error.what());
    }
}

}  // namespace kelvane::platform
