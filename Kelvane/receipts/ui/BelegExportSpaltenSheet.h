// The sheet that picks the columns of a field-table export and whether copies of the
// documents go along. Its state and rules are BelegExportSpaltenViewModel's; Escape and
// Cancel close it without a callback.
#pragma once

#include "Kelvane/receipts/ui/BelegExportSpaltenViewModel.h"

#include <QDialog>
#include <QListView>

#include <vector>

class QAbstractListModel;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace kelvane {

//! A grid of checkable column titles: cells at least 160 wide, widened to fill the row, as
//! high as its rows so the sheet's own scroll area scrolls it.
class ColumnGrid final : public QListView {
    Q_OBJECT
public:
    static constexpr int minCellWidth = 160;
    ColumnGrid(BelegExportSpaltenViewModel& model, std::vector<BelegBlatt::Spalte> spalten, QWidget* parent);
    //! Every cell shows the choice anew.
    void refresh();
    int columnsPerRow() const { return columnsPerRow_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    QAbstractListModel* liste_;
    int columnsPerRow_ = 1;
};

class BelegExportSpaltenSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize mindest{520, 420};
    static constexpr QSize ideal{560, 520};

    BelegExportSpaltenSheet(QString titel, std::optional<QString> gruppeFelderTitel,
                            std::vector<BelegBlatt::Spalte> felder, std::vector<BelegBlatt::Spalte> attribute,
                            std::set<std::string> selten, std::vector<std::string> vorgabe, int anzahlZeilen,
                            BelegExportSpaltenViewModel::OnExport onExport, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(BelegExportSpaltenSheet)

    BelegExportSpaltenViewModel& model() { return model_; }
    QSize sizeHint() const override { return ideal; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* gruppe(const BelegExportSpaltenViewModel::Gruppe& gruppe, int nr);
    void follow();

    BelegExportSpaltenViewModel model_;
    std::vector<ColumnGrid*> raster_;
    struct Selten {
        QString titel;
        QToolButton* button;
        ColumnGrid* raster;
    };
    std::vector<Selten> selten_;
    QCheckBox* files_;
    QLabel* counter_;
    QPushButton* export_;
};

}  // namespace kelvane
