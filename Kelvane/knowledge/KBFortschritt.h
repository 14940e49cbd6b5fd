// The one shared progress model of long knowledge-store work: indexing, the analysis
// after an import and the export of a store package. Any view shows it without knowing
// which task runs. Values that change many times a second go through the throttle, so
// observers see at most one change per kind of work per 0.1 s and never one within the
// same whole percentage; 0 and 1 always go through at once.
//
// Main-executor object: every member is used on MainExecutor::shared() only (no lock).
// Writers on workers hop there before they publish. Each setter emits its signal on the
// calling thread after the change, also when the value is the same.
#pragma once

#include "KelvaneCore/services/Signal.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class KBFortschritt {
public:
    using Clock = std::chrono::steady_clock;
    //! The time the throttle reads; none: the steady clock.
    using Now = std::function<Clock::time_point()>;

    //! Throttle keys.
    static constexpr std::string_view indexingKey = "indexing";
    static constexpr std::string_view analyzingKey = "analyzing";
    static constexpr std::string_view archiveKey = "archive";
    //! The shortest time between two values let through under one key.
    static constexpr std::chrono::milliseconds interval{100};

    //! The application's model, made on first use with the steady clock.
    static KBFortschritt& shared();

    explicit KBFortschritt(Now now = {});
    KBFortschritt(const KBFortschritt&) = delete;
    KBFortschritt& operator=(const KBFortschritt&) = delete;

    //! Replaces the clock (tests: of the shared model); the recorded times stay.
    void useClock(Now now);

    //! Fraction (0…1) of the current indexing work; 0 when none runs.
    double indexing() const { return indexing_; }
    void setIndexing(double value);
    Signal<> indexingChanged;

    //! Fraction (0…1) of the current analysis run.
    double analyzing() const { return analyzing_; }
    void setAnalyzing(double value);
    Signal<> analyzingChanged;

    //! Documents of the current analysis run that are done (not throttled).
    int analyzedCount() const { return analyzedCount_; }
    void setAnalyzedCount(int value);
    Signal<> analyzedCountChanged;

    //! Fraction (0…1) of the running package export; none when none runs.
    const std::optional<double>& archive() const { return archive_; }
    void setArchive(std::optional<double> value);
    Signal<> archiveChanged;

    //! The value to publish for `value` while `bisher` is shown under `schluessel`, or
    //! none to drop it. Records the time of every value it lets through. Values that are
    //! no finite number are dropped. For this model and the manager's progress setters.
    std::optional<double> gedrosselt(double value, double bisher, std::string_view schluessel);

    //! Publishes the package progress through the throttle ("archive"; none compared as
    //! -1); none ends it and forgets the key's time.
    void setzeArchive(std::optional<double> value);

private:
    Now now_;
    double indexing_ = 0;
    double analyzing_ = 0;
    int analyzedCount_ = 0;
    std::optional<double> archive_;
    std::map<std::string, Clock::time_point, std::less<>> zuletzt_;
};

}  // namespace kelvane
