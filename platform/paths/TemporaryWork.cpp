/*
 * Names temporary files and folders so that a later run can tell whose they are, and clears away
 * those left behind. A name is the prefix of its kind, the process id, a dash, a new UUID and an
 * optional suffix; owner() reads the id back out of it. The cleaning calls share removeEntries()
 * and differ only in the test that decides what stays. A change to the form of the name must
 * therefore reach name(), owner() and removeOwn() together.
 */
#include "platform/paths/TemporaryWork.h"

#include "platform/paths/NewUUID.h"
#include "platform/paths/Paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace kelvane::platform {

namespace fs = std::filesystem;

namespace {

fs::path folderOr(const fs::path& folder) {
    return folder.empty() ? Paths::privateTemporaryFolder() : folder;
}

// Removes the entries directly in the folder whose name `keep` turns down, and returns how many
// went completely. An empty path means the private temporary folder; if that cannot be made
// private, nothing is removed.
template <typename Keep>
int removeEntries(const fs::path& given, Keep keep) {
    fs::path folder;
    try {
        folder = folderOr(given);
    } catch (const fs::filesystem_error&) {
        return 0;
    }
    // Collected first and removed afterwards, since it is unspecified whether a running directory
    // iterator notices entries that go meanwhile.
    std::vector<fs::path> gone;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!keep(name)) gone.push_back(it->path());
    }
    int removed = 0;
    for (const auto& entry : gone) {
        std::error_code removal;
        // On failure remove_all returns the largest value of its type, which is above 0 as well,
        // so the error code has to be checked too.
        if (fs::remove_all(entry, removal) > 0 && !removal) ++removed;
    }
    return removed;
}

}  // namespace

std::string_view TemporaryWork::prefix(Kind kind) {
    switch (kind) {
        case Kind::uploadCopy: return "api-upload-";
        case Kind::externalEdit: return "external-edit-";
        case Kind::versionRead: return "version-activate-";
        case Kind::adminVersion: return "api-version-";
        case Kind::folderExport: return "export-";
        case Kind::sampleVersion: return "kelvane-sample-";
        case Kind::crawledPDF: return "crawl-";
        case Kind::crawledImage: return "crawl-image-";
        case Kind::packageExport: return "Kelvane-Export-";
        case Kind::packageImport: return "Kelvane-Import-";
        case Kind::dragOut: return "drag-out-";
        case Kind::transcription: return "transcribe-";
        case Kind::iWorkPreview: return "iwork-";
        case Kind::videoFrames: return "kelvane-video-";
        case Kind::driveBuffer: return "drive-";
    }
    return "kelvane-work-";
}

std::string TemporaryWork::name(Kind kind, std::string_view suffix) {
    return std::string(prefix(kind)) + std::to_string(Paths::processId()) + "-" + newUUID() + std::string(suffix);
}

fs::path TemporaryWork::path(Kind kind, std::string_view suffix) {
    return Paths::privateTemporaryFolder() / name(kind, suffix);
}

fs::path TemporaryWork::newFolder(Kind kind, const fs::path& in) {
    const fs::path base = folderOr(in);
    Paths::createPrivateDirectories(base);
    // mkdir fails on an existing entry, so the folder returned is always newly made.
    const fs::path folder = base / name(kind);
    // Private from its first moment: nobody else may see what lands in it.
    if (::mkdir(folder.c_str(), 0700) != 0)
        throw fs::filesystem_error("cannot create folder", folder, std::error_code(errno, std::generic_category()));
    ::chmod(folder.c_str(), 0700);
    return folder;
}

bool TemporaryWork::isWork(std::string_view entryName) {
    for (const Kind kind : kinds)
        if (entryName.starts_with(prefix(kind))) return true;
    return false;
}

// The process id in a work name, or 0 when no prefix is followed by one. For "crawl-image-4711-…"
// the prefix "crawl-" leaves "image" before the dash, which is no number; "crawl-image-" leaves
// 4711.
long TemporaryWork::owner(std::string_view entryName) {
    for (const Kind kind : kinds) {
        const std::string_view start = prefix(kind);
        if (!entryName.starts_with(start)) continue;
        // "crawl-" also starts "crawl-image-": every kind is tried.
        const std::string_view rest = entryName.substr(start.size());
        const std::size_t dash = rest.find('-');
        // At most ten digits are read, which cannot overflow a 64-bit long.
        if (dash == 0 || dash == std::string_view::npos || dash > 10) continue;
        long process = 0;
        bool digits = true;
        for (const char c : rest.substr(0, dash)) {
            if (c < '0' || c > '9')
                digits = false;
            else
                process = process * 10 + (c - '0');
        }
        if (digits && process > 0) return process;
    }
    return 0;
}

// Entries without a work prefix stay, and so does work of another process that still runs. Work
// with no readable id goes. So does work under this process's own id, as ids are used again after
// a process ends; a sweep must therefore come before this process makes work of its own there.
int TemporaryWork::sweep(const fs::path& folder) {
    const long self = Paths::processId();
    const auto keep = [self](const std::string& name) {
        if (!isWork(name)) return true;
        const long process = owner(name);
        return process != 0 && process != self && Paths::processRuns(process);
    };
    if (!folder.empty()) return removeEntries(folder, keep);
    // Both private folders: large plain work lies on disk, the rest in the runtime folder.
    int removed = removeEntries({}, keep);
    try {
        const fs::path onDisk = Paths::privateWorkFolder();
        // Without a usable runtime folder both paths are the same, and it has been swept already.
        if (onDisk != Paths::privateTemporaryFolder()) removed += removeEntries(onDisk, keep);
    } catch (const fs::filesystem_error&) {
    }
    return removed;
}

int TemporaryWork::removeOwn(Kind kind, const fs::path& folder) {
    // The closing dash keeps process 12 from matching the work of process 123.
    const std::string own = std::string(prefix(kind)) + std::to_string(Paths::processId()) + "-";
    return removeEntries(folder, [&own](const std::string& name) { return !name.starts_with(own); });
}

}  // namespace kelvane::platform
