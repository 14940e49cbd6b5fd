// One code found by the OCR service's barcode detection.
#pragma once

#include <string>

namespace kelvane {

struct BarcodeHit {
    //! 1-based page number; 1 for a single image.
    int page = 1;
    //! The kind of code, as the detector names it ("QR", "EAN-13" …).
    std::string symbology;
    //! The decoded content.
    std::string text;
    bool operator==(const BarcodeHit&) const = default;
};

}  // namespace kelvane
