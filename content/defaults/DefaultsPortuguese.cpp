#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Portuguese content falls back to English.
const LanguageContent* languageContent::pt() { return nullptr; }

} // namespace kelvane
