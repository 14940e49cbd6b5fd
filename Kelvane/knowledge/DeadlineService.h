// The calendar behind document deadlines: an event or a reminder per deadline. The
// calendar store itself is still to come; until then the shared service keeps nothing.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

namespace kelvane {

class DeadlineService {
public:
    virtual ~DeadlineService() = default;
    //! Removes the calendar entry of the deadline (its event or reminder); an entry that
    //! is not there is no failure.
    virtual void remove(const KBDeadline& deadline) = 0;
    //! The application's service.
    static DeadlineService& shared();
};

}  // namespace kelvane
