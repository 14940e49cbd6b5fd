// What the store window reads of the deliveries: a document's unread delivery, marked on its
// row, and when that may have changed. The program installs the delivery store's at start;
// until it does, no document has an unread delivery.
//
// Main executor only.
#pragma once

#include "Kelvane/sync/DeliveryStore.h"
#include "KelvaneCore/services/Signal.h"

#include <optional>
#include <string>

namespace kelvane {

class DeliveryStatus {
public:
    virtual ~DeliveryStatus() = default;
    //! The newest unread delivery that brought the document; none without one.
    virtual std::optional<Delivery> unreadDelivery(const std::string& docId) = 0;
    //! After any change of the deliveries.
    Signal<> changed;

    //! The installed one, else one that knows no delivery.
    static DeliveryStatus& shared();
    //! Makes `status` the shared one (the program, at start); null goes back to none.
    static void install(DeliveryStatus* status);
};

//! The deliveries of a delivery store, following its changes.
class DeliveryStoreStatus final : public DeliveryStatus {
public:
    explicit DeliveryStoreStatus(DeliveryStore& store);
    ~DeliveryStoreStatus() override;
    DeliveryStoreStatus(const DeliveryStoreStatus&) = delete;
    DeliveryStoreStatus& operator=(const DeliveryStoreStatus&) = delete;
    std::optional<Delivery> unreadDelivery(const std::string& docId) override;

private:
    DeliveryStore& store_;
    Signal<>::Connection watch_;
};

}  // namespace kelvane
