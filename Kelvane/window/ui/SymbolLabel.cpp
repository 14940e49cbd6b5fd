/*
 * Draws an icon and a wrapping text in one shared tint and sizes sheets that hold such texts. The
 * constructor builds both labels, and paint() colours them then and again on each palette change.
 * fitHeightToWidth() is separate and works on a sheet's layout.
 */
#include "Kelvane/window/ui/SymbolLabel.h"

#include "Kelvane/ui/Symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>

namespace kelvane {

SymbolLabel::SymbolLabel(std::string symbol, SemanticColor colour, int pixelSize, bool bold, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), colour_(colour), pixelSize_(pixelSize) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    // The icon's box is 2 px larger than the font, so size 11 gives 13 by 13.
    icon_->setFixedSize(pixelSize_ + 2, pixelSize_ + 2);
    row->addWidget(icon_, 0, Qt::AlignTop);
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(Style::font(pixelSize_, bold));
    row->addWidget(text_, 1);
    paint();
}

void SymbolLabel::setText(const QString& text) {
    text_->setText(text);
    setAccessibleName(text);
}

QString SymbolLabel::text() const {
    return text_->text();
}

void SymbolLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // paint() sets the palette of text_, not of this widget, so it does not trigger itself again.
    if (event->type() == QEvent::PaletteChange) paint();
}

void SymbolLabel::paint() {
    const QColor tint =
        colour_ == SemanticColor::label ? palette().color(QPalette::WindowText) : Style::color(colour_, palette());
    icon_->setPixmap(Symbols::pixmap(symbol_, tint, pixelSize_ + 2));
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, tint);
    text_->setPalette(p);
}

void fitHeightToWidth(QWidget* sheet) {
    QLayout* layout = sheet->layout();
    if (!layout) return;
    // Pending layout changes are applied first, so the height is not measured from stale hints.
    layout->activate();
    const int height =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width()) : layout->totalSizeHint().height();
    sheet->setFixedHeight(height);
}

}  // namespace kelvane
