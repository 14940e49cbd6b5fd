// The pieces the settings pages are made of: a section with an optional header and
// footer, caption texts, and warning or error lines with their symbol.
#pragma once

#include "Kelvane/ui/Style.h"

#include <QLabel>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <string>

namespace kelvane {

namespace SettingsPageWidgets {

constexpr int captionSize = 11;
constexpr int calloutSize = 12;

//! A section of a grouped form: its header (when given), a framed body and its footer area.
struct Section {
    QWidget* widget;
    QVBoxLayout* body;
    QVBoxLayout* footer;
};
Section section(const QString& objectName, const QString& header, QWidget* parent);
//! A wrapping text in the caption (or another) size and the given colour.
QLabel* caption(const QString& text, QWidget* parent, SemanticColor color = SemanticColor::secondaryLabel,
                int pixelSize = captionSize);
//! A line with a symbol before its text (warnings, errors, notes).
QWidget* symbolLine(const std::string& symbol, QLabel* text, SemanticColor color, QWidget* parent);
void setColor(QLabel* label, SemanticColor color);

}  // namespace SettingsPageWidgets

}  // namespace kelvane
