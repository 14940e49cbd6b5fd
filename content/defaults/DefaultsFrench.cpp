#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the French content falls back to English.
const LanguageContent* languageContent::fr() { return nullptr; }

} // namespace kelvane
