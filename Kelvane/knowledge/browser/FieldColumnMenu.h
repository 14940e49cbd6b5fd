// The field table's part of the column menu: which toggles, sections and submenus it shows,
// and the new "kbBelegColumns" value of each bulk button.
#pragma once

#include "Kelvane/knowledge/browser/FieldTableModel.h"

#include <string>
#include <vector>

namespace kelvane::KBBrowser {

//! The menu's sections; a group is left out when it has no columns.
struct BelegSpaltenMenue {
    bool feldGruppe = false;
    std::string feldGruppenTitel;
    bool mitFeldsatz = false;
    std::vector<BelegBlatt::Spalte> typFelder;
    std::vector<BelegBlatt::Spalte> weitereHaeufig;
    std::vector<BelegBlatt::Spalte> weitereSelten;
    bool attributGruppe = false;
    std::vector<BelegBlatt::Spalte> attributeHaeufig;
    std::vector<BelegBlatt::Spalte> attributeSelten;
};
BelegSpaltenMenue belegSpaltenMenue(const FeldTabelle& tabelle, const std::optional<Feldsatz>& feldsatz);

enum class BelegSammelknopf { alleFelder, rechnungsfelder, keineFelder, alleAttribute, keineAttribute };
//! The new setting from the visible columns: the chosen fields and the visible attributes,
//! or the visible fields and the chosen attributes. `haeufigeAttribute` are the common
//! attribute columns as the menu listed them.
std::string belegSammelwert(BelegSammelknopf knopf, const std::vector<BelegBlatt::Spalte>& belegColumns,
                            const FeldTabelle& tabelle, const std::vector<BelegBlatt::Spalte>& haeufigeAttribute);

}  // namespace kelvane::KBBrowser
