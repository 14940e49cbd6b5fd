#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Malay content falls back to English.
const LanguageContent* languageContent::ms() { return nullptr; }

} // namespace kelvane
