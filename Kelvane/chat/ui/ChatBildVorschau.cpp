/*
 * Shows a photo as a clickable thumbnail and, on demand, in a dialog with zoom and copy. The
 * thumbnail paints the image itself, scaled to a size fixed at construction, and adds a veil and a
 * magnifier while the pointer is over it. A left click creates the dialog, which deletes itself on
 * closing; the guarded pointer to it then turns null and allows the next opening. Inside the
 * dialog the scale is the only changing state, and refresh derives the zoom button and the photo's
 * size from it.
 */
#include "Kelvane/chat/ui/ChatBildVorschau.h"

#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

// ---- Large view ----

std::optional<QSizeF> BildGross::primaryScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    // The available area leaves out space the desktop reserves, such as a taskbar or dock.
    return QSizeF(screen->availableGeometry().size());
}

// The fit size is computed from the member, not from the parameter, which has been moved from by
// then. This relies on the image being declared before the fit size in the class.
BildGross::BildGross(QImage bild, std::optional<QSizeF> screen, QWidget* parent)
    : QDialog(parent), bild_(std::move(bild)), fit_(ChatAnswerRules::fitSize(QSizeF(bild_.size()), screen)) {
    setObjectName(QStringLiteral("chat-image-large"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->setSpacing(12);
    zoom_ = new QPushButton(this);
    zoom_->setObjectName(QStringLiteral("chat-image-zoom"));
    // Push buttons in a dialog are auto-default, so without this Enter could trigger zoom or copy
    // when they have the focus; "Done" is the default.
    zoom_->setAutoDefault(false);
    connect(zoom_, &QPushButton::clicked, this, [this] { toggleZoom(); });
    auto* copyButton =
        new QPushButton(Symbols::icon("doc.on.doc", Style::color(SemanticColor::label)), tr("Copy"), this);
    copyButton->setObjectName(QStringLiteral("chat-image-copy"));
    copyButton->setAutoDefault(false);
    connect(copyButton, &QPushButton::clicked, this, [this] { copy(); });
    auto* size =
        Style::label(ChatAnswerRules::sizeText(QSizeF(bild_.size())), 11, SemanticColor::secondaryLabel, this, false);
    size->setObjectName(QStringLiteral("chat-image-size"));
    auto* done = new QPushButton(tr("Done"), this);
    done->setObjectName(QStringLiteral("chat-image-done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    bar->addWidget(zoom_);
    bar->addWidget(copyButton);
    bar->addStretch();
    bar->addWidget(size);
    bar->addWidget(done);
    column->addLayout(bar);
    column->addWidget(Style::divider(this));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("chat-image-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setStyleSheet(QStringLiteral("QScrollArea#chat-image-scroll { background: rgba(0,0,0,0.06); }"));
    photo_ = new QLabel;
    photo_->setObjectName(QStringLiteral("chat-image-photo"));
    // The label stretches its pixmap to its own size, so zooming only has to resize the label and
    // never makes a new pixmap.
    photo_->setScaledContents(true);
    photo_->setPixmap(QPixmap::fromImage(bild_));
    // The scroll area takes ownership of the label, which was made without a parent. It does not
    // resize the label, so at twice the size scroll bars appear.
    scroll->setWidget(photo_);
    column->addWidget(scroll, 1);
    // A small photo's sheet is still as wide as its bar, with the longer zoom label: else the
    // size reads "200 × 1" for a photo of 200 × 100.
    massstab_ = 2.0;
    refresh();
    // Measured while the button still carries the zoomed label, before the scale goes back to 1.
    const int barWidth = bar->sizeHint().width();
    massstab_ = 1.0;
    // The extra 60 px are for the bar and the divider: a fit size of 200 × 100 gives a height of
    // 160 and a width of 200 or the bar's, whichever is larger. The dialog keeps this size when
    // zoomed.
    setFixedSize(std::max(qRound(fit_.width()), barWidth), qRound(fit_.height() + 60));
    refresh();
}

void BildGross::toggleZoom() {
    massstab_ = massstab_ > 1.0 ? 1.0 : 2.0;
    refresh();
}

void BildGross::copy() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    // The full image goes to the clipboard, whatever the scale on screen.
    clipboard->setImage(bild_);
}

// Has to run after each change of the scale. A fit size of 800 × 600 gives a label of 1600 × 1200
// at scale 2.
void BildGross::refresh() {
    const bool zoomed = massstab_ > 1.0;
    zoom_->setText(zoomed ? tr("Fit to window") : tr("Zoom in"));
    zoom_->setIcon(Symbols::icon(zoomed ? "arrow.down.right.and.arrow.up.left" : "plus.magnifyingglass",
                                 Style::color(SemanticColor::label)));
    zoom_->setProperty("symbol", zoomed ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                        : QStringLiteral("plus.magnifyingglass"));
    photo_->setFixedSize(qRound(fit_.width() * massstab_), qRound(fit_.height() * massstab_));
}

// ---- Thumbnail ----

ChatBildVorschau::ChatBildVorschau(QImage bild, QWidget* parent) : QWidget(parent), bild_(std::move(bild)) {
    setObjectName(QStringLiteral("chat-image-preview"));
    setToolTip(tr("Click to view the photo large"));
    setCursor(Qt::PointingHandCursor);
    const QSizeF size = ChatAnswerRules::thumbnailSize(QSizeF(bild_.size()));
    // Very flat photos would round to nothing: 5600 × 4 fits as 280 × 0.2, whose height rounds to
    // 0 and is raised to 1.
    setFixedSize(std::max(1, qRound(size.width())), std::max(1, qRound(size.height())));
}

QSize ChatBildVorschau::sizeHint() const {
    return size();
}

void ChatBildVorschau::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.setClipPath(shape);
    painter.drawImage(QRectF(rect()), bild_);
    if (!zeigeLupe_) return;
    painter.fillPath(shape, QColor(0, 0, 0, qRound(0.25 * 255)));
    const QPixmap lens = Symbols::pixmap("magnifyingglass", Qt::white, 26);
    // A pixmap's width counts device pixels while the painter works in logical ones. At a ratio of
    // 2, a lens 52 px wide covers 26, so it starts 13 left of the centre.
    const QPointF at(rect().center().x() - lens.width() / (2.0 * lens.devicePixelRatio()),
                     rect().center().y() - lens.height() / (2.0 * lens.devicePixelRatio()));
    painter.drawPixmap(at, lens);
}

void ChatBildVorschau::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    zeigeLupe_ = true;
    update();
}

void ChatBildVorschau::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    zeigeLupe_ = false;
    update();
}

void ChatBildVorschau::mouseReleaseEvent(QMouseEvent* event) {
    // The release reaches this widget even after the pointer was dragged off it, so the position
    // is checked; letting go outside cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) openLarge();
    QWidget::mouseReleaseEvent(event);
}

void ChatBildVorschau::openLarge() {
    // One dialog at a time; the pointer is null again once the closed dialog has been deleted.
    if (large_) return;
    // Every opening starts at the fit size.
    large_ = new BildGross(bild_, BildGross::primaryScreen(), this);
    large_->setAttribute(Qt::WA_DeleteOnClose);
    large_->setWindowModality(Qt::WindowModal);
    // open returns at once, so the dialog outlives this call and blocks only its parent window.
    large_->open();
}

}  // namespace kelvane
