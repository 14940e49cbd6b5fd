#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Vietnamese content falls back to English.
const LanguageContent* languageContent::vi() { return nullptr; }

} // namespace kelvane
