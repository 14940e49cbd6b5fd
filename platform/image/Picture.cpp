/*
 * Decodes pictures to upright, tightly packed RGBA and makes reduced JPEGs from them. Both go
 * through decodedStored, which checks the declared size before decoding, sends HEIF to libheif and
 * the rest to stb, and returns the pixels with the orientation still to apply. Decoding then turns
 * the picture at once, while the JPEG path shrinks it first, turns it and blends it onto black.
 * Failures come back as an empty optional, except that an unreadable orientation counts as 1,
 * shown as stored.
 */
#include "platform/image/Picture.h"

#include "platform/image/Exiv2Picture.h"
#include "platform/image/ImageBands.h"

#include <libheif/heif.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace kelvane::platform {

namespace {

using Bytes = std::vector<std::uint8_t>;

bool isHeif(const Bytes& bytes) {
    // An ISO media file starts with a four-byte box size followed by "ftyp"; twelve bytes also
    // cover the main brand. Other formats are turned away here without calling libheif.
    if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
    // The start of the file is enough to identify it, and the limit of 4096 keeps the cast to int
    // in range. A brand libheif does not support gives false and is left to stb.
    return heif_check_filetype(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 4096))) ==
           heif_filetype_yes_supported;
}

using HeifContext = std::unique_ptr<heif_context, void (*)(heif_context*)>;
using HeifHandle = std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)>;

// Parses the container only; the handle's size is the one shown, with the transforms applied.
std::optional<std::pair<HeifContext, HeifHandle>> heifPrimary(const Bytes& bytes) {
    // Threads may arrive here together; call_once makes the others wait until heif_init has
    // finished.
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); });
    HeifContext context(heif_context_alloc(), heif_context_free);
    if (!context) return std::nullopt;
    // libheif's own limit stays on as a second guard.
    heif_context_set_maximum_image_size_limit(context.get(), ImageBands::maximumSide);
    // libheif keeps pointing into bytes, so the vector must stay alive and unchanged for as long
    // as the returned context and handle are used.
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr).code !=
        heif_error_Ok)
        return std::nullopt;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok || !raw) return std::nullopt;
    HeifHandle handle(raw, heif_image_handle_release);
    // A pair destroys its second member first, so the handle is released before its context.
    return std::make_pair(std::move(context), std::move(handle));
}

std::optional<Picture> decodedByLibheif(const Bytes& bytes) {
    auto primary = heifPrimary(bytes);
    if (!primary) return std::nullopt;
    heif_image_handle* handle = primary->second.get();
    // Checked on the handle, before heif_decode_image allocates the pixels. The decoded plane is
    // measured and checked again below, since its own size governs the copy.
    if (!ImageBands::decodable(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)))
        return std::nullopt;
    heif_image* raw = nullptr;
    if (heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
            heif_error_Ok ||
        !raw)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw, heif_image_release);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || !ImageBands::decodable(width, height) || stride < width * 4) return std::nullopt;
    Picture out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // Rows in libheif's plane may be padded, so they are copied one by one: at width 101, 404
    // bytes are taken per row whatever the stride, and the result has no gaps.
    for (int y = 0; y < height; ++y)
        std::memcpy(out.rgba.data() + static_cast<std::size_t>(y) * width * 4,
                    plane + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
    return out;
}

Picture turnedUpright(Picture stored, int orientation) {
    // oriented() takes width and height by reference and swaps them for a quarter turn, so the
    // picture's size stays in step with its pixels.
    stored.rgba = Picture::oriented(std::move(stored.rgba), stored.width, stored.height, 4, orientation);
    return stored;
}

// Callback for stb's JPEG writer, which delivers the file in pieces; context is the Bytes being
// filled, so the pieces are appended in order.
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// The stored picture (no orientation applied) at the given size.
std::optional<Picture> resized(const Picture& stored, int width, int height) {
    if (width == stored.width && height == stored.height) return stored;
    Picture out;
    out.width = width;
    out.height = height;
    out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The sRGB variant averages in linear light, so fine detail does not darken. Strides of 0 mean
    // packed rows; 4 and 3 are the channel count and the index of alpha, which weights the colours
    // so that transparent pixels do not bleed into visible ones.
    if (!stbir_resize_uint8_srgb(stored.rgba.data(), stored.width, stored.height, 0, out.rgba.data(), width, height, 0,
                                 4, 3, 0))
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<Picture::Size> Picture::declaredSize(const Bytes& bytes) {
    // stb takes the length as an int. decodedStored calls this first and relies on the check for
    // its own cast.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    if (isHeif(bytes)) {
        const auto primary = heifPrimary(bytes);
        if (!primary) return std::nullopt;
        return Size{heif_image_handle_get_width(primary->second.get()),
                    heif_image_handle_get_height(primary->second.get())};
    }
    int width = 0, height = 0, channels = 0;
    // Reads the header only. The size is as stored: a 4000x3000 JPEG with orientation 6 is
    // reported as 4000x3000 although it is shown as 3000x4000, whereas the HEIF sizes above
    // already include the transforms.
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels))
        return std::nullopt;
    return Size{width, height};
}

// Expects width * height * channels bytes. Orientation 1 and values outside 1 to 8 return the
// buffer and the size unchanged.
Bytes Picture::oriented(Bytes pixels, int& width, int& height, int channels, int orientation) {
    if (orientation < 2 || orientation > 8) return pixels;
    // Copies, because the references are overwritten at the end while the mapping needs the stored
    // size throughout.
    const int w = width, h = height;
    const bool swaps = orientation >= 5;
    const auto size = static_cast<std::size_t>(channels);
    Bytes out(pixels.size());
    const int shownWidth = swaps ? h : w, shownHeight = swaps ? w : h;
    for (int y = 0; y < shownHeight; ++y) {
        for (int x = 0; x < shownWidth; ++x) {
            int sx = x, sy = y;
            // Finds the stored pixel (sx, sy) for the shown pixel (x, y). With a stored 3x2
            // picture and orientation 6 the result is 2x3: shown (0, 0) comes from stored (0, 1),
            // the bottom left corner, and shown (1, 2) from stored (2, 0), a clockwise quarter
            // turn.
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                default: sx = w - 1 - y, sy = x; break;  // 8
            }
            // Row lengths differ between the two sides: shownWidth for the target, w for the
            // source.
            std::memcpy(&out[(static_cast<std::size_t>(y) * shownWidth + x) * size],
                        &pixels[(static_cast<std::size_t>(sy) * w + sx) * size], size);
        }
    }
    width = shownWidth;
    height = shownHeight;
    return out;
}

int Picture::exifOrientation(const Bytes& bytes) {
    try {
        const auto image = openExiv2Picture(bytes);
        if (image.get() == nullptr) return 1;
        const Exiv2::ExifData& exif = image->exifData();
        const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // An entry can exist without holding a value, and toLong() needs one.
        if (found == exif.end() || found->count() == 0) return 1;
        const long value = found->toLong();
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    } catch (...) {
        // exiv2 throws for unknown formats and damaged files alike: shown as stored.
        return 1;
    }
}

namespace {

// The stored pixels and the orientation still to apply (libheif has applied its own).
std::optional<std::pair<Picture, int>> decodedStored(const Bytes& bytes) {
    const auto size = Picture::declaredSize(bytes);
    if (!size || !ImageBands::decodable(size->width, size->height)) return std::nullopt;
    if (isHeif(bytes)) {
        auto picture = decodedByLibheif(bytes);
        if (!picture) return std::nullopt;
        return std::make_pair(std::move(*picture), 1);
    }
    int width = 0, height = 0, channels = 0;
    // Asks for 4 channels whatever the file holds, so the result is RGBA; channels receives the
    // file's own count and is not used.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 4),
        stbi_image_free);
    // The limits were checked against the declared size, so a decoded picture of another size is
    // refused.
    if (!pixels || width != size->width || height != size->height) return std::nullopt;
    Picture out;
    out.width = width;
    out.height = height;
    out.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(width) * height * 4);
    return std::make_pair(std::move(out), Picture::exifOrientation(bytes));
}

}  // namespace

std::optional<Picture> Picture::decode(const Bytes& bytes) {
    auto stored = decodedStored(bytes);
    if (!stored) return std::nullopt;
    return turnedUpright(std::move(stored->first), stored->second);
}

std::optional<Bytes> Picture::downscaledJPEG(const Bytes& image, double maxDimension) {
    auto stored = decodedStored(image);
    if (!stored) return std::nullopt;
    const auto& [picture, orientation] = *stored;
    const double w = picture.width, h = picture.height;
    // 4000x3000 with a maximum of 1000 gives 0.25 and 1000x750; an 800x600 picture is capped at
    // 1.0 and keeps its size. The order of the arguments matters: std::min returns its first one
    // when the comparison with NaN is false, so a NaN maximum reaches the test below instead of
    // becoming 1.0.
    const double scale = std::min(maxDimension / std::max(w, h), 1.0);
    // Rounding down can leave a very thin picture without a side: 5000x3 at a maximum of 1000
    // gives 1000x0 and is refused.
    const double newWidth = std::floor(scale * w), newHeight = std::floor(scale * h);
    // Also refuses a maximum that is no number or not positive.
    if (!(newWidth >= 1 && newHeight >= 1)) return std::nullopt;
    // Scaled before it is turned: the turn then moves only the small picture's pixels.
    auto small = resized(picture, static_cast<int>(newWidth), static_cast<int>(newHeight));
    if (!small) return std::nullopt;
    const Picture upright = turnedUpright(std::move(*small), orientation);

    // JPEG keeps no alpha: what shows through is black, as on a premultiplied bitmap.
    const std::size_t count = static_cast<std::size_t>(upright.width) * static_cast<std::size_t>(upright.height);
    Bytes rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        // Adding 127 before dividing by 255 rounds to the nearest value: colour 200 at alpha 128
        // gives 25727 / 255 = 100. Alpha 255 leaves a colour unchanged and alpha 0 gives black.
        const unsigned alpha = upright.rgba[i * 4 + 3];
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = static_cast<std::uint8_t>((upright.rgba[i * 4 + c] * alpha + 127) / 255);
    }
    Bytes jpeg;
    if (!stbi_write_jpg_to_func(appendBytes, &jpeg, upright.width, upright.height, 3, rgb.data(), 70) || jpeg.empty())
        return std::nullopt;
    return jpeg;
}

}  // namespace kelvane::platform
