// Whether a failure told only by its sentence had a full disk as its reason: callers that keep
// failures as text (an import's list, a manager's sentence) tell the computer's state apart
// from a fault by it.
#pragma once

#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace kelvane {

//! The store's own sentence of a full disk, or the system's for a write that found no room.
inline bool tellsDiskFull(const std::string& sentence) {
    static const std::string store = KBStoreError::sqlError("database or disk is full", 13).what();
    static const std::string system = std::error_code(ENOSPC, std::generic_category()).message();
    static const std::string quota = std::error_code(EDQUOT, std::generic_category()).message();
    return sentence.find(store) != std::string::npos || sentence.find(system) != std::string::npos ||
           sentence.find(quota) != std::string::npos;
}

}  // namespace kelvane
