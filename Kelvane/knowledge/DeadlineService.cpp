#include "Kelvane/knowledge/DeadlineService.h"

namespace kelvane {

namespace {

// No calendar is reachable in this version.
class NoCalendar final : public DeadlineService {
public:
    void remove(const KBDeadline&) override {}
};

}  // namespace

DeadlineService& DeadlineService::shared() {
    static NoCalendar service;
    return service;
}

}  // namespace kelvane
