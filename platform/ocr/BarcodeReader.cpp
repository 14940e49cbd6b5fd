// Runs ZXing over the grey pixels and turns its results into pairs of symbology name and text,
// with UPC-A folded into EAN-13. The define must stay above the ZXing header, where it selects the
// UTF-8 std::string form of Result::text() that detect() relies on.
#define ZX_USE_UTF8 1
#include "platform/ocr/BarcodeReader.h"

#include <ReadBarcode.h>

#include <exception>

namespace kelvane::platform {

namespace {

std::string symbologyName(ZXing::BarcodeFormat format, const std::string& payload) {
    using ZXing::BarcodeFormat;
    switch (format) {
        case BarcodeFormat::Aztec: return "Aztec";
        case BarcodeFormat::Codabar: return "Codabar";
        case BarcodeFormat::Code39: return "Code39";
        case BarcodeFormat::Code93: return "Code93";
        case BarcodeFormat::Code128: return "Code128";
        case BarcodeFormat::DataBar: return "GS1DataBar";
        case BarcodeFormat::DataBarExpanded: return "GS1DataBarExpanded";
        case BarcodeFormat::DataMatrix: return "DataMatrix";
        case BarcodeFormat::EAN8: return "EAN8";
        case BarcodeFormat::EAN13: return "EAN13";
        // ITF-14 is Interleaved 2 of 5 with exactly 14 digits, so length decides: "00012345678905"
        // is ITF14, "12345670" is I2of5.
        case BarcodeFormat::ITF: return payload.size() == 14 ? "ITF14" : "I2of5";
        case BarcodeFormat::MaxiCode: return "MaxiCode";
        case BarcodeFormat::PDF417: return "PDF417";
        case BarcodeFormat::QRCode: return "QR";
        case BarcodeFormat::UPCA: return "EAN13";  // UPC-A is EAN-13 with a leading zero
        case BarcodeFormat::UPCE: return "UPCE";
        case BarcodeFormat::MicroQRCode: return "MicroQR";
        default: return "Unknown";
    }
}

}  // namespace

std::vector<DetectedBarcode> BarcodeReader::detect(const OcrBitmap& bitmap) {
    std::vector<DetectedBarcode> out;
    // The view below reads through a raw pointer using width and height alone, so the buffer must
    // match them first.
    if (!bitmap.isValid()) return out;
    try {
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::Any);
        hints.setTryHarder(true);
        hints.setTryRotate(true);
        ZXing::ImageView view(bitmap.pixels.data(), bitmap.width, bitmap.height, ZXing::ImageFormat::Lum);
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (!result.isValid() || result.contentType() == ZXing::ContentType::Binary) continue;
            std::string payload = result.text();
            if (payload.empty()) continue;
            // The payload has to agree with the EAN13 name given to UPC-A: "036000291452" becomes
            // "0036000291452", and the check digit stays right.
            if (result.format() == ZXing::BarcodeFormat::UPCA && payload.size() == 12) payload = "0" + payload;
            // Braced initialisers are evaluated left to right, so symbologyName reads the payload
            // before it is moved away.
            out.push_back({symbologyName(result.format(), payload), std::move(payload)});
        }
    } catch (const std::exception&) {
        // detection never fails its caller: a reader error means no codes
    }
    return out;
}

}  // namespace kelvane::platform
