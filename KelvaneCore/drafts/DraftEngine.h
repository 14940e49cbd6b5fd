// The draft engine's judgement of local models: whether a model writes documents well
// enough, and whether it reads filled-in forms. Decided from the model id alone, so the
// model pickers can label models that are not downloaded yet.
#pragma once

#include <optional>
#include <string>

namespace kelvane {

struct DraftEngine {
    enum class WritingFitness { tooSmall, borderline, suitable, unknown };
    enum class ReadingFitness { textOnly, borderline, suitable, unknown };

    //! Case-insensitive substring tests on the id; nothing or "" is unknown. Pure.
    static WritingFitness writingFitness(const std::optional<std::string>& localModelId);
    //! A model that takes no images is textOnly whatever its id. Pure.
    static ReadingFitness readingFitness(const std::optional<std::string>& localModelId, bool seesImages);
};

}  // namespace kelvane
