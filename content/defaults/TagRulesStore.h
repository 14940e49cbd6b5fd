// The user's document types, kept in the standard settings under "documentTagRules" (the
// list as compact JSON text) with the upgrade version under "documentTagRulesVersion".
// Nothing stored means the built-in types of the current content language plus the photo
// type; lists stored by earlier versions are upgraded once on load. Every caller loads
// the list when it needs it: there is no cache. A change of the stored list goes through
// `update`, which loads, edits and saves under one lock of the process, so two writers
// (the settings window, the local API, a sheet) never undo each other's change.
#pragma once

#include "KelvaneCore/services/SettingsStore.h"
#include "content/defaults/AppLanguage.h"
#include "content/defaults/TagRule.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvane {

class TagRulesStore {
public:
    static constexpr std::string_view rulesKey = "documentTagRules";
    static constexpr std::string_view versionKey = "documentTagRulesVersion";
    static constexpr int currentVersion = 4;

    //! Reads and writes `settings` (normally SettingsStore::standard()); `language` gives
    //! the content language of the built-in types (normally AppLanguage::current).
    explicit TagRulesStore(SettingsStore& settings, std::function<AppLanguage()> language = &AppLanguage::current);

    //! The built-in types of the content language with the photo type added.
    std::vector<TagRule> defaultRules() const;
    //! The stored list (upgraded and saved once when it comes from an earlier version), or
    //! the built-in list when nothing usable is stored. Never throws.
    std::vector<TagRule> load();
    //! Writes the list; whether it reached the settings file (an encoding failure keeps
    //! the stored value). Replaces whatever is stored: writers that change the list use `update`.
    bool save(const std::vector<TagRule>& rules);
    //! Under one lock of the whole process: loads the stored list, hands it to `edit` and
    //! saves what the edit left; returns that list, and in `saved` whether it was written.
    //! `edit` must not call `update` itself.
    std::vector<TagRule> update(const std::function<void(std::vector<TagRule>&)>& edit, bool* saved = nullptr);

    //! The first type in list order with a keyword contained in the text (both lower-cased
    //! and composed; no word boundaries), else the first fallback type, else nothing. A
    //! missing or empty text goes straight to the fallback.
    static std::optional<TagRule> matchRule(std::optional<std::string_view> text, const std::vector<TagRule>& rules);
    //! The first type in list order with a keyword contained in the text, as matchRule finds
    //! it, without the fallback: none when the text names no type.
    static std::optional<TagRule> keywordRule(std::string_view text, const std::vector<TagRule>& rules);
    //! The first type whose isFallback is set.
    static std::optional<TagRule> fallbackRule(const std::vector<TagRule>& rules);

    //! The language's built-in types with its photo type added.
    static std::vector<TagRule> builtInRules(AppLanguage language);
    //! The list with the language's photo type inserted before the first "other" (or at
    //! the end); unchanged when a type "photo" is already there.
    static std::vector<TagRule> addingPhotoType(std::vector<TagRule> rules, AppLanguage language);

private:
    //! Brings a stored list to the current version; true when the list changed.
    bool upgrade(std::vector<TagRule>& rules);

    SettingsStore& settings_;
    std::function<AppLanguage()> language_;
};

}  // namespace kelvane
