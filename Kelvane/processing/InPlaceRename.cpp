/*
 * Picks a fitting free name in the file's own folder, tries the move and, if it fails, asks for
 * folder access and tries that same target again. Every way out either returns the path the file
 * now has or throws, so a caller goes on with the returned path and not the one it passed.
 */
#include "Kelvane/processing/InPlaceRename.h"

#include "Kelvane/processing/FileNames.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "platform/fs/MoveNoReplace.h"

#include "KelvaneCore/services/GivenName.h"

#include <cerrno>
#include <cstring>
#include <optional>

namespace kelvane {

namespace fs = std::filesystem;

RenameError::RenameError(const fs::path& file, int error)
    : Error(PositionalFormat::format("“%@” could not be renamed: %@.",
                                     {file.filename().string(), std::string(std::strerror(error))})),
      errorNumber_(error) {}

bool InPlaceRename::sameName(const std::string& a, const std::string& b) {
    return givenname::sameName(a, b);
}

fs::path InPlaceRename::rename(const fs::path& file, const std::string& newName, const Services& services) {
    const fs::path folder = file.parent_path();
    const fs::path wanted(newName);
    // extension() keeps its dot and substr(1) drops it: “Bill.pdf” gives “pdf”, and stem() gives
    // “Bill”.
    const std::string extension = wanted.has_extension() ? wanted.extension().string().substr(1) : std::string();
    const std::string fitted = FileNames::fittedName(wanted.stem().string(), std::nullopt, extension);
    if (sameName(fitted, file.filename().string())) {
        services.log.log(PositionalFormat::format("Filename is already correct: %@", {fitted}), LogLevel::success);
        return file;
    }
    // This test only looks. A name taken between it and the move makes moveNoReplace fail instead
    // of overwriting that file.
    const auto free = givenname::nextFree(
        fitted, [&](const std::string& name) { return givenname::takenIn(folder, name); }, !extension.empty(), 9'999,
        givenname::Numbering::bracketed);
    // No move was tried here, so there is no error of one to pass on; EEXIST says the names were
    // taken.
    if (!free) throw RenameError(file, EEXIST);
    const fs::path target = folder / *free;

    if (services.beforeMove) services.beforeMove(target);
    const int first = platform::moveNoReplace(file, target);
    if (first == 0) {
        services.log.log(PositionalFormat::format("File renamed to: %@", {target.filename().string()}),
                         LogLevel::success);
        return target;
    }
    services.log.log(PositionalFormat::format("Renaming failed (%@) – requesting folder access …",
                                              {std::string(std::strerror(first))}),
                     LogLevel::warning);
    // Without a callback, or when it refuses, the first move's error is thrown; after a second
    // try, the second's.
    if (!services.ensureWriteAccess || !services.ensureWriteAccess(folder)) throw RenameError(file, first);
    // The same target again: free names are not searched a second time.
    const int second = platform::moveNoReplace(file, target);
    if (second != 0) throw RenameError(file, second);
    services.log.log(PositionalFormat::format("File renamed to: %@", {target.filename().string()}), LogLevel::success);
    return target;
}

}  // namespace kelvane
