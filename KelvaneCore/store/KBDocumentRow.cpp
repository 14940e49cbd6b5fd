/*
 * Converts a document row to and from JSON, either whole or as its `values` map alone in text
 * form. Malformed input is refused as a whole, by an empty optional or an empty map, so no partly
 * filled row or map comes back.
 */
#include "KelvaneCore/store/KBDocumentRow.h"

namespace kelvane {

nlohmann::json KBDocumentRow::toJSON() const {
    nlohmann::json out = {{"values", values}, {"checkFailed", checkFailed}};
    if (computedField) out["computedField"] = *computedField;
    return out;
}

std::optional<KBDocumentRow> KBDocumentRow::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto values = json.find("values");
    const auto check = json.find("checkFailed");
    if (values == json.end() || !values->is_object() || check == json.end() || !check->is_boolean())
        return std::nullopt;
    KBDocumentRow row;
    for (const auto& [key, value] : values->items()) {
        if (!value.is_string()) return std::nullopt;
        row.values[key] = value.get<std::string>();
    }
    row.checkFailed = check->get<bool>();
    // A null `computedField` is treated like a missing one, while any other non-string refuses the
    // row.
    if (const auto computed = json.find("computedField"); computed != json.end() && !computed->is_null()) {
        if (!computed->is_string()) return std::nullopt;
        row.computedField = computed->get<std::string>();
    }
    return row;
}

std::string KBDocumentRow::valuesJSON() const {
    try {
        // dump throws on strings that are not valid UTF-8; the result is then an empty object,
        // which is still parseable JSON.
        return nlohmann::json(values).dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

std::map<std::string, std::string> KBDocumentRow::valuesAusJSON(const std::string& text) {
    // Parsing without exceptions turns broken text into a discarded value, which is not an object
    // and so gives an empty map.
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_object()) return {};
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string()) return {};
        out[key] = value.get<std::string>();
    }
    return out;
}

}  // namespace kelvane
