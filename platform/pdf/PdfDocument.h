// A PDF opened from bytes (Poppler): page count, the text layer, word boxes and boxes of
// each page, encryption state, document attributes, and renderings of pages (grey for text
// recognition, colour for a look at the page).
// The document owns a copy of the bytes, because Poppler reads them lazily.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::platform {

//! A rectangle in PDF points (1/72 inch), origin at the lower left.
struct PdfRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const PdfRect&) const = default;
};

//! The info-dictionary entries a caller may show; each absent when the PDF lacks it.
struct PdfAttributes {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> keywords;
    std::optional<std::string> creator;
    std::optional<std::string> producer;
    std::optional<std::time_t> creationDate;
    std::optional<std::time_t> modificationDate;
};

//! 8-bit grey pixels, rows top to bottom, no padding.
struct PdfPageImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

//! 8-bit red, green and blue per pixel, rows top to bottom, no padding.
struct PdfPageColorImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
};

//! One word of a page's text layer.
struct PdfTextBox {
    std::string text;  // UTF-8
    PdfRect box;       // points on the page as displayed, origin at the lower left
    std::string fontName;
    double fontSize = 0;
};

class PdfDocument {
public:
    //! The document, or nothing when the bytes are no readable PDF or its form fields are
    //! past the limits below (`refused`, when given, then gets the sentence why). An
    //! encrypted PDF whose password is unknown opens locked. Thread-safe (one document per call).
    static std::unique_ptr<PdfDocument> open(const std::vector<std::uint8_t>& bytes,
                                             std::optional<std::string>* refused = nullptr);
    //! The same, keeping `bytes` instead of a copy.
    static std::unique_ptr<PdfDocument> open(std::vector<std::uint8_t>&& bytes,
                                             std::optional<std::string>* refused = nullptr);

    //! Poppler looks up what a form field inherits through each of its ancestors, and every
    //! widget among all the fields, so a form's cost grows with the square of its nesting and
    //! of its groups. A PDF is refused whose fields nest deeper than this, ...
    static constexpr int maximumFieldDepth = 32;
    //! ... that has more fields than this, ...
    static constexpr std::size_t maximumFields = 10'000;
    //! ... or whose fields' lookups through their ancestors (a step for each ancestor and
    //! each kid it lists) come to more than this: about a second or two of Poppler's time.
    static constexpr std::uint64_t maximumFieldLookups = 2'000'000;
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    int pageCount() const;
    //! Whether page `index` (from 0) can be fetched.
    bool hasPage(int index) const;
    //! The page's text layer as UTF-8 without bidi control characters and with Arabic letters
    //! for their presentation forms, or nothing when the page has none or cannot be fetched.
    std::optional<std::string> pageText(int index) const;
    //! The page's media box, or nothing when the page cannot be fetched.
    std::optional<PdfRect> mediaBox(int index) const;
    //! The page's rotation in degrees as the file states it (0, 90, 180, 270).
    int rotation(int index) const;
    //! The page as displayed (rotation applied) at `scale` pixels per point, on white.
    //! Nothing when the page cannot be fetched or rendered, or the image would be absurdly large.
    std::optional<PdfPageImage> render(int index, double scale) const;
    //! The same rendering in colour.
    std::optional<PdfPageColorImage> renderColor(int index, double scale) const;
    //! The words of the page's text layer in reading order; empty when the page has none
    //! or cannot be fetched.
    std::vector<PdfTextBox> textBoxes(int index) const;

    bool isEncrypted() const;
    //! Encrypted and not opened with a password.
    bool isLocked() const;
    PdfAttributes attributes() const;

    //! The bytes the document was opened from.
    const std::vector<std::uint8_t>& bytes() const;

    //! Largest rendering this layer produces, in pixels (width × height).
    static constexpr std::int64_t maximumRenderPixels = 120'000'000;

private:
    struct Impl;
    explicit PdfDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvane::platform
