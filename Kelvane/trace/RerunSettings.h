// The settings of one answer re-run from the trace window: the five retrieval settings,
// the provider and its model, with their start values, their one-line description and
// the model settings a run works with. Plain values; the stored settings never change.
#pragma once

#include "Kelvane/models/AppSettings.h"
#include "KelvaneCore/answers/AnswerTrace.h"
#include "KelvaneCore/services/LLMProvider.h"

#include <string>

namespace kelvane {

struct RerunSettings {
    //! What the model field holds for the on-device provider; neither a run nor the summary uses it.
    static inline const std::string onDeviceModel = "Apple Intelligence";

    int topK = 6;
    double minSimilarity = 0.3;
    int neighborChars = 0;
    bool ranking = true;
    bool companions = true;
    LLMProvider provider = LLMProvider::localMLX;
    std::string model;

    bool operator==(const RerunSettings&) const = default;

    //! Retrieval from the recorded trace (k kept within 1...20, the rest as recorded, a
    //! missing switch on), provider and model from the configured settings `current`.
    static RerunSettings from(const AnswerTrace& trace, const AppSettings& current);
    //! The model `current` holds for `provider`.
    static std::string storedModel(LLMProvider provider, const AppSettings& current);
    //! `fresh` with only the provider and that provider's model field replaced.
    AppSettings appSettings(AppSettings fresh) const;
    //! "k 3 · min 0.30 · neighbors 300 · no companions · model".
    std::string summary() const;
};

}  // namespace kelvane
