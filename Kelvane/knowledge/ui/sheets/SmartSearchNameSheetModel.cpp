/*
 * Keeps the typed name, judges it by the smart-folder rules and hands it to the callback at most
 * once. shown() fills the name, setName() follows the typing, and save() commits and then emits
 * close().
 */
#include "Kelvane/knowledge/ui/sheets/SmartSearchNameSheetModel.h"

#include "Kelvane/knowledge/ui/sheets/NewTagSheetModel.h"
#include "KelvaneCore/services/GivenName.h"

namespace kelvane {

SmartSearchNameSheetModel::SmartSearchNameSheetModel(std::string initialName, OnSave onSave, QObject* parent)
    : QObject(parent), initialName_(std::move(initialName)), onSave_(std::move(onSave)) {}

QString SmartSearchNameSheetModel::title() const {
    return initialName_.empty() ? tr("Save Search as Smart Folder") : tr("Rename Smart Folder");
}

bool SmartSearchNameSheetModel::canSave() const {
    // Asks the judge directly, so a blank name blocks saving even though refusal() stays empty for
    // it.
    return !saved_ && !givenname::judge(name_, "name", givenname::NameKind::smartFolder).refused();
}

QString SmartSearchNameSheetModel::refusal() const {
    return QString::fromStdString(givenname::refusalShown(name_, "name", givenname::NameKind::smartFolder));
}

void SmartSearchNameSheetModel::shown() {
    name_ = initialName_;
    Q_EMIT changed();
}

void SmartSearchNameSheetModel::setName(const std::string& name) {
    if (name == name_) return;
    name_ = name;
    Q_EMIT changed();
}

bool SmartSearchNameSheetModel::save() {
    if (!canSave()) return false;
    // Set before the callback runs, so a nested save() is turned away by canSave().
    saved_ = true;
    // Passes on the judged name, not the typed one: " Reports " arrives as "Reports".
    if (onSave_) onSave_(givenname::judge(name_, "name", givenname::NameKind::smartFolder).name);
    Q_EMIT changed();
    Q_EMIT close();
    return true;
}

}  // namespace kelvane
