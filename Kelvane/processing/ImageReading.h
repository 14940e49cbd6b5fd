// The model reading a picture: the whole text of a picture in which text recognition found
// nothing (unchecked, but without the model's reasoning and never a placeholder), or a
// re-reading of recognised text against the picture that replaces it only when it keeps
// enough of it; a text sent cut keeps its unsent rest after an accepted re-reading. One model request each, no retry;
// neither throws. Runs on the caller's thread and context; no state.
#pragma once

#include "Kelvane/processing/ModelCalls.h"
#include "KelvaneCore/extraction/OCRRefinement.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/RequestContext.h"

#include <cstddef>
#include <optional>
#include <string>

namespace kelvane {

struct ImageReading {
    //! Characters of the recognised text sent for re-reading; the judgement sees all of it.
    static constexpr std::size_t refinementTextLimit = 12'000;

    static const std::string& transcriptionSystemText();
    static const std::string& refinementSystemText();

    //! The model's trimmed reading of the JPEG, or nothing when it gave only white space or
    //! the call failed (logged as a warning).
    static std::optional<std::string> transcribeWithModel(const ModelCalls::Services& services, RequestContext& context,
                                                          const Data& imageData);

    //! The judged re-reading; `empty` with the recognised text when the call failed.
    static OCRRefinement::Result refineOCR(const ModelCalls::Services& services, RequestContext& context,
                                           const std::string& ocrText, const Data& imageData);
};

}  // namespace kelvane
