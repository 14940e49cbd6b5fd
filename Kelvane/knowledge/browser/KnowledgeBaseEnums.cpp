/*
 * Maps the store window's enum cases to their raw text and back, and gives the order of the
 * picker's tabs. The switches hold the texts; the way back has no table of its own, since fromRaw
 * runs through the header's array of cases and compares the text with rawValue of each entry. A
 * new case therefore needs a line in its switch and an entry in its array: without the array entry
 * its text is written but no longer read back.
 */
#include "Kelvane/knowledge/browser/KnowledgeBaseEnums.h"

namespace kelvane::KBBrowser {

namespace {

// The first entry whose raw value equals the text wins, so "qa" gives SubTab::qa while "QA" and
// "qa " give none. The raw values of one enum have to stay distinct, or the later case could not
// be reached.
template <typename Enum, std::size_t N>
std::optional<Enum> fromRaw(const std::array<Enum, N>& all, std::string_view text) {
    for (Enum value : all)
        if (rawValue(value) == text) return value;
    return std::nullopt;
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view rawValue(SubTab value) {
    switch (value) {
        case SubTab::documents: return "documents";
        case SubTab::qa: return "qa";
        case SubTab::statistics: return "statistics";
        case SubTab::settings: return "settings";
        case SubTab::expert: return "expert";
        case SubTab::requests: return "requests";
        case SubTab::commands: return "commands";
        case SubTab::icloud: return "icloud";
        case SubTab::mail: return "mail";
        case SubTab::web: return "web";
        case SubTab::templates: return "templates";
    }
    // Reached only by a value that is none of the cases, such as one cast from an integer.
    return {};
}

std::string_view rawValue(ViewMode value) {
    switch (value) {
        case ViewMode::list: return "list";
        case ViewMode::icons: return "icons";
        case ViewMode::columns: return "columns";
        case ViewMode::gallery: return "gallery";
    }
    return {};
}

std::string_view rawValue(SortKey value) {
    switch (value) {
        case SortKey::name: return "name";
        case SortKey::dateAdded: return "dateAdded";
        case SortKey::size: return "size";
        case SortKey::kind: return "kind";
        case SortKey::created: return "created";
        case SortKey::modified: return "modified";
        case SortKey::tags: return "tags";
        case SortKey::deadline: return "deadline";
        case SortKey::project: return "project";
        case SortKey::versions: return "versions";
        case SortKey::subfolder: return "subfolder";
        case SortKey::chunks: return "chunks";
    }
    return {};
}

std::string_view rawValue(ListColumn value) {
    switch (value) {
        case ListColumn::added: return "added";
        case ListColumn::size: return "size";
        case ListColumn::kind: return "kind";
        case ListColumn::created: return "created";
        case ListColumn::modified: return "modified";
        case ListColumn::tags: return "tags";
        case ListColumn::deadline: return "deadline";
        case ListColumn::project: return "project";
        case ListColumn::versions: return "versions";
        case ListColumn::subfolder: return "subfolder";
        case ListColumn::chunks: return "chunks";
    }
    return {};
}

std::optional<SubTab> subTabFromRaw(std::string_view text) {
    return fromRaw(allSubTabs, text);
}
std::optional<ViewMode> viewModeFromRaw(std::string_view text) {
    return fromRaw(allViewModes, text);
}
std::optional<SortKey> sortKeyFromRaw(std::string_view text) {
    return fromRaw(allSortKeys, text);
}
std::optional<ListColumn> listColumnFromRaw(std::string_view text) {
    return fromRaw(allListColumns, text);
}

// With mail the list has eight tabs and expert is at index 6; without it seven, with expert at
// index 5. A tab's index is therefore no stable name for it.
std::vector<SubTab> pickerTabs(bool mailOffered) {
    std::vector<SubTab> tabs = {SubTab::qa, SubTab::templates, SubTab::settings, SubTab::web, SubTab::commands};
    if (mailOffered) tabs.push_back(SubTab::mail);
    tabs.push_back(SubTab::expert);
    tabs.push_back(SubTab::statistics);
    return tabs;
}

}  // namespace kelvane::KBBrowser
