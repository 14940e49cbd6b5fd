// One line item of a form read-out: its cells by column name, whether the extraction's
// row check failed, and which quantity that check computed.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvane {

struct KBDocumentRow {
    std::map<std::string, std::string> values;
    bool checkFailed = false;
    std::optional<std::string> computedField;

    //! {"values": {...}, "checkFailed": b[, "computedField": s]}.
    nlohmann::json toJSON() const;
    //! Needs "values" (an object of texts) and "checkFailed"; "computedField" may be missing.
    static std::optional<KBDocumentRow> fromJSON(const nlohmann::json& json);
    //! The values as a compact JSON object with sorted keys ("{}" when not encodable).
    std::string valuesJSON() const;
    //! Stored values; empty when the text is not a JSON object of texts.
    static std::map<std::string, std::string> valuesAusJSON(const std::string& text);

    bool operator==(const KBDocumentRow&) const = default;
};

}  // namespace kelvane
