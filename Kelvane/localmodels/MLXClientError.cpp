/*
 * Builds the errors of the local model client, each with a case for code to test and a finished
 * sentence for the user. The factories that take arguments also store them in fields, so callers
 * can read details without parsing the text.
 */
#include "Kelvane/localmodels/MLXClientError.h"

#include "KelvaneCore/services/PositionalFormat.h"

namespace kelvane {

// A null and an empty reason both select the second sentence, in which the input processor dropped
// the image. A given reason selects the first, where the model was loaded without image support.
// The reason is stored as passed, so an empty one stays distinct from none.
MLXClientError MLXClientError::modelCannotProcessImages(const std::string& model,
                                                        const std::optional<std::string>& reason) {
    std::string text = reason && !reason->empty()
                           ? PositionalFormat::format(
                                 "“%1$@” was loaded WITHOUT image support, although it is listed as a vision "
                                 "model: %2$@ – the text was used on its own. Another vision model in Settings "
                                 "fixes this.",
                                 {model, *reason})
                           : PositionalFormat::format(
                                 "“%@” did not take the image: its input processor dropped it, so only the text "
                                 "was used. Please choose another model with image support (vision) in Settings.",
                                 {model});
    MLXClientError error(Case::modelCannotProcessImages, std::move(text));
    error.model_ = model;
    error.reason_ = reason;
    return error;
}

// The flag picks the sentence: false means no token came at all, true means the answer had begun
// but did not finish. The seconds are those that really passed, so they can exceed the configured
// limit.
MLXClientError MLXClientError::timeout(int seconds, bool firstTokenSeen) {
    std::string text = PositionalFormat::format(
        firstTokenSeen
            ? "The local model did not finish within %d s. The answer was abandoned; check memory pressure on "
              "this computer (system monitor) and the model size."
            : "The local model produced no token within %d s. The answer was abandoned; check memory "
              "pressure on this computer (system monitor) and the model size.",
        {std::int64_t(seconds)});
    MLXClientError error(Case::timeout, std::move(text));
    error.seconds_ = seconds;
    error.firstTokenSeen_ = firstTokenSeen;
    return error;
}

MLXClientError MLXClientError::noLocalFolderSelected() {
    return MLXClientError(Case::noLocalFolderSelected,
                          "No local model folder selected. Please choose one in Settings.");
}

MLXClientError MLXClientError::unreadableImage() {
    return MLXClientError(
        Case::unreadableImage,
        "The attached image could not be read: it is damaged, or larger than 100 megapixels or 40,000 pixels "
        "a side.");
}

MLXClientError MLXClientError::abgebrochen() {
    return MLXClientError(Case::abgebrochen, "The answer was stopped.");
}

// The sentence names only the model. The technical reason is kept in reason_, from where
// loadedContainer writes it to the debug log when it refuses a load.
MLXClientError MLXClientError::notOnThisComputer(const std::string& model, const std::string& reason) {
    MLXClientError error(Case::notOnThisComputer,
                         PositionalFormat::format("The language model “%@” is not on this computer and the model hub "
                                                  "cannot be reached. Choose or download a model in Settings › "
                                                  "Language Model, or set an OpenAI-compatible server.",
                                                  {model}));
    error.model_ = model;
    error.reason_ = reason;
    return error;
}

}  // namespace kelvane
