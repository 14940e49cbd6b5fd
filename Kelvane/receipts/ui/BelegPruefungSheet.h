// The export check: figures by status, a filtered list of the documents with their status
// and hint, reading again with progress, the two options and the continue button that
// hands over the documents that pass. Its state and rules are BelegPruefungViewModel's.
#pragma once

#include "Kelvane/receipts/ui/BelegPruefungViewModel.h"

#include <QAbstractListModel>
#include <QColor>
#include <QDialog>
#include <QStyledItemDelegate>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QHBoxLayout;
class QLayout;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace kelvane {

//! The rows of the shown list.
class BelegPruefungRows final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Rolle {
        StatusRolle = Qt::UserRole + 1,
        ColorRole,
        HintRole,
        HintRedRole,
        ExportableRole,
        CheckboxHelpRole,
    };
    explicit BelegPruefungRows(BelegPruefungViewModel& model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    //! Takes the view-model's shown list anew.
    void neu();
    const BelegPruefungViewModel::Eintrag* eintrag(int row) const;

private:
    BelegPruefungViewModel& model_;
    std::vector<BelegPruefungViewModel::Eintrag> zeilen_;
};

//! One row: checkbox, file name elided in the middle, a 190 wide status with its dot and a
//! 220 wide hint.
class BelegPruefungRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int statusBreite = 190;
    static constexpr int hintWidth = 220;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    //! A cell less the list's 20 on either side and 5 above and below.
    static QRect innen(const QRect& zelle);
    static QRect checkboxRect(const QRect& row);
    static QRect hintRect(const QRect& row);
    static QColor color(BelegPruefungViewModel::Color color, const QPalette& palette);
};

class BelegPruefungSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize mindest{680, 480};
    static constexpr QSize ideal{780, 620};

    BelegPruefungSheet(QString titel, std::optional<Feldsatz> feldsatz,
                       std::vector<BelegPruefungViewModel::Eintrag> eintraege,
                       std::optional<BelegPruefungViewModel::Lauf> lauf, std::optional<QString> weiterTitel,
                       BelegPruefungViewModel::Dokumente onNachlesen, std::function<void()> onStopp,
                       BelegPruefungViewModel::Dokumente onWeiter, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(BelegPruefungSheet)

    BelegPruefungViewModel& model() { return model_; }
    BelegPruefungRows& zeilen() { return zeilen_; }
    QSize sizeHint() const override { return ideal; }
    //! The context menu of a row of the shown list; null for a document without text.
    QMenu* contextMenu(int row, QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();

    BelegPruefungViewModel model_;
    BelegPruefungRows zeilen_;
    QLabel* beschreibung_;
    QLayout* keyFigures_;
    QWidget* lauf_;
    QProgressBar* fortschritt_;
    QLabel* fortschrittText_;
    QPushButton* nachlesen_;
    QLabel* notiz_;
    QButtonGroup* filter_;
    QStackedWidget* listOrEmpty_;
    QListView* liste_;
    QCheckBox* ohneTreffer_;
    QCheckBox* toReread_;
    QLabel* fuss_;
    QPushButton* schliessen_;
    QPushButton* next_;
};

}  // namespace kelvane
