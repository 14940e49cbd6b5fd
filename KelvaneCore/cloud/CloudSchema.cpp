/*
 * Builds and recognises version record names; each function undoes the other, and a bare "v_"
 * gives an empty id, not nothing.
 */
#include "KelvaneCore/cloud/CloudSchema.h"

namespace kelvane {

std::string CloudSchema::versionRecordName(std::string_view versionId) {
    return std::string(versionRecordPrefix) + std::string(versionId);
}

std::optional<std::string> CloudSchema::versionId(std::string_view recordName) {
    if (!recordName.starts_with(versionRecordPrefix)) return std::nullopt;
    return std::string(recordName.substr(versionRecordPrefix.size()));
}

}  // namespace kelvane
