#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Chinese content falls back to English.
const LanguageContent* languageContent::zh() { return nullptr; }

} // namespace kelvane
