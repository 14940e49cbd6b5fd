// The calendar behind document deadlines: an event or a reminder per deadline. The
// calendar store itself is still to come; until then the shared service keeps nothing.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/store/KBRecords.h"

#include <optional>
#include <string>

namespace kelvane {

class DeadlineServiceError : public Error {
public:
    enum class Case { accessDenied, saveFailed };
    explicit DeadlineServiceError(Case c) : Error(description(c)), case_(c) {}
    Case kind() const { return case_; }
    static std::string description(Case c);

private:
    Case case_;
};

class DeadlineService {
public:
    virtual ~DeadlineService() = default;
    //! Creates or (with the deadline's ekIdentifier) updates the calendar entry and returns
    //! its identifier. Throws DeadlineServiceError.
    virtual std::string save(const KBDeadline& deadline, const std::string& title,
                             const std::optional<std::string>& projectName) = 0;
    //! Removes the calendar entry of the deadline (its event or reminder); an entry that
    //! is not there is no failure.
    virtual void remove(const KBDeadline& deadline) = 0;
    //! The application's service.
    static DeadlineService& shared();
};

}  // namespace kelvane
