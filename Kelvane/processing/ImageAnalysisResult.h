// What the analysis of one loose image yields: its proposed name, descriptions, text,
// document type, codes and camera metadata.
#pragma once

#include "KelvaneCore/services/BarcodeHit.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

struct ImageAnalysisResult {
    std::string filename;  //!< proposed name plus the extension of the caller's MIME type
    std::optional<std::string> description;
    std::optional<std::string> descriptionShort;
    std::optional<std::string> descriptionLong;
    std::string ocrText;                     //!< as recognised, untrimmed
    std::optional<std::string> refinedText;  //!< the model's accepted reading
    std::string textSource = "vision";       //!< "vision", "model", "model-rejected" or "model-only"
    std::vector<std::string> numbersNotInOCR;
    std::optional<std::string> documentType;
    std::vector<std::string> tags;
    std::optional<std::string> visionNote;
    std::vector<BarcodeHit> barcodes;
    nlohmann::json metadata = nlohmann::json::object();  //!< ImageMetadataReader::read; empty when unreadable
    bool namedByModel = false;
    //! The model answered the naming, but its reply was not used.
    bool replyUnused = false;

    bool operator==(const ImageAnalysisResult&) const = default;
};

}  // namespace kelvane
