// The names a link of the chat explanation drawer can point to: settings of the application,
// the list of knowledge stores, two settings of one store, and the drawer's own six steps.
// The raw value is the case name; links read "kv-settings://" and a raw value.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kelvane {

enum class SettingsTab;

enum class SettingsHighlight {
    sections,
    embeddingModel,
    index,
    topK,
    minSimilarity,
    languageModel,
    contextWindow,
    templates,
    sources,
    traceButton,
    storesList,
    storeSearchHint,
    storeInstructions,
    step1,
    step2,
    step3,
    step4,
    step5,
    step6,
};

//! Every case, in declaration order.
const std::array<SettingsHighlight, 19>& allSettingsHighlights();
std::string_view rawValue(SettingsHighlight highlight);
//! The case whose raw value equals `host` without regard to letter case.
std::optional<SettingsHighlight> settingsHighlightForHost(std::string_view host);
//! The settings page it lives on; none for the drawer's steps.
std::optional<SettingsTab> tab(SettingsHighlight highlight);
//! True for the two settings of one knowledge store (its search hint and instructions).
bool opensStoreSettings(SettingsHighlight highlight);
bool isDrawerStep(SettingsHighlight highlight);

}  // namespace kelvane
