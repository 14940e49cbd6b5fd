/*
 * Builds the common pieces of the settings pages, each owned through its Qt parent. A section
 * comes back with empty layouts for the caller to fill, while caption and symbolLine return
 * finished widgets coloured through setColor.
 */
#include "Kelvane/settings/ui/SettingsPageWidgets.h"

#include "Kelvane/ui/Symbols.h"

#include <QFrame>
#include <QHBoxLayout>

namespace kelvane::SettingsPageWidgets {

// With the object name "api" the title is called "apiHeader" and the frame "apiBox". An empty
// header creates no label at all, so looking one up by name finds nothing.
Section section(const QString& objectName, const QString& header, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(objectName);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    if (!header.isEmpty()) {
        auto* title = new QLabel(header, widget);
        title->setObjectName(objectName + QStringLiteral("Header"));
        title->setFont(Style::font(Metrics::bodyFontSize, true));
        column->addWidget(title);
    }
    auto* box = new QFrame(widget);
    box->setObjectName(objectName + QStringLiteral("Box"));
    box->setFrameShape(QFrame::StyledPanel);
    auto* body = new QVBoxLayout(box);
    body->setContentsMargins(12, 10, 12, 10);
    body->setSpacing(Metrics::spacing);
    column->addWidget(box);
    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(4, 0, 4, 0);
    footer->setSpacing(3);
    column->addLayout(footer);
    return {widget, body, footer};
}

// Changes a copy of the label's own palette, so its other colours stay as they were.
void setColor(QLabel* label, SemanticColor color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Style::color(color));
    label->setPalette(palette);
}

QLabel* caption(const QString& text, QWidget* parent, SemanticColor color, int pixelSize) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Style::font(pixelSize));
    setColor(label, color);
    return label;
}

// Takes over the given label: it moves under the new line and its colour is replaced. The symbol
// is aligned to the top so that it stays beside the first row when the text wraps.
QWidget* symbolLine(const std::string& symbol, QLabel* text, SemanticColor color, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* icon = new QLabel(line);
    icon->setPixmap(Symbols::pixmap(symbol, Style::color(color), captionSize + 1));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    text->setParent(line);
    setColor(text, color);
    row->addWidget(text, 1);
    return line;
}

}  // namespace kelvane::SettingsPageWidgets
