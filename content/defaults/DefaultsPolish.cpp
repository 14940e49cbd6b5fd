#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Polish content falls back to English.
const LanguageContent* languageContent::pl() { return nullptr; }

} // namespace kelvane
