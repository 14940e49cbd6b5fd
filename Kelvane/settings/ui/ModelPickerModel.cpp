#include "Kelvane/settings/ui/ModelPickerModel.h"

#include "Kelvane/settings/LanguageModelRules.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

namespace kelvane {

ModelPickerModel::ModelPickerModel(std::vector<std::string> models, std::string currentValue, QObject* parent)
    : QAbstractListModel(parent),
      models_(std::move(models)),
      currentValue_(std::move(currentValue)),
      filtered_(models_) {}

int ModelPickerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(filtered_.size());
}

QVariant ModelPickerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const std::string& id = filtered_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::UserRole: return QString::fromStdString(id);
        case Qt::DecorationRole:
            if (id == currentValue_) return Symbols::icon("checkmark", Style::color(SemanticColor::secondaryLabel), 14);
            return {};
        case Style::AccessibilityIdRole: return QStringLiteral("model-") + QString::fromStdString(id);
        default: return {};
    }
}

void ModelPickerModel::setQuery(const QString& query) {
    const std::string text = query.toStdString();
    beginResetModel();
    filtered_.clear();
    for (const auto& id : models_)
        if (LanguageModelRules::modelMatches(id, text)) filtered_.push_back(id);
    endResetModel();
}

}  // namespace kelvane
