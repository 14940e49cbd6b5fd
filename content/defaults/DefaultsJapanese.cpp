#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Japanese content falls back to English.
const LanguageContent* languageContent::ja() { return nullptr; }

} // namespace kelvane
