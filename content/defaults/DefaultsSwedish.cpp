#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Swedish content falls back to English.
const LanguageContent* languageContent::sv() { return nullptr; }

} // namespace kelvane
