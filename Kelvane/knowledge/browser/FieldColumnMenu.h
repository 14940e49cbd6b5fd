// The field table's part of the column menu: which toggles, sections and submenus it shows,
// and the new "kbBelegColumns" value of each bulk button.
#pragma once

#include "Kelvane/knowledge/browser/FieldTableModel.h"

#include <string>
#include <vector>

namespace kelvane::KBBrowser {

//! The menu's sections; a group is left out when it has no columns.
struct BelegColumnMenu {
    bool fieldGroup = false;
    std::string feldGruppenTitel;
    bool hasFeldsatz = false;
    std::vector<BelegBlatt::Spalte> typeFields;
    std::vector<BelegBlatt::Spalte> moreHaeufig;
    std::vector<BelegBlatt::Spalte> moreSelten;
    bool attributeGroup = false;
    std::vector<BelegBlatt::Spalte> attributeHaeufig;
    std::vector<BelegBlatt::Spalte> attributeSelten;
};
BelegColumnMenu belegColumnMenu(const FieldTable& tabelle, const std::optional<Feldsatz>& feldsatz);

enum class BelegBulkButton { allFields, invoiceFields, noFields, alleAttribute, noAttributes };
//! The new setting from the visible columns: the chosen fields and the visible attributes,
//! or the visible fields and the chosen attributes. `commonAttributes` are the common
//! attribute columns as the menu listed them.
std::string belegBulkValue(BelegBulkButton button, const std::vector<BelegBlatt::Spalte>& belegColumns,
                           const FieldTable& tabelle, const std::vector<BelegBlatt::Spalte>& commonAttributes);

}  // namespace kelvane::KBBrowser
