#include "platform/image/ImageBands.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace kelvane::platform {

namespace {

void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

bool withinLimits(int width, int height) {
    return width > 0 && height > 0 && width <= ImageBands::maximumSide && height <= ImageBands::maximumSide &&
           static_cast<std::int64_t>(width) * height <= ImageBands::maximumPixels;
}

}  // namespace

std::optional<ImageBands::Size> ImageBands::size(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels))
        return std::nullopt;
    return Size{width, height};
}

std::optional<std::vector<std::vector<std::uint8_t>>> ImageBands::jpegStrips(
    const std::vector<std::uint8_t>& bytes, const std::vector<std::pair<int, int>>& rows, int quality) {
    const auto header = size(bytes);
    if (!header || !withinLimits(header->width, header->height)) return std::nullopt;
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 3),
        stbi_image_free);
    if (!pixels || width != header->width || height != header->height) return std::nullopt;

    std::vector<std::vector<std::uint8_t>> strips;
    for (const auto& [first, second] : rows) {
        const int top = std::max(0, first);
        const int bottom = std::min(height, second);
        if (bottom <= top) continue;
        std::vector<std::uint8_t> jpeg;
        const stbi_uc* start = pixels.get() + static_cast<std::size_t>(top) * static_cast<std::size_t>(width) * 3;
        if (!stbi_write_jpg_to_func(appendBytes, &jpeg, width, bottom - top, 3, start, quality) || jpeg.empty())
            continue;
        strips.push_back(std::move(jpeg));
    }
    return strips;
}

}  // namespace kelvane::platform
