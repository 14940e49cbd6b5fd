#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Dutch content falls back to English.
const LanguageContent* languageContent::nl() { return nullptr; }

} // namespace kelvane
