// The e-mail parser and its HTML to text, on the same bytes. Checks what callers rely on:
// attachments carry bytes and a bare file name.
#include "KelvaneCore/documents/EmailParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::EmailParser;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto email = EmailParser::parse(bytes)) {
        for (const auto& attachment : email->attachments) {
            if (attachment.data.empty() || attachment.mimeType.empty()) std::abort();
            const std::string& name = attachment.filename;
            if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) std::abort();
        }
    }
    (void)EmailParser::htmlToText(bytes);
    return 0;
}
