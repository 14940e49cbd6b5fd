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
//! Shows `sentence`, or hides the line while there is none.
void showRefusal(QLabel* line, const QString& sentence);

}  // namespace kelvane
