/*
 * Rebuilds the rows of a form from recognised pieces of text and their boxes. An image is decoded
 * and recognised, the usable observations become cells, and gruppiereZuZeilen sorts these into
 * rows, which alsText can write out. The vertical axis points upwards, so a larger top edge means
 * higher on the page.
 */
#include "KelvaneCore/documents/Formularraster.h"

#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextFolding.h"
#include "platform/ocr/OcrImageDecoder.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

double top(const Formularraster::Zelle& z) {
    return z.rechteck.y + z.rechteck.height;
}
double bottom(const Formularraster::Zelle& z) {
    return z.rechteck.y;
}

bool belongsTo(const Formularraster::Zelle& zelle, const Formularraster::Zelle& reference) {
    const double ueberlappung = std::min(top(zelle), top(reference)) - std::max(bottom(zelle), bottom(reference));
    const double smaller = std::min(zelle.rechteck.height, reference.rechteck.height);
    return ueberlappung > 0 && smaller > 0 && ueberlappung / smaller >= 0.5;
}

}  // namespace

Formularraster::Raster Formularraster::zeilen(const Data& bild, const std::vector<std::string>& languages) {
    const auto bitmap = platform::OcrImageDecoder::decodeFirstImage(bild);
    if (!bitmap) return {};
    try {
        return zeilen(OCRService::recognizeText(*bitmap, languages, false));
    } catch (...) {
        return {};  // a failed recognition is an empty grid
    }
}

Formularraster::Raster Formularraster::zeilen(const std::vector<platform::TextObservation>& observations) {
    std::vector<Zelle> cells;
    for (const auto& b : observations) {
        const std::string* candidate = b.topCandidate();
        if (!candidate) continue;
        std::string text = trimmedWhiteSpace(*candidate);
        if (text.empty()) continue;
        cells.push_back({std::move(text), b.boundingBox});
    }
    return gruppiereZuZeilen(std::move(cells));
}

Formularraster::Raster Formularraster::gruppiereZuZeilen(std::vector<Zelle> cells) {
    // With the highest cell first, the front cell of each row is its highest one and serves as the
    // fixed reference. Comparing with it, not with the latest cell, keeps a slanted row from
    // drifting into the next.
    std::stable_sort(cells.begin(), cells.end(), [](const Zelle& a, const Zelle& b) { return top(a) > top(b); });
    Raster raster;
    for (auto& zelle : cells) {
        if (!raster.empty() && belongsTo(zelle, raster.back().front())) {
            raster.back().push_back(std::move(zelle));
            continue;
        }
        auto ziel = std::find_if(raster.begin(), raster.end(),
                                 [&](const std::vector<Zelle>& zeile) { return belongsTo(zelle, zeile.front()); });
        if (ziel != raster.end())
            ziel->push_back(std::move(zelle));
        else
            raster.push_back({std::move(zelle)});
    }
    // Must wait until all cells are placed, because sorting by x changes the front cell that the
    // grouping compares with.
    for (auto& zeile : raster)
        std::stable_sort(zeile.begin(), zeile.end(),
                         [](const Zelle& a, const Zelle& b) { return a.rechteck.x < b.rechteck.x; });
    // The front is now the leftmost cell, so rows are ordered by its top edge.
    std::stable_sort(raster.begin(), raster.end(), [](const auto& a, const auto& b) {
        return (a.empty() ? 0 : top(a.front())) > (b.empty() ? 0 : top(b.front()));
    });
    return raster;
}

std::string Formularraster::alsText(const Raster& raster, bool mitPositionen) {
    std::string out;
    for (std::size_t r = 0; r < raster.size(); ++r) {
        if (r) out += '\n';
        for (std::size_t c = 0; c < raster[r].size(); ++c) {
            if (c) out += " | ";
            const Zelle& zelle = raster[r][c];
            out += zelle.text;
            if (mitPositionen) {
                // The horizontal centre in hundredths: x 0.40 and width 0.10 give " [x=45]".
                const double middle = zelle.rechteck.x + zelle.rechteck.width / 2;
                out += " [x=" + std::to_string(static_cast<long long>(std::round(middle * 100))) + "]";
            }
        }
    }
    return out;
}

}  // namespace kelvane
