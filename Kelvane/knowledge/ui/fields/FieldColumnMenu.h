// The field table's entries in the column menu: the field group and the attribute group
// with their toggles, rare-column submenus and bulk buttons, all writing "kbBelegColumns".
#pragma once

#include "Kelvane/knowledge/browser/FieldColumnMenu.h"

class QMenu;

namespace kelvane {

class KnowledgeBaseViewModel;
class SettingsStore;

//! Appends the groups to `menu` (nothing when the table has no columns).
void addBelegColumnMenuItems(QMenu* menu, const KBBrowser::BelegColumnMenu& popupMenu,
                             const std::vector<BelegBlatt::Spalte>& belegColumns, const KBBrowser::FieldTable& tabelle,
                             SettingsStore& settings);
//! The same from the window's field table, setting and current field set.
void addBelegColumnMenuItems(QMenu* menu, KnowledgeBaseViewModel& window);

}  // namespace kelvane
