/*
 * Checks reading image metadata into a JSON tree and condensing that tree into short lines for
 * display. The first test goes the whole way from a JPEG with embedded tags, while the rule table
 * hands small trees straight to summary. A line whose data is missing or unusable is left out, so
 * an empty tree gives no lines.
 */
#include "KelvaneCore/documents/ImageMetadataReader.h"

#include "tests/platform/image/fixtures/ImageFixtures.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using nlohmann::json;

Data bytes(const testing::Bytes& b) {
    return Data(b.begin(), b.end());
}

TEST(ImageMetadataReader, ReadsTreeAndSummaryFromJpeg) {
    // The rationals are chosen to show the conversions: 28/10 is f/2.8, 8/1000 s becomes 1/125 s
    // and 425/100 mm is shortened to 4 mm. 33 degrees 30 minutes is 33.5, negative because the
    // reference is S, and likewise 70.25 for W.
    const auto jpeg =
        testing::withMetadata(testing::jpegImage(32, 24), {{"Exif.Image.Make", "Apple"},
                                                           {"Exif.Image.Model", "iPhone 15"},
                                                           {"Exif.Image.Software", "17.4"},
                                                           {"Exif.Photo.FNumber", "28/10"},
                                                           {"Exif.Photo.ExposureTime", "8/1000"},
                                                           {"Exif.Photo.ISOSpeedRatings", "200"},
                                                           {"Exif.Photo.FocalLength", "425/100"},
                                                           {"Exif.Photo.Flash", "16"},
                                                           {"Exif.Photo.DateTimeOriginal", "2024:03:15 10:20:30"},
                                                           {"Exif.GPSInfo.GPSLatitudeRef", "S"},
                                                           {"Exif.GPSInfo.GPSLatitude", "33/1 30/1 0/1"},
                                                           {"Exif.GPSInfo.GPSLongitudeRef", "W"},
                                                           {"Exif.GPSInfo.GPSLongitude", "70/1 15/1 0/1"},
                                                           {"Exif.GPSInfo.GPSAltitude", "520/1"}});
    const json tree = ImageMetadataReader::read(bytes(jpeg));
    for (const char* key : {"exif", "tiff", "gps", "jfif", "pixelWidth", "pixelHeight"})
        EXPECT_TRUE(tree.contains(key)) << key;
    // Groups the image does not have are absent from the tree, not present and empty.
    EXPECT_FALSE(tree.contains("iptc"));
    EXPECT_FALSE(tree.contains("xmp"));
    EXPECT_EQ(tree["pixelWidth"], 32);

    EXPECT_EQ(
        ImageMetadataReader::summary(tree),
        (std::vector<std::string>{"Captured: 2024-03-15 10:20:30", "Camera: Apple iPhone 15",
                                  "Exposure: f/2.8, 1/125 s, ISO 200, 4 mm", "Flash: did not fire",
                                  "GPS: -33.50000, -70.25000, altitude 520 m", "Size: 32 × 24 px", "Software: 17.4"}));
}

TEST(ImageMetadataReader, GarbageGivesEmptyTree) {
    // Unreadable and empty input both end in an empty tree without an exception.
    EXPECT_TRUE(ImageMetadataReader::read(Data{1, 2, 3, 4, 5, 6, 7, 8, 9}).empty());
    EXPECT_TRUE(ImageMetadataReader::read(Data{}).empty());
    EXPECT_TRUE(ImageMetadataReader::summary(json::object()).empty());
}

TEST(ImageMetadataReader, SummaryRules) {
    struct Case {
        json tree;
        std::vector<std::string> lines;
    };
    // The make is dropped when the model already contains it in any case. Flash 25 is odd, and the
    // lowest bit means fired, unlike the 16 above. Numeric strings count, but not with a leading
    // blank, and the 35 mm focal length is preferred to the real one. A lower-case "s" does not
    // turn the latitude negative. A capture date of the wrong type yields no line and does not
    // fall back to the tiff date. A width of 1e300 is beyond any integer type, so the size is left
    // out.
    const Case cases[] = {
        {{{"tiff", {{"Make", "Canon"}, {"Model", "CANON EOS R6"}}}}, {"Camera: CANON EOS R6"}},
        {{{"tiff", {{"Model", " X100 "}}}}, {"Camera: X100"}},
        {{{"exif", {{"ExposureTime", 1}}}}, {"Exposure: 1 s"}},
        {{{"exif", {{"ExposureTime", 0.5}}}}, {"Exposure: 1/2 s"}},
        {{{"exif", {{"ExposureTime", 2.5}}}}, {"Exposure: 2 s"}},
        {{{"exif", {{"ExposureTime", 0}}}}, {}},
        {{{"exif", {{"Flash", 25}}}}, {"Flash: fired"}},
        {{{"exif", {{"FNumber", "1.8"}, {"FocalLenIn35mmFilm", "26"}, {"FocalLength", 6}}}},
         {"Exposure: f/1.8, 26 mm"}},
        {{{"exif", {{"FNumber", " 1.8"}}}}, {}},
        {{{"gps", {{"Latitude", 1.5}, {"Longitude", 2}, {"LatitudeRef", "s"}}}}, {"GPS: 1.50000, 2.00000"}},
        {{{"exif", {{"DateTimeOriginal", "2024:03:15"}}}}, {"Captured: 2024-03-15"}},
        {{{"exif", {{"DateTimeOriginal", "15.03.2024 10:00"}}}}, {"Captured: 15.03.2024 10:00"}},
        {{{"exif", {{"DateTimeOriginal", 5}}}, {"tiff", {{"DateTime", "2024:01:01 00:00:00"}}}}, {}},
        {{{"pixelWidth", 1e300}, {"pixelHeight", 2}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageMetadataReader::summary(c.tree), c.lines) << c.tree.dump();
}

}  // namespace
}  // namespace kelvane
