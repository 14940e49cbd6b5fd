// Renaming a processed file inside its own folder: never over another file. A taken name
// gets " (1)", " (2)" … before its extension; a move that fails asks for folder access and
// tries the same target once more.
#pragma once

#include "KelvaneCore/services/Error.h"

#include <filesystem>
#include <functional>
#include <string>

namespace kelvane {

class LogManager;

class RenameError : public Error {
public:
    RenameError(const std::filesystem::path& file, int error);
    int errorNumber() const { return errorNumber_; }

private:
    int errorNumber_;
};

struct InPlaceRename {
    struct Services {
        LogManager& log;
        //! Whether the folder may be written (may ask the user); called once after a failed move.
        std::function<bool(const std::filesystem::path& folder)> ensureWriteAccess;
        //! Runs between the existence test and the move (tests take a name there).
        std::function<void(const std::filesystem::path& target)> beforeMove;
    };

    //! Renames `file` to `newName` or its first free variant, shortened to fit the file
    //! system's name length; returns where the file is now. Throws RenameError with the
    //! move's error when it cannot be moved.
    static std::filesystem::path rename(const std::filesystem::path& file, const std::string& newName,
                                        const Services& services);

    //! Whether two names are the same text (canonically equivalent, case-sensitive).
    static bool sameName(const std::string& a, const std::string& b);
};

}  // namespace kelvane
