// The optional columns of the document list: their English titles and sort-key labels
// (looked up as translation keys by the widgets), alignments and sort keys, the stored list
// of visible columns ("kbListColumns") with its "noversions" marker, showing, hiding and
// moving a column, the sort choice of a header click and the width of a row's cells. The
// text of the setting goes in and the text to store comes out.
#pragma once

#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/browser/KnowledgeBaseEnums.h"
#include "KelvaneCore/store/KBRecords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::KBBrowser {

inline constexpr const char* listColumnsKey = "kbListColumns";
inline constexpr const char* defaultListColumns = "subfolder,added,chunks,size,kind";
//! The entry that records that the user hid the versions column; never a column.
inline constexpr std::string_view noVersionsMarker = "noversions";

enum class ColumnAlignment { leading, trailing };

//! "Name", "Date Added", …, "Sections".
const char* sortKeyLabel(SortKey key);
//! "Added", "Size", …, "Sections".
const char* listColumnTitle(ListColumn column);
//! Trailing for size, versions and chunks.
ColumnAlignment columnAlignment(ListColumn column);
//! `added` sorts by the date added, every other column by its namesake.
SortKey columnSortKey(ListColumn column);

//! The stored columns in order: empty pieces, unknown names and the marker skipped, repeats
//! kept; the store column only over all stores; never deadline or versions.
std::vector<ListColumn> listColumns(std::string_view raw, bool allStores);
//! The text that stores `columns`: their raw values joined by ",", then the marker when
//! `versionsOff` (none: as `currentRaw` has it) and versions is not among them.
std::string storedListColumns(const std::vector<ListColumn>& columns, std::optional<bool> versionsOff,
                              std::string_view currentRaw);
//! The setting with the column hidden (its first occurrence) or shown at the end.
std::string toggledListColumns(std::string_view raw, ListColumn column, bool allStores);
//! The setting with `dragged` in the place of `target`; none when there is nothing to move.
std::optional<std::string> movedListColumns(std::string_view raw, ListColumn dragged, ListColumn target,
                                            bool allStores);
//! What the column menu offers, in case order.
std::vector<ListColumn> selectableListColumns(bool allStores);

//! A header click: the current key flips the direction, another key is chosen descending
//! ("Name" ascending). The caller ends any field-column sort.
SortSetting headerSortToggle(const SortSetting& sort, SortKey clicked);

//! The fixed parts of a row right of the name column: the name's handle and the column menu.
inline constexpr double cellsBlockBase = 31;
//! What a column adds besides its width: its margins and its handle.
inline constexpr double cellExtra = 17;
//! 31 plus each width plus 17.
double listCellsBlockWidth(const std::vector<double>& columnWidths);
//! The name width, the cells and the row's margins (8).
double listRowTotalWidth(double nameWidth, double cellsBlockWidth);

//! The name of the document's store; none when no store has its id.
std::optional<std::string> projectName(const KBDocument& document, const std::vector<KBProject>& projects);
//! The folder of the document's file below its store's bound folder (both with symbolic links
//! resolved): "/" directly in it, "A/B" two levels down; none without a source path, without
//! a bound folder or for a file outside it.
std::optional<std::string> subfolderPath(const KBDocument& document,
                                         const std::optional<std::filesystem::path>& boundFolder);

}  // namespace kelvane::KBBrowser
