// The field table's entries in the column menu: the field group and the attribute group
// with their toggles, rare-column submenus and bulk buttons, all writing "kbBelegColumns".
#pragma once

#include "Kelvane/knowledge/browser/FieldColumnMenu.h"
#include "Kelvane/knowledge/browser/ListColumns.h"

#include <QString>

class QMenu;

namespace kelvane {

class DocumentListColumns;
class KnowledgeBaseViewModel;
class SettingsStore;

//! Appends the groups to `menu` (nothing when the table has no columns).
void addBelegColumnMenuItems(QMenu* menu, const KBBrowser::BelegColumnMenu& popupMenu,
                             const std::vector<BelegBlatt::Spalte>& belegColumns, const KBBrowser::FieldTable& tabelle,
                             SettingsStore& settings);
//! The same from the window's field table, setting and current field set.
void addBelegColumnMenuItems(QMenu* menu, KnowledgeBaseViewModel& window);
//! The object name of a list column's item in the column menus: "kb-column-" and its raw value.
QString columnItemName(KBBrowser::ListColumn column);
//! Marks the items of the list's columns ("kb-column-…") and field columns
//! ("kb-beleg-column-…") in `menu` and its submenus that are switched on but left out of view
//! at the list's width, so that a ticked column missing from the list is explained.
void markColumnsWithoutRoom(QMenu* menu, const DocumentListColumns& columns);

}  // namespace kelvane
