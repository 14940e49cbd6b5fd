// The trace window's explanation drawer: this answer told as the six steps of the chat, whose
// linked words switch the window's tab and flash the row with the number, and a walkthrough
// that goes through the steps and keeps the current card highlighted. It stores nothing.
#pragma once

#include "Kelvane/trace/TraceFlow.h"
#include "KelvaneCore/services/Executors.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QScrollArea;
class QShortcut;

namespace kelvane {

class AnswerTraceViewModel;
class FlowHighlighter;

class TraceFlowDrawer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TraceFlowDrawer)

public:
    static constexpr int drawerWidth = 360;
    static constexpr std::chrono::milliseconds scrollDelay{80};

    struct Hooks {
        std::function<void()> onClose;
        //! The settings window with its own explanation drawer open.
        std::function<void()> openSettings;
        //! Every link of the step texts; the window's trace links and the browser's.
        std::function<void(const QUrl&)> openLink;
    };

    TraceFlowDrawer(const AnswerTrace& trace, AnswerTraceViewModel& model, Hooks hooks, QWidget* parent = nullptr);
    ~TraceFlowDrawer() override;

    //! Shows the walkthrough's step at this position (0 to 5); any other does nothing.
    void show(int step);
    void endWalkthrough();
    const std::optional<int>& stepIndex() const { return stepIndex_; }
    QScrollArea* scrollArea() const { return scroll_; }
    FlowHighlighter& highlighter() { return *highlighter_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildBar();
    void pinnedChanged(const std::optional<std::string>& key);
    QWidget* stepView(const TraceFlow::Step& step, QWidget* parent);

    const AnswerTrace& trace_;
    AnswerTraceViewModel& model_;
    Hooks hooks_;
    std::optional<int> stepIndex_;
    std::unique_ptr<FlowHighlighter> highlighter_;
    QWidget* bar_ = nullptr;
    QHBoxLayout* barLayout_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    std::map<std::string, QWidget*> cards_;
    std::vector<QShortcut*> returnKeys_;
    std::uint64_t pinnedConnection_ = 0;
    std::vector<DelayedTask> scrolls_;
};

}  // namespace kelvane
