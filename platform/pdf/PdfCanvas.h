// A small drawing layer over cairo's PDF surface with pango for text: pages of one size,
// filled rectangles and single lines of real text (shaped, with font fallback, fonts
// embedded as subsets with a ToUnicode map, so the text layer reads back; right-to-left runs
// are written left to right so that readers recover their words in logical order).
// Coordinates are PDF points with the origin at the lower left of the page.
// One canvas per document and thread; separate canvases may draw at the same time.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kelvane::platform {

//! Device RGB components from 0 to 1.
struct PdfColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const PdfColor&) const = default;
};

class PdfCanvas {
public:
    //! A document whose pages are `width` × `height` points. The file carries no title,
    //! author, subject, keywords or creator. A size that is not a positive number draws
    //! nothing and finishes empty.
    PdfCanvas(double width, double height);
    ~PdfCanvas();
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    double width() const { return width_; }
    double height() const { return height_; }

    //! Ends the page being drawn, if any, and starts the next one.
    void beginPage();
    void fillRect(double x, double y, double width, double height, PdfColor color);
    //! One line of `text` (UTF-8) in the sans-serif face, regular or bold, at `size` points,
    //! its baseline beginning at (x, baselineY). No wrapping, no ellipsis: what runs past the
    //! page is cut off. Only the first line of a text with line breaks is drawn; bytes that
    //! are not UTF-8 become U+FFFD; a size outside (0, largestTextSize] draws nothing.
    void textLine(std::string_view text, double x, double baselineY, bool bold, double size, PdfColor color);

    static constexpr double largestTextSize = 10'000;

    //! Ends the last page and gives the file's bytes; empty when drawing failed or the
    //! canvas was already finished.
    std::vector<std::uint8_t> finish();

    //! Glyphs of the texts drawn so far that no installed font could draw.
    int unknownGlyphs() const { return unknownGlyphs_; }

private:
    double width_;
    double height_;
    //! What cairo's write callback fills.
    struct Sink {
        std::vector<std::uint8_t> bytes;
        bool failed = false;
    };
    Sink sink_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* context_ = nullptr;
    int pagesBegun_ = 0;
    int unknownGlyphs_ = 0;
    bool finished_ = false;
};

}  // namespace kelvane::platform
