/*
 * Hands out the application's calendar service through one atomic pointer. Until install() stores
 * a service, shared() answers a fallback whose save throws notFound and whose remove does nothing.
 */
#include "Kelvane/knowledge/DeadlineService.h"

#include <atomic>

namespace kelvane {

std::string DeadlineError::description(Case c) {
    switch (c) {
        case Case::accessDenied: return "Calendar access was denied – allow it in the system settings.";
        case Case::notFound: return "The calendar entry could not be created.";
    }
    return "The calendar entry could not be created.";
}

namespace {

// Before the program installs its calendar: nothing can be written.
class NoCalendar final : public DeadlineService {
public:
    std::string save(const KBDeadline&, const std::string&, const std::optional<std::string>&) override {
        throw DeadlineError(DeadlineError::Case::notFound);
    }
    void remove(const KBDeadline&) override {}
};

// Not owned: an installed service must outlive its last use through shared().
std::atomic<DeadlineService*> installed{nullptr};

}  // namespace

DeadlineService& DeadlineService::shared() {
    static NoCalendar none;
    // Loaded once, so the null test and the returned reference concern the same service.
    DeadlineService* service = installed.load();
    return service ? *service : none;
}

void DeadlineService::install(DeadlineService& service) {
    installed.store(&service);
}

}  // namespace kelvane
