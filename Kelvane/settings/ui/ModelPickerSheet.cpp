#include "Kelvane/settings/ui/ModelPickerSheet.h"

#include "Kelvane/settings/ui/ModelPickerModel.h"
#include "Kelvane/ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The check mark stands at the row's trailing end, so the ids stay aligned.
class TrailingCheckDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->decorationPosition = QStyleOptionViewItem::Right;
        option->decorationAlignment = Qt::AlignRight | Qt::AlignVCenter;
    }
};

}  // namespace

ModelPickerSheet::ModelPickerSheet(std::vector<std::string> models, std::string currentValue,
                                   std::function<void(const std::string&)> onSelect, QWidget* parent)
    : QDialog(parent), onSelect_(std::move(onSelect)) {
    setObjectName("model-picker-sheet");
    setWindowTitle(tr("Select Model"));
    setFixedSize(sheetWidth, sheetHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 8);
    auto* title = new QLabel(tr("Select Model"), this);
    title->setFont(Style::font(Metrics::bodyFontSize, true));
    header->addWidget(title);
    header->addStretch(1);
    done_ = new QPushButton(tr("Done"), this);
    done_->setObjectName("model-picker-done");
    done_->setDefault(true);
    done_->setAutoDefault(true);
    header->addWidget(done_);
    column->addLayout(header);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 8);
    search_ = new QLineEdit(this);
    search_->setObjectName("model-picker-search");
    search_->setPlaceholderText(tr("Search \u2026"));
    search_->setClearButtonEnabled(true);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    column->addWidget(Style::divider(this));

    model_ = new ModelPickerModel(std::move(models), std::move(currentValue), this);
    list_ = new QListView(this);
    list_->setObjectName("model-picker-list");
    list_->setModel(model_);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setItemDelegate(new TrailingCheckDelegate(list_));
    list_->setSpacing(2);
    column->addWidget(list_, 1);

    connect(done_, &QPushButton::clicked, this, &QDialog::reject);
    connect(search_, &QLineEdit::textChanged, model_, &ModelPickerModel::setQuery);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const std::string id = index.data(Qt::UserRole).toString().toStdString();
        if (onSelect_) onSelect_(id);
        accept();
    });
}

}  // namespace kelvane
