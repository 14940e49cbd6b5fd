// An image's file name, three descriptions and (on request) its document type from one
// model request: the prompt is built from the naming instruction, the description wanted,
// the types to choose from, camera metadata and the picture's recognised text. When the
// answer with the picture fails in one of two known ways it is asked once more without it.
// Runs on the caller's thread and context; no state.
#pragma once

#include "Kelvane/processing/ModelCalls.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/RequestContext.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelvane {

//! The model's answer on an image.
struct LLMImageName {
    std::string filename;
    std::optional<std::string> description;
    std::optional<std::string> descriptionShort;
    std::optional<std::string> descriptionLong;
    std::optional<std::string> documentType;
};

//! Strict: "filename" must be a text; the other four keys may be missing or null, any other
//! value fails the decoding.
void from_json(const nlohmann::json& json, LLMImageName& name);

//! The cleaned result of the naming request.
struct Bildbenennung {
    std::string name;  //!< without extension, cleaned for the file system, never empty
    std::optional<std::string> beschreibung;
    std::optional<std::string> kurz;
    std::optional<std::string> lang;
    std::optional<std::string> typ;
    //! Set when the local model did not take the picture and the answer rests on the text.
    std::optional<std::string> hinweis;
    //! False when the model's file name was no usable value (a placeholder, an echo, a sentence
    //! about the model) and `name` is the fallback while other values of the reply were usable.
    bool namedByModel = true;
    bool operator==(const Bildbenennung&) const = default;
};

struct ImageNaming {
    //! Characters of the recognised text put into the prompt.
    static constexpr std::size_t ocrTextLimit = 3000;
    static constexpr std::size_t maximumNameLength = 200;

    //! The keys the reply is asked for, "filename" first.
    static std::vector<std::string> replyKeys(const std::optional<std::string>& descriptionPrompt,
                                              const std::vector<std::string>& typNamen);
    //! The user prompt for the inputs, with the English interface texts.
    static std::string prompt(const std::string& ocrText, const std::optional<std::string>& descriptionPrompt,
                              const std::vector<std::string>& metadaten, const std::vector<std::string>& typNamen);

    //! Throws every error of the model request unchanged (LLMError::modelCannotSeeImages,
    //! LLMError::invalidJSON, MLXClientError and the clients' other errors), and
    //! ModelReplyError::noValue when no value of the reply is usable.
    static Bildbenennung requestImageName(const ModelCalls::Services& services, RequestContext& context,
                                          const std::string& ocrText, const std::optional<Data>& imageData,
                                          const std::optional<std::string>& descriptionPrompt,
                                          const std::vector<std::string>& metadaten,
                                          const std::vector<std::string>& typNamen);

    //! The decoded answer and the note of a retry without the picture.
    static std::pair<LLMImageName, std::optional<std::string>> requestImageNameJSON(
        const ModelCalls::Services& services, RequestContext& context, const std::string& system,
        const std::string& prompt, const std::optional<Data>& imageData, const std::string& ocrText);

    //! The model's file name without the image and PDF extensions it may have added,
    //! cleaned; "Image_" and the day's date ("yyyy-MM-dd", local time) when nothing is left.
    static std::string cleanedName(const std::string& filename,
                                   std::chrono::system_clock::time_point today = std::chrono::system_clock::now());
};

}  // namespace kelvane
