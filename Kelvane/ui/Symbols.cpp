#include "Kelvane/ui/Symbols.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

#include <array>
#include <utility>

namespace kelvane {

namespace {

// Code points of Debian's fonts-materialdesignicons-webfont (1.6.50).
constexpr std::array<std::pair<std::string_view, char32_t>, 21> table{{
    {"bubble.left.and.bubble.right", 0xF28C},   // forum
    {"car.fill", 0xF10B},                       // car
    {"checkmark.circle.fill", 0xF133},          // check-circle
    {"doc.text", 0xF219},                       // file-document
    {"doc.viewfinder", 0xF21E},                 // file-find
    {"exclamationmark.triangle", 0xF026},       // alert
    {"exclamationmark.triangle.fill", 0xF026},  // alert
    {"folder", 0xF24B},                         // folder
    {"gearshape", 0xF493},                      // settings
    {"hourglass", 0xF51F},                      // timer-sand
    {"info.circle", 0xF2FD},                    // information-outline
    {"magnifyingglass", 0xF349},                // magnify
    {"plus", 0xF415},                           // plus
    {"questionmark.circle", 0xF625},            // help-circle-outline
    {"square.grid.2x2", 0xF56E},                // view-dashboard
    {"text.alignleft", 0xF262},                 // format-align-left
    {"trash", 0xF1C0},                          // delete
    {"tray", 0xF2FB},                           // inbox
    {"waveform.path.ecg", 0xF430},              // pulse
    {"xmark", 0xF156},                          // close
    {"xmark.circle", 0xF159},                   // close-circle
}};

constexpr const char* fontFile =
    "/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf";

const QString& family() {
    static const QString name = [] {
        int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontFile));
        auto families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList{};
        return families.isEmpty() ? QString() : families.front();
    }();
    return name;
}

}  // namespace

std::optional<char32_t> Symbols::codePoint(std::string_view name) {
    for (const auto& [key, point] : table)
        if (key == name) return point;
    return std::nullopt;
}

char32_t Symbols::glyph(std::string_view name) {
    if (auto point = codePoint(name)) return *point;
    return *codePoint(fallbackName);
}

bool Symbols::fontLoaded() {
    return !family().isEmpty();
}

QFont Symbols::font(int pixelSize) {
    QFont font(family());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap Symbols::pixmap(std::string_view name, const QColor& tint, int pixelSize) {
    qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(pixelSize, pixelSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font(pixelSize));
    painter.setPen(tint);
    char32_t point = glyph(name);
    painter.drawText(QRect(0, 0, pixelSize, pixelSize), Qt::AlignCenter, QString::fromUcs4(&point, 1));
    return pixmap;
}

QIcon Symbols::icon(std::string_view name, const QColor& tint, int pixelSize) {
    return QIcon(pixmap(name, tint, pixelSize));
}

}  // namespace kelvane
