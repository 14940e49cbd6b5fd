// The calendar behind document deadlines: an event or a reminder per deadline. The
// program installs the calendar service at start; until then the shared one keeps nothing.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/store/KBRecords.h"

#include <optional>
#include <string>

namespace kelvane {

class DeadlineError : public Error {
public:
    enum class Case { accessDenied, notFound };
    explicit DeadlineError(Case c) : Error(description(c)), case_(c) {}
    Case kind() const { return case_; }
    static std::string description(Case c);

private:
    Case case_;
};

class DeadlineService {
public:
    virtual ~DeadlineService() = default;
    //! Creates or (with the deadline's ekIdentifier) updates the calendar entry and returns
    //! its identifier. Throws DeadlineError.
    virtual std::string save(const KBDeadline& deadline, const std::string& title,
                             const std::optional<std::string>& projectName) = 0;
    //! Removes the calendar entry of the deadline (its event or reminder); an entry that
    //! is not there is no failure.
    virtual void remove(const KBDeadline& deadline) = 0;
    //! The application's service: the installed one, else one that keeps nothing.
    static DeadlineService& shared();
    //! Installs the application's service (at start, before any deadline is saved).
    static void install(DeadlineService& service);
};

}  // namespace kelvane
