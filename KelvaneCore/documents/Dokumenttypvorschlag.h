// A document type from a form reading: the header and row field names of a reading that a
// model made without a schema, and the extraction prompt that asks the next sheet of the
// same kind for exactly these keys. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "content/defaults/TagRule.h"

#include <nlohmann/json.hpp>

namespace kelvane {

struct Dokumenttypvorschlag {
    //! Keys the extraction's checks add; never field names of the sheet.
    static const std::vector<std::string>& rechenfelder();

    //! The top-level keys whose value is not a list, without the computed keys, sorted.
    static std::vector<std::string> kopffelder(const nlohmann::json& daten);
    //! The keys of the first row of "rows" (else "zeilen") when that is a non-empty list of
    //! objects, without the computed keys, sorted; none when nothing is left.
    static std::optional<std::vector<std::string>> zeilenfelder(const nlohmann::json& daten);
    //! Every field with the value null, as the model should answer; the rows block is
    //! always called "rows". Names are written as JSON strings.
    static std::string beispiel(const nlohmann::json& daten);
    //! The extraction prompt for the reading's fields; an empty name reads "form".
    static std::string prompt(const nlohmann::json& daten, const std::string& name);
    //! A new document type for the reading: a fresh upper-case UUID, the trimmed name (or
    //! "New Document Type") as name and the trimmed name as its only keyword, no tags,
    //! the prompt built with the trimmed name, not the fallback.
    static TagRule typ(const nlohmann::json& daten, const std::string& name);
};

}  // namespace kelvane
