// Re-encoding an image as JPEG (stb): cut into full-width horizontal strips, or shrunk.
// The header's dimensions are read before any pixel is decoded, and a picture above the
// pixel cap is refused, so a small file claiming a gigantic image cannot exhaust memory.
// Pixels keep their stored orientation (no EXIF rotation). Thread-safe, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelvane::platform {

struct ImageBands {
    //! Largest picture decoded, in pixels, and its largest side.
    static constexpr std::int64_t maximumPixels = 100'000'000;
    static constexpr int maximumSide = 40'000;
    //! Whether a picture of this size is decoded at all: the one cap of every reader of
    //! pictures, so that a small file claiming a gigantic image cannot exhaust memory.
    static bool decodable(std::int64_t width, std::int64_t height);

    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    //! Width and height from the header, or nothing when the bytes are no image stb reads.
    static std::optional<Size> size(const std::vector<std::uint8_t>& bytes);

    //! Decodes once and encodes each row range [first, second) over the full width as a
    //! JPEG of `quality` (1–100). A range that is empty or cannot be encoded is left out.
    //! Nothing when the image cannot be decoded or exceeds the limits.
    static std::optional<std::vector<std::vector<std::uint8_t>>> jpegStrips(
        const std::vector<std::uint8_t>& bytes, const std::vector<std::pair<int, int>>& rows, int quality);

    //! The picture as a JPEG of `quality`, at most `maxDimension` pixels on its longer side
    //! and never enlarged. Transparent areas come out black. Nothing when the bytes are no
    //! image, exceed the limits, or the result would be less than a pixel.
    static std::optional<std::vector<std::uint8_t>> downscaledJPEG(const std::vector<std::uint8_t>& image,
                                                                   double maxDimension, int quality);

    //! Packed 8-bit RGB rows (top to bottom) as a JPEG of `quality`; nothing when the size
    //! does not match the pixels or exceeds the limits.
    static std::optional<std::vector<std::uint8_t>> jpegFromRGB(const std::vector<std::uint8_t>& rgb, int width,
                                                                int height, int quality);
    //! The same rows as a PNG; nothing when the size does not match or exceeds the limits.
    static std::optional<std::vector<std::uint8_t>> pngFromRGB(const std::vector<std::uint8_t>& rgb, int width,
                                                               int height);
};

}  // namespace kelvane::platform
