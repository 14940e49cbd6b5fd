// Metrics, colours and accessibility names of every window. Sizes in the designs are points:
// one point is one logical pixel, and font sizes are pixel sizes. The semantic colours come
// from the palette, so they follow a light or dark desktop.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

class QFrame;

class QLabel;
class QLayout;

namespace kelvane {

namespace Metrics {
//! Spacing of the standard layouts.
constexpr int spacing = 8;
constexpr int margin = 20;
constexpr int placeholderMinWidth = 400;
constexpr int placeholderMinHeight = 300;
constexpr int placeholderSymbolSize = 48;
constexpr int titleFontSize = 17;
constexpr int bodyFontSize = 13;
}  // namespace Metrics

enum class SemanticColor {
    label,
    secondaryLabel,
    tertiaryLabel,
    quaternaryFill,
    accent,
    windowBackground,
    systemGreen,
    systemOrange,
    systemRed,
    systemBlue,
    systemPurple,
    systemTeal,
    systemIndigo,
    systemGray,
    oskadelMint,
};

class Style {
public:
    static bool isDark(const QPalette& palette);
    //! The colour in the application's palette (or the one given).
    static QColor color(SemanticColor color);
    static QColor color(SemanticColor color, const QPalette& palette);
    static QFont font(int pixelSize, bool bold = false);
    //! A one-pixel separator line in the tertiary label colour (a plain frame line would be
    //! drawn in the text colour, far heavier than a desktop separator).
    static QFrame* divider(QWidget* parent = nullptr);
    //! Text and button text of `widget` in `color`.
    static void tint(QWidget* widget, const QColor& color);
    //! The colour as a style-sheet value "rgba(r,g,b,a)", its own alpha included.
    static QString css(const QColor& color);
    //! Gives `widget` the style sheet `sheet` unless it has it already. Setting a sheet polishes
    //! the widget and everything below it again, a dialog it holds too, whose buttons are then
    //! laid out anew: a press on one of them meanwhile loses its release.
    static void restyle(QWidget* widget, const QString& sheet);
    //! Takes `widget` out of the tree at once (finders and layouts no longer see it) and
    //! deletes it once control returns to the loop: it may be the one whose signal started
    //! a rebuild.
    static void discard(QWidget* widget);
    //! Puts `fresh` into `layout` in the place of `old` (at the end when there is none) and
    //! shows it at once. The page never holds both for a moment (taller, it would push what is
    //! below down, or squeeze every piece into the height it had) nor neither (shorter, a
    //! scrolled page would lose its place). `old` is left out of the layout, for the caller to
    //! discard once it has handed on what it holds (the focus, say).
    static void putInPlace(QLayout* layout, QWidget* old, QWidget* fresh);
    //! A label in the given pixel size and semantic colour, wrapping unless told otherwise.
    static QLabel* label(const QString& text, int pixelSize, SemanticColor color, QWidget* parent = nullptr,
                         bool wrap = true);
    //! The title of a sheet or panel: 15 px semibold plain text (names in it are never markup),
    //! with `identifier` as its objectName.
    static QLabel* sheetTitle(const QString& text, const QString& identifier, QWidget* parent = nullptr);

    //! Item-view rows carry their accessibility identifier in this role.
    static constexpr int AccessibilityIdRole = Qt::UserRole + 0x100;

    //! The accessibility identifier is the widget's objectName.
    static void identify(QWidget* widget, const QString& identifier);
    //! A control that shows only an icon: identifier, accessible name and tooltip.
    static void identifyIconOnly(QWidget* widget, const QString& identifier, const QString& name);
};

}  // namespace kelvane
