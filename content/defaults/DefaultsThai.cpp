#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Thai content falls back to English.
const LanguageContent* languageContent::th() { return nullptr; }

} // namespace kelvane
