#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Spanish content falls back to English.
const LanguageContent* languageContent::es() { return nullptr; }

} // namespace kelvane
