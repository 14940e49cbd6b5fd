#pragma once
// A menu entry's work, run once the menu's click is over.

#include <QAction>
#include <QObject>

#include <utility>

namespace kelvane {

//! Connects `act` to `action` so that it runs after the click that chose it has been handled.
//! An entry that opens a dialog would otherwise run the dialog's event loop inside the menu's
//! own mouse handler; whatever deletes the menu meanwhile (a rebuilt bar, a menu that deletes
//! itself on close) leaves that handler writing into freed memory when the dialog returns.
template <typename F>
QMetaObject::Connection onChosen(QAction* action, const QObject* context, F&& act) {
    return QObject::connect(action, &QAction::triggered, context, std::forward<F>(act), Qt::QueuedConnection);
}

}  // namespace kelvane
