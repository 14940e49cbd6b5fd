// The document-type exchange file a user imports in the settings: read with its checks,
// compared and merged with a list of its own types as the import sheet does it, written
// again and read back to the same types.
#include "content/defaults/DocumentTypeArchive.h"
#include "content/defaults/DocumentTypeMerge.h"
#include "tests/fuzz/SeedCorpus.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

using kelvane::DocumentTypeArchive;
using kelvane::TagRule;

kelvane::fuzz::Seed seed(const std::string& name, const std::vector<TagRule>& types) {
    const DocumentTypeArchive archive(types, "1.0", "linux", kelvane::dateFromSeconds(1'710'408'413));
    return {name, kelvane::fuzz::bytesOf(archive.encoded())};
}

// Files as the export writes them: one type of each form the tests use.
std::vector<kelvane::fuzz::Seed> seeds() {
    const TagRule invoice{"rechnung", "Rechnung", {"Rechnung", "Betrag"}, {"Finanzen"}, "Lies Betrag und Datum.",
                          false};
    const TagRule fallback{"sonstiges", "Sonstiges", {}, {}, std::nullopt, true};
    const TagRule unicode{"\xC3\xA4", "\xE2\x80\x9C\xC3\x84rger\xE2\x80\x9D", {"\xF0\x9F\x93\x84"}, {"a/b"}, "", false};
    return {seed("one", {invoice}), seed("fallback", {invoice, fallback}), seed("unicode", {unicode, fallback})};
}

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_doctypes: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::DocumentTypeMerge;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<TagRule> incoming;
    try {
        incoming = DocumentTypeArchive::read(text).types;
    } catch (const kelvane::DocumentTypeExchangeError& error) {
        check(*error.what() != '\0', "a refusal without its sentence");
        return 0;
    }
    check(!incoming.empty(), "a file without types was read");

    const std::vector<TagRule> own{{"rechnung", "Rechnung", {"Rechnung"}, {"Finanzen"}, std::nullopt, false},
                                   {"sonstiges", "Sonstiges", {}, {}, std::nullopt, true}};
    const auto entries = DocumentTypeMerge::vergleiche(incoming, own);
    check(entries.size() == incoming.size(), "not one line per incoming type");
    std::set<std::string> all;
    for (const auto& entry : entries) all.insert(entry.id());
    const auto merged = DocumentTypeMerge::anwenden(entries, own, all);
    std::size_t fallbacks = 0;
    for (const auto& type : merged) fallbacks += type.isFallback ? 1 : 0;
    check(fallbacks <= 1, "more than one fallback type after the merge");

    const DocumentTypeArchive again(incoming, std::nullopt, std::nullopt, kelvane::Date{});
    check(DocumentTypeArchive::read(again.encoded()).types == incoming, "the written file reads as other types");
    return 0;
}
