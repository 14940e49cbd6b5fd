// Whether a button inside a view is held down. A view built anew under it would take the
// press with it, and the click a user is making would be lost: such views wait for the release.
#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace kelvane {

//! The property a clickable piece that is no button (a tile, a row) sets while it is pressed.
inline constexpr const char* heldDownProperty = "kelvaneHeldDown";

inline bool holdsButtonDown(const QWidget& root) {
    for (auto* button : root.findChildren<QAbstractButton*>())
        if (button->isDown()) return true;
    for (auto* piece : root.findChildren<QWidget*>())
        if (piece->property(heldDownProperty).toBool()) return true;
    return false;
}

//! While a button inside `root` is held down, `again` is put off: it runs on `owner` a moment
//! later, once however often this is asked meanwhile, and the answer is true. Else false.
inline bool putOffWhileHeldDown(const QWidget& root, QObject& owner, std::function<void()> again) {
    if (!holdsButtonDown(root)) return false;
    static constexpr const char* queued = "kelvaneLookAgainQueued";
    if (owner.property(queued).toBool()) return true;
    owner.setProperty(queued, true);
    QTimer::singleShot(30, &owner, [&owner, again = std::move(again)] {
        owner.setProperty(queued, false);
        again();
    });
    return true;
}

}  // namespace kelvane
