#include "content/defaults/LocalizedContent.h"

#include "content/defaults/LanguageContent.h"
#include "content/defaults/TextFolding.h"

namespace kelvane {

// A new language adds its file with its languageContent accessor and one line here.
const LanguageContent* builtInLanguageContent(AppLanguage language) {
    switch (language.code()) {
        case AppLanguage::en: return &languageContent::en();
        case AppLanguage::de: return &languageContent::de();
        default: return nullptr;
    }
}

const LanguageContent& languageContentFor(AppLanguage language) {
    if (const auto* content = builtInLanguageContent(language)) return *content;
    return languageContent::en();
}

LocalizedDefaultsTable LocalizedContent::table(AppLanguage language) { return languageContentFor(language).table; }

bool LocalizedContent::hasOwnTable(AppLanguage language) { return builtInLanguageContent(language) != nullptr; }

const std::vector<std::string>& LocalizedContent::alleKeineAuskunftSaetze() {
    static const std::vector<std::string> sentences = [] {
        std::vector<std::string> all;
        for (AppLanguage language : AppLanguage::allCases()) {
            // A language served the English table would only repeat the English sentence.
            const auto* content = builtInLanguageContent(language);
            if (!content) continue;
            std::string sentence = textFolding::trimmed(content->table.chatNoInfoAnswer);
            if (!sentence.empty()) all.push_back(std::move(sentence));
        }
        return all;
    }();
    return sentences;
}

bool LocalizedContent::istKeineAuskunft(std::string_view text) {
    for (const auto& sentence : alleKeineAuskunftSaetze())
        if (text.find(sentence) != std::string_view::npos) return true;
    return false;
}

} // namespace kelvane
