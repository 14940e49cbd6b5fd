/*
 * Draws a project's icon as a fixed square widget. The project is held by value and replaced as a
 * whole by setProject, which schedules a repaint. Painting first tries to decode the custom image
 * bytes; a null result leads to a text glyph chosen by symbolName and coloured by symbolColor. The
 * square's side is set once at construction, so no later call changes the layout.
 */
#include "Kelvane/ui/ProjectIconView.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/views/HexColor.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kelvane {

namespace {

// Missing, empty and undecodable bytes all end as a null image, so callers need one isNull()
// check.
QImage decoded(const KBProject& project) {
    if (!project.customIconData || project.customIconData->empty()) return {};
    const auto& bytes = *project.customIconData;
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

ProjectIconView::ProjectIconView(KBProject project, double size, QWidget* parent)
    : QWidget(parent), project_(std::move(project)), size_(size) {
    // Rounded up so that a fractional size still fits: 16.5 gives a widget of 17, while painting
    // keeps to 16.5.
    const int side = static_cast<int>(std::ceil(size_));
    setFixedSize(side, side);
}

void ProjectIconView::setProject(KBProject project) {
    project_ = std::move(project);
    update();
}

QSize ProjectIconView::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

std::string ProjectIconView::symbolName() const {
    return project_.icon ? *project_.icon : std::string("folder");
}

// A colour string that does not parse falls through to the same palette colour as a missing one.
QColor ProjectIconView::symbolColor() const {
    if (project_.colorHex)
        if (auto color = colorFromHex(*project_.colorHex))
            return QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                                    static_cast<float>(color->blue));
    return Style::color(SemanticColor::secondaryLabel, palette());
}

bool ProjectIconView::drawsOwnImage() const {
    return !decoded(project_).isNull();
}

void ProjectIconView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, size_, size_);
    QImage image = decoded(project_);
    if (!image.isNull()) {
        // Filling the square with the aspect kept: what overflows is cut off.
        QSizeF scaled = QSizeF(image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        // Centring makes the overflow equal on both sides: a 200 × 100 image in a square of 16
        // scales to 32 × 16 and starts at x = 8 - 16 = -8.
        QRectF target(square.center().x() - scaled.width() / 2, square.center().y() - scaled.height() / 2,
                      scaled.width(), scaled.height());
        QPainterPath clip;
        clip.addRoundedRect(square, cornerRadius(), cornerRadius());
        painter.setClipPath(clip);
        painter.drawImage(target, image);
        return;
    }
    // Rounded to a whole size, 16 giving 13.6 and so 14; the lower bound keeps a tiny icon from
    // asking for size 0.
    QFont font = Symbols::font(std::max(1, static_cast<int>(std::lround(symbolSize()))));
    painter.setFont(font);
    painter.setPen(symbolColor());
    char32_t glyph = Symbols::glyph(symbolName());
    painter.drawText(square, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
}

}  // namespace kelvane
