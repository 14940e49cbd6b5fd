#include "Kelvane/ui/RefusalLine.h"

#include "Kelvane/ui/Style.h"

#include <QBoxLayout>
#include <QLabel>

namespace kelvane {

QLabel* addRefusalLine(QBoxLayout* column, const QString& objectName, QWidget* parent) {
    auto* line = Style::label(QString(), 11, SemanticColor::systemRed, parent, false);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    line->hide();
    column->addWidget(line);
    return line;
}

void showRefusal(QLabel* line, const QString& sentence) {
    line->setText(sentence);
    line->setVisible(!sentence.isEmpty());
}

}  // namespace kelvane
