#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Turkish content falls back to English.
const LanguageContent* languageContent::tr() { return nullptr; }

} // namespace kelvane
