// Pictures decoded for the recognisers and for the model: JPEG, PNG, GIF and BMP through stb,
// HEIC and other HEIF files through libheif (the primary image). The declared size is read
// from the header before any pixel is decoded and a picture above the limits is refused, so
// a small file claiming a gigantic picture cannot exhaust memory. The result stands upright:
// the EXIF orientation of the stb formats is applied, libheif applies the HEIF transforms.
// Thread-safe, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvane::platform {

struct Picture {
    int width = 0;
    int height = 0;
    //! Packed 8-bit RGBA rows, top to bottom, upright.
    std::vector<std::uint8_t> rgba;

    struct Size {
        int width = 0;
        int height = 0;
        bool operator==(const Size&) const = default;
    };

    //! The size as stored (before any orientation), or nothing when the bytes are no picture
    //! this decoder reads. Decodes no pixel.
    static std::optional<Size> declaredSize(const std::vector<std::uint8_t>& bytes);

    //! The EXIF orientation (1–8) of a JPEG, PNG or other stb picture; 1 when there is none.
    static int exifOrientation(const std::vector<std::uint8_t>& bytes);

    //! Pixels of `channels` bytes each, stored `width` × `height` rows top to bottom, turned
    //! and mirrored as the EXIF `orientation` says they are shown; `width` and `height` become
    //! the shown size. Pixels of an orientation outside 2–8 come back as they are.
    static std::vector<std::uint8_t> oriented(std::vector<std::uint8_t> pixels, int& width, int& height, int channels,
                                              int orientation);

    //! The picture upright, or nothing when the bytes are no picture or exceed the limits.
    static std::optional<Picture> decode(const std::vector<std::uint8_t>& bytes);

    //! The picture upright as a JPEG of quality 70, at most `maxDimension` pixels on its
    //! longer side and never enlarged; transparent areas come out black. Nothing when the
    //! bytes are no picture, exceed the limits, or the result would be less than a pixel.
    static std::optional<std::vector<std::uint8_t>> downscaledJPEG(const std::vector<std::uint8_t>& image,
                                                                   double maxDimension);
};

}  // namespace kelvane::platform
