/*
 * Hands out copies of the extraction prompts from the content that languageContentFor selects, so
 * a language without its own content yields the English prompts. The photo prompt isn't stored
 * whole in the table; PhotoTypeDefaults assembles it on each call.
 */
#include "content/defaults/ExtractionPromptDefaults.h"

#include "content/defaults/LanguageContent.h"
#include "content/defaults/PhotoTypeDefaults.h"

namespace kelvane {

std::string ExtractionPromptDefaults::invoice(AppLanguage language) {
    return languageContentFor(language).table.extractionInvoice;
}

std::string ExtractionPromptDefaults::bankStatement(AppLanguage language) {
    return languageContentFor(language).table.extractionBankStatement;
}

std::string ExtractionPromptDefaults::enrollment(AppLanguage language) {
    return languageContentFor(language).table.extractionEnrollment;
}

std::string ExtractionPromptDefaults::genericTemplate(AppLanguage language) {
    return languageContentFor(language).table.extractionGeneric;
}

std::string ExtractionPromptDefaults::photo(AppLanguage language) {
    return PhotoTypeDefaults::prompt(language);
}

}  // namespace kelvane
