#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Norwegian content falls back to English.
const LanguageContent* languageContent::nb() { return nullptr; }

} // namespace kelvane
