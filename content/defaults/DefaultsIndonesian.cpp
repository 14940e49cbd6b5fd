#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Indonesian content falls back to English.
const LanguageContent* languageContent::id() { return nullptr; }

} // namespace kelvane
