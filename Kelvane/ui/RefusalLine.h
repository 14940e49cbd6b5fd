// The line under a sheet's name field that says why the name is refused: every sheet that
// takes a name shows the verdict's sentence so.
#pragma once

#include <QString>

class QBoxLayout;
class QLabel;
class QWidget;

namespace kelvane {

//! A red line that wraps, added to `column` and hidden until a name is refused.
QLabel* addRefusalLine(QBoxLayout* column, const QString& objectName, QWidget* parent);
//! Shows `sentence`, or hides the line while there is none; the sheet follows (`fitHeightToContent`).
void showRefusal(QLabel* line, const QString& sentence);
//! A shown window of fixed width made as tall as its content at that width, after a line in it
//! that wraps has changed: Qt sizes a window by its content at no particular width, which cuts
//! such a line short, and keeps the room of one that went. Other windows are left as they are.
void fitHeightToContent(QWidget& window);

}  // namespace kelvane
