/*
 * Feeds readImageMetadata with pictures held in memory and checks both the values it finds and
 * what it does when there is little or nothing to find. A JPEG tagged in all supported ways fixes
 * the property names and value types. The other tests go through damaged, bare and foreign input,
 * where the answer is either no value or a result that lacks only the unreadable part.
 */
#include "platform/image/ImageMetadata.h"
#include "platform/image/Picture.h"

#include "fixtures/ImageFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane::platform {
namespace {

using kelvane::testing::jpegImage;
using kelvane::testing::withMetadata;

TEST(ImageMetadata, MapsExifGpsIptcAndXmpOntoPropertyNames) {
    const auto jpeg = withMetadata(jpegImage(16, 8),
                                   {{"Exif.Image.Make", "Canon"},
                                    {"Exif.Image.Model", "Canon EOS R6"},
                                    {"Exif.Photo.FNumber", "28/10"},
                                    {"Exif.Photo.ExposureTime", "1/125"},
                                    {"Exif.Photo.ISOSpeedRatings", "200"},
                                    {"Exif.Photo.FocalLength", "425/100"},
                                    {"Exif.Photo.FocalLengthIn35mmFilm", "28"},
                                    {"Exif.Photo.DateTimeOriginal", "2024:03:15 10:20:30"},
                                    {"Exif.GPSInfo.GPSLatitudeRef", "S"},
                                    {"Exif.GPSInfo.GPSLatitude", "33/1 52/1 4/1"},
                                    {"Exif.GPSInfo.GPSLongitudeRef", "E"},
                                    {"Exif.GPSInfo.GPSLongitude", "151/1 12/1 36/1"}},
                                   {{"Iptc.Application2.Keywords", "Hafen"}, {"Iptc.Application2.Caption", "Oper"}},
                                   {{"Xmp.dc.subject", "bag:Hafen,Oper"}, {"Xmp.xmp.CreatorTool", "Test"}});
    const auto metadata = readImageMetadata(std::span<const std::uint8_t>(jpeg));
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->tiff["Make"], "Canon");
    // Exif stores these as fractions, which come out as plain numbers: 28/10 is 2.8 and 1/125 is
    // 0.008.
    EXPECT_DOUBLE_EQ(metadata->exif["FNumber"].get<double>(), 2.8);
    EXPECT_DOUBLE_EQ(metadata->exif["ExposureTime"].get<double>(), 0.008);
    // The speed rating is a list even when the picture holds a single value.
    EXPECT_EQ(metadata->exif["ISOSpeedRatings"], nlohmann::json::array({200}));
    // The property name is shorter than the Exif tag it comes from, FocalLengthIn35mmFilm.
    EXPECT_EQ(metadata->exif["FocalLenIn35mmFilm"], 28);
    EXPECT_EQ(metadata->exif["DateTimeOriginal"], "2024:03:15 10:20:30");
    EXPECT_EQ(metadata->gps["LatitudeRef"], "S");
    // Degrees, minutes and seconds are joined into one number: 33 + 52/60 + 4/3600 = 33.867778.
    // The value stays positive for the southern hemisphere, so a reader has to combine it with
    // LatitudeRef.
    EXPECT_NEAR(metadata->gps["Latitude"].get<double>(), 33.867778, 1e-6);  // unsigned degrees
    EXPECT_NEAR(metadata->gps["Longitude"].get<double>(), 151.21, 1e-6);
    // Keywords are a list even with one entry, while the caption below is plain text.
    EXPECT_EQ(metadata->iptc["Keywords"], nlohmann::json::array({"Hafen"}));
    EXPECT_EQ(metadata->iptc["Caption/Abstract"], "Oper");
    EXPECT_EQ(metadata->xmp["dc:subject"], nlohmann::json::array({"Hafen", "Oper"}));
    EXPECT_EQ(metadata->xmp["xmp:CreatorTool"], "Test");
    // No tag in the lists above sets this; it comes from the JPEG itself.
    EXPECT_EQ(metadata->jfif["DensityUnit"].is_number(), true);
    EXPECT_EQ(metadata->pixelWidth, 16);
    EXPECT_EQ(metadata->pixelHeight, 8);
}

TEST(ImageMetadata, GarbageAndEmptyBytesGiveNothing) {
    const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', 0, 1, 2, 3};
    EXPECT_FALSE(readImageMetadata(std::span<const std::uint8_t>(garbage)));
    EXPECT_FALSE(readImageMetadata(std::span<const std::uint8_t>()));
    auto truncated = jpegImage(8, 8);
    truncated.resize(20);
    const auto partial = readImageMetadata(std::span<const std::uint8_t>(truncated));
    // Either outcome is accepted for a picture cut off after twenty bytes: no value, or a value
    // without EXIF.
    if (partial) {
        EXPECT_TRUE(partial->exif.empty());
    }
    // The overload for paths reports a missing file by an empty result, not by an exception.
    EXPECT_FALSE(readImageMetadata(std::filesystem::path("/nonexistent/file.jpg")));
}

// A picture whose EXIF block points past its own end is still a picture: its other
// properties are read and the EXIF is left out.
TEST(ImageMetadata, ExifPointingPastItsEndIsLeftOut) {
    auto jpeg = jpegImage(16, 8);
    const std::vector<std::uint8_t> app1{0xFF, 0xE1, 0x00, 0x10, 'E',  'x',  'i',  'f',  0,
                                         0,    'I',  'I',  0x2A, 0x00, 0x00, 0xFF, 0xFF, 0x7F};
    // A JPEG begins with a two-byte start marker, and the new segment goes directly behind it,
    // ahead of the segments already there.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    const auto metadata = readImageMetadata(std::span<const std::uint8_t>(jpeg));
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->exif.empty());
    EXPECT_EQ(metadata->pixelWidth, 16);
    EXPECT_EQ(metadata->pixelHeight, 8);
}

// Takes a std::string because the samples contain zero bytes. The s suffix on the literals keeps
// their full length, whereas a string made from a plain literal would end at the first zero, for
// the first GIF after 7 bytes.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Pictures without any metadata block still tell their size, whatever their format.
TEST(ImageMetadata, PicturesWithoutMetadataBlocksGiveTheirSize) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int width;
        int height;
    } cases[] = {
        {"GIF", bytesOf("GIF89a\3\0\2\0\x80\0\0\0\0\0\xFF\xFF\xFF,\0\0\0\0\3\0\2\0\0\2\2D\1\0;"s), 3, 2},
        {"GIF87a", bytesOf("GIF87a\5\0\1\0\x80\0\0\0\0\0\xFF\xFF\xFF,\0\0\0\0\5\0\1\0\0\2\2D\1\0;"s), 5, 1},
        {"BMP",
         bytesOf("BM\x4E\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\4\0\0\0\2\0\0\0\1\0\x18\0\0\0\0\0\x18\0\0\0"
                 "\x13\x0B\0\0\x13\x0B\0\0\0\0\0\0\0\0\0\0"s +
                 std::string(24, '\0')),
         4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto metadata = readImageMetadata(std::span<const std::uint8_t>(c.bytes));
        if (!metadata) {
            // Records the failure and moves on, so the remaining formats are still tried and the
            // empty result is not read.
            ADD_FAILURE() << "no metadata";
            continue;
        }
        EXPECT_EQ(metadata->pixelWidth, c.width);
        EXPECT_EQ(metadata->pixelHeight, c.height);
    }
}

// Video containers are no pictures: exiv2 would read them, and its readers of some damaged
// boxes never end (the last row, found by fuzz_image, hung the reading thread).
TEST(ImageMetadata, VideoContainersGiveNothing) {
    using namespace std::string_literals;
    // Some literals are split right after a hex escape, because such an escape takes in all hex
    // digits that follow: in "\x14ftyp" the f would become part of the number.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"QuickTime movie", bytesOf("\0\0\0\x14"
                                    "ftypqt  \0\0\0\0qt  \0\0\0\x08moov"s)},
        {"RIFF video", bytesOf("RIFF\x1C\0\0\0"
                               "AVI LIST\x10\0\0\0hdrlavih\4\0\0\0\0\0\0\0"s)},
        {"Matroska video", bytesOf("\x1A\x45\xDF\xA3\x84\x42\x82\x81\x01"s)},
        {"damaged QuickTime box",
         bytesOf("\xFF[\xFF\xE0"
                 "ftypIF\0\1\1\0\0\1\0\1\0\0\xB8\xB9\xBA\xC2\xC3\xC0\xC5\xC6\xC7\xC8"
                 "789:CDEFG\xAF\xB6\xB5\xAC\xAB\xAA\xA9\xACXYZcdufghi\5\0\1\0\xC5\xC6\xC7\1\0\0\0"
                 "\xC8\xC9\xCA\xD2_______________\x96\x80?\xFF\xD9"s)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readImageMetadata(std::span<const std::uint8_t>(c.bytes)));
        // The orientation is read through a separate entry point, which must cope with the same
        // bytes. 1 is the Exif value for an upright picture and serves as the answer when none is
        // found.
        EXPECT_EQ(Picture::exifOrientation(c.bytes), 1);
    }
}

}  // namespace
}  // namespace kelvane::platform
