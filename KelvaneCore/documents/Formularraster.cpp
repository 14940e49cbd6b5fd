#include "KelvaneCore/documents/Formularraster.h"

#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/services/TextFolding.h"
#include "platform/ocr/OcrImageDecoder.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

double oben(const Formularraster::Zelle& z) {
    return z.rechteck.y + z.rechteck.height;
}
double unten(const Formularraster::Zelle& z) {
    return z.rechteck.y;
}

bool gehoertZu(const Formularraster::Zelle& zelle, const Formularraster::Zelle& referenz) {
    const double ueberlappung = std::min(oben(zelle), oben(referenz)) - std::max(unten(zelle), unten(referenz));
    const double kleinere = std::min(zelle.rechteck.height, referenz.rechteck.height);
    return ueberlappung > 0 && kleinere > 0 && ueberlappung / kleinere >= 0.5;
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

Formularraster::Raster Formularraster::zeilen(const std::vector<platform::TextObservation>& beobachtungen) {
    std::vector<Zelle> zellen;
    for (const auto& b : beobachtungen) {
        const std::string* kandidat = b.topCandidate();
        if (!kandidat) continue;
        std::string text = textFolding::trimmed(*kandidat);
        if (text.empty()) continue;
        zellen.push_back({std::move(text), b.boundingBox});
    }
    return gruppiereZuZeilen(std::move(zellen));
}

Formularraster::Raster Formularraster::gruppiereZuZeilen(std::vector<Zelle> zellen) {
    std::stable_sort(zellen.begin(), zellen.end(), [](const Zelle& a, const Zelle& b) { return oben(a) > oben(b); });
    Raster raster;
    for (auto& zelle : zellen) {
        if (!raster.empty() && gehoertZu(zelle, raster.back().front())) {
            raster.back().push_back(std::move(zelle));
            continue;
        }
        auto ziel = std::find_if(raster.begin(), raster.end(),
                                 [&](const std::vector<Zelle>& zeile) { return gehoertZu(zelle, zeile.front()); });
        if (ziel != raster.end())
            ziel->push_back(std::move(zelle));
        else
            raster.push_back({std::move(zelle)});
    }
    for (auto& zeile : raster)
        std::stable_sort(zeile.begin(), zeile.end(),
                         [](const Zelle& a, const Zelle& b) { return a.rechteck.x < b.rechteck.x; });
    std::stable_sort(raster.begin(), raster.end(), [](const auto& a, const auto& b) {
        return (a.empty() ? 0 : oben(a.front())) > (b.empty() ? 0 : oben(b.front()));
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
                const double mitte = zelle.rechteck.x + zelle.rechteck.width / 2;
                out += " [x=" + std::to_string(static_cast<long long>(std::round(mitte * 100))) + "]";
            }
        }
    }
    return out;
}

}  // namespace kelvane
