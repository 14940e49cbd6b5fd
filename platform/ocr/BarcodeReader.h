// Barcode and QR-code detection (ZXing), every symbology the library reads.
#pragma once

#include "platform/ocr/OcrBitmap.h"

#include <string>
#include <vector>

namespace kelvane::platform {

struct DetectedBarcode {
    //! The symbology's name in the platform's usual spelling: "QR", "EAN13", "Code128",
    //! "DataMatrix", "PDF417", "Aztec", "I2of5", "ITF14", "GS1DataBar" …
    std::string symbology;
    //! The decoded payload as UTF-8.
    std::string payload;
};

struct BarcodeReader {
    //! The codes found, in the library's order. Codes whose payload is not text (binary
    //! content) or is empty are left out. Never fails; thread-safe.
    static std::vector<DetectedBarcode> detect(const OcrBitmap& bitmap);
};

}  // namespace kelvane::platform
