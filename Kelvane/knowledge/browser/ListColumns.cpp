/*
 * Turns the stored column text into a list and back, and works out titles, sort choices, widths
 * and folder texts for the rows. Showing, hiding and moving a column take the same path:
 * listColumns splits and filters the text, the list is changed, and storedListColumns writes it
 * out again. That last step also gets the old text, because the marker is lost when the list is
 * read and can only be recovered from there. Nothing is kept between calls, so each change has to
 * start from the text the previous one returned.
 */
#include "Kelvane/knowledge/browser/ListColumns.h"

#include <algorithm>
#include <system_error>

namespace kelvane::KBBrowser {

namespace {

// Splits at commas and drops empty pieces: ",size,,kind" gives "size" and "kind", an empty text
// gives nothing. The pieces are views into `raw` and must not outlive its characters. Spaces are
// kept, so " size" later names no column.
std::vector<std::string_view> pieces(std::string_view raw) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // `<=` allows a last round with start equal to the size, after a trailing comma or for an
    // empty text; substr accepts that position and gives an empty piece.
    while (start <= raw.size()) {
        const auto comma = raw.find(',', start);
        const auto piece = raw.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!piece.empty()) out.push_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Brings a path into a form that can be compared as text: links resolved, "/" as separator, no
// slash at the end. weakly_canonical also takes a path whose last parts do not exist.
std::filesystem::path resolved(const std::filesystem::path& path) {
    std::error_code ignored;
    auto out = std::filesystem::weakly_canonical(path, ignored);
    // An empty result means resolving failed; the path is then only tidied as text, without the
    // disk, so its links stay unresolved.
    if (out.empty()) out = path.lexically_normal();
    // "/docs/" becomes "/docs", which lets subfolderPath expect the separator right after the
    // root's length. A lone "/" is kept.
    std::string text = out.generic_string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

const char* sortKeyLabel(SortKey key) {
    switch (key) {
        case SortKey::name: return "Name";
        case SortKey::dateAdded: return "Date Added";
        case SortKey::size: return "Size";
        case SortKey::kind: return "Kind";
        case SortKey::created: return "Created";
        case SortKey::modified: return "Modified";
        case SortKey::tags: return "Tags";
        case SortKey::deadline: return "Deadline";
        case SortKey::project: return "Knowledge Store";
        case SortKey::versions: return "Versions";
        case SortKey::subfolder: return "Folder";
        case SortKey::chunks: return "Sections";
    }
    return "";
}

const char* listColumnTitle(ListColumn column) {
    switch (column) {
        case ListColumn::added: return "Added";
        case ListColumn::size: return "Size";
        case ListColumn::kind: return "Kind";
        case ListColumn::created: return "Created";
        case ListColumn::modified: return "Modified";
        case ListColumn::tags: return "Tags";
        case ListColumn::deadline: return "Deadline";
        case ListColumn::project: return "Knowledge Store";
        case ListColumn::versions: return "Versions";
        case ListColumn::subfolder: return "Folder";
        case ListColumn::chunks: return "Sections";
    }
    return "";
}

ColumnAlignment columnAlignment(ListColumn column) {
    switch (column) {
        case ListColumn::size:
        case ListColumn::versions:
        case ListColumn::chunks: return ColumnAlignment::trailing;
        default: return ColumnAlignment::leading;
    }
}

SortKey columnSortKey(ListColumn column) {
    switch (column) {
        case ListColumn::added: return SortKey::dateAdded;
        case ListColumn::size: return SortKey::size;
        case ListColumn::kind: return SortKey::kind;
        case ListColumn::created: return SortKey::created;
        case ListColumn::modified: return SortKey::modified;
        case ListColumn::tags: return SortKey::tags;
        case ListColumn::deadline: return SortKey::deadline;
        case ListColumn::project: return SortKey::project;
        case ListColumn::versions: return SortKey::versions;
        case ListColumn::subfolder: return SortKey::subfolder;
        case ListColumn::chunks: return SortKey::chunks;
    }
    return SortKey::dateAdded;
}

std::vector<ListColumn> listColumns(std::string_view raw, bool allStores) {
    std::vector<ListColumn> out;
    for (const auto piece : pieces(raw)) {
        const auto column = listColumnFromRaw(piece);
        if (!column) continue;
        if (*column == ListColumn::project && !allStores) continue;
        if (*column == ListColumn::deadline || *column == ListColumn::versions) continue;
        out.push_back(*column);
    }
    return out;
}

std::string storedListColumns(const std::vector<ListColumn>& columns, std::optional<bool> versionsOff,
                              std::string_view currentRaw) {
    // No explicit choice means the change was about something else, so the marker is carried over
    // from the old text. It is compared as a whole piece, not searched for as a substring.
    if (!versionsOff) {
        const auto current = pieces(currentRaw);
        versionsOff = std::find(current.begin(), current.end(), noVersionsMarker) != current.end();
    }
    std::string out;
    for (const ListColumn column : columns) {
        if (!out.empty()) out += ',';
        out += rawValue(column);
    }
    if (*versionsOff && std::find(columns.begin(), columns.end(), ListColumn::versions) == columns.end()) {
        if (!out.empty()) out += ',';
        out += noVersionsMarker;
    }
    return out;
}

// Hiding size in "size,kind,noversions" gives "kind,noversions"; showing it again gives
// "kind,size,noversions", as a column that returns goes to the end.
std::string toggledListColumns(std::string_view raw, ListColumn column, bool allStores) {
    auto columns = listColumns(raw, allStores);
    std::optional<bool> versionsOff;
    if (auto found = std::find(columns.begin(), columns.end(), column); found != columns.end()) {
        columns.erase(found);
        if (column == ListColumn::versions) versionsOff = true;
    } else {
        columns.push_back(column);
        if (column == ListColumn::versions) versionsOff = false;
    }
    return storedListColumns(columns, versionsOff, raw);
}

std::optional<std::string> movedListColumns(std::string_view raw, ListColumn dragged, ListColumn target,
                                            bool allStores) {
    if (dragged == target) return std::nullopt;
    auto columns = listColumns(raw, allStores);
    const auto from = std::find(columns.begin(), columns.end(), dragged);
    const auto to = std::find(columns.begin(), columns.end(), target);
    if (from == columns.end() || to == columns.end()) return std::nullopt;
    // Taken as an index before the erase, which invalidates `to` when it lies behind `from`. The
    // index is then used in the shortened list, so the side depends on the direction: in
    // "size,kind,tags,chunks", size dragged onto tags (index 2) gives "kind,tags,size,chunks", and
    // chunks dragged onto kind (index 1) gives "size,chunks,kind,tags".
    const auto toIndex = static_cast<std::size_t>(to - columns.begin());
    columns.erase(from);
    if (toIndex >= columns.size())
        columns.push_back(dragged);
    else
        columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(toIndex), dragged);
    return storedListColumns(columns, std::nullopt, raw);
}

// Leaves out the same columns as listColumns, so the two conditions have to change together;
// otherwise the menu would offer a column that is dropped when the setting is read.
std::vector<ListColumn> selectableListColumns(bool allStores) {
    std::vector<ListColumn> out;
    for (const ListColumn column : allListColumns) {
        if (column == ListColumn::deadline || column == ListColumn::versions) continue;
        if (column == ListColumn::project && !allStores) continue;
        out.push_back(column);
    }
    return out;
}

SortSetting headerSortToggle(const SortSetting& sort, SortKey clicked) {
    // An unknown key text counts as the date added, so a click on that header flips the direction
    // and keeps the text as it was.
    const SortKey current = sortKeyFromRaw(sort.keyRaw).value_or(SortKey::dateAdded);
    if (clicked == current) return {sort.keyRaw, !sort.ascending};
    return {std::string(rawValue(clicked)), clicked == SortKey::name};
}

// Widths 100 and 60 give 31 + 117 + 77 = 225; without columns the block is 31 wide.
double listCellsBlockWidth(const std::vector<double>& columnWidths) {
    double width = cellsBlockBase;
    for (const double w : columnWidths) width += w + cellExtra;
    return width;
}

// A name width of 200 and a block of 225 give 433.
double listRowTotalWidth(double nameWidth, double cellsBlockWidth) {
    return nameWidth + cellsBlockWidth + 8;
}

std::optional<std::string> projectName(const KBDocument& document, const std::vector<KBProject>& projects) {
    for (const KBProject& project : projects)
        if (project.id == document.projectId) return project.name;
    return std::nullopt;
}

std::optional<std::string> subfolderPath(const KBDocument& document,
                                         const std::optional<std::filesystem::path>& boundFolder) {
    if (!document.sourcePath || !boundFolder) return std::nullopt;
    const std::string root = resolved(*boundFolder).generic_string();
    const std::string file = resolved(std::filesystem::path(*document.sourcePath)).generic_string();
    // The length test comes first, so that the index into `file` is in range and something is left
    // after the separator. The separator test keeps "/docs2/a.txt" from counting as inside
    // "/docs", whose text it also begins with.
    if (root.empty() || file.size() <= root.size() + 1 || file.compare(0, root.size(), root) != 0 ||
        file[root.size()] != '/')
        return std::nullopt;
    std::string rest = file.substr(root.size() + 1);
    // Cuts off the file name: "A/B/c.txt" leaves "A/B", while "c.txt" has no slash, leaves nothing
    // and is shown as "/".
    const auto slash = rest.rfind('/');
    rest = slash == std::string::npos ? std::string() : rest.substr(0, slash);
    return rest.empty() ? std::string("/") : rest;
}

}  // namespace kelvane::KBBrowser
