#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Arabic content falls back to English.
const LanguageContent* languageContent::ar() { return nullptr; }

} // namespace kelvane
