// The built-in document type for photographs. Its prompt asks a model that can see images
// for a structured description of the photo as one JSON object; it has no document-text
// placeholder, so the extractor appends the recognised text under the fallback label.
#pragma once

#include "content/defaults/AppLanguage.h"
#include "content/defaults/TagRule.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct PhotoTypeDefaults {
    //! The same in every language; callers compare a matched type's id with it.
    static constexpr std::string_view id = "photo";
    static std::string displayName(AppLanguage language);
    static std::vector<std::string> keywords(AppLanguage language);
    //! Header, the answer skeleton (the same bytes in every language), explanation.
    static std::string prompt(AppLanguage language);
    //! id "photo", the language's name, keywords and prompt, no tags, not the fallback.
    static TagRule rule(AppLanguage language);
};

}  // namespace kelvane
