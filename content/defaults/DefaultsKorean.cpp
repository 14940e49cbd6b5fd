#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Korean content falls back to English.
const LanguageContent* languageContent::ko() { return nullptr; }

} // namespace kelvane
