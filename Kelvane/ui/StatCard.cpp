/*
 * Lays out a symbol, a figure and a caption in a column and fits the figure to the width it is
 * given. The full text stays in value_ while the label may hold a cut form, so fitting starts from
 * value_ each time and a tile that widens gets its text back. Resizes of the figure's label drive
 * the fitting, and palette changes drive the colours.
 */
#include "Kelvane/ui/StatCard.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

// The fraction is dropped, and the lower bound of 1 keeps the size valid for setPixelSize, which
// needs a positive number.
QFont valueFont(double pixelSize) {
    QFont font = Style::font(StatCard::valueSize);
    font.setPixelSize(std::max(1, static_cast<int>(pixelSize)));
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

StatCard::StatCard(const QString& value, const QString& label, std::string systemImage, QWidget* parent)
    : FilledBox(parent),
      value_(value),
      systemImage_(std::move(systemImage)),
      symbol_(new QLabel(this)),
      valueLabel_(new QLabel(value, this)),
      caption_(new QLabel(label, this)) {
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(symbol_, 0, Qt::AlignLeading);
    column->addWidget(valueLabel_);
    column->addWidget(caption_);
    column->addStretch();
    setBoxLayout(column);
    symbol_->setObjectName("stat-card-symbol");
    valueLabel_->setObjectName("stat-card-value");
    caption_->setObjectName("stat-card-label");
    valueLabel_->setFont(valueFont(valueSize));
    valueLabel_->setWordWrap(false);
    // The tile fills its grid cell; the figure adapts to the width instead of widening the tile.
    valueLabel_->setMinimumWidth(1);
    valueLabel_->installEventFilter(this);
    valueLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The height is reserved for the full-size font, so a shrunken figure does not make the tile
    // lower.
    valueLabel_->setMinimumHeight(QFontMetrics(valueFont(valueSize)).height());
    caption_->setFont(Style::font(captionSize));
    caption_->setWordWrap(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(label + QStringLiteral(": ") + value);
    paintColours();
}

QString StatCard::label() const {
    return caption_->text();
}

QString StatCard::shownValue() const {
    return valueLabel_->text();
}

double StatCard::shownValueSize() const {
    return valueLabel_->font().pixelSize();
}

void StatCard::paintColours() {
    const QPalette& colours = palette();
    symbol_->setPixmap(Symbols::pixmap(systemImage_, Style::color(SemanticColor::accent, colours), symbolSize));
    QPalette secondary = caption_->palette();
    secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, colours));
    caption_->setPalette(secondary);
}

void StatCard::fitValue() {
    const double width = valueLabel_->width();
    const double full = QFontMetricsF(valueFont(valueSize)).horizontalAdvance(value_);
    double size = valueSize;
    // At width 100 a text 150 wide gets 22 * 100 / 150 = 14.67, drawn at 14 px. At width 50 the
    // floor of 22 * 0.6 = 13.2 applies, drawn at 13 px, and the text is elided.
    if (full > width && full > 0) size = std::max(valueSize * minimumScale, valueSize * width / full);
    const QFont font = valueFont(size);
    valueLabel_->setFont(font);
    valueLabel_->setText(QFontMetrics(font).elidedText(value_, Qt::ElideRight, static_cast<int>(width)));
}

void StatCard::changeEvent(QEvent* event) {
    // paintColours() sets a palette on the caption, not on the card, so it does not lead back
    // here.
    if (event->type() == QEvent::PaletteChange) paintColours();
    FilledBox::changeEvent(event);
}

bool StatCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == valueLabel_ && event->type() == QEvent::Resize) fitValue();
    return FilledBox::eventFilter(watched, event);
}

}  // namespace kelvane
