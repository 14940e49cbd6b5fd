#include "KelvaneCore/services/MIMETypes.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(MIMETypesTest, BothDirectionsOverTheOneTable) {
    EXPECT_EQ(MIMETypes::typeForExtension("PDF"), "application/pdf");
    EXPECT_EQ(MIMETypes::typeForExtension("jpeg"), "image/jpeg");
    EXPECT_EQ(MIMETypes::typeForExtension(""), std::nullopt);
    EXPECT_EQ(MIMETypes::typeForExtension("exe"), std::nullopt);

    EXPECT_EQ(MIMETypes::preferredExtension("image/png"), "png");
    // Several extensions for one type: the first of the table is preferred.
    EXPECT_EQ(MIMETypes::preferredExtension("image/jpeg"), "jpg");
    EXPECT_EQ(MIMETypes::preferredExtension("image/tiff"), "tif");
    EXPECT_EQ(MIMETypes::preferredExtension("text/html"), "html");
    EXPECT_EQ(MIMETypes::preferredExtension("Text/CSV; charset=utf-8"), "csv");
    EXPECT_EQ(MIMETypes::preferredExtension("application/x-unknown"), std::nullopt);
    EXPECT_EQ(MIMETypes::preferredExtension(""), std::nullopt);
    EXPECT_EQ(MIMETypes::preferredExtension("application/octet-stream"), std::nullopt);
}

TEST(MIMETypesTest, KindOfEachExtension) {
    using enum FileKind;
    const struct {
        const char* extension;
        std::optional<FileType> expected;
    } cases[] = {
        {"pdf", FileType{"application/pdf", pdf}},
        {"HEIC", FileType{"image/heic", image}},
        {"tiff", FileType{"image/tiff", image}},
        {"bmp", FileType{"image/bmp", image}},
        {"webp", FileType{"image/webp", image}},
        {"TXT", FileType{"text/plain", plainText}},
        {"text", FileType{"text/plain", plainText}},
        {"log", FileType{"text/plain", plainText}},
        {"markdown", FileType{"text/markdown", plainText}},
        // Typed, but read by their own readers or not at all.
        {"csv", FileType{"text/csv", none}},
        {"html", FileType{"text/html", none}},
        {"rtf", FileType{"text/rtf", none}},
        {"odt", FileType{"application/vnd.oasis.opendocument.text", none}},
        {"key", FileType{"application/vnd.apple.keynote", none}},
        {"mp3", FileType{"audio/mpeg", none}},
        {"mov", FileType{"video/quicktime", none}},
        {"zip", FileType{"application/zip", none}},
        {"GZ", FileType{"application/gzip", none}},
        {"msg", FileType{"application/vnd.ms-outlook", none}},
        {"doc", FileType{"application/msword", none}},
        {"ods", FileType{"application/vnd.oasis.opendocument.spreadsheet", none}},
        {"flac", FileType{"audio/flac", none}},
        {"mkv", FileType{"video/x-matroska", none}},
        {"exe", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MIMETypes::typeOf(c.extension), c.expected) << c.extension;
    // A second extension of a type never becomes its preferred one.
    EXPECT_EQ(MIMETypes::preferredExtension("text/plain"), "txt");
    EXPECT_EQ(MIMETypes::preferredExtension("text/markdown"), "md");
}

}  // namespace
}  // namespace kelvane
