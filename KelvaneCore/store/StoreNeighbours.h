// WAITING: the keyword form of index text, the search priority of chunks, the
// recurrence of deadlines and the vault key bundle are built on another branch
// (KelvaneCore/extraction, KelvaneCore/answers, KelvaneCore/records, VaultCrypto.h).
// Until it is merged, the store reaches them only through this header; the stand-ins
// below follow the same rules and go away with the merge.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// WAITING: stand-in for the search-priority class of a chunk.
enum class KBSearchPriority : int { low = 0, normal = 1, high = 2, veryHigh = 3 };

// WAITING: stand-in for a deadline's recurrence (kept opaque as its JSON text here).
struct KBRecurrence {
    std::string json;
    bool operator==(const KBRecurrence&) const = default;
};

// WAITING: stand-in for the wrapped data key of a vault store.
struct VaultKeyBundle {
    int formatVersion = 1;
    Data passwordSalt;
    int passwordIterations = 0;
    Data passwordWrappedKey;
    Data recoverySalt;
    Data recoveryWrappedKey;
    std::vector<std::string> participantWraps;
    bool operator==(const VaultKeyBundle&) const = default;
};

namespace storeforms {

//! The keyword form in which titles, texts and query phrases enter the full-text table.
std::string keywordForm(std::string_view text);
//! Whether the text holds a character of a script written without spaces.
bool hasSpaceFreeScript(std::string_view text);
//! The keyword form split at spaces and joined with single spaces.
std::string keywordWordSequence(std::string_view text);

//! The priority class a chunk enters the embedding cache with.
KBSearchPriority chunkPriority(std::int64_t seq, const std::string& filename, const std::optional<std::string>& text);

//! The bundle as the JSON text stored in projects.vault_keys; nothing when it cannot be encoded.
std::optional<std::string> encodeVaultBundle(const VaultKeyBundle& bundle);
//! Nothing when the bytes are no bundle's JSON.
std::optional<VaultKeyBundle> decodeVaultBundle(const Data& json);

} // namespace storeforms
} // namespace kelvane
