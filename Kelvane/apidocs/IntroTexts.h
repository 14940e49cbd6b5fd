// The introductions under each page header of the API documentation window, in documentation
// markup: paragraphs joined by one empty line, bold lead-ins, inline code, "- " items. The
// English text is the key the GUI translates. Pure: any thread.
#pragma once

#include "Kelvane/apidocs/APIDocsPages.h"

#include <string>
#include <string_view>

namespace kelvane::apidocs {

struct IntroTexts {
    //! The page's introduction; never empty.
    static std::string introText(Endpoint page);
    //! The paragraph every administration page begins with.
    static std::string_view adminParagraph();
    //! The ask and prompt pages both carry it.
    static std::string_view pdfInsteadOfImage();
};

}  // namespace kelvane::apidocs
