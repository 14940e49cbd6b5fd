// The settings window's page list: three headed sections, one row per page. Headers cannot
// be selected; rows carry "settings-page-" and the page id as their accessibility id.
#pragma once

#include "Kelvane/settingsstate/SettingsTab.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace kelvane {

class SettingsSidebarModel final : public QAbstractListModel {
    Q_OBJECT
public:
    //! The page of a row (none for a header).
    static constexpr int TabRole = Qt::UserRole + 1;
    static constexpr int HeaderRole = Qt::UserRole + 2;

    explicit SettingsSidebarModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    std::optional<SettingsTab> tab(const QModelIndex& index) const;
    QModelIndex indexOf(SettingsTab tab) const;
    static QString title(SettingsTab tab);
    static QString title(SettingsTabGroup group);

private:
    struct Row {
        std::optional<SettingsTabGroup> header;
        std::optional<SettingsTab> page;
    };
    std::vector<Row> rows_;
};

}  // namespace kelvane
