// The pages of the settings window with their identifiers, titles and symbols, and the three
// sidebar sections that list them. Titles are English texts the window translates when it
// shows them, so a change of language is seen at the next read.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvane {

enum class SettingsTab {
    updates,
    languageModel,
    embeddingModel,
    api,
    advanced,
    prompt,
    documentTypes,
    fieldSets,
    filing,
    stores,
    chat,
    search,
    commands,
    integration,
};

//! Every page, in declaration order.
const std::array<SettingsTab, 14>& allSettingsTabs();
//! The page's identifier.
std::string_view rawValue(SettingsTab tab);
//! Exactly one identifier (letter case counts); anything else gives nothing.
std::optional<SettingsTab> settingsTabFromRaw(std::string_view raw);
//! The English title, the key of its translation.
std::string_view titleText(SettingsTab tab);
std::string_view systemImage(SettingsTab tab);

//! The sidebar's sections. `integration` is in none of them.
enum class SettingsTabGroup { general, processing, knowledge };

const std::array<SettingsTabGroup, 3>& allSettingsTabGroups();
std::string_view titleText(SettingsTabGroup group);
const std::vector<SettingsTab>& pages(SettingsTabGroup group);

}  // namespace kelvane
