// Metadata of an image file (EXIF, GPS, IPTC, TIFF, JFIF, XMP, pixel size) read with exiv2
// and named as the rest of the system names it: the property names of the camera and
// position dictionaries ("FNumber", "DateTimeOriginal", "Make", "Latitude"), XMP tags as
// "prefix:Name". Latitude and longitude are unsigned decimal degrees; "LatitudeRef" and
// "LongitudeRef" keep their letters. Only metadata is read, never pixel data.
// Thread-safe: exiv2's one-time set-up runs once per process.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace kelvane::platform {

struct ImageMetadata {
    //! Each an object (possibly empty) of String, number, list and object values.
    nlohmann::json exif = nlohmann::json::object();
    nlohmann::json gps = nlohmann::json::object();
    nlohmann::json iptc = nlohmann::json::object();
    nlohmann::json tiff = nlohmann::json::object();
    nlohmann::json jfif = nlohmann::json::object();
    nlohmann::json png = nlohmann::json::object();
    //! Top-level XMP tags: Strings, or lists of Strings for arrays.
    nlohmann::json xmp = nlohmann::json::object();
    //! Both present or both absent.
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
};

//! The metadata of the image in the bytes; nothing when they are no image exiv2 can open.
std::optional<ImageMetadata> readImageMetadata(std::span<const std::uint8_t> bytes);
//! The same for a file.
std::optional<ImageMetadata> readImageMetadata(const std::filesystem::path& file);

}  // namespace kelvane::platform
