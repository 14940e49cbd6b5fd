// Which column names of a table read from a document mean identifiers, total quantity,
// good quantity, rejected quantity or remarks, in the 22 content languages. The
// form-table reader orders its columns by rank; document extraction finds the total,
// good and rejected columns of a row to check that total equals good plus rejected.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

struct Mengenspalten {
    using Menge = std::unordered_set<std::string>;

    //! Lower-case names of total, good and rejected quantity columns; built once.
    static const Menge& gesamt();
    static const Menge& gut();
    static const Menge& schlecht();

    //! 0 identifiers, 1 total, 2 good, 3 rejected, 4 any other column, 5 remarks. The
    //! name is only lower-cased, never trimmed: " total" is an other column.
    static int rang(std::string_view name);

    //! Column names in the one order every form table shows them (the chat's read-out, the
    //! rows of a store, both CSV files): by rank, then by name (NFC, code points); a stable
    //! sort, so equal names keep their order.
    static std::vector<std::string> ordered(std::vector<std::string> names);

    //! The first key (in its own case) whose lower-case form is in `aus`.
    static std::optional<std::string> schluessel(const std::vector<std::string>& keyList, const Menge& aus);
    //! The same over the keys of a JSON object, in the object's key order.
    static std::optional<std::string> schluessel(const nlohmann::json& record, const Menge& aus);

    //! Lower-casing without a locale, as column names are compared.
    static std::string lowercased(std::string_view name);
};

}  // namespace kelvane
