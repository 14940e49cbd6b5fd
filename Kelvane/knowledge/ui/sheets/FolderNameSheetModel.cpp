/*
 * Keeps the name, symbol and colour being edited and decides whether they may be saved. An empty
 * initial name means a new folder, and this selects the titles and how save() treats the name.
 * shown() copies the inputs into the edited state; the same name rules then drive canSave() and
 * refusal().
 */
#include "Kelvane/knowledge/ui/sheets/FolderNameSheetModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/sheets/NewTagSheetModel.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/views/ProjectEditorModel.h"

namespace kelvane {

FolderNameSheetModel::FolderNameSheetModel(std::string initialName, std::optional<std::string> initialIcon,
                                           std::optional<std::string> initialColor, OnSave onSave, QObject* parent)
    : QObject(parent),
      initialName_(std::move(initialName)),
      initialIcon_(std::move(initialIcon)),
      initialColor_(std::move(initialColor)),
      onSave_(std::move(onSave)) {}

std::vector<std::string> FolderNameSheetModel::stockIcons() {
    return {ProjectEditorModel::stockIcons.begin(), ProjectEditorModel::stockIcons.end()};
}

std::vector<std::string> FolderNameSheetModel::palette() {
    return NewTagSheetModel::palette();
}

QString FolderNameSheetModel::title() const {
    return renaming() ? tr("Rename Folder") : tr("New Folder");
}

QString FolderNameSheetModel::confirmTitle() const {
    return renaming() ? tr("Rename") : tr("Create");
}

bool FolderNameSheetModel::canSave() const {
    // Also false once saved, so the confirm button turns off at the changed signal in save().
    return !saved_ && !givenname::judge(name_, "name", givenname::NameKind::folder, inBoundStore_).refused();
}

QString FolderNameSheetModel::refusal() const {
    return QString::fromStdString(givenname::refusalShown(name_, "name", givenname::NameKind::folder, inBoundStore_));
}

void FolderNameSheetModel::shown() {
    // The field gets the display form, while initialName_ keeps the stored bytes that save()
    // compares with.
    name_ = givenname::shownForm(initialName_);
    icon_ = initialIcon_.value_or(defaultIcon);
    colorHex_ = initialColor_;
    Q_EMIT changed();
}

void FolderNameSheetModel::setName(const std::string& name) {
    if (name == name_) return;
    name_ = name;
    Q_EMIT changed();
}

void FolderNameSheetModel::chooseIcon(const std::string& icon) {
    if (icon == icon_) return;
    icon_ = icon;
    Q_EMIT changed();
}

void FolderNameSheetModel::pressSwatch(const std::string& hex) {
    // An optional without a value equals no string, so a first press sets the colour.
    if (colorHex_ == hex)
        colorHex_.reset();
    else
        colorHex_ = hex;
    Q_EMIT changed();
}

bool FolderNameSheetModel::save() {
    if (!canSave()) return false;
    // Set before the callback and the signals, so a call to save() from within them returns false
    // and the values are handed on once.
    saved_ = true;
    // A name left as shown is the stored one, byte for byte; only a typed one is judged.
    const std::string typed = givenname::typedName(name_, initialName_);
    // In a rename, a typed name equal to the stored one passes unchanged; otherwise, and for a new
    // folder, the name from judge() is used.
    if (onSave_)
        onSave_(renaming() && typed == initialName_ ? typed
                                                    : givenname::judge(name_, "name", givenname::NameKind::folder).name,
                icon_, colorHex_);
    Q_EMIT changed();
    Q_EMIT close();
    return true;
}

}  // namespace kelvane
