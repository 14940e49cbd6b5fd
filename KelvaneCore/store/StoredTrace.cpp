#include "KelvaneCore/store/StoredTrace.h"

#include "KelvaneCore/services/CoreJSON.h"

#include <nlohmann/json.hpp>

namespace kelvane {

std::optional<std::string> storedTraceStopReason(std::string_view trace) {
    // Read in place: a trace holds the question and the prompt, and every message shown asks this.
    return CoreJSON::stringMember(trace, "model", "stopReason");
}

std::string storedTraceReduced(const CoreJSON::PieceReader& read, bool withExcerpts) {
    std::vector<CoreJSON::MemberPath> paths = {{"model", "stopReason"}};
    if (withExcerpts) paths.push_back({"excerpts"});
    nlohmann::json reduced = nlohmann::json::object();
    if (const auto found = CoreJSON::valuesAt(read, paths)) {
        // The values were checked as the parser reads them, so they parse.
        auto value = [](const std::string& text) { return nlohmann::json::parse(text, nullptr, false); };
        if (const auto& reason = (*found)[0]; reason && reason->starts_with('"'))
            if (auto parsed = value(*reason); parsed.is_string())
                reduced["model"] = {{"stopReason", std::move(parsed)}};
        if (withExcerpts && (*found)[1])
            if (auto parsed = value(*(*found)[1]); !parsed.is_discarded()) reduced["excerpts"] = std::move(parsed);
    }
    return reduced.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kelvane
