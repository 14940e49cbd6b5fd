#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Hindi content falls back to English.
const LanguageContent* languageContent::hi() { return nullptr; }

} // namespace kelvane
