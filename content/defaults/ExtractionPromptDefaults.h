// The built-in extraction prompts of a content language, handed out by kind.
#pragma once

#include "content/defaults/AppLanguage.h"

#include <string>

namespace kelvane {

struct ExtractionPromptDefaults {
    static std::string invoice(AppLanguage language);
    static std::string bankStatement(AppLanguage language);
    static std::string enrollment(AppLanguage language);
    static std::string genericTemplate(AppLanguage language);
    static std::string photo(AppLanguage language);
};

}  // namespace kelvane
