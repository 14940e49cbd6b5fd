#include "Kelvane/processing/InPlaceRename.h"

#include "Kelvane/processing/FileNames.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "platform/fs/MoveNoReplace.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cstring>
#include <optional>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

std::string nfc(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString normalized = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

bool taken(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

}  // namespace

RenameError::RenameError(const fs::path& file, int error)
    : Error(PositionalFormat::format("“%@” could not be renamed: %@.",
                                     {file.filename().string(), std::string(std::strerror(error))})),
      errorNumber_(error) {}

bool InPlaceRename::sameName(const std::string& a, const std::string& b) {
    return a == b || nfc(a) == nfc(b);
}

fs::path InPlaceRename::rename(const fs::path& file, const std::string& newName, const Services& services) {
    const fs::path folder = file.parent_path();
    const fs::path wanted(newName);
    const std::string extension = wanted.has_extension() ? wanted.extension().string().substr(1) : std::string();
    const std::string base = wanted.stem().string();
    fs::path target = folder / FileNames::fittedName(base, std::nullopt, extension);
    if (sameName(target.filename().string(), file.filename().string())) {
        services.log.log(PositionalFormat::format("Filename is already correct: %@", {target.filename().string()}),
                         LogLevel::success);
        return file;
    }
    for (long long counter = 1; taken(target); ++counter)
        target = folder / FileNames::fittedName(base, counter, extension);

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
    if (!services.ensureWriteAccess || !services.ensureWriteAccess(folder)) throw RenameError(file, first);
    // The same target again: free names are not searched a second time.
    const int second = platform::moveNoReplace(file, target);
    if (second != 0) throw RenameError(file, second);
    services.log.log(PositionalFormat::format("File renamed to: %@", {target.filename().string()}), LogLevel::success);
    return target;
}

}  // namespace kelvane
