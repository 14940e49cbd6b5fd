/*
 * Draws a demo document as a letter page and, where the document has a second page, a terms page.
 * The localized texts around the document's own are gathered first into a Frame, and both page
 * functions draw from that Frame onto one canvas. Rows are placed by an offset from the top edge,
 * which is subtracted from the page height because y grows upward. The bytes and the glyph count
 * are taken from the canvas after the last drawing.
 */
#include "content/demo/DemoPdf.h"

#include <string>

#include "content/demo/DemoContent.h"
#include "content/demo/DemoFormatter.h"
#include "content/demo/DemoText.h"
#include "content/demo/DemoWorte.h"
#include "platform/pdf/PdfCanvas.h"

namespace kelvane::DemoContent {

namespace {

using platform::PdfColor;

// A4 in PDF points. The accent bar at y 834 with height 8 ends exactly at the top edge, 842.
constexpr double kPageWidth = 595;
constexpr double kPageHeight = 842;

constexpr PdfColor kAccent{0.05, 0.58, 0.53};
constexpr PdfColor kText{0.1, 0.1, 0.12};
constexpr PdfColor kSecondary{0.4, 0.4, 0.42};
constexpr PdfColor kRule{0.88, 0.88, 0.88};

constexpr bool kBold = true;
constexpr bool kRegular = false;

// The texts around the document's own: the letter's frame.
struct Frame {
    std::string address;
    std::string placeAndDate;
    std::string recipient;
    // Drawn below the letter's last row, right above the sender's name.
    std::string greeting;
    // Joined directly to the sender in drawTerms, so it brings its own leading separator.
    std::string termsSuffix;
};

// Gives an empty string when no formatter can be made, so the place is then drawn without a date.
std::string dateText(std::string_view locale, std::optional<std::string_view> pattern, icu::DateFormat::EStyle style,
                     Date date) {
    const auto dateFormatter = formatter(locale, pattern, style);
    return dateFormatter ? format(*dateFormatter, date) : std::string();
}

Frame frame(const DemoDocument& document, std::string_view languageCode) {
    const bool german = lowercasedCode(languageCode).starts_with("de");
    // German has no table of its own, so this is English then, and none of it is drawn.
    const std::optional<DemoWorte> chosen = DemoWorte::worte(languageCode);
    // Binds by reference to the copy held in chosen, which must therefore outlive worte. A code
    // without a table, such as "ja", gets the English texts.
    const DemoWorte& worte = chosen ? *chosen : DemoWorte::en();
    if (german) {
        return {"Musterweg 1 · 1234 Talheim",
                "Talheim, " + dateText("de_DE", "dd.MM.yyyy", icu::DateFormat::kNone, document.letterDate),
                "Alex Beispiel · Hauptstraße 12 · 1234 Talheim", "Mit freundlichen Grüßen",
                " – Allgemeine Vertragsbedingungen"};
    }
    // Nothing is inserted between pdfOrt and the date, so the table's text has to end with its own
    // separator.
    return {worte.pdfAbsenderAdresse,
            worte.pdfOrt + dateText(worte.gebiet, std::nullopt, icu::DateFormat::kLong, document.letterDate),
            worte.pdfEmpfaenger, worte.pdfGruss, worte.pdfBedingungen};
}

void drawLetter(platform::PdfCanvas& canvas, const DemoDocument& document, const Frame& texts) {
    canvas.beginPage();
    canvas.fillRect(0, 834, kPageWidth, 8, kAccent);
    canvas.textLine(document.sender, 60, 785, kBold, 17, kAccent);
    canvas.textLine(texts.address, 60, 769, kRegular, 9, kSecondary);
    canvas.textLine(texts.placeAndDate, 400, 790, kRegular, 10, kSecondary);
    canvas.textLine(texts.recipient, 60, 702, kRegular, 10, kSecondary);
    canvas.textLine(document.title, 60, 636, kBold, 20, kText);

    // Offsets run down from the top edge; lines past the bottom are cut off by the page.
    double offset = 240;
    for (const std::string& line : document.lines) {
        // The first row has its baseline at 842 - 240 - 12 = 590 and its rule at 580; the second
        // row follows 34 lower, at 556.
        canvas.textLine(line, 60, kPageHeight - offset - 12, kRegular, 12, kText);
        canvas.fillRect(60, kPageHeight - offset - 22, 475, 0.6, kRule);
        offset += 34;
    }
    // The closing moves with the number of rows: three rows leave offset at 342, which puts the
    // greeting at 459 and the sender at 441.
    canvas.textLine(texts.greeting, 60, kPageHeight - (offset + 30) - 11, kRegular, 11, kText);
    canvas.textLine(document.sender, 60, kPageHeight - (offset + 48) - 11, kBold, 11, kText);
}

void drawTerms(platform::PdfCanvas& canvas, const DemoDocument& document, const std::vector<std::string>& entries,
               const Frame& texts) {
    canvas.beginPage();
    canvas.fillRect(0, 834, kPageWidth, 8, kAccent);
    canvas.textLine(document.sender + texts.termsSuffix, 60, 790, kBold, 12, kAccent);
    double offset = 100;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // The first entry is the page's heading: size 15 at 842 - 100 - 15 = 727. The next one, at
        // offset 140 and size 12, lands at 690.
        const bool first = k == 0;
        const double size = first ? 15 : 12;
        canvas.textLine(entries[k], 60, kPageHeight - offset - size, first ? kBold : kRegular, size, kText);
        offset += first ? 40 : 28;
    }
}

}  // namespace

DemoPdf drawPdf(const DemoDocument& document, std::string_view languageCode) {
    const Frame texts = frame(document, languageCode);
    platform::PdfCanvas canvas(kPageWidth, kPageHeight);
    drawLetter(canvas, document, texts);
    // A second page that is set but empty still adds a page, with the bar and the sender line
    // alone.
    if (document.secondPage) drawTerms(canvas, document, *document.secondPage, texts);
    DemoPdf result;
    result.bytes = canvas.finish();
    result.unknownGlyphs = canvas.unknownGlyphs();
    return result;
}

Data pdf(const DemoDocument& document, std::string_view languageCode) {
    return drawPdf(document, languageCode).bytes;
}

}  // namespace kelvane::DemoContent
