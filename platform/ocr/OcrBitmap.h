// The picture that text recognition and barcode detection read: 8-bit grey pixels,
// rows top to bottom, no padding between rows.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvane::platform {

struct OcrBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width × height bytes

    bool isValid() const {
        return width > 0 && height > 0 &&
               pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};

}  // namespace kelvane::platform
