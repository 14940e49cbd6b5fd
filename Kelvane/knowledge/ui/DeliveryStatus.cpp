/*
 * Answers questions about unread deliveries through one installed pointer, falling back to an
 * object that knows none, and adapts a delivery store by forwarding its lookups and its change
 * signal.
 */
#include "Kelvane/knowledge/ui/DeliveryStatus.h"

#include <atomic>

namespace kelvane {

namespace {

class NoDeliveries final : public DeliveryStatus {
public:
    std::optional<Delivery> unreadDelivery(const std::string&) override { return std::nullopt; }
};

std::atomic<DeliveryStatus*> installed{nullptr};

}  // namespace

DeliveryStatus& DeliveryStatus::shared() {
    static NoDeliveries none;
    if (auto* status = installed.load()) return *status;
    return none;
}

void DeliveryStatus::install(DeliveryStatus* status) {
    // The pointer is not owned here, so the object must live as long as it is installed.
    installed.store(status);
}

DeliveryStoreStatus::DeliveryStoreStatus(DeliveryStore& store)
    : store_(store), watch_(store.changed.connect([this] { changed.emitNow(); })) {}

DeliveryStoreStatus::~DeliveryStoreStatus() {
    // The handler captures `this`, so it has to be gone before this object is.
    store_.changed.disconnect(watch_);
}

std::optional<Delivery> DeliveryStoreStatus::unreadDelivery(const std::string& docId) {
    return store_.unreadDelivery(docId);
}

}  // namespace kelvane
