/*
 * Creates a hidden error label, then shows or hides it with its text and adjusts the window's
 * height to match.
 */
#include "Kelvane/ui/RefusalLine.h"

#include "Kelvane/ui/Style.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLayout>

namespace kelvane {

QLabel* addRefusalLine(QBoxLayout* column, const QString& objectName, QWidget* parent) {
    auto* line = Style::label(QString(), 11, SemanticColor::systemRed, parent, false);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->hide();
    column->addWidget(line);
    return line;
}

void showRefusal(QLabel* line, const QString& sentence) {
    line->setText(sentence);
    line->setVisible(!sentence.isEmpty());
    // Measured last, because the new text and visibility decide the height.
    fitHeightToContent(*line->window());
}

void fitHeightToContent(QWidget& window) {
    auto* layout = window.layout();
    // Equal minimum and maximum widths are what marks a window as fixed in width.
    if (!layout || !window.isWindow() || !window.isVisible() || window.minimumWidth() != window.maximumWidth()) return;
    // Brings the layout up to date first, so the height is not taken from the old text.
    layout->activate();
    const int needed =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(window.width()) : layout->totalSizeHint().height();
    if (needed > 0 && needed != window.height()) window.resize(window.width(), needed);
}

}  // namespace kelvane
