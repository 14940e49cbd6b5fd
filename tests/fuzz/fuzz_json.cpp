// The model-reply JSON reader: first object, repair of cut-off replies, decoding and the
// dump that `kelvane repair-json` prints. Anything but invalidJSON escaping is a fault.
#include "KelvaneCore/services/CoreJSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelvane::CoreJSON;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    (void)CoreJSON::firstBalancedJSONObject(reply);
    (void)CoreJSON::candidate(reply);
    if (const auto repaired = CoreJSON::repairTruncatedJSON(reply); repaired && repaired->empty()) std::abort();
    try {
        const auto value = CoreJSON::extractJSON<nlohmann::json>(reply);
        (void)value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const kelvane::CoreServiceError& e) {
        if (e.kind() != kelvane::CoreServiceError::Case::invalidJSON) std::abort();
    }
    return 0;
}
