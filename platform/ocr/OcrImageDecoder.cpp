#include "platform/ocr/OcrImageDecoder.h"

#include <stb_image.h>

#include <climits>
#include <fstream>
#include <memory>

namespace kelvane::platform {

std::optional<OcrBitmap> OcrImageDecoder::decodeFirstImage(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const auto length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) return std::nullopt;
    if (width <= 0 || height <= 0 || width > maximumSide || height > maximumSide ||
        static_cast<std::int64_t>(width) * height > maximumPixels)
        return std::nullopt;

    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 2), stbi_image_free);
    if (!pixels || width <= 0 || height <= 0) return std::nullopt;
    OcrBitmap out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Transparent parts are laid on white, as a viewer shows them; their stored colour
    // is often black, which would hide dark text.
    const stbi_uc* source = pixels.get();
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        unsigned grey = source[2 * i], alpha = source[2 * i + 1];
        out.pixels[i] = static_cast<std::uint8_t>((grey * alpha + 255u * (255u - alpha) + 127u) / 255u);
    }
    return out;
}

std::optional<OcrBitmap> OcrImageDecoder::decodeFirstImage(const std::filesystem::path& file) {
    std::error_code error;
    auto size = std::filesystem::file_size(file, error);
    if (error || size == 0 || size > maximumFileBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return std::nullopt;
    return decodeFirstImage(bytes);
}

}  // namespace kelvane::platform
