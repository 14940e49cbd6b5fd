/*
 * Sets a dialog's grip and size limits, touching a limit only where it does not already suit.
 */
#include "Kelvane/ui/ResizableDialog.h"

#include <QDialog>

namespace kelvane {

void ResizableDialog::apply(QDialog& dialog, QSize mindest) {
    dialog.setSizeGripEnabled(true);
    const QSize current = dialog.minimumSize();
    // One short dimension replaces both: a minimum of 500 × 300 with `mindest` 400 × 350 becomes
    // 400 × 350.
    if (current.width() < mindest.width() || current.height() < mindest.height()) dialog.setMinimumSize(mindest);
    if (dialog.maximumSize() != maximum) dialog.setMaximumSize(maximum);
}

}  // namespace kelvane
