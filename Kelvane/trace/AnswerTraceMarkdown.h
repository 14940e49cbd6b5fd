// The trace as a Markdown report for people to read, and the atomic write of an export.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane {

struct AnswerTraceMarkdown {
    //! The whole report; `recorded` is the answer's date as the user reads dates. Pure.
    static std::string markdown(const AnswerTrace& trace, const std::string& answer, const std::string& recorded);
    //! Writes `text` to `path` through a temporary file beside it, replacing what is there.
    //! The sentence to show when that fails, else none.
    static std::optional<std::string> write(const std::filesystem::path& path, const std::string& text);
};

}  // namespace kelvane
