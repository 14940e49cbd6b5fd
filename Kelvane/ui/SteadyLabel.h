// A text that changes as work goes on ("Indexing 42 %", then none for a moment, then
// "Indexing 100 %"): as its width followed every change, the buttons after it would move back
// and forth, away from the pointer aiming at them.
#pragma once

#include <QLabel>

#include <memory>

namespace kelvane {

//! A label that never asks for less width than the widest text it, or a label sharing
//! `widest` (its successor in a view built anew), has shown.
class SteadyLabel : public QLabel {
    Q_OBJECT
public:
    explicit SteadyLabel(QWidget* parent = nullptr, std::shared_ptr<int> widest = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    //! Whether a text was shown already, whose room this label keeps.
    bool reservesWidth() const { return *widest_ > 0; }

private:
    int steadyWidth(int needed) const;
    std::shared_ptr<int> widest_;
};

}  // namespace kelvane
