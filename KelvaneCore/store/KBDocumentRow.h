// One row of a table read from a document (for example one line of a form grid).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kelvane {

struct KBDocumentRow {
    //! Cell text by column name.
    std::map<std::string, std::string> values;
    bool checkFailed = false;
    std::optional<std::string> computedField;
    bool operator==(const KBDocumentRow&) const = default;
};

}  // namespace kelvane
