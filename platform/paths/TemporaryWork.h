// The program's temporary work: every copy it makes for a while (an upload being read, a
// version being read back, a package being packed) lies in the private temporary folder,
// named after its kind, the process that makes it and a new UUID:
// "<kind prefix><process id>-<UUID><suffix>". The process id is what lets a later start
// tell what a killed run left from what another running program still works on; the
// kinds are the one list of what a start may sweep there.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvane::platform {

struct TemporaryWork {
    enum class Kind {
        uploadCopy,
        externalEdit,
        versionRead,
        adminVersion,
        folderExport,
        sampleVersion,
        crawledPDF,
        crawledImage,
        packageExport,
        packageImport,
        dragOut,
        transcription,
        iWorkPreview,
        videoFrames,
        driveBuffer,
    };
    static constexpr std::array<Kind, 15> kinds = {
        Kind::uploadCopy,    Kind::externalEdit,  Kind::versionRead,  Kind::adminVersion,  Kind::folderExport,
        Kind::sampleVersion, Kind::crawledPDF,    Kind::crawledImage, Kind::packageExport, Kind::packageImport,
        Kind::dragOut,       Kind::transcription, Kind::iWorkPreview, Kind::videoFrames,   Kind::driveBuffer,
    };
    static std::string_view prefix(Kind kind);

    //! A new entry's name: prefix, this process's id, "-", a new UUID (upper case), `suffix`.
    static std::string name(Kind kind, std::string_view suffix = {});
    //! That name in the private temporary folder; nothing is created. Throws
    //! std::filesystem::filesystem_error when the folder cannot be made private.
    static std::filesystem::path path(Kind kind, std::string_view suffix = {});
    //! A new 0700 folder of that kind in `in` (the private temporary folder when empty).
    //! Throws std::filesystem::filesystem_error.
    static std::filesystem::path newFolder(Kind kind, const std::filesystem::path& in = {});

    //! Whether an entry's name is one of the kinds.
    static bool isWork(std::string_view entryName);
    //! The process an entry's name says made it; 0 when it names none (also an entry of
    //! an older form, without the process).
    static long owner(std::string_view entryName);
    //! Removes from `folder` (the private temporary folder when empty) the entries of the
    //! kinds that no other running process made: what killed runs left, and this process's
    //! own. Called at the start, before this process makes any, and at the quit. Only
    //! another running program's work stays. Gives how many went.
    static int sweep(const std::filesystem::path& folder = {});
    //! Removes this process's entries of `kind` from `folder` (the private temporary
    //! folder when empty); how many went.
    static int removeOwn(Kind kind, const std::filesystem::path& folder = {});
};

}  // namespace kelvane::platform
