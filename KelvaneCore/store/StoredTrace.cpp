#include "KelvaneCore/store/StoredTrace.h"

#include "KelvaneCore/services/CoreJSON.h"

#include <nlohmann/json.hpp>

namespace kelvane {

std::optional<std::string> storedTraceStopReason(std::string_view trace) {
    // Read in place: a trace holds the question and the prompt, and every message shown asks this.
    return CoreJSON::stringMember(trace, "model", "stopReason");
}

std::string storedTraceReducedToItsStopReason(std::string_view trace) {
    nlohmann::json reduced = nlohmann::json::object();
    if (auto reason = storedTraceStopReason(trace)) reduced["model"] = {{"stopReason", std::move(*reason)}};
    return reduced.dump();
}

}  // namespace kelvane
