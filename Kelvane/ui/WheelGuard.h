// The wheel rule: a combo box, spin box or slider changes with the wheel only while it has the
// focus. Over one the user merely passes on the way down a page, the wheel scrolls the page, so
// scrolling a settings page never flips a setting. One rule for every window and sheet,
// installed once on the application.
#pragma once

class QCoreApplication;
class QObject;
class QWidget;

namespace kelvane {

//! Every combo box, spin box and slider from now on takes wheel turns only with the focus; a
//! turn over one without it scrolls the page that holds it (or nothing, outside one), and the
//! wheel no longer gives such a control the focus. Installing it twice installs it once.
void installWheelRule(QCoreApplication& application);

//! Whether the rule keeps wheel turns from `widget` while it has no focus.
bool wheelGuarded(const QWidget* widget);

}  // namespace kelvane
