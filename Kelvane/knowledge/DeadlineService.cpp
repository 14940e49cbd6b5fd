#include "Kelvane/knowledge/DeadlineService.h"

namespace kelvane {

std::string DeadlineServiceError::description(Case c) {
    switch (c) {
        case Case::accessDenied:
            return "Calendar access was denied – allow it in system settings → Privacy & Security.";
        case Case::saveFailed: return "The calendar entry could not be created.";
    }
    return "The calendar entry could not be created.";
}

namespace {

// No calendar is reachable in this version.
class NoCalendar final : public DeadlineService {
public:
    std::string save(const KBDeadline&, const std::string&, const std::optional<std::string>&) override {
        throw DeadlineServiceError(DeadlineServiceError::Case::saveFailed);
    }
    void remove(const KBDeadline&) override {}
};

}  // namespace

DeadlineService& DeadlineService::shared() {
    static NoCalendar service;
    return service;
}

}  // namespace kelvane
