/*
 * Links each highlight to its name and to the settings tab that holds its control. A name coming
 * from outside is resolved by settingsHighlightForHost, which compares it with rawValue over the
 * full list. tab then gives the page, or nothing for the steps, and isDrawerStep is derived from
 * that answer.
 */
#include "Kelvane/settingsstate/SettingsHighlight.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/settingsstate/SettingsWindowState.h"

#include <cctype>

namespace kelvane {

const std::array<SettingsHighlight, 19>& allSettingsHighlights() {
    using H = SettingsHighlight;
    // The lookup by name sees only what is listed here, so a new highlight has to be added and the
    // count of 19 raised in step. With the count raised but no entry added, the last element would
    // silently hold the enum's zero value; too many entries do not compile.
    static const std::array<SettingsHighlight, 19> all{H::sections,
                                                       H::embeddingModel,
                                                       H::index,
                                                       H::topK,
                                                       H::minSimilarity,
                                                       H::languageModel,
                                                       H::contextWindow,
                                                       H::templates,
                                                       H::sources,
                                                       H::traceButton,
                                                       H::storesList,
                                                       H::storeSearchHint,
                                                       H::storeInstructions,
                                                       H::step1,
                                                       H::step2,
                                                       H::step3,
                                                       H::step4,
                                                       H::step5,
                                                       H::step6};
    return all;
}

// These names are what settingsHighlightForHost matches against, so renaming one changes which
// hosts are accepted. The switch has no default, which lets compilers warn about a highlight
// without a name; the return after it only serves values outside the enum.
std::string_view rawValue(SettingsHighlight highlight) {
    switch (highlight) {
        case SettingsHighlight::sections: return "sections";
        case SettingsHighlight::embeddingModel: return "embeddingModel";
        case SettingsHighlight::index: return "index";
        case SettingsHighlight::topK: return "topK";
        case SettingsHighlight::minSimilarity: return "minSimilarity";
        case SettingsHighlight::languageModel: return "languageModel";
        case SettingsHighlight::contextWindow: return "contextWindow";
        case SettingsHighlight::templates: return "templates";
        case SettingsHighlight::sources: return "sources";
        case SettingsHighlight::traceButton: return "traceButton";
        case SettingsHighlight::storesList: return "storesList";
        case SettingsHighlight::storeSearchHint: return "storeSearchHint";
        case SettingsHighlight::storeInstructions: return "storeInstructions";
        case SettingsHighlight::step1: return "step1";
        case SettingsHighlight::step2: return "step2";
        case SettingsHighlight::step3: return "step3";
        case SettingsHighlight::step4: return "step4";
        case SettingsHighlight::step5: return "step5";
        case SettingsHighlight::step6: return "step6";
    }
    return "sections";
}

// Both sides are lowercased because host names ignore case and URL parsers often deliver them in
// lower case: "topk" and "TOPK" both find topK. The whole name must match, so "step" or "step10"
// finds nothing, and neither does an empty host.
std::optional<SettingsHighlight> settingsHighlightForHost(std::string_view host) {
    std::string lower(host);
    lower = textFolding::asciiLowercased(lower);
    for (auto highlight : allSettingsHighlights()) {
        std::string raw(rawValue(highlight));
        raw = textFolding::asciiLowercased(raw);
        if (raw == lower) return highlight;
    }
    return std::nullopt;
}

// Several highlights share a page, for example topK and minSimilarity on search. step1 to step6
// reach the default and have no tab. A new highlight without a case here would land there too and
// be taken for a drawer step.
std::optional<SettingsTab> tab(SettingsHighlight highlight) {
    switch (highlight) {
        case SettingsHighlight::sections:
        case SettingsHighlight::embeddingModel:
        case SettingsHighlight::index: return SettingsTab::embeddingModel;
        case SettingsHighlight::topK:
        case SettingsHighlight::minSimilarity: return SettingsTab::search;
        case SettingsHighlight::languageModel:
        case SettingsHighlight::contextWindow: return SettingsTab::languageModel;
        case SettingsHighlight::templates: return SettingsTab::commands;
        case SettingsHighlight::sources:
        case SettingsHighlight::traceButton: return SettingsTab::chat;
        case SettingsHighlight::storesList:
        case SettingsHighlight::storeSearchHint:
        case SettingsHighlight::storeInstructions: return SettingsTab::stores;
        default: return std::nullopt;
    }
}

// Narrower than the stores tab: storesList belongs to the same page but gives false.
bool opensStoreSettings(SettingsHighlight highlight) {
    return highlight == SettingsHighlight::storeSearchHint || highlight == SettingsHighlight::storeInstructions;
}

// Follows from tab instead of a list of its own: step3 has no tab and gives true, index has
// embeddingModel and gives false.
bool isDrawerStep(SettingsHighlight highlight) {
    return !tab(highlight).has_value();
}

}  // namespace kelvane
