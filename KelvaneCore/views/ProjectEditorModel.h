// The state and rules of the sheet that creates a knowledge store or edits one's name, icon
// and colour: the 34 stock symbols and 10 colours other choosers offer too, the texts of the
// host application, which cell and colour show as chosen, and what goes back on confirming.
// The sheet changes no store: the caller does, with the values it is handed.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBRecords.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class ProjectEditorModel {
public:
    static const std::array<std::string_view, 34> stockIcons;
    static const std::array<std::string_view, 10> palette;
    static constexpr std::string_view defaultIcon = "folder.fill";

    //! What the confirm button hands back: the trimmed name, the symbol (also while an own
    //! image is set), the colour, the own image.
    struct Result {
        std::string name;
        std::optional<std::string> icon;
        std::optional<std::string> colorHex;
        std::optional<Data> customIconData;
        bool operator==(const Result&) const = default;
    };

    //! Without a store a new one is being created.
    explicit ProjectEditorModel(const std::optional<KBProject>& project = std::nullopt);

    //! "New Project" under the sibling application, else "New Knowledge Store" (English keys).
    static std::string_view titelNeu();
    //! "Project name" under the sibling application, else "Knowledge Store name".
    static std::string_view namensfeld();

    bool isNew() const { return isNew_; }
    //! titelNeu for a new store, else "Edit Project".
    std::string_view title() const;
    //! "Create" for a new store, else "Save".
    std::string_view confirmTitle() const;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    //! The name without white space and line breaks at either end.
    std::string trimmedName() const;
    bool canConfirm() const { return !trimmedName().empty(); }
    //! Why the name is refused; empty while it is blank or taken.
    std::string refusal() const;

    const std::string& selectedIcon() const { return selectedIcon_; }
    const std::optional<std::string>& selectedColorHex() const { return selectedColorHex_; }
    const std::optional<Data>& customIconData() const { return customIconData_; }

    //! A cell is chosen when it is the symbol and no own image is set.
    bool isIconSelected(std::string_view icon) const;
    //! A colour is chosen when its text is the stored one exactly.
    bool isColorSelected(std::string_view colorHex) const;
    bool isNoColorSelected() const { return !selectedColorHex_; }

    //! A symbol cell: the symbol, and the own image is dropped.
    void chooseIcon(std::string icon);
    void chooseColor(std::optional<std::string> colorHex) { selectedColorHex_ = std::move(colorHex); }
    //! The PNG bytes of a chosen own image; the symbol stays as it was.
    void setCustomImage(Data png) { customIconData_ = std::move(png); }
    void removeCustomImage() { customIconData_.reset(); }

    //! What the caller is handed; none while the name is blank.
    std::optional<Result> confirm() const;

private:
    bool isNew_;
    std::string name_;
    std::string selectedIcon_;
    std::optional<std::string> selectedColorHex_;
    std::optional<Data> customIconData_;
};

}  // namespace kelvane
