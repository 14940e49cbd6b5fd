// The row at the foot of the store window's small sheets: Cancel, then the sheet's action as the
// default button, both at the trailing edge.
#pragma once

#include <QBoxLayout>
#include <QCoreApplication>
#include <QPushButton>
#include <QString>

namespace kelvane {

struct SheetButtons {
    QPushButton* cancel;
    QPushButton* confirm;
};

inline SheetButtons addSheetButtons(QBoxLayout* column, QWidget* sheet, const QString& confirmText,
                                    const char* cancelName, const char* confirmName) {
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QCoreApplication::translate("kelvane::SheetButtons", "Cancel"), sheet);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    cancel->setAutoDefault(false);
    auto* confirm = new QPushButton(confirmText, sheet);
    confirm->setObjectName(QString::fromLatin1(confirmName));
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    return {cancel, confirm};
}

}  // namespace kelvane
