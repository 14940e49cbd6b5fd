/*
 * Holds the settings of a re-run, performs it on the worker and hands the comparison to the
 * window. The setters edit a copy and pass it to update(), which stores and announces it only if
 * something changed. A released model deletes itself once no run is under way, whichever of the
 * two comes last.
 */
#include "Kelvane/trace/ui/RerunSheetModel.h"

#include "Kelvane/trace/AnswerTraceTools.h"
#include "KelvaneCore/services/RequestContext.h"

#include <exception>

namespace kelvane {

// Both optionals are dereferenced unchecked, so the window must have finished loading with a trace
// and a project id.
RerunSheetModel::RerunSheetModel(AnswerTraceViewModel& window)
    : QObject(&window),
      window_(window),
      trace_(*window.trace()),
      projectId_(*window.projectId()),
      task_(window.services().worker, window.services().main) {
    settings_ = RerunSettings::from(trace_, configured());
}

RerunSheetModel::~RerunSheetModel() = default;

AppSettings RerunSheetModel::configured() const {
    RequestContext none;
    return AppSettings::current(window_.services().settings, RequestContext::boundOr(none));
}

void RerunSheetModel::update(const RerunSettings& settings) {
    if (settings == settings_) return;
    settings_ = settings;
    Q_EMIT changed();
}

void RerunSheetModel::setTopK(int k) {
    auto s = settings_;
    s.topK = k;
    update(s);
}

void RerunSheetModel::setMinSimilarity(double value) {
    auto s = settings_;
    s.minSimilarity = value;
    update(s);
}

void RerunSheetModel::setNeighborChars(int chars) {
    auto s = settings_;
    s.neighborChars = chars;
    update(s);
}

void RerunSheetModel::setRanking(bool on) {
    auto s = settings_;
    s.ranking = on;
    update(s);
}

void RerunSheetModel::setCompanions(bool on) {
    auto s = settings_;
    s.companions = on;
    update(s);
}

void RerunSheetModel::setProvider(LLMProvider provider) {
    // Choosing the same provider again must not replace a typed model name with the configured
    // one.
    if (provider == settings_.provider) return;
    auto s = settings_;
    s.provider = provider;
    s.model = RerunSettings::storedModel(provider, configured());
    update(s);
}

void RerunSheetModel::setModel(std::string model) {
    auto s = settings_;
    s.model = std::move(model);
    update(s);
}

void RerunSheetModel::run() {
    if (running_) return;
    running_ = true;
    error_.reset();
    Q_EMIT changed();
    AnswerTraceTools::Services services{window_.services().store, window_.services().settings};
    task_.run(
        std::to_string(++runs_),
        [services, question = trace_.question, projectId = projectId_, settings = settings_] {
            // This runs on the worker, so it uses captured values and not the members.
            return AnswerTraceTools::rerun(question, projectId, settings, services);
        },
        [this](TraceComparison comparison) {
            // The flag drops before changed is sent, because the sheet reads it then to enable Run
            // and hide the spinner.
            running_ = false;
            window_.setComparison(std::move(comparison));
            Q_EMIT changed();
            Q_EMIT finished();
            // The deletion is deferred because this callback still runs within the object's own
            // task.
            if (released_) deleteLater();
        },
        [this](std::exception_ptr failure) {
            running_ = false;
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                error_ = e.what();
            } catch (...) {
                // A thrown value of another type carries no message to show.
                error_ = "The run failed.";
            }
            Q_EMIT changed();
            if (released_) deleteLater();
        });
}

void RerunSheetModel::release() {
    released_ = true;
    // With a run under way only the flag is set, and the run's success or failure callback does
    // the deleting.
    if (!running_) deleteLater();
}

}  // namespace kelvane
