// The metadata of an image (camera settings, capture time, position, pixel size, software,
// XMP tags) as a JSON-ready value tree, and the short summary lines made from it for
// prompts, file descriptions and API answers. Pure; any thread may call it.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvane {

struct ImageMetadataReader {
    //! The tree: "exif", "gps", "iptc", "tiff", "jfif", "png" (each only when not empty),
    //! "pixelWidth" and "pixelHeight" (together), "xmp". Empty for bytes that are no image.
    static nlohmann::json read(const Data& bytes);
    static nlohmann::json read(const std::filesystem::path& file);

    //! One line per fact: capture time, camera, lens, exposure, flash, position, size,
    //! software, each only when its values are there.
    static std::vector<std::string> summary(const nlohmann::json& tree);

    ImageMetadataReader() = delete;
};

}  // namespace kelvane
