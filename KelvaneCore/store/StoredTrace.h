#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

//! The model's stop reason in a stored answer trace: the top-level object's "model" object's
//! "stopReason" string, the last of each where keys repeat; none where the text is no JSON object.
std::optional<std::string> storedTraceStopReason(std::string_view trace);

//! The smallest trace that holds the same stop reason: what a reader that shows no trace keeps
//! of one, where the whole one holds the question several times over.
std::string storedTraceReducedToItsStopReason(std::string_view trace);

}  // namespace kelvane
