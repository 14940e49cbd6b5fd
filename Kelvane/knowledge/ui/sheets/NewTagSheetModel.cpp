/*
 * Keeps the name, the optional colour and the one-time commit behind the new-tag sheet. Setters
 * emit changed only when a value differs, and create() judges the name again before handing it on
 * and asking to close.
 */
#include "Kelvane/knowledge/ui/sheets/NewTagSheetModel.h"

#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/views/ProjectEditorModel.h"

namespace kelvane {

NewTagSheetModel::NewTagSheetModel(OnCreate onCreate, QObject* parent)
    : QObject(parent), onCreate_(std::move(onCreate)) {}

std::vector<std::string> NewTagSheetModel::palette() {
    return {ProjectEditorModel::palette.begin(), ProjectEditorModel::palette.end()};
}

bool NewTagSheetModel::canCreate() const {
    // created_ also turns this false after the commit, which disables Create.
    return !created_ && !givenname::judge(name_, "name", givenname::NameKind::tag).refused();
}

QString NewTagSheetModel::refusal() const {
    return QString::fromStdString(givenname::refusalShown(name_, "name", givenname::NameKind::tag));
}

void NewTagSheetModel::setName(const std::string& name) {
    if (name == name_) return;
    name_ = name;
    Q_EMIT changed();
}

void NewTagSheetModel::setColorHex(const std::string& colorHex) {
    if (colorHex_ == colorHex) return;
    colorHex_ = colorHex;
    Q_EMIT changed();
}

bool NewTagSheetModel::create() {
    if (!canCreate()) return false;
    // Set before the callback, so a nested create() is refused by canCreate().
    created_ = true;
    // Passes the name as the judge returns it, not the raw text.
    if (onCreate_) onCreate_(givenname::judge(name_, "name", givenname::NameKind::tag).name, colorHex_);
    Q_EMIT changed();
    Q_EMIT close();
    return true;
}

}  // namespace kelvane
