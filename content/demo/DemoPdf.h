// The demo document as a one- or two-page A4 letter with a real text layer.
#pragma once

#include <string_view>

#include "KelvaneCore/services/Foundation.h"
#include "content/demo/DemoRecords.h"

namespace kelvane::DemoContent {

struct DemoPdf {
    Data bytes;  // empty when no PDF could be made
    //! Glyphs that no installed font could draw.
    int unknownGlyphs = 0;
};

//! What `pdf` returns, with what the drawing reported.
DemoPdf drawPdf(const DemoDocument& document, std::string_view languageCode);

}  // namespace kelvane::DemoContent
