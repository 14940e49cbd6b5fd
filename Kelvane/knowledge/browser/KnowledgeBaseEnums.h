// The store window's enumerations. Each raw value is its case name; a text names a case
// only when it equals the raw value exactly (case-sensitive, no trimming), otherwise the
// caller applies its own fallback.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvane::KBBrowser {

//! The tabs of a store. `documents`, `requests` and `icloud` are never offered.
enum class SubTab { documents, qa, statistics, settings, expert, requests, commands, icloud, mail, web, templates };
inline constexpr std::array allSubTabs = {SubTab::documents, SubTab::qa,       SubTab::statistics, SubTab::settings,
                                          SubTab::expert,    SubTab::requests, SubTab::commands,   SubTab::icloud,
                                          SubTab::mail,      SubTab::web,      SubTab::templates};

//! The document views; "gallery" is stored but shown as the list.
enum class ViewMode { list, icons, columns, gallery };
inline constexpr std::array allViewModes = {ViewMode::list, ViewMode::icons, ViewMode::columns, ViewMode::gallery};

//! The document sort keys ("kbSortKey").
enum class SortKey {
    name,
    dateAdded,
    size,
    kind,
    created,
    modified,
    tags,
    deadline,
    project,
    versions,
    subfolder,
    chunks
};
inline constexpr std::array allSortKeys = {SortKey::name,    SortKey::dateAdded, SortKey::size,      SortKey::kind,
                                           SortKey::created, SortKey::modified,  SortKey::tags,      SortKey::deadline,
                                           SortKey::project, SortKey::versions,  SortKey::subfolder, SortKey::chunks};

//! The optional columns of the list view ("kbListColumns"); the name column has none.
enum class ListColumn { added, size, kind, created, modified, tags, deadline, project, versions, subfolder, chunks };
inline constexpr std::array allListColumns = {ListColumn::added,     ListColumn::size,     ListColumn::kind,
                                              ListColumn::created,   ListColumn::modified, ListColumn::tags,
                                              ListColumn::deadline,  ListColumn::project,  ListColumn::versions,
                                              ListColumn::subfolder, ListColumn::chunks};

std::string_view rawValue(SubTab value);
std::string_view rawValue(ViewMode value);
std::string_view rawValue(SortKey value);
std::string_view rawValue(ListColumn value);

std::optional<SubTab> subTabFromRaw(std::string_view text);
std::optional<ViewMode> viewModeFromRaw(std::string_view text);
std::optional<SortKey> sortKeyFromRaw(std::string_view text);
std::optional<ListColumn> listColumnFromRaw(std::string_view text);

//! The tabs of the picker in its order; `mail` only when the mail plug-in is built in.
std::vector<SubTab> pickerTabs(bool mailOffered);

}  // namespace kelvane::KBBrowser
