/*
 * Holds the editable copy of a store's name, symbol, colour and own image. The constructor fills
 * it from an existing record or with defaults, setters change it, and confirm returns the values
 * once the name passes the naming rules. The own image takes precedence over the symbol in the
 * display, yet both are kept and handed back.
 */
#include "KelvaneCore/views/ProjectEditorModel.h"

#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/GivenName.h"

namespace kelvane {

// The declared size must match in the header and here; a shorter list would leave empty names at
// the end. The default symbol is the first entry.
const std::array<std::string_view, 34> ProjectEditorModel::stockIcons{
    "folder.fill",
    "car.fill",
    "house.fill",
    "banknote",
    "creditcard",
    "briefcase.fill",
    "cross.case.fill",
    "book.fill",
    "graduationcap.fill",
    "airplane",
    "cart.fill",
    "pawprint.fill",
    "leaf.fill",
    "bolt.fill",
    "wrench.and.screwdriver.fill",
    "shield.fill",
    "person.2.fill",
    "building.2.fill",
    "archivebox.fill",
    "doc.text.fill",
    "bicycle",
    "heart.fill",
    "fish.fill",
    "soccerball",
    "figure.skiing.downhill",
    "drop.fill",
    "sun.max.fill",
    "star.fill",
    "checkmark.circle.fill",
    "shippingbox.fill",
    "truck.box.fill",
    "truck.pickup.side.fill",
    "checkmark.square.fill",
    "square",
};

const std::array<std::string_view, 10> ProjectEditorModel::palette{
    "#0D9488", "#2563EB", "#6366F1", "#8B5CF6", "#EC4899", "#DC2626", "#EA580C", "#CA8A04", "#16A34A", "#6B7280",
};

// A record without a symbol starts with the default one, and confirm then returns that. A missing
// colour stays missing.
ProjectEditorModel::ProjectEditorModel(const std::optional<KBProject>& project)
    : isNew_(!project),
      name_(project ? project->name : std::string()),
      selectedIcon_(project && project->icon ? *project->icon : std::string(defaultIcon)),
      selectedColorHex_(project ? project->colorHex : std::nullopt),
      customIconData_(project ? project->customIconData : std::nullopt) {}

std::string_view ProjectEditorModel::titelNeu() {
    return CoreIdentity::current() == CoreApp::pramwick ? "New Project" : "New Knowledge Store";
}

std::string_view ProjectEditorModel::namensfeld() {
    return CoreIdentity::current() == CoreApp::pramwick ? "Project name" : "Knowledge Store name";
}

std::string_view ProjectEditorModel::title() const {
    return isNew_ ? titelNeu() : "Edit Project";
}

std::string_view ProjectEditorModel::confirmTitle() const {
    return isNew_ ? "Create" : "Save";
}

std::string ProjectEditorModel::trimmedName() const {
    // Empty while the name is blank or refused: the sheet cannot be confirmed then.
    return givenname::keptName(name_, "name", givenname::NameKind::store);
}

std::string ProjectEditorModel::refusal() const {
    return givenname::refusalShown(name_, "name", givenname::NameKind::store);
}

bool ProjectEditorModel::isIconSelected(std::string_view icon) const {
    // With an own image set no symbol cell shows as chosen, although the symbol is still stored.
    return !customIconData_ && icon == selectedIcon_;
}

bool ProjectEditorModel::isColorSelected(std::string_view colorHex) const {
    // The comparison is by bytes, so "#0d9488" does not select "#0D9488".
    return selectedColorHex_ && *selectedColorHex_ == colorHex;
}

void ProjectEditorModel::chooseIcon(std::string icon) {
    selectedIcon_ = std::move(icon);
    // Without this the image would go on hiding the symbol just picked.
    customIconData_.reset();
}

std::optional<ProjectEditorModel::Result> ProjectEditorModel::confirm() const {
    std::string trimmed = trimmedName();
    // The same condition as canConfirm, tested again so that a refused name yields no result.
    if (trimmed.empty()) return std::nullopt;
    return Result{std::move(trimmed), selectedIcon_, selectedColorHex_, customIconData_};
}

}  // namespace kelvane
