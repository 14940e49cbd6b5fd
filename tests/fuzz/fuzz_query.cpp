// The smart-search query parser and the questions asked of its tree.
#include "KelvaneCore/records/SmartFolderQuery.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::SmartQueryParser;
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    if (const auto tree = SmartQueryParser::parse(query)) {
        (void)tree->requiredTagNames();
        (void)tree->positiveLeaves();
        (void)(*tree == *tree);
    }
    return 0;
}
