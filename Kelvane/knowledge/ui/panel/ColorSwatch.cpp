#include "Kelvane/knowledge/ui/panel/ColorSwatch.h"

#include "KelvaneCore/views/HexColor.h"

#include <QColor>
#include <QPainter>

#include <map>

namespace kelvane {

namespace {

//! The system grey of the light appearance.
constexpr QColor systemGray(142, 142, 147);

QColor swatchColor(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::optional<SRGBColor> color = colorFromHex(std::string_view(utf8.constData(), utf8.size()));
    if (!color) return systemGray;
    return QColor::fromRgbF(static_cast<float>(color->red), static_cast<float>(color->green),
                            static_cast<float>(color->blue), static_cast<float>(color->opacity));
}

}  // namespace

const QImage& colorSwatch(const QString& colorText) {
    // Images, not pixmaps: they need no display and may outlive the application object.
    static std::map<QString, QImage> cache;  // never emptied
    const auto cached = cache.find(colorText);
    if (cached != cache.end()) return cached->second;

    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(swatchColor(colorText));
        painter.drawEllipse(QRectF(1, 1, 10, 10));
    }
    return cache.emplace(colorText, std::move(image)).first->second;
}

}  // namespace kelvane
