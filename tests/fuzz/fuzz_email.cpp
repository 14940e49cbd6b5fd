// The e-mail parser and its HTML to text, on the same bytes. Checks what callers rely on:
// attachments carry bytes and a bare file name.
#include "KelvaneCore/documents/EmailParser.h"
#include "tests/fuzz/SeedCorpus.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Headers longer than the test sources' literals: many encoded words, and one past the
// bound on a header's length.
std::vector<kelvane::fuzz::Seed> seeds() {
    using kelvane::fuzz::bytesOf;
    std::string words = "Subject:";
    for (int i = 0; i < 40; ++i) words += " =?utf-8?q?Wort" + std::to_string(i) + "_?=\r\n";
    std::string huge = "Subject: " + std::string(kelvane::EmailParser::maxHeaderLength + 10, 'x') + "\n";
    for (int i = 0; i < 1000; ++i) huge += " =?utf-8?b?44GE44Gm?=\n";
    return {
        {"many-encoded-words", bytesOf(words + "\r\nBody\r\n")},
        {"long-header", bytesOf(huge + "\nBody\n")},
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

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
