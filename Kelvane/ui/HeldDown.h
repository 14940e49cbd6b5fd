// Whether a button inside a view is held down. A view built anew under it would take the
// press with it, and the click a user is making would be lost: such views wait for the release.
#pragma once

#include <QAbstractButton>
#include <QWidget>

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

}  // namespace kelvane
