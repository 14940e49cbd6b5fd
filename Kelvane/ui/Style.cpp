/*
 * Derives colours and fonts from the application's or a widget's palette and offers small helpers
 * to build, recolour and swap widgets. Text shades are the palette's text colour at a lower alpha,
 * while the system hues come in a light and a dark variant picked by isDark(). The helpers keep no
 * state of their own, so what they set on a widget stays until it is set again.
 */
#include "Kelvane/ui/Style.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QWidget>

namespace kelvane {

namespace {

// Replaces the alpha the colour had; it does not multiply the two.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace

// Lightness runs from 0 to 255: a window grey of 35 counts as dark, one of 239 as light, and 128
// itself is light.
bool Style::isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor Style::color(SemanticColor color) {
    return Style::color(color, QApplication::palette());
}

QColor Style::color(SemanticColor color, const QPalette& palette) {
    const bool dark = isDark(palette);
    const QColor text = palette.color(QPalette::WindowText);
    switch (color) {
        case SemanticColor::label: return text;
        case SemanticColor::secondaryLabel: return withAlpha(text, 0.55);
        case SemanticColor::tertiaryLabel: return withAlpha(text, 0.25);
        case SemanticColor::quaternaryFill: return withAlpha(text, dark ? 0.08 : 0.05);
        case SemanticColor::accent: return palette.color(QPalette::Highlight);
        case SemanticColor::windowBackground: return palette.color(QPalette::Window);
        case SemanticColor::systemGreen: return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
        case SemanticColor::systemOrange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
        case SemanticColor::systemRed: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
        case SemanticColor::systemBlue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
        case SemanticColor::systemPurple: return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
        case SemanticColor::systemTeal: return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
        case SemanticColor::systemIndigo: return dark ? QColor(94, 92, 230) : QColor(88, 86, 214);
        case SemanticColor::systemGray: return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
        case SemanticColor::oskadelMint: return QColor(13, 148, 136);
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new enumerator has no colour.
    return text;
}

QFont Style::font(int pixelSize, bool bold) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void Style::identify(QWidget* widget, const QString& identifier) {
    widget->setObjectName(identifier);
}

void Style::identifyIconOnly(QWidget* widget, const QString& identifier, const QString& name) {
    widget->setObjectName(identifier);
    widget->setAccessibleName(name);
    widget->setToolTip(name);
}

QLabel* Style::label(const QString& text, int pixelSize, SemanticColor color, QWidget* parent, bool wrap) {
    auto* label = new QLabel(text, parent);
    label->setFont(font(pixelSize));
    label->setWordWrap(wrap);
    tint(label, Style::color(color, label->palette()));
    return label;
}

QLabel* Style::sheetTitle(const QString& text, const QString& identifier, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setObjectName(identifier);
    title->setTextFormat(Qt::PlainText);
    QFont f = font(15);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    return title;
}

// QString::number writes a point as the decimal sign in any locale, as a style sheet needs; black
// at alpha 0.55 becomes "rgba(0,0,0,0.550)".
QString Style::css(const QColor& color) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

void Style::tint(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    // A label on a scroll area's page draws in the page's text colour, not the window's: its
    // background role is the page's base. A label has no typed text, so this colours only it.
    if (qobject_cast<QLabel*>(widget)) palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void Style::restyle(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// A widget without a parent counts as a window of its own, so it is hidden before it is detached.
// After that no parent deletes it, which leaves deleteLater() to do so.
void Style::discard(QWidget* widget) {
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void Style::putInPlace(QLayout* layout, QWidget* old, QWidget* fresh) {
    // replaceWidget() hands back the layout item that held `old`, now owned by the caller.
    // Deleting it frees the item and not the widget. The result is null when `old` is not in the
    // layout, and `fresh` then goes to the end.
    QLayoutItem* taken = old ? layout->replaceWidget(old, fresh) : nullptr;
    if (taken)
        delete taken;
    else
        layout->addWidget(fresh);
    fresh->show();
}

QFrame* Style::divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    // A frame without a shape draws nothing itself; the line is the background fill, which takes
    // the palette's Window colour set below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color(SemanticColor::tertiaryLabel));
    line->setPalette(palette);
    return line;
}

}  // namespace kelvane
