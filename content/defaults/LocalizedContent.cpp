/*
 * Resolves a language to its content and searches answers for the no-information sentences.
 * builtInLanguageContent reports a language without content as null; languageContentFor turns that
 * null into English, while hasOwnTable and the sentence list rely on seeing it.
 */
#include "content/defaults/LocalizedContent.h"

#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/LanguageContent.h"
#include "KelvaneCore/services/TextFolding.h"

namespace kelvane {

// Every language has its file; a translated one returns nothing until it holds content.
const LanguageContent* builtInLanguageContent(AppLanguage language) {
    switch (language.code()) {
        // These two accessors return references, so their result is never null; the pointer
        // accessors below may return null.
        case AppLanguage::en: return &languageContent::en();
        case AppLanguage::de: return &languageContent::de();
        case AppLanguage::es: return languageContent::es();
        case AppLanguage::pt: return languageContent::pt();
        case AppLanguage::tr: return languageContent::tr();
        case AppLanguage::fr: return languageContent::fr();
        case AppLanguage::it: return languageContent::it();
        case AppLanguage::pl: return languageContent::pl();
        case AppLanguage::nl: return languageContent::nl();
        case AppLanguage::sv: return languageContent::sv();
        case AppLanguage::da: return languageContent::da();
        case AppLanguage::nb: return languageContent::nb();
        case AppLanguage::fi: return languageContent::fi();
        case AppLanguage::zh: return languageContent::zh();
        case AppLanguage::ja: return languageContent::ja();
        case AppLanguage::hi: return languageContent::hi();
        case AppLanguage::ar: return languageContent::ar();
        case AppLanguage::vi: return languageContent::vi();
        case AppLanguage::id: return languageContent::id();
        case AppLanguage::ko: return languageContent::ko();
        case AppLanguage::th: return languageContent::th();
        case AppLanguage::ms: return languageContent::ms();
    }
    // A code outside the listed cases counts as a language without content, which
    // languageContentFor then serves in English.
    return nullptr;
}

const LanguageContent& languageContentFor(AppLanguage language) {
    if (const auto* content = builtInLanguageContent(language)) return *content;
    return languageContent::en();
}

LocalizedDefaultsTable LocalizedContent::table(AppLanguage language) {
    return languageContentFor(language).table;
}

bool LocalizedContent::hasOwnTable(AppLanguage language) {
    return builtInLanguageContent(language) != nullptr;
}

const std::vector<std::string>& LocalizedContent::alleKeineAuskunftSaetze() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid and later calls do no work. Initialising a local static is thread-safe in C++.
    static const std::vector<std::string> sentences = [] {
        std::vector<std::string> all;
        for (AppLanguage language : AppLanguage::allCases()) {
            // A language served the English table would only repeat the English sentence.
            const auto* content = builtInLanguageContent(language);
            if (!content) continue;
            std::string sentence = trimmedWhiteSpace(content->table.chatNoInfoAnswer);
            // An empty sentence must not get in: find reports an empty string at position 0, so
            // istKeineAuskunft would return true for every text.
            if (!sentence.empty()) all.push_back(std::move(sentence));
        }
        return all;
    }();
    return sentences;
}

bool LocalizedContent::istKeineAuskunft(std::string_view text) {
    // The sentence may sit inside a longer answer, and its language need not be the one the chat
    // uses.
    for (const auto& sentence : alleKeineAuskunftSaetze())
        if (text.find(sentence) != std::string_view::npos) return true;
    return false;
}

}  // namespace kelvane
