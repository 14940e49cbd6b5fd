#include "Kelvane/knowledge/VaultSession.h"

namespace kelvane {

namespace {

// No vault can be unlocked in this version.
class LockedVaults final : public VaultSession {
public:
    std::optional<SymmetricKey> key(const std::string&) override { return std::nullopt; }
};

}  // namespace

VaultSession& VaultSession::shared() {
    static LockedVaults session;
    return session;
}

}  // namespace kelvane
