// Everything one content language contributes: its prompt table and the words of its
// photo type. Each language lives in one file (DefaultsEnglish.cpp, DefaultsGerman.cpp …)
// that defines its accessor below; LocalizedContent.cpp maps the language to it. A
// language without its own file yet is served the English content.
//
// Internal to this folder: other components go through LocalizedContent and
// PhotoTypeDefaults.
#pragma once

#include "content/defaults/AppLanguage.h"
#include "content/defaults/LocalizedDefaultsTable.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct PhotoTypeTexts {
    std::string displayName;
    std::vector<std::string> keywords;
    //! Ends with two line feeds; the skeleton follows directly.
    std::string header;
    //! Starts with two line feeds; nothing follows.
    std::string explanation;
};

struct LanguageContent {
    LocalizedDefaultsTable table;
    PhotoTypeTexts photo;
};

namespace languageContent {
//! An extraction prompt: the instruction, the JSON skeleton, optional notes, then the
//! document-text label and its placeholder, each part after an empty line.
std::string prompt(std::string_view before, std::string_view skeleton, std::string_view notes, std::string_view label);

const LanguageContent& en();
const LanguageContent& de();
// The translated languages: nothing until the language's file holds its content.
const LanguageContent* es();
const LanguageContent* pt();
const LanguageContent* tr();
const LanguageContent* fr();
const LanguageContent* it();
const LanguageContent* pl();
const LanguageContent* nl();
const LanguageContent* sv();
const LanguageContent* da();
const LanguageContent* nb();
const LanguageContent* fi();
const LanguageContent* zh();
const LanguageContent* ja();
const LanguageContent* hi();
const LanguageContent* ar();
const LanguageContent* vi();
const LanguageContent* id();
const LanguageContent* ko();
const LanguageContent* th();
const LanguageContent* ms();
}  // namespace languageContent

//! The language's own content, or nothing when it has no file yet.
const LanguageContent* builtInLanguageContent(AppLanguage language);
//! The language's content, English when it has none of its own.
const LanguageContent& languageContentFor(AppLanguage language);

}  // namespace kelvane
