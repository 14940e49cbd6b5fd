// Whether a failure told only by its sentence had a full disk as its reason: callers that keep
// failures as text (an import's list, a manager's sentence) tell the computer's state apart
// from a fault by it.
#pragma once

#include "KelvaneCore/storeerrors/KBStoreError.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace kelvane {

//! The store's own sentence of a full disk, the system's for a write that found no room, or
//! SQLite's own words (a write may be refused with them before the store words them).
inline bool tellsDiskFull(const std::string& sentence) {
    static const std::string store = KBStoreError::sqlError("database or disk is full", 13).what();
    static const std::string sqlite = "database or disk is full";
    static const std::string system = std::error_code(ENOSPC, std::generic_category()).message();
    static const std::string quota = std::error_code(EDQUOT, std::generic_category()).message();
    return sentence.find(store) != std::string::npos || sentence.find(sqlite) != std::string::npos ||
           sentence.find(system) != std::string::npos || sentence.find(quota) != std::string::npos;
}

//! Why a write was not done, for the end of a sentence: a full disk as "the disk is full.".
inline std::string failedWriteReason(const std::string& reason) {
    return tellsDiskFull(reason) ? std::string("the disk is full.") : reason;
}

//! What was not done and why, in one sentence: "<subject>: <reason>".
inline std::string failedWriteSentence(const std::string& subject, const std::string& reason) {
    return subject + ": " + failedWriteReason(reason);
}

}  // namespace kelvane
