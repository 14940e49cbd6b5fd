/*
 * Builds the photo document type from the language's photo texts and the shared skeleton, with
 * rule combining the other functions' results into one TagRule.
 */
#include "content/defaults/PhotoTypeDefaults.h"

#include "content/defaults/ExtractionSkeletons.h"
#include "content/defaults/LanguageContent.h"

namespace kelvane {

std::string PhotoTypeDefaults::displayName(AppLanguage language) {
    return languageContentFor(language).photo.displayName;
}

std::vector<std::string> PhotoTypeDefaults::keywords(AppLanguage language) {
    return languageContentFor(language).photo.keywords;
}

std::string PhotoTypeDefaults::prompt(AppLanguage language) {
    const auto& photo = languageContentFor(language).photo;
    // No separators are added here, since header and explanation bring their own line feeds.
    std::string text = photo.header;
    text += extractionSkeletons::photo;
    text += photo.explanation;
    return text;
}

TagRule PhotoTypeDefaults::rule(AppLanguage language) {
    // Positional initialisation: the values must follow the field order of TagRule.
    return TagRule{std::string(id), displayName(language), keywords(language), {}, prompt(language), false};
}

}  // namespace kelvane
