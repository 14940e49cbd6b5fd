#include "Kelvane/ui/CloseKeys.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVariant>
#include <QWidget>

namespace kelvane {

void closeWithEscapeAndControlW(QWidget* window) {
    // Twice the same keys would make both shortcuts ambiguous, and neither would close.
    if (window->property("closesByKeys").toBool()) return;
    window->setProperty("closesByKeys", true);
    // Ctrl+W itself: the desktop's Close keys are Ctrl+F4 alone on some desktops.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

}  // namespace kelvane
