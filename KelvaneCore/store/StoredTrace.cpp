#include "KelvaneCore/store/StoredTrace.h"

#include <nlohmann/json.hpp>

namespace kelvane {

std::optional<std::string> storedTraceStopReason(std::string_view trace) {
    // Read without building the trace's values: a trace holds the question and the prompt, and
    // every message shown asks this.
    struct Reader : nlohmann::json_sax<nlohmann::json> {
        int depth = 0;
        bool topIsObject = false;
        bool inModel = false;   // inside the top-level "model" object
        bool atModel = false;   // the next value is the top-level "model"
        bool atReason = false;  // the next value is the model's "stopReason"
        std::optional<std::string> reason;
        bool value() {
            if (atReason) reason.reset();  // a later "stopReason" of another kind wins, as in the object
            atModel = atReason = false;
            return true;
        }
        bool null() override { return value(); }
        bool boolean(bool) override { return value(); }
        bool number_integer(number_integer_t) override { return value(); }
        bool number_unsigned(number_unsigned_t) override { return value(); }
        bool number_float(number_float_t, const string_t&) override { return value(); }
        bool string(string_t& text) override {
            if (atReason) {
                reason = std::move(text);
                atModel = atReason = false;
                return true;
            }
            return value();
        }
        bool binary(binary_t&) override { return value(); }
        bool start_object(std::size_t) override {
            if (depth == 0) topIsObject = true;
            if (atModel) inModel = true;
            if (atReason) reason.reset();
            atModel = atReason = false;
            ++depth;
            return true;
        }
        bool end_object() override {
            --depth;
            if (depth == 1) inModel = false;
            return true;
        }
        bool start_array(std::size_t) override {
            value();
            ++depth;
            return true;
        }
        bool end_array() override {
            --depth;
            return true;
        }
        bool key(string_t& name) override {
            atModel = depth == 1 && name == "model";
            atReason = depth == 2 && inModel && name == "stopReason";
            if (atModel) {
                inModel = false;
                reason.reset();  // a later "model" replaces an earlier one
            }
            return true;
        }
        bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    } reader;
    if (!nlohmann::json::sax_parse(trace, &reader)) return std::nullopt;
    return reader.topIsObject ? reader.reason : std::nullopt;
}

std::string storedTraceReducedToItsStopReason(std::string_view trace) {
    nlohmann::json reduced = nlohmann::json::object();
    if (auto reason = storedTraceStopReason(trace)) reduced["model"] = {{"stopReason", std::move(*reason)}};
    return reduced.dump();
}

}  // namespace kelvane
