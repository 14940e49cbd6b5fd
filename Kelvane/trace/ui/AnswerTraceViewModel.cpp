/*
 * Reads one answer trace on the worker and applies it on the main executor, where it becomes
 * window state announced by signals. load() fills the trace, the answer text and the project id,
 * and phase() derives the window's state from what has arrived. The two switches live in the
 * settings store and are read through bindings, whose changed signals are passed on as this
 * class's own. A highlighted key comes back out as a delayed scroll request.
 */
#include "Kelvane/trace/ui/AnswerTraceViewModel.h"

#include "Kelvane/targets/WindowCoding.h"
#include "KelvaneCore/services/SettingsStore.h"

namespace kelvane {

namespace {

// Anything but a boolean, such as a string or a number, reads as on, which matches the default
// given to both bindings.
bool storedSwitch(const SettingBinding& binding) {
    auto value = binding.value();
    return value.is_boolean() ? value.get<bool>() : true;
}

}  // namespace

AnswerTraceViewModel::AnswerTraceViewModel(Services services, AnswerTraceTarget target, QObject* parent)
    : QObject(parent),
      services_(services),
      target_(std::move(target)),
      drawerSetting_(services.settings, std::string(flowDrawerOpenKey), true),
      explanationsSetting_(services.settings, std::string(showExplanationsKey), true),
      highlight_(services.main),
      loading_(services.worker, services.main) {
    connect(&drawerSetting_, &SettingBinding::changed, this,
            [this] { Q_EMIT flowDrawerOpenChanged(flowDrawerOpen()); });
    connect(&explanationsSetting_, &SettingBinding::changed, this,
            [this] { Q_EMIT showExplanationsChanged(showExplanations()); });
    // The drawer points at an element; the tab scrolls to it once the tab switch has laid out.
    highlightConnection_ = highlight_.currentChanged.connect([this](const std::optional<std::string>& key) {
        if (!key) return;
        // The handle is kept so that the destructor can cancel the task, and the key is copied
        // because the reference ends with this callback.
        scrolls_.push_back(services_.main.postAfter(
            scrollDelay, [this, key = *key] { Q_EMIT scrollRequested(QString::fromStdString(key)); }));
    });
}

AnswerTraceViewModel::~AnswerTraceViewModel() {
    // The connection and the waiting scrolls both capture this, so neither may outlive the object.
    highlight_.currentChanged.disconnect(highlightConnection_);
    for (auto& scroll : scrolls_) scroll.cancel();
}

void AnswerTraceViewModel::load() {
    // This failure is announced before load() returns, without going to the worker.
    if (!namesTrace(target_)) {
        loadFailed_ = true;
        Q_EMIT loadChanged();
        return;
    }
    KnowledgeBaseStore& store = services_.store;
    // The worker gets its own copy of the target but only a reference to the store, which must
    // outlive the read.
    loading_.run(
        encodeTraceTarget(target_).dump(), [&store, target = target_] { return loadAnswerTrace(store, target); },
        [this](LoadedAnswerTrace loaded) {
            // The project id is kept even when no trace came back.
            projectId_ = std::move(loaded.projectId);
            if (loaded.trace) {
                answerText_ = std::move(loaded.answerText);
                trace_ = std::move(loaded.trace);
            } else {
                loadFailed_ = true;
            }
            Q_EMIT loadChanged();
        });
}

AnswerTraceViewModel::Phase AnswerTraceViewModel::phase() const {
    if (trace_) return Phase::loaded;
    return loadFailed_ ? Phase::failed : Phase::loading;
}

void AnswerTraceViewModel::setTab(int tab) {
    if (tab_ == tab) return;
    tab_ = tab;
    Q_EMIT tabChanged(tab);
}

AnswerTraceViewModel::Tab AnswerTraceViewModel::shownTab(int tab, bool hasComparison) {
    // Tabs 0 to 4 show themselves. Tab 6 needs a comparison; without one it gives the hints, as do
    // 5, 9 and -1.
    if (tab >= 0 && tab <= 4) return static_cast<Tab>(tab);
    if (tab == static_cast<int>(Tab::compare) && hasComparison) return Tab::compare;
    return Tab::hints;
}

void AnswerTraceViewModel::setHitSort(std::vector<TraceHitSort> sort) {
    hitSort_ = std::move(sort);
    Q_EMIT hitSortChanged();
}

void AnswerTraceViewModel::setExportNote(std::optional<std::string> note) {
    exportNote_ = std::move(note);
    Q_EMIT exportNoteChanged();
}

void AnswerTraceViewModel::setComparison(TraceComparison comparison) {
    // The comparison is stored before the tab changes, so a listener of tabChanged already gets
    // compare from shownTab() and not the hints.
    comparison_ = std::move(comparison);
    Q_EMIT comparisonChanged();
    setTab(static_cast<int>(Tab::compare));
}

void AnswerTraceViewModel::setShowRerun(bool show) {
    if (showRerun_ == show) return;
    showRerun_ = show;
    Q_EMIT showRerunChanged(show);
}

bool AnswerTraceViewModel::flowDrawerOpen() const {
    return storedSwitch(drawerSetting_);
}

void AnswerTraceViewModel::setFlowDrawerOpen(bool open) {
    services_.settings.set(flowDrawerOpenKey, open);
    Q_EMIT flowDrawerOpenChanged(open);
}

bool AnswerTraceViewModel::showExplanations() const {
    return storedSwitch(explanationsSetting_);
}

void AnswerTraceViewModel::setShowExplanations(bool show) {
    services_.settings.set(showExplanationsKey, show);
    Q_EMIT showExplanationsChanged(show);
}

}  // namespace kelvane
