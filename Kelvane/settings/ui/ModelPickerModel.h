// The model sheet's list: the server's model ids in their order, narrowed by the search
// text; the current model's row carries a check mark.
#pragma once

#include <QAbstractListModel>

#include <string>
#include <vector>

namespace kelvane {

class ModelPickerModel final : public QAbstractListModel {
    Q_OBJECT
public:
    ModelPickerModel(std::vector<std::string> models, std::string currentValue, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setQuery(const QString& query);
    const std::vector<std::string>& filtered() const { return filtered_; }

private:
    std::vector<std::string> models_;
    std::string currentValue_;
    std::vector<std::string> filtered_;
};

}  // namespace kelvane
