/*
 * Builds the About window as a fixed-size column of labels, from top to bottom. The texts come
 * from the application and this build; the two links come from the settings and are left out
 * unless webAddress accepts them. The word mark is painted into an image, with its geometry
 * derived from the font's metrics. The window's height is computed last, from the finished layout.
 */
#include "Kelvane/window/ui/AboutWindow.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/shelllib/UpdaterService.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

QLabel* link(const QString& address, QWidget* parent, const char* name) {
    // The address is escaped for the attribute and for the text. Both go in through one arg call,
    // so a percent escape such as %20 in the address is not taken for a place marker.
    auto* label = new QLabel(
        QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), address.toHtmlEscaped()), parent);
    label->setObjectName(name);
    label->setFont(Style::font(12));
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

std::optional<QString> storedAddress(SettingsStore& settings, std::string_view key) {
    auto value = settings.object(key);
    // A value that is not a string counts as not set, so the get below cannot fail on its type.
    if (!value || !value->is_string()) return std::nullopt;
    return AboutWindow::webAddress(QString::fromStdString(value->get<std::string>()));
}

}  // namespace

QString AboutWindow::appName(const QString& displayName, const QString& name) {
    if (!displayName.isEmpty()) return displayName;
    if (!name.isEmpty()) return name;
    return QStringLiteral("Kelvane");
}

QString AboutWindow::appName() {
    return appName(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
}

QString AboutWindow::versionLine(const QString& version, const QString& build) {
    // An empty version with build 42 gives "Version ? (42)"; version 0.1.0 without a build gives
    // "Version 0.1.0".
    const QString shown = version.isEmpty() ? QStringLiteral("?") : version;
    // A build without a build number shows its version alone, as the Updates page does.
    if (build.isEmpty()) return tr("Version %1").arg(shown);
    return tr("Version %1 (%2)").arg(shown, build);
}

QString AboutWindow::versionLine() {
    const auto build = UpdaterService::Configuration::ofThisBuild();
    return versionLine(QString::fromStdString(build.version), QString::fromStdString(build.build));
}

std::optional<QString> AboutWindow::webAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Strict mode rejects malformed text instead of repairing it. The scheme check keeps out
    // mailto and file addresses, and the trimmed text itself is returned, not QUrl's rendering of
    // it.
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty())
        return std::nullopt;
    return trimmed;
}

QImage AboutWindow::wordMark(double s, const QColor& color) {
    // The size 1 is only a start: setPixelSize replaces it and needs a value above zero, so a text
    // size of 0.3 becomes 1 pixel.
    QFont font = Style::font(1, true);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(s))));
    const QString word = QStringLiteral("oskadel");
    QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(word);
    const double h = metrics.height();
    const double a = metrics.ascent();
    const double d = -metrics.descent();  // below the baseline, so normally negative
    // The width is the word rounded up, a space of 0.9 text sizes and the block of squares, which
    // is as wide as the ascent. With s 15, ascent 14 and a word of 50.2 that is 51 + 13.5 + 14 =
    // 78.5, so 79 pixels.
    const int imageWidth = static_cast<int>(std::ceil(std::ceil(w) + 0.9 * s + a));
    const int imageHeight = static_cast<int>(std::ceil(std::max(h, a - d) + std::max(d, 0.0)));
    QImage image(imageWidth, imageHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The geometry counts y upwards from the bottom edge.
    auto up = [imageHeight](double y) { return imageHeight - y; };
    const double baseline = -d + std::max(d, 0.0);
    const double gap = 0.09 * a;
    // Two squares and the gap between them fill the ascent: with a 14, gap is 1.26 and q is 6.37,
    // and 6.37 + 1.26 + 6.37 is 14 again. The block therefore reaches from the word's baseline to
    // its ascent line.
    const double q = (a - gap) / 2;
    const double radius = 0.18 * q;
    struct Square {
        double x, y;  // lower-left corner, y upwards
        QColor color;
    };
    const Square squares[] = {
        {0, baseline + q + gap, QColor(25, 35, 58)},
        {q + gap, baseline + q + gap, QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3)},
        {0, baseline, QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3)},
        {q + gap, baseline, QColor(13, 148, 136)},
    };
    painter.setPen(Qt::NoPen);
    for (const auto& square : squares) {
        QPainterPath path;
        // QRectF takes the upper-left corner, so the square's upper edge, y + q, is the one that
        // gets flipped.
        path.addRoundedRect(QRectF(square.x, up(square.y + q), q, q), radius, radius);
        painter.fillPath(path, square.color);
    }
    painter.setFont(font);
    // The squares were filled without a pen, but text is drawn with one, so it has to be set again
    // here.
    painter.setPen(color);
    // The word's box starts at y = max(d, 0); its baseline lies the descent above that.
    painter.drawText(QPointF(a + 0.9 * s, up(std::max(d, 0.0) - d)), word);
    return image;
}

AboutWindow::AboutWindow(SettingsStore& settings, QWidget* parent) : QWidget(parent) {
    setObjectName("about");
    setWindowTitle(tr("About %1").arg(appName()));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 24);
    layout->setSpacing(12);

    auto* icon = new QLabel(this);
    icon->setObjectName("about-icon");
    QIcon programIcon = QApplication::windowIcon();
    icon->setPixmap(programIcon.isNull()
                        ? Symbols::pixmap("doc.viewfinder", Style::color(SemanticColor::oskadelMint), 96)
                        : programIcon.pixmap(96, 96));
    icon->setFixedSize(96, 96);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* name = new QLabel(appName(), this);
    name->setObjectName("about-name");
    name->setFont(Style::font(22, true));
    layout->addWidget(name, 0, Qt::AlignHCenter);

    auto* versionBox = new QVBoxLayout;
    versionBox->setSpacing(4);
    auto* version = new QLabel(versionLine(), this);
    version->setObjectName("about-version");
    version->setFont(Style::font(12));
    QPalette secondary = version->palette();
    secondary.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel, palette()));
    version->setPalette(secondary);
    versionBox->addWidget(version, 0, Qt::AlignHCenter);
    auto* badge = new QLabel(tr("Direct version"), this);
    badge->setObjectName("about-variant");
    QFont badgeFont = Style::font(11);
    badgeFont.setWeight(QFont::Medium);
    badge->setFont(badgeFont);
    // The capsule is the label colour at 15 percent of its opacity. HexArgb carries that alpha
    // into the style sheet; the plain colour name would drop it.
    QColor capsule = Style::color(SemanticColor::secondaryLabel, palette());
    capsule.setAlphaF(capsule.alphaF() * 0.15f);
    badge->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 8px; padding: 2px 8px; }")
                             .arg(capsule.name(QColor::HexArgb)));
    versionBox->addWidget(badge, 0, Qt::AlignHCenter);
    layout->addLayout(versionBox);

    layout->addWidget(Style::divider(this));
    auto* description =
        new QLabel(tr("Kelvane analyzes your documents with AI: it recognizes the document type, "
                      "suggests meaningful file names, applies file tags, and extracts structured data. "
                      "Processing can run entirely on your computer."),
                   this);
    description->setObjectName("about-description");
    description->setFont(Style::font(12));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    layout->addWidget(description);
    if (auto address = storedAddress(settings, SettingsKeys::productWebsiteURL))
        layout->addWidget(link(*address, this, "about-product-link"));
    layout->addWidget(Style::divider(this));
    auto* mark = new QLabel(this);
    mark->setObjectName("about-word-mark");
    mark->setPixmap(QPixmap::fromImage(wordMark(15, palette().color(QPalette::WindowText))));
    layout->addWidget(mark, 0, Qt::AlignHCenter);
    if (auto address = storedAddress(settings, SettingsKeys::makerWebsiteURL))
        layout->addWidget(link(*address, this, "about-maker-link"));

    // Here width is the class constant 400, not QWidget's method. The wrapped description needs
    // more lines in a narrower window, so the height is asked for at exactly this width, after the
    // last row was added.
    setFixedWidth(width);
    setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : sizeHint().height());
}

void AboutWindow::closeEvent(QCloseEvent* event) {
    // One window for the whole run: closing hides it, the next About shows it again.
    event->ignore();
    hide();
}

}  // namespace kelvane
