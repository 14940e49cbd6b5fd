#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Finnish content falls back to English.
const LanguageContent* languageContent::fi() { return nullptr; }

} // namespace kelvane
