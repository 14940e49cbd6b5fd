/*
 * Swaps a field's placeholder text and requests a viewport repaint, skipping both when unchanged.
 */
#include "Kelvane/ui/TextHint.h"

#include <QPlainTextEdit>

namespace kelvane {

void showHint(QPlainTextEdit* field, const QString& hint) {
    if (field->placeholderText() == hint) return;
    field->setPlaceholderText(hint);
    field->viewport()->update();
}

}  // namespace kelvane
