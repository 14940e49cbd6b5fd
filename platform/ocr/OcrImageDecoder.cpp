#include "platform/ocr/OcrImageDecoder.h"

#include "platform/image/ImageBands.h"
#include "platform/image/Picture.h"

#include <leptonica/allheaders.h>
#include <libheif/heif.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>

namespace kelvane::platform {

namespace {

bool startsWith(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::string_view signature) {
    return bytes.size() >= offset + signature.size() &&
           std::memcmp(bytes.data() + offset, signature.data(), signature.size()) == 0;
}

bool isTiff(const std::vector<std::uint8_t>& bytes) {
    return startsWith(bytes, 0, std::string_view("II*\0", 4)) || startsWith(bytes, 0, std::string_view("MM\0*", 4));
}

bool isWebP(const std::vector<std::uint8_t>& bytes) {
    return startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP");
}

// Grey as stb computes it, with transparent parts laid on white as a viewer shows them:
// their stored colour is often black, which would hide dark text.
std::uint8_t greyOnWhite(unsigned red, unsigned green, unsigned blue, unsigned alpha) {
    const unsigned grey = (red * 77 + green * 150 + blue * 29) >> 8;
    return static_cast<std::uint8_t>((grey * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

std::optional<OcrBitmap> decodedByStb(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const auto length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) return std::nullopt;
    if (!ImageBands::decodable(width, height)) return std::nullopt;

    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 2), stbi_image_free);
    if (!pixels || width <= 0 || height <= 0) return std::nullopt;
    OcrBitmap out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const stbi_uc* source = pixels.get();
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        unsigned grey = source[2 * i], alpha = source[2 * i + 1];
        out.pixels[i] = static_cast<std::uint8_t>((grey * alpha + 255u * (255u - alpha) + 127u) / 255u);
    }
    // Read as it is shown, as the model's copy is: a phone's portrait photo is stored lying on its side.
    out.pixels = Picture::oriented(std::move(out.pixels), out.width, out.height, 1, Picture::exifOrientation(bytes));
    return out;
}

// TIFF (its first page) and WebP through Leptonica, which reads them with libtiff and libwebp.
std::optional<OcrBitmap> decodedByLeptonica(const std::vector<std::uint8_t>& bytes) {
    static std::once_flag quiet;
    // Leptonica reports every refused file on stderr; a refusal is an ordinary answer here.
    std::call_once(quiet, [] {
        setMsgSeverity(L_SEVERITY_NONE);
        leptSetStderrHandler([](const char*) {});
    });

    l_int32 format = 0, width = 0, height = 0, bitsPerSample = 0, samplesPerPixel = 0, colormap = 0;
    if (pixReadHeaderMem(bytes.data(), bytes.size(), &format, &width, &height, &bitsPerSample, &samplesPerPixel,
                         &colormap) != 0)
        return std::nullopt;
    if (!ImageBands::decodable(width, height)) return std::nullopt;

    auto release = [](PIX* pix) { pixDestroy(&pix); };
    std::unique_ptr<PIX, decltype(release)> pix(pixReadMem(bytes.data(), bytes.size()), release);
    if (!pix || !ImageBands::decodable(pixGetWidth(pix.get()), pixGetHeight(pix.get()))) return std::nullopt;
    const bool hasAlpha = pixGetDepth(pix.get()) == 32 && pixGetSpp(pix.get()) == 4;
    std::unique_ptr<PIX, decltype(release)> colour(pixConvertTo32(pix.get()), release);
    if (!colour) return std::nullopt;

    OcrBitmap out;
    out.width = pixGetWidth(colour.get());
    out.height = pixGetHeight(colour.get());
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    const l_uint32* data = pixGetData(colour.get());
    const l_int32 wordsPerLine = pixGetWpl(colour.get());
    for (int y = 0; y < out.height; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wordsPerLine;
        for (int x = 0; x < out.width; ++x) {
            l_int32 red = 0, green = 0, blue = 0, alpha = 255;
            extractRGBAValues(line[x], &red, &green, &blue, &alpha);
            // Without an alpha channel the fourth byte holds nothing meaningful.
            if (!hasAlpha) alpha = 255;
            out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                greyOnWhite(static_cast<unsigned>(red), static_cast<unsigned>(green), static_cast<unsigned>(blue),
                            static_cast<unsigned>(alpha));
        }
    }
    return out;
}

// HEIC and the other HEIF files through the picture decoder, which the model's copy uses too.
std::optional<OcrBitmap> decodedAsPicture(const std::vector<std::uint8_t>& bytes) {
    const auto picture = Picture::decode(bytes);
    if (!picture) return std::nullopt;
    OcrBitmap out;
    out.width = picture->width;
    out.height = picture->height;
    out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    const std::uint8_t* p = picture->rgba.data();
    for (std::size_t i = 0; i < out.pixels.size(); ++i, p += 4) out.pixels[i] = greyOnWhite(p[0], p[1], p[2], p[3]);
    return out;
}

bool isHeif(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 12 || !startsWith(bytes, 4, "ftyp")) return false;
    const heif_filetype_result result =
        heif_check_filetype(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 4096)));
    return result == heif_filetype_yes_supported;
}

}  // namespace

std::optional<OcrBitmap> OcrImageDecoder::decodeFirstImage(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return std::nullopt;
    if (isTiff(bytes) || isWebP(bytes)) return decodedByLeptonica(bytes);
    if (isHeif(bytes)) return decodedAsPicture(bytes);
    return decodedByStb(bytes);
}

std::optional<OcrBitmap> OcrImageDecoder::decodeFirstImage(const std::filesystem::path& file) {
    // What the name holds is told by the opened file: a pipe there is not waited on.
    auto opened = OpenedFile::open(file);
    if (!opened || !opened->regular()) return std::nullopt;
    auto bytes = opened->whole(maximumFileBytes);
    if (!bytes) return std::nullopt;
    return decodeFirstImage(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

}  // namespace kelvane::platform
