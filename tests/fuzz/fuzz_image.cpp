// The metadata readers of images (exiv2: EXIF, GPS, IPTC, XMP, the JPEG's EXIF offsets), the
// summary lines made from what they read, the EXIF orientation and the declared size read
// before any pixel. Small pictures are decoded too, so a header that lies about its size is
// checked against what the decoder makes of it.
#include "KelvaneCore/documents/ImageMetadataReader.h"
#include "platform/image/ImageMetadata.h"
#include "platform/image/Picture.h"
#include "tests/fuzz/SeedCorpus.h"
#include "tests/platform/image/fixtures/ImageFixtures.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kelvane::testing::jpegImage;
using kelvane::testing::withMetadata;

kelvane::fuzz::Seed seed(const std::string& name, std::vector<std::uint8_t> bytes) {
    return {name, std::move(bytes)};
}

// The pictures of the image tests, one kind of metadata each.
std::vector<kelvane::fuzz::Seed> seeds() {
    const auto small = jpegImage(8, 8);
    return {
        seed("plain", small),
        seed("camera", withMetadata(small, {{"Exif.Image.Make", "Canon"},
                                            {"Exif.Image.Model", "Canon EOS R6"},
                                            {"Exif.Photo.FNumber", "28/10"},
                                            {"Exif.Photo.ExposureTime", "1/125"},
                                            {"Exif.Photo.ISOSpeedRatings", "200"},
                                            {"Exif.Photo.FocalLength", "425/100"},
                                            {"Exif.Photo.DateTimeOriginal", "2024:03:15 10:20:30"}})),
        seed("position", withMetadata(small, {{"Exif.GPSInfo.GPSLatitudeRef", "S"},
                                              {"Exif.GPSInfo.GPSLatitude", "33/1 52/1 4/1"},
                                              {"Exif.GPSInfo.GPSLongitudeRef", "E"},
                                              {"Exif.GPSInfo.GPSLongitude", "151/1 12/1 36/1"}})),
        seed("iptc-xmp", withMetadata(small, {{"Exif.Image.Software", "Test"}},
                                      {{"Iptc.Application2.Keywords", "Hafen"}, {"Iptc.Application2.Caption", "Oper"}},
                                      {{"Xmp.dc.subject", "bag:Hafen,Oper"}, {"Xmp.xmp.CreatorTool", "Test"}})),
        seed("orientation", withMetadata(small, {{"Exif.Image.Orientation", "6"}})),
    };
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_image: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::platform::Picture;
    const std::vector<std::uint8_t> bytes(data, data + size);
    if (const auto metadata = kelvane::platform::readImageMetadata(std::span<const std::uint8_t>(bytes))) {
        check(metadata->pixelWidth.has_value() == metadata->pixelHeight.has_value(), "only one side of the size");
        (void)metadata->exif.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    const auto tree = kelvane::ImageMetadataReader::read(kelvane::Data(bytes.begin(), bytes.end()));
    for (const auto& line : kelvane::ImageMetadataReader::summary(tree)) check(!line.empty(), "an empty summary line");
    const int orientation = Picture::exifOrientation(bytes);
    check(orientation >= 1 && orientation <= 8, "an orientation outside 1...8");
    const auto declared = Picture::declaredSize(bytes);
    // Decoding costs what the picture's pixels cost: only small claims are decoded here.
    if (declared && std::int64_t{declared->width} * declared->height <= 1'000'000) {
        if (const auto picture = Picture::decode(bytes)) {
            check(picture->rgba.size() == std::size_t(picture->width) * std::size_t(picture->height) * 4,
                  "pixels of another size than the picture");
        }
    }
    return 0;
}
