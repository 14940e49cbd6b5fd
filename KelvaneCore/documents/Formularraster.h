// The form grid: recognised text lines as cells, grouped into visual rows (top to bottom,
// cells left to right), written as text with " | " between cells and, optionally, each
// cell's horizontal position in percent. Pure computation over one recognition call;
// every failure gives an empty grid.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "platform/ocr/TextRecognizer.h"

#include <string>
#include <vector>

namespace kelvane {

struct Formularraster {
    struct Zelle {
        //! The best candidate, trimmed; never empty.
        std::string text;
        //! Normalised to the image, origin lower left: the top edge is y + height.
        platform::NormalizedRect rechteck;
    };
    using Raster = std::vector<std::vector<Zelle>>;

    //! Recognises the image at the accurate level and groups the lines.
    static Raster zeilen(const Data& bild, const std::vector<std::string>& languages);
    //! The grid of recognised lines given in recognition order.
    static Raster zeilen(const std::vector<platform::TextObservation>& observations);
    static std::string alsText(const Raster& raster, bool mitPositionen);
    //! Cells in recognition order into rows; membership is judged against a row's first cell.
    static Raster gruppiereZuZeilen(std::vector<Zelle> cells);
};

}  // namespace kelvane
