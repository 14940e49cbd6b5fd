/*
 * Both functions are plain lookups; the template comes from the table AppLanguage::current()
 * selects, returned as the caller's own string.
 */
#include "KelvaneCore/prompts/PromptDefaults.h"

#include "content/defaults/LocalizedContent.h"

namespace kelvane {

std::string_view PromptDefaults::documentTextPlaceholder() {
    return documentTextPlaceholderToken;
}

std::string PromptDefaults::defaultPDFPromptTemplate() {
    return LocalizedContent::table(AppLanguage::current()).mainPrompt;
}

}  // namespace kelvane
