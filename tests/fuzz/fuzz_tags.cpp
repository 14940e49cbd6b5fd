// The reader of tag-suggestion replies: names, the first JSON fragment and the bracket
// ends of all positions at once, which must be those of one walk from each (checked on
// inputs small enough to walk from every bracket).
#include "KelvaneCore/records/TagSuggestionRules.h"
#include "tests/fuzz/SeedCorpus.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::vector<kelvane::fuzz::Seed> seeds() {
    using kelvane::fuzz::bytesOf;
    // Builds 30000 nested objects, {"a":{"a":..."Miete"...}}, with as many closing braces as
    // opening ones, so the text is valid JSON and its depth is the only strain.
    std::string deepObjects;
    for (int i = 0; i < 30000; ++i) deepObjects += "{\"a\":";
    deepObjects += "\"Miete\"" + std::string(30000, '}');
    return {
        {"deep", bytesOf(std::string(60000, '[') + "\"Strom\"" + std::string(60000, ']'))},
        {"deep-objects", bytesOf(deepObjects)},
        {"unbalanced", bytesOf(std::string(100000, '['))},
        {"unbalanced-then-array", bytesOf(std::string(50000, '[') + "[\"a\", \"b\"]")},
        {"quotes-and-escapes", bytesOf("It's 5\" wide \\[ [\"x\\\"]\", \"y\"] {\"k\": [\"z\"]}")},
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvane::fuzz::writeSeeds(seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::TagSuggestionRules;
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    // At most 5 names are asked for, and the check below holds the result to that same number;
    // change both together.
    const auto names = TagSuggestionRules::names(reply, 5, {}, kelvane::ReplyGround::none());
    if (names.size() > 5) std::abort();
    for (const auto& judged : names)
        if (const std::string& name = judged.text();
            name.empty() || name.find_first_of("{}[]\"`\n\r\t") != std::string::npos)
            std::abort();
    for (const char opening : {'{', '['}) {
        if (const auto fragment = TagSuggestionRules::firstJSONFragment(reply, opening)) {
            if (fragment->empty() || fragment->front() != opening) std::abort();
            // With its third argument false, nlohmann's parse returns a discarded value for bad
            // JSON instead of throwing, so a fragment that does not parse ends in the abort.
            if (nlohmann::json::parse(*fragment, nullptr, false).is_discarded()) std::abort();
        }
        // Walking from each bracket is quadratic: 4096 brackets over 4096 bytes are already some
        // 16 million steps. It skips with continue, not return, so that the fragment check still
        // runs for '[' after '{'.
        if (size > 4096) continue;
        const auto ends = TagSuggestionRules::balancedEnds(reply, opening);
        // `ends` is indexed by byte position and compared only where the opening bracket stands. A
        // bracket without an end is npos there and an empty optional from the single walk, so
        // value_or brings both to one form.
        for (std::size_t i = 0; i < size; ++i)
            if (reply[i] == opening &&
                ends[i] != TagSuggestionRules::balancedEnd(reply, i).value_or(std::string_view::npos))
                std::abort();
    }
    return 0;
}
