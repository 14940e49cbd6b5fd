// The state of one answer-trace window: which trace it shows, the loading of it, the tab,
// the hit table's order, the last export note and the two switches every trace window
// shares. Main-executor only; the store is read on the worker.
#pragma once

#include "Kelvane/trace/AnswerTraceLoading.h"
#include "Kelvane/trace/FlowHighlightState.h"
#include "Kelvane/trace/TraceComparison.h"
#include "Kelvane/trace/TraceHitRows.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/SettingBinding.h"
#include "KelvaneCore/services/Executors.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class KnowledgeBaseStore;
class SettingsStore;

class AnswerTraceViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::string_view flowDrawerOpenKey = "traceFlowDrawerOpen";
    static constexpr std::string_view showExplanationsKey = "traceShowExplanations";
    static constexpr std::chrono::milliseconds scrollDelay{80};

    enum class Tab : int { request = 0, documents = 1, prompt = 2, model = 3, result = 4, hints = 5, compare = 6 };
    enum class Phase { loading, loaded, failed };

    struct Services {
        KnowledgeBaseStore& store;
        SettingsStore& settings;
        Executor& worker = ThreadPool::shared();
        //! Applies the loaded trace and times the highlight and its scrolling.
        MainExecutor& main = MainExecutor::shared();
    };

    AnswerTraceViewModel(Services services, AnswerTraceTarget target, QObject* parent = nullptr);
    ~AnswerTraceViewModel() override;

    const AnswerTraceTarget& target() const { return target_; }
    const Services& services() const { return services_; }
    //! Reads the trace anew for the target; a target that names none fails at once.
    void load();

    Phase phase() const;
    const std::optional<AnswerTrace>& trace() const { return trace_; }
    const std::optional<std::string>& projectId() const { return projectId_; }
    const std::string& answerText() const { return answerText_; }
    bool loadFailed() const { return loadFailed_; }

    int tab() const { return tab_; }
    void setTab(int tab);
    //! The tab whose content shows for `tab`: the hints for any number without a tab of
    //! its own, and for the comparison while there is none.
    static Tab shownTab(int tab, bool hasComparison);
    Tab shownTab() const { return shownTab(tab_, comparison_.has_value()); }

    const std::vector<TraceHitSort>& hitSort() const { return hitSort_; }
    void setHitSort(std::vector<TraceHitSort> sort);

    const std::optional<std::string>& exportNote() const { return exportNote_; }
    void setExportNote(std::optional<std::string> note);

    const std::optional<TraceComparison>& comparison() const { return comparison_; }
    //! A re-run's result replaces the one before and selects the comparison.
    void setComparison(TraceComparison comparison);

    bool showRerun() const { return showRerun_; }
    void setShowRerun(bool show);

    //! Stored under "traceFlowDrawerOpen" (open unless stored otherwise), for every window.
    bool flowDrawerOpen() const;
    void setFlowDrawerOpen(bool open);
    //! Stored under "traceShowExplanations" (on unless stored otherwise), for every window.
    bool showExplanations() const;
    void setShowExplanations(bool show);
    //! The drawer is part of the window only while there is a trace to explain.
    bool drawerShown() const { return flowDrawerOpen() && trace_.has_value(); }

    FlowHighlightState& flowHighlight() { return highlight_; }

Q_SIGNALS:
    //! The loading ended (trace, store id, answer text or the failure changed).
    void loadChanged();
    void tabChanged(int tab);
    void hitSortChanged();
    void exportNoteChanged();
    void comparisonChanged();
    void showRerunChanged(bool show);
    void flowDrawerOpenChanged(bool open);
    void showExplanationsChanged(bool show);
    //! Scroll the element carrying this key to the centre of the shown tab.
    void scrollRequested(const QString& key);

private:
    Services services_;
    AnswerTraceTarget target_;
    std::optional<AnswerTrace> trace_;
    std::optional<std::string> projectId_;
    std::string answerText_;
    bool loadFailed_ = false;
    int tab_ = static_cast<int>(Tab::documents);
    std::vector<TraceHitSort> hitSort_{TraceHitSort{}};
    std::optional<std::string> exportNote_;
    std::optional<TraceComparison> comparison_;
    bool showRerun_ = false;
    SettingBinding drawerSetting_;
    SettingBinding explanationsSetting_;
    FlowHighlightState highlight_;
    std::uint64_t highlightConnection_ = 0;
    std::vector<DelayedTask> scrolls_;
    KeyedTask loading_;
};

}  // namespace kelvane
