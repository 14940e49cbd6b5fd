#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Italian content falls back to English.
const LanguageContent* languageContent::it() { return nullptr; }

} // namespace kelvane
