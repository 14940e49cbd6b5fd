/*
 * Stores progress values and signals their changes, with the throttle kept apart from the plain
 * setters. gedrosselt only decides and notes the time in zuletzt_; its caller must pass the result
 * to a setter, as setzeArchive does. Times are kept per key, so one kind of work never delays
 * another.
 */
#include "Kelvane/knowledge/KBFortschritt.h"

#include <cmath>
#include <utility>

namespace kelvane {

KBFortschritt& KBFortschritt::shared() {
    static KBFortschritt* model = new KBFortschritt();  // lives for the whole run
    return *model;
}

KBFortschritt::KBFortschritt(Now now) {
    useClock(std::move(now));
}

void KBFortschritt::useClock(Now now) {
    now_ = now ? std::move(now) : Now([] { return Clock::now(); });
}

void KBFortschritt::setIndexing(double value) {
    indexing_ = value;
    indexingChanged.emitNow();
}

void KBFortschritt::setAnalyzing(double value) {
    analyzing_ = value;
    analyzingChanged.emitNow();
}

void KBFortschritt::setAnalyzedCount(int value) {
    analyzedCount_ = value;
    analyzedCountChanged.emitNow();
}

void KBFortschritt::setArchive(std::optional<double> value) {
    archive_ = value;
    archiveChanged.emitNow();
}

std::optional<double> KBFortschritt::gedrosselt(double value, double bisher, std::string_view schluessel) {
    // The whole-percentage comparison needs a finite fraction; every writer passes one.
    if (!std::isfinite(value)) return std::nullopt;
    // Tested before the end values, so a repeated 0 or 1 is dropped too.
    if (value == bisher) return std::nullopt;
    const auto now = now_();
    auto record = [&] {
        auto it = zuletzt_.find(schluessel);
        if (it == zuletzt_.end())
            zuletzt_.emplace(std::string(schluessel), now);
        else
            it->second = now;
        return value;
    };
    // The start and the end of a piece of work always go through.
    if (value <= 0 || value >= 1) return record();
    // With 0.425 shown, 0.429 is dropped because both truncate to 42.
    if (std::isfinite(bisher) && std::trunc(value * 100) == std::trunc(bisher * 100)) return std::nullopt;
    // A dropped value leaves the recorded time alone, so steady updates cannot postpone the next
    // one forever.
    if (auto it = zuletzt_.find(schluessel); it != zuletzt_.end() && now - it->second < interval) return std::nullopt;
    return record();
}

void KBFortschritt::setzeArchive(std::optional<double> value) {
    if (!value) {
        if (archive_) setArchive(std::nullopt);
        // Otherwise a new export starting within 100 ms could lose its first value, such as 0.05.
        if (auto it = zuletzt_.find(archiveKey); it != zuletzt_.end()) zuletzt_.erase(it);
        return;
    }
    if (auto shown = gedrosselt(*value, archive_.value_or(-1), archiveKey)) setArchive(*shown);
}

}  // namespace kelvane
