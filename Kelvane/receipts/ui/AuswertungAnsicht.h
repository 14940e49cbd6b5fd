// The evaluation window's content: the header row (title, document count, the switch between
// pivot table and chart) and below it the view of the selected tab, which alone exists:
// switching destroys the other view and creates the chosen one anew.
#pragma once

#include "Kelvane/receipts/ui/AuswertungViewModel.h"

#include <QWidget>

class QButtonGroup;
class QVBoxLayout;

namespace kelvane {

class AuswertungAnsicht final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuswertungAnsicht)
public:
    AuswertungAnsicht(BelegDatenbasis basis, QString titel, AuswertungViewModel::Darstellung start,
                      QWidget* parent = nullptr);
    AuswertungViewModel& model() { return model_; }
    //! The view of the selected tab.
    QWidget* inhalt() { return inhalt_; }

private:
    void visible(AuswertungViewModel::Darstellung d);

    AuswertungViewModel model_;
    QVBoxLayout* layout_;
    QButtonGroup* schalter_;
    QWidget* inhalt_ = nullptr;
};

}  // namespace kelvane
