/*
 * Stacks a symbol, a title and a description between two equal stretches, so the group stays
 * vertically centred at any height. The title and description texts live in their labels, while
 * the symbol's name is kept because its picture has to be drawn again whenever the palette
 * changes.
 */
#include "Kelvane/ui/ContentUnavailableView.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace kelvane {

ContentUnavailableView::ContentUnavailableView(const QString& title, std::string symbol, const QString& description,
                                               QWidget* parent)
    : QWidget(parent),
      symbol_(std::move(symbol)),
      symbolLabel_(new QLabel(this)),
      titleLabel_(new QLabel(title, this)),
      descriptionLabel_(new QLabel(description, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Metrics::margin, Metrics::margin, Metrics::margin, Metrics::margin);
    layout->setSpacing(Metrics::spacing);
    layout->addStretch();
    for (auto* label : {symbolLabel_, titleLabel_, descriptionLabel_}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    layout->addStretch();
    symbolLabel_->setObjectName("unavailable-symbol");
    titleLabel_->setObjectName("unavailable-title");
    descriptionLabel_->setObjectName("unavailable-description");
    titleLabel_->setFont(Style::font(Metrics::titleFontSize, true));
    descriptionLabel_->setFont(Style::font(Metrics::bodyFontSize));
    descriptionLabel_->setWordWrap(true);
    // No palette change need ever arrive, so the first painting is done here.
    paintSymbol();
}

QString ContentUnavailableView::title() const {
    return titleLabel_->text();
}

QString ContentUnavailableView::description() const {
    return descriptionLabel_->text();
}

// Draws the symbol and tints the description in the secondary label colour of the current palette.
// The description's own palette is copied first, so its other roles survive. Setting it on the
// child sends no PaletteChange to this widget, hence no loop through changeEvent.
void ContentUnavailableView::paintSymbol() {
    const QPalette& colours = palette();
    symbolLabel_->setPixmap(
        Symbols::pixmap(symbol_, Style::color(SemanticColor::secondaryLabel, colours), Metrics::placeholderSymbolSize));
    QPalette secondary = descriptionLabel_->palette();
    secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, colours));
    descriptionLabel_->setPalette(secondary);
}

void ContentUnavailableView::changeEvent(QEvent* event) {
    // The pixmap holds finished pixels and would keep the old theme's colour.
    if (event->type() == QEvent::PaletteChange) paintSymbol();
    QWidget::changeEvent(event);
}

}  // namespace kelvane
