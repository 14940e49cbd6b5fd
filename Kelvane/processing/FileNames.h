// File names from model answers: a date kept only in one of three exact shapes, names
// cleaned of what a file system must not hold, "date - type - details.ext" joined from a
// document's answer, and the extension of a MIME type. No state, no files, no model.
#pragma once

#include "Kelvane/processing/FileProcessor.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class LogManager;

struct FileNames {
    //! Longest type part, details part and joined name (without extension), in characters.
    static constexpr std::size_t maximumPartLength = 200;
    //! Longest name a Linux file system takes, in bytes.
    static constexpr std::size_t maximumNameBytes = 255;

    //! The trimmed date when it reads "yyyy-MM-dd", "yyyy-MM" or "yyyy" and names a real
    //! date; none otherwise (also for "null" in any case).
    static std::optional<std::string> normalizedDate(const std::optional<std::string>& raw);

    //! Line breaks, tabs and line separators to spaces, the characters the name rule refuses
    //! (`givenname::refusedInName`) and the nine characters a name never holds to "-", runs of
    //! spaces to one, trimmed, cut to `maxLength` characters, trailing and leading points
    //! dropped; `fallback` when nothing, or nothing visible, is left.
    static std::string sanitizeFilename(std::string_view name, std::string_view fallback, std::size_t maxLength);

    //! Date, type and details joined by " - ", cut to 200 characters, then "." and the
    //! extension unchanged. Logs at info to `log` (when given) when there is no date.
    static std::string buildFilename(const LLMDocumentInfo& info, const std::string& fileExtension, LogManager* log);

    //! The preferred extension of a MIME type from the type table, else "jpg", "png",
    //! "heic", "gif" for their image types, else "dat".
    static std::string fileExtension(std::string_view mimeType);

    //! "base.ext", or "base (counter).ext" with a counter, the base shortened at a
    //! character boundary until the whole name fits `maximumNameBytes`. An empty
    //! extension gives no point.
    static std::string fittedName(std::string_view base, std::optional<long long> counter, std::string_view extension);
};

}  // namespace kelvane
