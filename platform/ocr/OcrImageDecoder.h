// Decodes image files into the grey bitmap the recognisers read: JPEG, PNG, BMP, GIF, TGA,
// PSD, PNM and HDR through stb (turned as their EXIF orientation says they are shown), TIFF
// (its first page) and WebP through Leptonica, HEIC and other HEIF files through libheif (the
// primary image, turned as it is shown). The format is
// known by its signature, not by a file name. The header's dimensions are checked before any
// pixel is decoded, so a small file that claims a gigantic picture is refused instead of
// exhausting memory.
#pragma once

#include "platform/ocr/OcrBitmap.h"
#include "platform/paths/AtomicFile.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace kelvane::platform {

struct OcrImageDecoder {
    //! The first image of the file as grey pixels, or nothing when the bytes are no image
    //! this decoder reads or the picture is larger than the limits. Thread-safe.
    static std::optional<OcrBitmap> decodeFirstImage(const std::vector<std::uint8_t>& bytes);
    //! The same for an image file; nothing also when the file cannot be read.
    static std::optional<OcrBitmap> decodeFirstImage(const std::filesystem::path& file);

    //! Files larger than a document may be are not read.
    static constexpr std::uintmax_t maximumFileBytes = AtomicFile::maximumDocumentBytes;
};

}  // namespace kelvane::platform
