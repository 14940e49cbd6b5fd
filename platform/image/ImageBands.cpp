/*
 * Decodes pictures with stb and encodes them again, as JPEG strips of chosen rows or as a smaller
 * JPEG, and also encodes raw RGB as JPEG or PNG. The functions that decode read the size from the
 * header first and refuse what decodable rejects, so no pixel memory is taken for an oversized
 * picture. They then check that the decoded size agrees with the header. Encoders write through
 * appendBytes into a vector, and an empty result counts as a failure.
 */
#include "platform/image/ImageBands.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace kelvane::platform {

namespace {

// stb may call this many times for one picture, so the bytes must be appended and not assigned.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// Each output pixel the mean of a factor × factor block of the RGBA input (the last
// partial row and column of blocks are dropped).
std::vector<stbi_uc> boxReduced(const stbi_uc* pixels, int width, int height, int factor) {
    const int outWidth = width / factor, outHeight = height / factor;
    std::vector<stbi_uc> out(static_cast<std::size_t>(outWidth) * outHeight * 4);
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(outWidth) * 4);
    const std::uint32_t area = static_cast<std::uint32_t>(factor) * factor;
    for (int y = 0; y < outHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int dy = 0; dy < factor; ++dy) {
            // Steps by the full input width, so columns left over at the right are skipped: 10
            // pixels at factor 4 give 2 blocks and 2 unused columns.
            const stbi_uc* row = pixels + (static_cast<std::size_t>(y) * factor + dy) * width * 4;
            for (int x = 0; x < outWidth; ++x) {
                const stbi_uc* block = row + static_cast<std::size_t>(x) * factor * 4;
                std::uint32_t* sum = &sums[static_cast<std::size_t>(x) * 4];
                for (int dx = 0; dx < factor * 4; dx += 4) {
                    sum[0] += block[dx];
                    sum[1] += block[dx + 1];
                    sum[2] += block[dx + 2];
                    sum[3] += block[dx + 3];
                }
            }
        }
        stbi_uc* target = &out[static_cast<std::size_t>(y) * outWidth * 4];
        // Adding half the area rounds to nearest: at factor 2 a sum of 10 gives (10 + 2) / 4 = 3
        // for a mean of 2.5.
        for (std::size_t i = 0; i < sums.size(); ++i) target[i] = static_cast<stbi_uc>((sums[i] + area / 2) / area);
    }
    return out;
}

}  // namespace

bool ImageBands::decodable(std::int64_t width, std::int64_t height) {
    // The pixel count is taken in 64 bits, since two int sides can pass the int range: 50000 ×
    // 50000 is 2500000000.
    return width > 0 && height > 0 && width <= maximumSide && height <= maximumSide && width * height <= maximumPixels;
}

std::optional<ImageBands::Size> ImageBands::size(const std::vector<std::uint8_t>& bytes) {
    // stb takes lengths as int; this bound also covers the casts in the decoding functions, which
    // call size first.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels))
        return std::nullopt;
    return Size{width, height};
}

std::optional<std::vector<std::vector<std::uint8_t>>> ImageBands::jpegStrips(
    const std::vector<std::uint8_t>& bytes, const std::vector<std::pair<int, int>>& rows, int quality) {
    const auto header = size(bytes);
    if (!header || !decodable(header->width, header->height)) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 3),
        stbi_image_free);
    if (!pixels || width != header->width || height != header->height) return std::nullopt;

    std::vector<std::vector<std::uint8_t>> strips;
    for (const auto& [first, second] : rows) {
        const int top = std::max(0, first);
        const int bottom = std::min(height, second);
        // Rows run from first up to but not including second, cut to the picture: at height 100,
        // (90, 120) gives 10 rows and (100, 120) none. A range without rows adds no strip, so
        // there may be fewer strips than ranges.
        if (bottom <= top) continue;
        std::vector<std::uint8_t> jpeg;
        const stbi_uc* start = pixels.get() + static_cast<std::size_t>(top) * static_cast<std::size_t>(width) * 3;
        if (!stbi_write_jpg_to_func(appendBytes, &jpeg, width, bottom - top, 3, start, quality) || jpeg.empty())
            continue;
        strips.push_back(std::move(jpeg));
    }
    return strips;
}

std::optional<std::vector<std::uint8_t>> ImageBands::downscaledJPEG(const std::vector<std::uint8_t>& image,
                                                                    double maxDimension, int quality) {
    const auto header = size(image);
    if (!header || !decodable(header->width, header->height)) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(image.data(), static_cast<int>(image.size()), &width, &height, &channels, 4),
        stbi_image_free);
    if (!pixels || width != header->width || height != header->height) return std::nullopt;

    const double w = width, h = height;
    // The cap of 1.0 keeps small pictures at their size. 4000 × 3000 with a maximum of 1500 gives
    // 0.375, so 1500 × 1125.
    const double scale = std::min(maxDimension / std::max(w, h), 1.0);
    const double newWidth = std::floor(scale * w), newHeight = std::floor(scale * h);
    // Also refuses a maximum that is no number or not positive.
    if (!(newWidth >= 1 && newHeight >= 1)) return std::nullopt;
    const int targetWidth = static_cast<int>(newWidth), targetHeight = static_cast<int>(newHeight);

    // A phone photo often has ten times the pixels asked for. Opaque pictures are first
    // averaged down by the largest whole factor that keeps the target size, so the filtered
    // resize below has little left to do.
    std::vector<stbi_uc> reduced;
    const stbi_uc* input = pixels.get();
    int inputWidth = width, inputHeight = height;
    // channels is the file's own count, although four are decoded; 1 and 3 carry no alpha. A plain
    // average would let the colour of transparent pixels bleed into visible ones.
    const bool opaque = channels == 1 || channels == 3;
    // The smaller quotient keeps both sides at or above the target. From 4000 × 3000 to 1500 ×
    // 1125 the factor is 2 and the resize starts at 2000 × 1500; to 1000 × 750 it is 4 and no
    // resize is left.
    if (const int factor = std::min(width / targetWidth, height / targetHeight); opaque && factor >= 2) {
        reduced = boxReduced(pixels.get(), width, height, factor);
        input = reduced.data();
        inputWidth = width / factor;
        inputHeight = height / factor;
    }

    std::vector<stbi_uc> rgba;
    const stbi_uc* source = input;
    if (targetWidth != inputWidth || targetHeight != inputHeight) {
        rgba.resize(static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight) * 4);
        if (!stbir_resize_uint8_srgb(input, inputWidth, inputHeight, 0, rgba.data(), targetWidth, targetHeight, 0, 4, 3,
                                     0))
            return std::nullopt;
        source = rgba.data();
    }
    // The picture is drawn onto a transparent bitmap, and JPEG keeps no alpha: what shows
    // through is black, as in the premultiplied bitmap.
    const std::size_t count = static_cast<std::size_t>(targetWidth) * static_cast<std::size_t>(targetHeight);
    std::vector<stbi_uc> rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned alpha = source[i * 4 + 3];
        // Scales each colour by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 =
        // 100, and alpha 255 leaves it unchanged.
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<stbi_uc>((source[i * 4 + c] * alpha + 127) / 255);
    }
    // source may point into these pixels, so they are released after the last read, before the
    // encoder needs memory.
    pixels.reset();

    std::vector<std::uint8_t> jpeg;
    if (!stbi_write_jpg_to_func(appendBytes, &jpeg, targetWidth, targetHeight, 3, rgb.data(), quality) || jpeg.empty())
        return std::nullopt;
    return jpeg;
}

std::optional<std::vector<std::uint8_t>> ImageBands::jpegFromRGB(const std::vector<std::uint8_t>& rgb, int width,
                                                                 int height, int quality) {
    // The encoder reads width × height × 3 bytes without knowing the vector's length, so the two
    // must agree exactly.
    if (!decodable(width, height) || rgb.size() != static_cast<std::size_t>(width) * height * 3) return std::nullopt;
    std::vector<std::uint8_t> jpeg;
    if (!stbi_write_jpg_to_func(appendBytes, &jpeg, width, height, 3, rgb.data(), std::clamp(quality, 1, 100)) ||
        jpeg.empty())
        return std::nullopt;
    return jpeg;
}

std::optional<std::vector<std::uint8_t>> ImageBands::pngFromRGB(const std::vector<std::uint8_t>& rgb, int width,
                                                                int height) {
    if (!decodable(width, height) || rgb.size() != static_cast<std::size_t>(width) * height * 3) return std::nullopt;
    std::vector<std::uint8_t> png;
    // The last argument is the number of bytes from one row to the next; the rows have no padding.
    if (!stbi_write_png_to_func(appendBytes, &png, width, height, 3, rgb.data(), width * 3) || png.empty())
        return std::nullopt;
    return png;
}

}  // namespace kelvane::platform
