#include "Kelvane/knowledge/ui/sheets/NewTagSheetModel.h"

#include "KelvaneCore/views/ProjectEditorModel.h"

namespace kelvane {

NewTagSheetModel::NewTagSheetModel(OnCreate onCreate, QObject* parent)
    : QObject(parent), onCreate_(std::move(onCreate)) {}

std::vector<std::string> NewTagSheetModel::palette() {
    return {ProjectEditorModel::palette.begin(), ProjectEditorModel::palette.end()};
}

std::string NewTagSheetModel::trimmedName(const std::string& name) {
    const auto first = name.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = name.find_last_not_of(" \t");
    return name.substr(first, last - first + 1);
}

bool NewTagSheetModel::canCreate() const {
    return !created_ && !trimmedName(name_).empty();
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
    created_ = true;
    if (onCreate_) onCreate_(trimmedName(name_), colorHex_);
    Q_EMIT changed();
    Q_EMIT close();
    return true;
}

}  // namespace kelvane
