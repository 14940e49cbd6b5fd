/*
 * Answers what the settings window asks about its pages from one constant table, which pairs each
 * page with its identifier, title and symbol. From a page to its texts the lookup is an index by
 * enumerator value; from an identifier to a page it is a scan of the rows. The sidebar sections
 * are lists of their own beside the table, so a new page has to be entered in the enum, in the
 * table and, to appear in a section, in one of those lists.
 */
#include "Kelvane/settingsstate/SettingsTab.h"

namespace kelvane {

namespace {

struct Row {
    SettingsTab tab;
    std::string_view id;
    std::string_view title;
    std::string_view symbol;
};

// The rows must stand in the enum's declaration order, because row() takes the enumerator's value
// as the index: chat has the value 10 and so must be the eleventh row. The compiler does not check
// the order, and a swapped pair would show each page under the other's title.
constexpr std::array<Row, 14> rows{{
    {SettingsTab::updates, "updates", "Updates", "arrow.triangle.2.circlepath"},
    {SettingsTab::languageModel, "languageModel", "Language Model", "brain"},
    {SettingsTab::embeddingModel, "embeddingModel", "Embedding Model", "point.3.connected.trianglepath.dotted"},
    {SettingsTab::api, "api", "HTTP Interface", "network"},
    {SettingsTab::advanced, "advanced", "Advanced", "wrench.and.screwdriver"},
    {SettingsTab::prompt, "prompt", "Prompt", "text.alignleft"},
    {SettingsTab::documentTypes, "documentTypes", "Document Types", "doc.text.magnifyingglass"},
    {SettingsTab::fieldSets, "fieldSets", "Field Sets", "tablecells"},
    {SettingsTab::filing, "filing", "Filing", "arrow.down.doc"},
    {SettingsTab::stores, "stores", "Knowledge Stores", "books.vertical"},
    {SettingsTab::chat, "chat", "Chat", "bubble.left.and.bubble.right"},
    {SettingsTab::search, "search", "Search", "magnifyingglass"},
    {SettingsTab::commands, "commands", "Quick Commands", "text.quote"},
    {SettingsTab::integration, "integration", "Integration", "macwindow.on.rectangle"},
}};

// The index is not checked, so the tab must be a declared enumerator.
const Row& row(SettingsTab tab) {
    return rows[static_cast<std::size_t>(tab)];
}

}  // namespace

const std::array<SettingsTab, 14>& allSettingsTabs() {
    // Filled from the rows at the first call, so it keeps their order.
    static const std::array<SettingsTab, 14> all = [] {
        std::array<SettingsTab, 14> tabs{};
        for (std::size_t i = 0; i < rows.size(); ++i) tabs[i] = rows[i].tab;
        return tabs;
    }();
    return all;
}

std::string_view rawValue(SettingsTab tab) {
    return row(tab).id;
}

std::optional<SettingsTab> settingsTabFromRaw(std::string_view raw) {
    for (const auto& r : rows)
        if (r.id == raw) return r.tab;
    return std::nullopt;
}

std::string_view titleText(SettingsTab tab) {
    return row(tab).title;
}

std::string_view systemImage(SettingsTab tab) {
    return row(tab).symbol;
}

const std::array<SettingsTabGroup, 3>& allSettingsTabGroups() {
    static constexpr std::array<SettingsTabGroup, 3> all{SettingsTabGroup::general, SettingsTabGroup::processing,
                                                         SettingsTabGroup::knowledge};
    return all;
}

std::string_view titleText(SettingsTabGroup group) {
    switch (group) {
        case SettingsTabGroup::general: return "General";
        case SettingsTabGroup::processing: return "Document Processing";
        case SettingsTabGroup::knowledge: return "Knowledge Stores & Chat";
    }
    // Reached only by a value that is no enumerator.
    return "General";
}

// The references stay valid for the whole run. Each list has its own order, not the enum's:
// updates comes last in general.
const std::vector<SettingsTab>& pages(SettingsTabGroup group) {
    using T = SettingsTab;
    static const std::vector<SettingsTab> general{T::languageModel, T::embeddingModel, T::api, T::advanced, T::updates};
    static const std::vector<SettingsTab> processing{T::prompt, T::documentTypes, T::fieldSets, T::filing};
    static const std::vector<SettingsTab> knowledge{T::stores, T::chat, T::search, T::commands};
    switch (group) {
        case SettingsTabGroup::general: return general;
        case SettingsTabGroup::processing: return processing;
        case SettingsTabGroup::knowledge: return knowledge;
    }
    return general;
}

}  // namespace kelvane
