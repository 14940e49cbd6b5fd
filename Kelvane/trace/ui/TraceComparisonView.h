// The Compare tab: the recorded answer and a re-run side by side. The table of settings
// and key numbers marks each right value that differs, the hit lists mark documents only
// one side retrieved, and the two answers show as plain text. Reads the two values only.
#pragma once

#include "Kelvane/trace/TraceComparison.h"

#include <QScrollArea>

class QVBoxLayout;
class QWidget;

namespace kelvane {

class TraceComparisonView final : public QScrollArea {
    Q_OBJECT
public:
    TraceComparisonView(const TraceComparison& left, const TraceComparison& right, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(TraceComparisonView)

private:
    QWidget* hitList(const AnswerTrace& side, const AnswerTrace& other, const QString& name);
    QWidget* answerBox(const std::string& answer, const QString& name);
};

}  // namespace kelvane
