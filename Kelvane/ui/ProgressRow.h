// A long run's row: its bar, what it works on, and the button that stops it.
#pragma once

#include "Kelvane/ui/EllipsisLabel.h"

#include <QString>

class QBoxLayout;
class QProgressBar;
class QPushButton;
class QWidget;

namespace kelvane {

//! Adds the bar, the text (in the panel's small grey) and the button to `row`. The button keeps
//! its whole width and its place at the row's end however narrow the row: the text is shortened
//! first (whole in its tooltip), then the bar narrows to its least width. The text's label.
EllipsisLabel* addProgressRow(QBoxLayout* row, QProgressBar* bar, const QString& text, QPushButton* stop,
                              QWidget* parent);

}  // namespace kelvane
