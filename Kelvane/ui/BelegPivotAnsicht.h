// The pivot table of read field data: the row of pickers (rows, columns, value, aggregate)
// and below it the message or the table in a rounded frame.
#pragma once

#include "Kelvane/ui/BelegPivotModel.h"
#include "Kelvane/ui/BelegPivotViewModel.h"
#include "Kelvane/ui/WahlViewModel.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QStackedWidget;
class QTableView;

namespace kelvane {

class ChoiceButton;

class BelegPivotAnsicht final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BelegPivotAnsicht)
public:
    explicit BelegPivotAnsicht(BelegDatenbasis basis, QWidget* parent = nullptr);
    BelegPivotViewModel& model() { return model_; }
    BelegPivotModel& tableModel() { return tabelle_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void display();

    BelegPivotViewModel model_;
    BelegPivotModel tabelle_;
    DimensionenWahl rowChoice_;
    DimensionenWahl columnChoice_;
    EinzelWahl valueChoice_;
    ChoiceButton* wert_;
    QComboBox* aggregat_;
    QStackedWidget* inhalt_;
    QLabel* meldung_;
    QTableView* ansicht_;
};

}  // namespace kelvane
