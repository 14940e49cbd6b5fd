// The folder name sheet's state: name, symbol and colour, filled from the folder being renamed
// when the sheet is shown; the stock symbols and the palette to choose from; and the commit,
// which hands the trimmed name, the symbol and the colour on once. QtCore only.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class FolderNameSheetModel final : public QObject {
    Q_OBJECT
public:
    using OnSave = std::function<void(const std::string& name, const std::optional<std::string>& icon,
                                      const std::optional<std::string>& colorHex)>;
    static constexpr const char* defaultIcon = "folder.fill";
    static constexpr int symbolsPerRow = 10;

    FolderNameSheetModel(std::string initialName, std::optional<std::string> initialIcon,
                         std::optional<std::string> initialColor, OnSave onSave, QObject* parent = nullptr);

    static std::vector<std::string> stockIcons();
    static std::vector<std::string> palette();

    bool renaming() const { return !initialName_.empty(); }
    QString title() const;
    QString confirmTitle() const;
    const std::string& name() const { return name_; }
    const std::string& icon() const { return icon_; }
    const std::optional<std::string>& colorHex() const { return colorHex_; }
    //! The swatch outlined: exactly equal text only.
    bool isChosenColor(const std::string& hex) const { return colorHex_ == hex; }
    bool canSave() const;
    //! Why the typed name cannot name a folder (a "/" in it, "." or "..", a leading "." in a
    //! store kept in a folder): one sentence shown in the sheet, which stays open with the name;
    //! empty for a blank or fitting name.
    QString refusal() const;
    //! Whether the store lies in a folder on disk, where a folder's name is a directory's.
    void setInBoundStore(bool bound) { inBoundStore_ = bound; }

    //! The sheet was shown: the state starts from the inputs.
    void shown();
    void setName(const std::string& name);
    void chooseIcon(const std::string& icon);
    //! The chosen swatch again clears the colour.
    void pressSwatch(const std::string& hex);
    //! Hands the values on and asks to close; a blank name does nothing. At most once.
    bool save();

Q_SIGNALS:
    void changed();
    void close();

private:
    std::string initialName_;
    std::optional<std::string> initialIcon_;
    std::optional<std::string> initialColor_;
    OnSave onSave_;
    bool inBoundStore_ = false;
    std::string name_;
    std::string icon_ = defaultIcon;
    std::optional<std::string> colorHex_;
    bool saved_ = false;
};

}  // namespace kelvane
