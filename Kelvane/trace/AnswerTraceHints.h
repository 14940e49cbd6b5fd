// Plain-language hints derived from a trace's numbers by fixed rules: what stands out and,
// where a setting is responsible, which settings change it. Pure; computed when needed.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"
#include "content/defaults/AppLanguage.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct AnswerTraceHints {
    enum class Severity { info, warning };
    enum class Action { projectExpert, projectSettings, appSettings };

    struct Hint {
        Severity severity = Severity::info;
        std::string text;
        std::optional<Action> action;
        bool operator==(const Hint&) const = default;
    };

    //! The hints in rule order; the no-information sentence is the content language's.
    static std::vector<Hint> hints(const AnswerTrace& trace, AppLanguage language = AppLanguage::current());
    //! Whether the search used another question than the one typed.
    static bool isRewritten(const AnswerTrace& trace);
    //! The comparison form of a question: lower-cased, trimmed of white space and then of
    //! ".?!", white-space runs collapsed to one space.
    static std::string normal(std::string_view question);
    //! Whether the raw answer says that the excerpts hold no answer.
    static bool isNoAnswer(std::string_view rawAnswer, std::string_view noInformationSentence);
};

}  // namespace kelvane
