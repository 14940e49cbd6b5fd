#pragma once

#include "KelvaneCore/services/CoreJSON.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

//! The model's stop reason in a stored answer trace: the top-level object's "model" object's
//! "stopReason" string, the last of each where keys repeat; none where the text is no JSON object.
std::optional<std::string> storedTraceStopReason(std::string_view trace);

//! What a listing keeps of a stored trace, read piece by piece: the smallest trace that holds
//! the same stop reason and, `withExcerpts`, the same excerpts (what the model was given, of a
//! bounded size). A whole trace holds the question several times over; no more than a piece
//! of it is held at a time. "{}" where the text is no JSON object.
std::string storedTraceReduced(const CoreJSON::PieceReader& read, bool withExcerpts);

}  // namespace kelvane
