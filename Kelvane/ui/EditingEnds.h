// A line edit that has the focus when its window closes says that its editing ended from
// inside the window's destruction, when the widget listening to it is already gone. A widget
// that acts on its line edits' ends lets go of them first, in its destructor.
#pragma once

#include <QLineEdit>
#include <QWidget>

namespace kelvane {

inline void stopHearingLineEdits(QWidget* owner) {
    for (auto* edit : owner->findChildren<QLineEdit*>()) QObject::disconnect(edit, nullptr, owner, nullptr);
}

}  // namespace kelvane
