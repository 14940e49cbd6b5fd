// The keys of unlocked vault stores as far as the stored files need them. The vault
// session proper (unlock, lock-out, auto-lock) is still to come; until then no vault is
// ever unlocked, so shared() answers nothing for every store.
#pragma once

#include "KelvaneCore/store/VaultCrypto.h"

#include <optional>
#include <string>

namespace kelvane {

class VaultSession {
public:
    virtual ~VaultSession() = default;
    //! The store's data key while its vault is unlocked; nothing when it is locked or
    //! the store is no vault. A successful lookup counts as use of the key.
    virtual std::optional<SymmetricKey> key(const std::string& projectId) = 0;
    //! The application's session.
    static VaultSession& shared();
};

}  // namespace kelvane
