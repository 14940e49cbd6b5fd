/*
 * Flattens the tab groups and their pages into one list, filled once in the constructor. Each row
 * holds either a header or a page, and data, flags and tab decide by which of the two is set. The
 * rows do not change afterwards, so no reset or insert signals are needed.
 */
#include "Kelvane/settings/ui/SettingsSidebarModel.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QCoreApplication>

namespace kelvane {

// A group with two pages yields three rows: its header, then the two pages.
SettingsSidebarModel::SettingsSidebarModel(QObject* parent) : QAbstractListModel(parent) {
    for (auto group : allSettingsTabGroups()) {
        rows_.push_back({group, std::nullopt});
        for (auto page : pages(group)) rows_.push_back({std::nullopt, page});
    }
}

// The copy into a std::string supplies the terminating zero that translate needs. Both overloads
// look up the context "SettingsTab".
QString SettingsSidebarModel::title(SettingsTab tab) {
    const auto text = titleText(tab);
    return QCoreApplication::translate("SettingsTab", std::string(text).c_str());
}

QString SettingsSidebarModel::title(SettingsTabGroup group) {
    const auto text = titleText(group);
    return QCoreApplication::translate("SettingsTab", std::string(text).c_str());
}

// A valid parent is itself a row, and rows of a list have no children.
int SettingsSidebarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SettingsSidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    if (row.header) {
        switch (role) {
            case Qt::DisplayRole: return title(*row.header);
            case HeaderRole: return true;
            case Qt::FontRole: return Style::font(11, true);
            case Qt::ForegroundRole: return Style::color(SemanticColor::secondaryLabel);
            default: return {};
        }
    }
    // From here on row.page is set, because a row without a header was built from a page.
    switch (role) {
        case Qt::DisplayRole: return title(*row.page);
        case Qt::DecorationRole: return Symbols::icon(systemImage(*row.page), Style::color(SemanticColor::accent), 16);
        case Style::AccessibilityIdRole:
            return QStringLiteral("settings-page-") + QString::fromUtf8(rawValue(*row.page).data());
        case TabRole: return static_cast<int>(*row.page);
        case HeaderRole: return false;
        default: return {};
    }
}

Qt::ItemFlags SettingsSidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Enabled but not selectable: the header is not greyed out, yet selection passes over it.
    if (rows_[static_cast<std::size_t>(index.row())].header) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

std::optional<SettingsTab> SettingsSidebarModel::tab(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) return std::nullopt;
    return rows_[static_cast<std::size_t>(index.row())].page;
}

// An empty page never equals a tab, so headers are skipped; an unlisted tab gives an invalid
// index.
QModelIndex SettingsSidebarModel::indexOf(SettingsTab tab) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].page == tab) return index(static_cast<int>(i));
    return {};
}

}  // namespace kelvane
