#include "content/defaults/LanguageContent.h"

namespace kelvane {

// Not translated yet: the Danish content falls back to English.
const LanguageContent* languageContent::da() { return nullptr; }

} // namespace kelvane
