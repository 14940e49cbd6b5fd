#include "Kelvane/shelllib/StoredFilesCleanup.h"

#include "KelvaneCore/services/FileSizeText.h"
#include "platform/fs/FileTimes.h"
#include "KelvaneCore/services/Plural.h"

namespace fs = std::filesystem;

namespace kelvane {
namespace {

const std::string tag = "STORED CLEANUP";

std::string withoutExtension(const std::string& name) {
    auto point = name.rfind('.');
    // A leading point starts a hidden name, not an extension.
    if (point == std::string::npos || point == 0) return name;
    return name.substr(0, point);
}

}  // namespace

std::string StoredFilesCleanup::key(const std::string& filename) {
    std::string stem = withoutExtension(withoutExtension(filename));
    if (stem.find("_v") != std::string::npos) return stem.substr(0, stem.find('_'));
    return stem;
}

void StoredFilesCleanup::run(const Services& s) {
    try {
        std::error_code error;
        if (!fs::is_directory(s.folder, error)) return;
        // An empty folder has nothing to remove: the document list (every row of every open
        // database) is not read for it.
        {
            fs::directory_iterator entries(s.folder, error);
            if (error || entries == fs::directory_iterator()) return;
        }

        // Files stamped from here on may belong to an import that runs meanwhile.
        auto queryStart = platform::FileTimes::stampClockNow();
        std::unordered_set<std::string> known;
        bool vaultLocked = false;
        try {
            known = s.documentIds();
            vaultLocked = s.lockedVaultExists ? s.lockedVaultExists() : false;
        } catch (const std::exception& e) {
            s.debugLog.append(tag, std::string("document list unavailable: ") + e.what());
            return;
        }
        int removed = 0;
        std::uint64_t bytes = 0;
        fs::recursive_directory_iterator walk(s.folder, fs::directory_options::skip_permission_denied, error);
        if (error) return;
        for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
            if (error) break;
            const auto& entry = *walk;
            std::error_code entryError;
            std::string name = entry.path().filename().string();
            // A hidden folder holds the notes of switches under way, and a hidden file is one of
            // a switch's own: the next start settles them by their notes.
            const bool hidden = name.starts_with(".") && name != ".DS_Store";
            if (hidden && entry.symlink_status(entryError).type() == fs::file_type::directory)
                walk.disable_recursion_pending();
            if (hidden || entry.symlink_status(entryError).type() != fs::file_type::regular || entryError) continue;
            // While a vault is locked its documents are not listed: a file of an unknown
            // document may be one of them, sealed or still plain, and stays.
            bool leftover = name == ".DS_Store" || (!vaultLocked && !known.contains(key(name)));
            if (!leftover) continue;
            auto changed = platform::FileTimes::statusChange(entry.path());
            if (!changed || *changed >= queryStart || *changed >= s.runBegan) continue;
            std::uint64_t size = entry.file_size(entryError);
            if (entryError) size = 0;
            std::error_code removeError;
            if (fs::remove(entry.path(), removeError)) {
                ++removed;
                bytes += size;
            } else if (removeError) {
                s.debugLog.append(tag, name + ": " + removeError.message());
            }
        }
        // A walk cut short (a folder gone while it was read) still empties the shards and
        // reports what it removed.
        if (error) {
            s.debugLog.append(tag, "walk stopped: " + error.message());
            error.clear();
        }

        for (fs::directory_iterator shards(s.folder, error), end; !error && shards != end; shards.increment(error)) {
            std::error_code shardError;
            if (shards->symlink_status(shardError).type() != fs::file_type::directory) continue;
            if (shards->path().filename().string().starts_with(".")) continue;
            fs::directory_iterator inside(shards->path(), shardError);
            if (!shardError && inside == fs::directory_iterator()) fs::remove(shards->path(), shardError);
        }

        if (removed > 0) {
            s.log.log("Cleaned up: " + counted(static_cast<long long>(removed), "leftover file", "leftover files") +
                          " in the app removed (" + fileSizeText(bytes) +
                          ") – versions, vault files and files without a document.",
                      LogLevel::info);
            s.debugLog.append(tag, "removed " + counted(static_cast<long long>(removed), "file", "files") + ", " +
                                       std::to_string(bytes) + " bytes");
        }
    } catch (const std::exception& e) {
        s.debugLog.append(tag, e.what());
    }
}

}  // namespace kelvane
