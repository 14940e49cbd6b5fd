/*
 * Draws status chips and wraps one as a widget. The StatusChips functions hold the shared measures
 * and painting; StatusChipLabel uses them for its size hint and its paint event, so width() and
 * paint() must agree on the paddings. The label switches between full text and symbol alone as its
 * room changes, and takes mouse input only when its chip has an original's id.
 */
#include "Kelvane/knowledge/ui/list/StatusChipView.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QFontMetricsF>
#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kelvane {

namespace StatusChips {

QFont font() {
    QFont font = Style::font(11);
    font.setWeight(QFont::Medium);
    return font;
}

double width(const QString& text, const char* symbol) {
    // The same few tag names and chip texts over and over: measured once each.
    static QHash<QString, double> widths;
    // The text alone is the key, as the symbol adds a constant afterwards.
    auto found = widths.constFind(text);
    if (found == widths.constEnd()) {
        // Bounds the cache by emptying it whole. This has to happen before the insert, or the new
        // iterator would be invalidated.
        if (widths.size() > 1024) widths.clear();
        found = widths.insert(text, QFontMetricsF(font()).horizontalAdvance(text));
    }
    // 7 of padding on each side, and 14 more for a symbol: a text 40 wide gives 54 without a
    // symbol and 68 with one.
    return *found + 14 + (symbol ? 14 : 0);
}

void paint(QPainter* p, const QRectF& chip, const QString& text, const QColor& color, const char* symbol) {
    QColor fill = color;
    fill.setAlphaF(0.16f);
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawRoundedRect(chip, 9, 9);
    // The symbol takes 6 to 18 across, and 3 above it centres its 12 in the label's height of 18.
    if (symbol) p->drawPixmap(QPointF(chip.left() + 6, chip.top() + 3), Symbols::pixmap(symbol, color, 12));
    p->setPen(color);
    p->setFont(font());
    // With a symbol the text starts at 21, and 7 stay free on the right, which is the sum width()
    // reserves.
    p->drawText(chip.adjusted(7 + (symbol ? 14 : 0), 0, -7, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
}

QColor color(DocumentListContent::StatusChip::Kind kind) {
    return Style::color(kind == DocumentListContent::StatusChip::Kind::duplicate ? SemanticColor::systemOrange
                                                                                 : SemanticColor::systemRed);
}

}  // namespace StatusChips

StatusChipLabel::StatusChipLabel(DocumentListContent::StatusChip chip, QWidget* parent)
    : QWidget(parent), chip_(std::move(chip)) {
    setObjectName(QStringLiteral("kb-status-chip"));
    setToolTip(chip_.help);
    setAccessibleName(chip_.text);
    setAccessibleDescription(chip_.help);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!chip_.originalId.empty()) setCursor(Qt::PointingHandCursor);
}

void StatusChipLabel::setRoom(int width) {
    // A chip without a symbol keeps its text in any room, since nothing else would be left to
    // draw. With a whole width of 68, a room of 68 keeps the text and 67 drops it.
    const bool fits = StatusChips::width(chip_.text, chip_.symbol) <= width || !chip_.symbol;
    if (fits == showsText_) return;
    showsText_ = fits;
    updateGeometry();
    update();
}

// Moves the filter from the former host to the new one, which must not be null, and applies the
// current width at once instead of waiting for a resize.
void StatusChipLabel::followRoom(QWidget* host, int reserved) {
    if (host_) host_->removeEventFilter(this);
    host_ = host;
    reserved_ = reserved;
    host_->installEventFilter(this);
    setRoom(host_->width() - reserved_);
}

bool StatusChipLabel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_ && event->type() == QEvent::Resize) setRoom(host_->width() - reserved_);
    return QWidget::eventFilter(watched, event);
}

void StatusChipLabel::setOnAccent(bool onAccent) {
    onAccent_ = onAccent;
    update();
}

QSize StatusChipLabel::sizeHint() const {
    // Symbol alone makes 0 + 14 + 14 = 28 wide. Rounding up keeps a fractional text width from
    // being cut.
    const double w = showsText_ ? StatusChips::width(chip_.text, chip_.symbol) : StatusChips::width({}, chip_.symbol);
    return {static_cast<int>(std::ceil(w)), 18};
}

void StatusChipLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    StatusChips::paint(&p, QRectF(rect()), showsText_ ? chip_.text : QString(),
                       onAccent_ ? QColor(Qt::white) : StatusChips::color(chip_.kind), chip_.symbol);
}

// A chip without an action lets the press through to the tile or row it sits on.
void StatusChipLabel::mousePressEvent(QMouseEvent* event) {
    if (chip_.originalId.empty()) return QWidget::mousePressEvent(event);
    // Accepting the press keeps it from the row or tile and brings the matching release to this
    // label.
    event->accept();
}

void StatusChipLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (chip_.originalId.empty()) return QWidget::mouseReleaseEvent(event);
    event->accept();
    // A press that is dragged off the chip before the release does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

// Accepted for a chip with an action, so that a quick second press does not reach the row or tile
// as a double click.
void StatusChipLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (chip_.originalId.empty()) return QWidget::mouseDoubleClickEvent(event);
    event->accept();
}

}  // namespace kelvane
