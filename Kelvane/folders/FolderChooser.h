// How the watcher asks the user for a store's folder: a folder dialog and the warning before
// a whole standard folder is bound. The window fills it with dialogs; tests script the answers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane {

class FolderChooser {
public:
    enum class WholeFolderAnswer { chooseAnother, useAnyway };

    virtual ~FolderChooser() = default;
    //! A dialog for one existing folder (new folders may be made in it) showing `message`,
    //! its accept button named `prompt`, opened in `startIn` when given; none when the user
    //! cancels. Main executor.
    virtual std::optional<std::filesystem::path> chooseDirectory(
        const std::string& message, const std::string& prompt,
        const std::optional<std::filesystem::path>& startIn = std::nullopt) = 0;
    //! The warning before a whole standard folder is used, with the buttons "Choose Another
    //! Folder" and "Use Anyway" in this order; closing it counts as "Use Anyway". Main executor.
    virtual WholeFolderAnswer confirmWholeFolder(const std::string& message, const std::string& informative) = 0;
};

}  // namespace kelvane
