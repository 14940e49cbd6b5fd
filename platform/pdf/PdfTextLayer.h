// Writes a searchable copy of a PDF (qpdf): every page is kept as it is, with its own
// content, and an invisible text layer (text render mode 3, the standard font Helvetica)
// is laid over it. Text that is neither filled nor stroked can be searched and selected
// but is never seen.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::platform {

//! One line of invisible text in the coordinates of the page as displayed (points,
//! origin at the lower left of the displayed page, rotation already applied).
struct PdfTextRun {
    std::string text;  // UTF-8
    double x = 0;      // start of the baseline
    double y = 0;
    double fontSize = 0;
    double horizontalScale = 1;  // stretches the line to its box
};

//! The PDF could not be opened or written by the text-layer writer.
class PdfTextLayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PdfTextLayer {
    //! The typographic width of `utf8` set as one line of Helvetica at `fontSize`, in points.
    static double lineWidth(std::string_view utf8, double fontSize);

    //! A copy of `original` with the runs of page i laid over page i (pages beyond the
    //! list stay as they are). Throws PdfTextLayerError when `original` cannot be opened
    //! (damaged beyond repair, or locked by a password) or the copy cannot be written.
    static std::vector<std::uint8_t> overlay(const std::vector<std::uint8_t>& original,
                                             const std::vector<std::vector<PdfTextRun>>& runsPerPage);

    //! Text as the layer encodes it (WinAnsi); characters it cannot hold become "?".
    static std::string winAnsi(std::string_view utf8);
};

}  // namespace kelvane::platform
