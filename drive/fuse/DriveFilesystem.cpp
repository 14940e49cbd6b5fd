/*
 * Serves the store's projects, folders and documents as a FUSE file system. The callbacks in the
 * operations table reach the object through self(), and a path is walked from the root, one name
 * at a time, through listings that are kept only while a stamp of the data files stays the same. A
 * file opened for writing lives in a private buffer that flush hands to ext_ as new contents; a
 * read-only open uses the source file itself. lock_ guards the open files and listingsLock_ the
 * kept listings; the two are never nested, and neither is held while the store is asked. A thread
 * started by init watches the revision file and invalidates the paths of updated items until
 * destroy or the destructor stops it.
 */
#include "drive/fuse/DriveFilesystem.h"

#include "KelvaneCore/services/GivenName.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <cstring>
#include <set>

namespace kelvane::drive {

namespace fs = std::filesystem;

namespace {

constexpr const char* tagsAttribute = "user.xdg.tags";

// Valid only inside a FUSE callback. The user data given to FUSE at mount must be a
// DriveFilesystem pointer; init returns the same pointer, because FUSE replaces private_data with
// whatever init returns.
DriveFilesystem& self() {
    return *static_cast<DriveFilesystem*>(fuse_get_context()->private_data);
}

// Splits at the last slash and keeps "/" as the parent of top-level names: "/a/b" gives {"/a",
// "b"}, "/a" gives {"/", "a"}.
std::pair<std::string, std::string> splitParent(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"/", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Skips empty parts, so "/a//b/" gives "a" and "b", and "/" gives no parts, which makes resolved()
// answer with the root itself.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < path.size()) {
        const size_t slash = path.find('/', at);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > at) out.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

bool isContainer(const std::string& identifier) {
    const auto kind = ItemKind::parse(identifier);
    return identifier == rootContainer ||
           (kind && (kind->kind == ItemKind::Case::project || kind->kind == ItemKind::Case::folder));
}

//! The tag name inside the tag bytes: a binary property list of one string "<name>\n<index>".
std::optional<std::string> tagName(const std::optional<Data>& tagData) {
    // Byte 10 carries the type in its high half and the length in its low half: 0x57 announces
    // seven characters, so at least 18 bytes must be there. Data that is too short or of another
    // type counts as no tag.
    if (!tagData || tagData->size() < 12 || ((*tagData)[10] & 0xF0) != 0x50) return std::nullopt;
    const size_t length = (*tagData)[10] & 0x0F;
    if (tagData->size() < 11 + length) return std::nullopt;
    std::string text(tagData->begin() + 11, tagData->begin() + 11 + long(length));
    // Cuts the index off; without a newline find gives npos and the whole text is the name.
    return text.substr(0, text.find('\n'));
}

//! Copies `from` into the open `to`, at most `limit` bytes; false on a failed read or write.
bool copyInto(const fs::path& from, int to, std::optional<off_t> limit) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    char chunk[65536];
    off_t copied = 0;
    bool ok = true;
    // With a limit of 100000 and a source of 80000 bytes, the reads bring 65536 and 14464 bytes,
    // and the third, asking for 20000, meets the end of the file. The loop then ends with ok still
    // true.
    while (!limit || copied < *limit) {
        const size_t want = limit ? size_t(std::min<off_t>(off_t(sizeof chunk), *limit - copied)) : sizeof chunk;
        const ssize_t got = ::read(in, chunk, want);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // A write may take fewer bytes than asked, so the rest of the chunk is offered again until
        // all of it is out.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(to, chunk + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return ::close(in), false;
            done += put;
        }
        copied += got;
    }
    ::close(in);
    // A source shorter than the limit is extended with zeros, which is what truncate() to a larger
    // size has to produce.
    if (ok && limit && copied < *limit) ok = ::ftruncate(to, *limit) == 0;
    return ok;
}

//! A new 0600 buffer file in the private temporary folder, or none.
std::optional<std::pair<int, fs::path>> newBuffer() {
    std::string pattern;
    try {
        pattern = (platform::Paths::privateTemporaryFolder() /
                   (std::string(platform::TemporaryWork::prefix(platform::TemporaryWork::Kind::driveBuffer)) +
                    std::to_string(platform::Paths::processId()) + "-XXXXXX"))
                      .string();
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    // mkostemp writes the chosen letters over the X's in place, so from here on pattern holds the
    // real path. The caller owns both the descriptor and the file and must close the one and
    // unlink the other.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    ::fchmod(fd, 0600);
    return std::pair{fd, fs::path(pattern)};
}

// A copy under the new name but with the same identifier, which is how modifyItem can tell which
// item is to be renamed.
FileProviderItem renamedItem(const FileProviderItem& item, const std::string& filename) {
    return FileProviderItem(item.itemIdentifier(), item.parentItemIdentifier(), filename, item.isDirectory(),
                            item.size(), item.creationDate(), std::nullopt, item.revision(), item.writable(),
                            item.tagData());
}

// Takes the items out of the observer interface so that readdir can pass them on as a plain
// vector.
struct Collector : EnumerationObserver {
    std::vector<FileProviderItem> items;
    void didEnumerateItems(const std::vector<FileProviderItem>& list) override { items = list; }
    void finishEnumerating() override {}
};

// Gives each item a name that is unique within its folder. The first item keeps its plain name and
// later ones are numbered from 2, so the result depends on the order of the items, and a path
// stays valid only while that order and the names do.
std::vector<DriveFilesystem::Entry> uniqueNames(const std::vector<FileProviderItem>& items) {
    std::set<std::string> taken;
    std::vector<DriveFilesystem::Entry> out;
    for (const auto& item : items) {
        // A name is one path component here: no "/" and no NUL (a hand-written inbox entry may
        // hold one), and no longer than other file systems take, so a copy off the drive keeps it.
        std::string name;
        // Example: "a/b" is shown as "a:b". Shortening comes after the replacement, since "%00"
        // makes the name longer.
        for (const char c : item.filename())
            name += c == '/' ? std::string(":") : c == '\0' ? std::string("%00") : std::string(1, c);
        name = givenname::shortened(name);
        if (name.empty() || name == "." || name == "..") name = "Unbenannt";
        std::string shown = name;
        // The number is always applied to the original name, not to the last attempt, so numbers
        // do not pile up. The third argument tells files from folders.
        for (int n = 2; taken.contains(shown); ++n)
            shown = givenname::numbered(name, n, !item.isDirectory(), givenname::Numbering::bracketed);
        taken.insert(shown);
        out.push_back({shown, item});
    }
    return out;
}

}  // namespace

// Without a folder given, the shared data folder is used, so ext_ always starts with one.
DriveFilesystem::DriveFilesystem(std::optional<fs::path> dataDirectory, Changes changes)
    : ext_(dataDirectory ? dataDirectory : std::optional(FileProviderStore::sharedDataDirectory())),
      changes_(changes) {}

// The answer for a change that is not carried out here: -EROFS when changes are refused, else the
// caller's value. Callers that go on with the change pass 0 and return early only on a non-zero
// result.
int DriveFilesystem::unmade(int handedOver) const {
    return changes_ == Changes::refused ? -EROFS : handedOver;
}

DriveFilesystem::~DriveFilesystem() {
    // Must come first: the watcher thread uses this object and its listings.
    stopWatching();
    for (auto& [handle, file] : open_) {
        if (file.fd >= 0) ::close(file.fd);
        // An empty buffer path marks a read-only open, whose file belongs to the store and must
        // stay.
        if (!file.buffer.empty()) ::unlink(file.buffer.c_str());
    }
}

// A fingerprint of the files whose change can alter a listing: the database, its write-ahead log,
// the revision file and the inbox folder. The log is needed because in WAL mode a commit can leave
// the main file untouched. None means that nothing may be kept or reused at this moment.
std::optional<DriveFilesystem::Stamp> DriveFilesystem::stamp() const {
    const auto& data = ext_.store.dataDirectory();
    if (!data) return std::nullopt;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // One second ago, in nanoseconds. At 100.5 s this is 99.5 s, so a file modified at 99.7 s
    // yields no stamp: another write could still follow within the same timestamp step and go
    // unnoticed.
    const std::int64_t settled = (std::int64_t(now.tv_sec) - 1) * 1000000000 + now.tv_nsec;
    Stamp out;
    const fs::path database = *data / "KnowledgeBase.sqlite";
    for (const fs::path& file :
         {database, fs::path(database.string() + "-wal"), *ext_.store.revisionFile(), *ext_.store.inboxDirectory()}) {
        struct stat info {};
        Stamp::File seen;
        if (::stat(file.c_str(), &info) == 0) {
            seen = {true, info.st_ino, info.st_size,
                    std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
            if (seen.modified >= settled) return std::nullopt;
        }
        // A missing file adds its default entry, so a log that appears or vanishes changes the
        // stamp too.
        out.files.push_back(seen);
    }
    return out;
}

// Turns items into a listing with lookups by name and by identifier, and keeps it if that is still
// sound. `before` and `generation` must have been taken before the items were read; otherwise a
// change made during the read would go unseen. The caller gets the listing whether or not it is
// kept.
std::shared_ptr<const DriveFilesystem::Listing> DriveFilesystem::remember(const std::string& container,
                                                                          std::vector<FileProviderItem> items,
                                                                          const std::optional<Stamp>& before,
                                                                          std::uint64_t generation) const {
    auto listing = std::make_shared<Listing>();
    listing->entries = uniqueNames(items);
    for (size_t i = 0; i < listing->entries.size(); ++i) {
        // Both maps store positions in entries, so entries must not be reordered or shortened
        // afterwards.
        listing->byName.emplace(listing->entries[i].name, i);
        listing->byIdentifier.emplace(listing->entries[i].item.itemIdentifier(), i);
    }
    // The documents' files, found once for a listing that is kept rather than once per stat of
    // an entry; a listing read for one call only leaves them to that call.
    if (const auto kind = ItemKind::parse(container);
        before && kind && std::any_of(listing->entries.begin(), listing->entries.end(), [](const Entry& entry) {
            const auto entryKind = ItemKind::parse(entry.item.itemIdentifier());
            return entryKind && entryKind->kind == ItemKind::Case::document;
        })) {
        std::optional<std::string> projectId;
        // Documents are read per project, so a folder first has to be traced to the project it
        // belongs to.
        if (kind->kind == ItemKind::Case::project) projectId = kind->id;
        if (kind->kind == ItemKind::Case::folder)
            if (const auto folder = ext_.store.folder(kind->id)) projectId = folder->projectId;
        if (projectId)
            for (const auto& document : ext_.store.documents(*projectId))
                if (listing->byIdentifier.contains("d_" + document.id))
                    if (auto file = ext_.store.documentFile(document))
                        listing->files.emplace("d_" + document.id, std::move(*file));
    }
    // Kept only when nothing changed while it was read.
    if (before && stamp() == before) {
        std::lock_guard lock(listingsLock_);
        if (generation_ == generation && listedAgainst_ == before) listings_[container] = listing;
    }
    return listing;
}

// Returns the kept listing when the data files are unchanged, else reads a fresh one. The listing
// is shared and immutable, so a caller may go on using it after another thread has cleared the
// cache.
std::shared_ptr<const DriveFilesystem::Listing> DriveFilesystem::listed(const std::string& container) const {
    const auto before = stamp();
    std::uint64_t generation;
    {
        std::lock_guard lock(listingsLock_);
        // A different stamp makes all kept listings stale at once, not just this container's.
        // Raising the generation also stops readers that are still at work from storing a result
        // read against the old state.
        if (listedAgainst_ != before) {
            listings_.clear();
            listedAgainst_ = before;
            ++generation_;
        }
        // Two absent stamps compare equal, so the test above lets them through; without a stamp
        // nothing may be reused.
        if (before)
            if (const auto kept = listings_.find(container); kept != listings_.end()) return kept->second;
        generation = generation_;
    }
    return remember(container, ext_.enumerator(container).items(container), before, generation);
}

// Called after each change handed to ext_, whether it succeeded or not. The higher generation
// keeps a listing whose reading began before the change from being stored after it.
void DriveFilesystem::forgetListings() const {
    std::lock_guard lock(listingsLock_);
    listings_.clear();
    ++generation_;
}

std::vector<DriveFilesystem::Entry> DriveFilesystem::listing(const std::string& container) const {
    return listed(container)->entries;
}

// Walks down from the root and returns the item together with the listing it was found in. That
// listing is null for the root itself, and both are empty when a name is missing.
DriveFilesystem::Resolved DriveFilesystem::resolved(const std::string& path) const {
    Resolved out{ext_.resolveItem(rootContainer), nullptr};
    for (const auto& name : components(path)) {
        // A document in the middle of a path, as in "/project/file.pdf/x", leads nowhere, so
        // callers report -ENOENT.
        if (!out.item || !isContainer(out.item->itemIdentifier())) return {};
        out.in = listed(out.item->itemIdentifier());
        const auto found = out.in->byName.find(name);
        if (found == out.in->byName.end()) return {};
        out.item = out.in->entries[found->second].item;
    }
    return out;
}

std::optional<FileProviderItem> DriveFilesystem::resolve(const std::string& path) const {
    return resolved(path).item;
}

// Translates a store error to a negative errno, as FUSE callbacks return it.
int DriveFilesystem::errorOf(DriveError error) const {
    switch (error) {
        case DriveError::noSuchItem: return -ENOENT;
        case DriveError::featureUnsupported: return -EPERM;
        case DriveError::invalidName: return -EINVAL;
        case DriveError::inboxWriteFailed:
        case DriveError::requestWriteFailed: {
            struct statvfs info {};
            const auto& data = ext_.store.dataDirectory();
            // A failed write is reported as a full disk only if the data folder's file system has
            // no blocks left for ordinary users; otherwise it remains a general input/output
            // error.
            if (data && ::statvfs(data->c_str(), &info) == 0 && info.f_bavail == 0) return -ENOSPC;
            return -EIO;
        }
    }
    return -EIO;
}

int DriveFilesystem::unreadable(const FileProviderItem& item, DriveError error) const {
    // Still there, as listed, but without its bytes: an input/output error, not a missing file.
    if (error == DriveError::noSuchItem && ext_.resolveItem(item.itemIdentifier())) return -EIO;
    return errorOf(error);
}

// Answers from the open file when a handle is given, else from the path, and last from files that
// are still open although their item is gone.
int DriveFilesystem::getattr(const std::string& path, struct stat& out, std::optional<std::uint64_t> handle) const {
    // Takes the size from the descriptor, since a buffer may hold written bytes the store has not
    // yet received. Callers hold lock_, which keeps the descriptor from being closed meanwhile.
    const auto asOpened = [&](const OpenFile& file) {
        struct stat opened {};
        if (::fstat(file.fd, &opened) != 0) return -errno;
        describe(file.item, out);
        out.st_size = opened.st_size;
        return 0;
    };
    if (handle) {
        std::lock_guard lock(lock_);
        if (const auto file = open_.find(*handle); file != open_.end()) return asOpened(file->second);
    }
    const auto found = resolved(path);
    const auto& item = found.item;
    if (!item) {
        // fstat on an open file arrives by its path alone; the store is asked with no lock held.
        std::vector<std::pair<std::uint64_t, std::string>> opened;
        {
            std::lock_guard lock(lock_);
            for (const auto& [handle, file] : open_)
                if (file.path == path) opened.emplace_back(handle, file.item.itemIdentifier());
        }
        for (const auto& [handle, identifier] : opened) {
            // An item that still resolves is not a deleted one; it may merely have a new name, and
            // the old path then stays missing.
            if (ext_.resolveItem(identifier)) continue;
            std::lock_guard lock(lock_);
            // Looked up anew, because the handle may have been released while the store was asked
            // without the lock.
            if (const auto file = open_.find(handle); file != open_.end()) {
                const int rc = asOpened(file->second);
                // Zero links is how POSIX shows a file that was unlinked while open.
                if (rc == 0) out.st_nlink = 0;
                return rc;
            }
        }
        return -ENOENT;
    }
    describe(*item, out);
    if (!item->isDirectory()) {
        // The file's own size: reads stop at the size shown, and the recorded one may be older.
        std::optional<fs::path> source;
        // Uses the file location remembered with a kept listing; only without one is the store
        // asked to find the contents, which costs more per call.
        if (found.in)
            if (const auto file = found.in->files.find(item->itemIdentifier()); file != found.in->files.end())
                source = file->second;
        if (!source)
            if (const auto contents = ext_.fetchContents(item->itemIdentifier());
                std::holds_alternative<FetchedContents>(contents))
                source = std::get<FetchedContents>(contents).source;
        struct stat file {};
        // If the file cannot be found or examined, the size recorded in the item, set by
        // describe(), remains.
        if (source && ::stat(source->c_str(), &file) == 0) out.st_size = file.st_size;
        std::lock_guard lock(lock_);
        // An open write buffer overrides the stored file's size: bytes written but not yet flushed
        // would otherwise lie beyond the end shown to readers.
        for (const auto& [handle, file] : open_) {
            struct stat buffer {};
            if (!file.buffer.empty() && file.item.itemIdentifier() == item->itemIdentifier() &&
                ::fstat(file.fd, &buffer) == 0)
                out.st_size = buffer.st_size;
        }
    }
    return 0;
}

// Fills in what the item itself tells; getattr replaces the size afterwards. Files and folders
// appear to belong to the user running the process, whatever the owner on disk.
void DriveFilesystem::describe(const FileProviderItem& item, struct stat& out) const {
    out = {};
    out.st_uid = ::geteuid();
    out.st_gid = ::getegid();
    const bool writable = changes_ == Changes::handedOver;
    if (item.isDirectory()) {
        out.st_mode = S_IFDIR | (writable ? 0755 : 0555);
        out.st_nlink = 2;
    } else {
        // Both must agree for a writable mode: the drive accepts changes and the item allows
        // writing. Otherwise the file shows as 0444.
        out.st_mode = S_IFREG | ((writable && (item.capabilities() & allowsWriting)) ? 0644 : 0444);
        out.st_nlink = 1;
        out.st_size = item.size();
    }
    if (const auto date = item.contentModificationDate()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(date->time_since_epoch()).count();
        // Splits the nanoseconds: 1700000000250000000 becomes 1700000000 s and 250000000 ns.
        // Without a date both times stay at zero.
        out.st_mtim = out.st_ctim = {time_t(ns / 1000000000), long(ns % 1000000000)};
    }
}

// Reads the folder anew instead of taking a kept listing, then offers the result to the cache
// through remember().
int DriveFilesystem::readdir(const std::string& path, std::vector<std::string>& names) const {
    const auto item = resolve(path);
    if (!item) return -ENOENT;
    if (!item->isDirectory()) return -ENOTDIR;
    // Stamp first, then generation, then the read: remember() can only detect changes that come
    // after these two were taken.
    const auto before = stamp();
    std::uint64_t generation;
    {
        std::lock_guard lock(listingsLock_);
        generation = generation_;
    }
    Collector collector;
    ext_.enumerator(item->itemIdentifier()).enumerateItems(collector);
    const auto listing = remember(item->itemIdentifier(), std::move(collector.items), before, generation);
    for (const auto& entry : listing->entries) names.push_back(entry.name);
    return 0;
}

// Opens a file for writing on a private copy, so the stored file stays as it is until flush hands
// the buffer over. With truncate the copy starts empty and the old contents are not fetched.
int DriveFilesystem::openBuffer(const std::string& path, const FileProviderItem& item, bool truncate,
                                std::uint64_t& handle) {
    auto buffer = newBuffer();
    if (!buffer) return -EIO;
    if (!truncate) {
        const auto contents = ext_.fetchContents(item.itemIdentifier());
        if (std::holds_alternative<DriveError>(contents) ||
            !copyInto(std::get<FetchedContents>(contents).source, buffer->first, std::nullopt)) {
            ::close(buffer->first);
            ::unlink(buffer->second.c_str());
            return std::holds_alternative<DriveError>(contents) ? unreadable(item, std::get<DriveError>(contents))
                                                                : -EIO;
        }
    }
    std::lock_guard lock(lock_);
    handle = nextHandle_++;
    open_.emplace(handle, OpenFile{buffer->first, item, buffer->second, false, path});
    return 0;
}

int DriveFilesystem::open(const std::string& path, int flags, std::uint64_t& handle) {
    const auto item = resolve(path);
    if (!item) return -ENOENT;
    if (item->isDirectory()) return -EISDIR;
    // O_RDWR counts as writing too. The read-only drive is tested before the item's own rights, so
    // it answers -EROFS rather than -EACCES.
    if ((flags & O_ACCMODE) != O_RDONLY) {
        if (const int refused = unmade(0)) return refused;
        if (!(item->capabilities() & allowsWriting)) return -EACCES;
        return openBuffer(path, *item, flags & O_TRUNC, handle);
    }
    const auto contents = ext_.fetchContents(item->itemIdentifier());
    if (std::holds_alternative<DriveError>(contents)) return unreadable(*item, std::get<DriveError>(contents));
    const int fd = ::open(std::get<FetchedContents>(contents).source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    std::lock_guard lock(lock_);
    handle = nextHandle_++;
    // The buffer path stays empty: write then refuses this handle, and release closes the
    // descriptor without deleting the store's file.
    open_.emplace(handle, OpenFile{fd, *item, {}, false, path});
    return 0;
}

// Hands over an empty file at once, so the item exists before any byte is written. The contents
// follow at flush as a change to the item that createItem returned.
int DriveFilesystem::create(const std::string& path, int, std::uint64_t& handle) {
    const auto [parentPath, name] = splitParent(path);
    const auto parent = resolve(parentPath);
    if (!parent) return -ENOENT;
    if (!parent->isDirectory()) return -ENOTDIR;
    // Canonically equal spellings are one name in a folder.
    for (const auto& entry : listing(parent->itemIdentifier()))
        if (givenname::sameName(entry.name, name)) return -EEXIST;
    // Comes after the checks above, so a missing parent or a taken name is reported as such even
    // on a read-only drive.
    if (const int refused = unmade(0)) return refused;
    auto buffer = newBuffer();
    if (!buffer) return -EIO;
    const FileProviderItem shape("", parent->itemIdentifier(), name, false, 0, std::nullopt, std::nullopt, "", true,
                                 std::nullopt);
    auto created = ext_.createItem(shape, buffer->second, 0);
    forgetListings();
    if (created.error || !created.item) {
        ::close(buffer->first);
        ::unlink(buffer->second.c_str());
        return created.error ? errorOf(*created.error) : -EIO;
    }
    std::lock_guard lock(lock_);
    handle = nextHandle_++;
    open_.emplace(handle, OpenFile{buffer->first, std::move(*created.item), buffer->second, false, path});
    return 0;
}

// Reads from a position without moving the descriptor's offset, so parallel reads on one handle do
// not disturb each other. The lock covers only the lookup, not the disk access.
int DriveFilesystem::read(std::uint64_t handle, char* buffer, size_t size, off_t offset) const {
    int fd;
    {
        std::lock_guard lock(lock_);
        const auto file = open_.find(handle);
        if (file == open_.end()) return -EBADF;
        fd = file->second.fd;
    }
    const ssize_t got = ::pread(fd, buffer, size, offset);
    // A result shorter than size, down to 0, means the end of the file was reached.
    return got < 0 ? -errno : int(got);
}

// Changes only the buffer; the dirty mark makes the next flush pass it on.
int DriveFilesystem::write(std::uint64_t handle, const char* buffer, size_t size, off_t offset) {
    std::lock_guard lock(lock_);
    const auto file = open_.find(handle);
    if (file == open_.end()) return -EBADF;
    if (file->second.buffer.empty()) return -EBADF;
    const ssize_t put = ::pwrite(file->second.fd, buffer, size, offset);
    if (put < 0) return -errno;
    file->second.dirty = true;
    return int(put);
}

// Runs at every close() of a descriptor, so possibly several times for one handle. Its result
// reaches the program calling close(), whereas FUSE ignores that of release, so a failed hand-over
// has to be reported here.
int DriveFilesystem::flush(std::uint64_t handle) {
    std::optional<FileProviderItem> item;
    fs::path buffer;
    {
        std::lock_guard lock(lock_);
        const auto file = open_.find(handle);
        if (file == open_.end()) return -EBADF;
        // Spares the store a second hand-over when nothing was written since the last one, and any
        // at all for read-only handles.
        if (!file->second.dirty) return 0;
        item = file->second.item;
        buffer = file->second.buffer;
    }
    const auto result = ext_.modifyItem(*item, changedContents, buffer);
    forgetListings();
    // The file stays dirty after an error, so a later flush tries again.
    if (result.error) return errorOf(*result.error);
    std::lock_guard lock(lock_);
    if (const auto file = open_.find(handle); file != open_.end()) file->second.dirty = false;
    return 0;
}

// Takes the entry out of the map under the lock and cleans up outside it; afterwards no other call
// can find the handle.
int DriveFilesystem::release(std::uint64_t handle) {
    std::optional<OpenFile> file;
    {
        std::lock_guard lock(lock_);
        const auto found = open_.find(handle);
        if (found == open_.end()) return -EBADF;
        file = std::move(found->second);
        open_.erase(found);
    }
    ::close(file->fd);
    if (!file->buffer.empty()) ::unlink(file->buffer.c_str());
    return 0;
}

int DriveFilesystem::truncate(const std::string& path, off_t size, std::optional<std::uint64_t> handle) {
    if (size < 0) return -EINVAL;
    // A read-only drive still reports a missing path as missing.
    if (const int refused = unmade(0)) return resolve(path) ? refused : -ENOENT;
    if (handle) {
        std::lock_guard lock(lock_);
        const auto file = open_.find(*handle);
        // An open buffer is resized in place and handed over by its flush. A read-only or unknown
        // handle falls through to the path below.
        if (file != open_.end() && !file->second.buffer.empty()) {
            if (::ftruncate(file->second.fd, size) != 0) return -errno;
            file->second.dirty = true;
            return 0;
        }
    }
    const auto item = resolve(path);
    if (!item) return -ENOENT;
    if (item->isDirectory()) return -EISDIR;
    auto buffer = newBuffer();
    if (!buffer) return -EIO;
    int rc = 0;
    // Size 0 needs nothing from the old file, so it works even when the old contents cannot be
    // read.
    if (size > 0) {
        const auto contents = ext_.fetchContents(item->itemIdentifier());
        if (std::holds_alternative<DriveError>(contents))
            rc = unreadable(*item, std::get<DriveError>(contents));
        else if (!copyInto(std::get<FetchedContents>(contents).source, buffer->first, size))
            rc = -EIO;
    }
    ::close(buffer->first);
    if (rc == 0) {
        // With no open handle there will be no flush, so the shortened or extended copy is handed
        // over right away.
        const auto result = ext_.modifyItem(*item, changedContents, buffer->second);
        forgetListings();
        if (result.error) rc = errorOf(*result.error);
    }
    ::unlink(buffer->second.c_str());
    return rc;
}

// Carries out only a new name within the same folder. Moving to another folder and replacing an
// existing entry are both refused.
int DriveFilesystem::rename(const std::string& from, const std::string& to, unsigned flags) {
    if (flags & RENAME_EXCHANGE) return -EINVAL;
    if (flags & ~unsigned(RENAME_NOREPLACE)) return -EINVAL;
    const auto item = resolve(from);
    if (!item) return -ENOENT;
    const auto [fromParent, fromName] = splitParent(from);
    const auto [toParent, toName] = splitParent(to);
    const auto target = resolve(toParent);
    if (!target) return -ENOENT;
    if (const int refused = unmade(0)) return refused;
    // A move is refused, never answered EXDEV: that would make mv copy and delete instead.
    if (target->itemIdentifier() != item->parentItemIdentifier()) return -EPERM;
    // Must precede the search for taken names, which would find the item itself and refuse.
    if (fromName == toName) return 0;
    for (const auto& entry : listing(target->itemIdentifier()))
        if (givenname::sameName(entry.name, toName)) return (flags & RENAME_NOREPLACE) ? -EEXIST : -EPERM;
    const auto result = ext_.modifyItem(renamedItem(*item, toName), changedFilename, std::nullopt);
    forgetListings();
    return result.error ? errorOf(*result.error) : 0;
}

int DriveFilesystem::unlink(const std::string& path) {
    const auto item = resolve(path);
    if (!item) return -ENOENT;
    if (const int refused = unmade(0)) return refused;
    // Folders cannot be removed through the drive; rmdir refuses them as well.
    if (item->isDirectory()) return -EPERM;
    const auto error = ext_.deleteItem(item->itemIdentifier());
    forgetListings();
    return error ? errorOf(*error) : 0;
}

// New folders are not offered: -EPERM on a writable drive, -EROFS on a read-only one.
int DriveFilesystem::mkdir(const std::string&) const {
    return unmade(-EPERM);
}

int DriveFilesystem::rmdir(const std::string& path) const {
    return resolve(path) ? unmade(-EPERM) : -ENOENT;
}

// Reports the space of the file system holding the data folder, which is where handed-over files
// end up.
int DriveFilesystem::statfs(struct statvfs& out) const {
    const auto& data = ext_.store.dataDirectory();
    if (!data || ::statvfs(data->c_str(), &out) != 0) return -EIO;
    return 0;
}

// Offers a single attribute, the item's tag name; any other name, or an item without a tag, gives
// -ENODATA.
int DriveFilesystem::getxattr(const std::string& path, const std::string& name, char* value, size_t size) const {
    const auto item = resolve(path);
    if (!item) return -ENOENT;
    const auto tag = name == tagsAttribute ? tagName(item->tagData()) : std::nullopt;
    if (!tag) return -ENODATA;
    // Size 0 asks for the length alone. For a three-letter tag it returns 3, and a second call
    // with room for 2 gets -ERANGE. The value carries no closing NUL.
    if (size == 0) return int(tag->size());
    if (size < tag->size()) return -ERANGE;
    std::memcpy(value, tag->data(), tag->size());
    return int(tag->size());
}

int DriveFilesystem::listxattr(const std::string& path, char* list, size_t size) const {
    const auto item = resolve(path);
    if (!item) return -ENOENT;
    if (!tagName(item->tagData())) return 0;
    // Names in the list end with a NUL, which counts: 13 characters make a length of 14.
    const size_t length = std::strlen(tagsAttribute) + 1;
    if (size == 0) return int(length);
    if (size < length) return -ERANGE;
    std::memcpy(list, tagsAttribute, length);
    return int(length);
}

// The reverse of resolved(): climbs through the parents to the root and appends the name shown in
// each listing. The listing is needed because the shown name can differ from the item's filename.
// None if any step is missing.
std::optional<std::string> DriveFilesystem::pathOf(const std::string& identifier) const {
    if (identifier == rootContainer) return "/";
    const auto item = ext_.resolveItem(identifier);
    if (!item) return std::nullopt;
    const auto parent = pathOf(item->parentItemIdentifier());
    if (!parent) return std::nullopt;
    const auto listing = listed(item->parentItemIdentifier());
    const auto found = listing->byIdentifier.find(identifier);
    if (found == listing->byIdentifier.end()) return std::nullopt;
    // The root is "/" already, so it is dropped before joining; otherwise top-level paths would
    // begin with two slashes.
    return (*parent == "/" ? "" : *parent) + "/" + listing->entries[found->second].name;
}

// Asks the working set what changed and has the kernel drop what it cached for the paths
// concerned. A null fuse skips the invalidation.
void DriveFilesystem::signalChanges(struct fuse* fuse) const {
    struct Invalidator : ChangeObserver {
        const DriveFilesystem& owner;
        struct fuse* fuse;
        Invalidator(const DriveFilesystem& o, struct fuse* f) : owner(o), fuse(f) {}
        void didUpdateItems(const std::vector<FileProviderItem>& items) override {
            for (const auto& item : items)
                if (const auto path = owner.pathOf(item.itemIdentifier()); path && fuse)
                    fuse_invalidate_path(fuse, path->c_str());
        }
        // A deleted item has no path left to look up; its cached entry expires with the one-second
        // timeouts set in init.
        void didDeleteItems(const std::vector<std::string>&) override {}
        void finishEnumeratingChanges(const std::string&, bool) override {}
    } observer(*this, fuse);
    ext_.enumerator(workingSetContainer).enumerateChanges(observer);
}

// Does nothing without a data folder or when a watcher is already running. If the watch cannot be
// set up, the drive works on without it and relies on the timeouts.
void DriveFilesystem::watchRevision(struct fuse* fuse) {
    const auto revision = ext_.store.revisionFile();
    if (!revision || watcher_.joinable()) return;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) return;
    // Watches the folder, not the file, because a watch on the file would stay with the old inode
    // when a new file is renamed over it. The two events cover writing in place and renaming.
    if (::inotify_add_watch(watch, revision->parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
        ::close(watch);
        return;
    }
    // The thread waits in poll without a timeout, so it needs a second descriptor that can wake it
    // to stop.
    stopWatcher_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopWatcher_ < 0) {
        ::close(watch);
        return;
    }
    const std::string name = revision->filename().string();
    watcher_ = std::thread([this, fuse, watch, name] {
        // Aligned because the bytes are read as inotify_event structures below.
        alignas(inotify_event) char events[4096];
        for (;;) {
            pollfd fds[2] = {{watch, POLLIN, 0}, {stopWatcher_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            // After an interrupted poll both revents are still 0, so the loop simply waits again.
            if (fds[1].revents) break;
            if (!(fds[0].revents & POLLIN)) continue;
            bool moved = false;
            // Reads until the non-blocking descriptor is empty, so a burst of events leads to one
            // signalChanges() call.
            for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
                for (char* at = events; at < events + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    if (event->len && name == event->name) moved = true;
                    // Records vary in length: len counts the name with its padding, and is 0 when
                    // there is no name.
                    at += sizeof(inotify_event) + event->len;
                }
            }
            if (moved) signalChanges(fuse);
        }
        ::close(watch);
    });
}

// May be called twice, by destroy and by the destructor: the second call finds no thread to join
// and the descriptor at -1.
void DriveFilesystem::stopWatching() {
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto put = ::write(stopWatcher_, &one, sizeof one);
        // The descriptor is closed only after the join, since the thread polls it until then.
        watcher_.join();
    }
    if (stopWatcher_ >= 0) ::close(stopWatcher_);
    stopWatcher_ = -1;
}

// Builds the callback table once. The lambdas capture nothing, as plain C function pointers
// require.
const fuse_operations& DriveFilesystem::operations() {
    static const fuse_operations table = [] {
        fuse_operations ops{};
        ops.init = [](fuse_conn_info* conn, fuse_config* config) -> void* {
            // Lets O_TRUNC arrive with open instead of as a separate truncate call, so openBuffer
            // can skip copying the old contents.
            if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
            // The kernel may reuse names, attributes and failed lookups for one second, so a
            // change that is not signalled shows up after about that time.
            config->entry_timeout = config->attr_timeout = config->negative_timeout = 1.0;
            // An unlinked open file is never renamed to ".fuse_hidden…": that would arrive as a rename.
            config->hard_remove = 1;
            auto& filesystem = self();
            filesystem.watchRevision(fuse_get_context()->fuse);
            return &filesystem;
        };
        // Runs while the fuse object still exists; the thread holds a pointer to it and must end
        // first.
        ops.destroy = [](void* data) { static_cast<DriveFilesystem*>(data)->stopWatching(); };
        ops.getattr = [](const char* path, struct stat* out, fuse_file_info* fi) {
            // fi is null when the call comes without an open file, and then the path alone
            // decides.
            return self().getattr(path, *out, fi ? std::optional(std::uint64_t(fi->fh)) : std::nullopt);
        };
        ops.readdir = [](const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
                         fuse_readdir_flags) {
            std::vector<std::string> names;
            const int rc = self().readdir(path, names);
            if (rc != 0) return rc;
            fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
            fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
            // Offset 0 tells FUSE that the whole folder is delivered in one pass, so the offset
            // argument can be ignored.
            for (const auto& name : names) fill(buffer, name.c_str(), nullptr, 0, fuse_fill_dir_flags(0));
            return 0;
        };
        ops.open = [](const char* path, fuse_file_info* fi) {
            std::uint64_t handle = 0;
            const int rc = self().open(path, fi->flags, handle);
            fi->fh = handle;
            return rc;
        };
        ops.create = [](const char* path, mode_t, fuse_file_info* fi) {
            std::uint64_t handle = 0;
            const int rc = self().create(path, fi->flags, handle);
            fi->fh = handle;
            return rc;
        };
        ops.read = [](const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
            return self().read(fi->fh, buffer, size, offset);
        };
        ops.write = [](const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
            return self().write(fi->fh, buffer, size, offset);
        };
        ops.flush = [](const char*, fuse_file_info* fi) { return self().flush(fi->fh); };
        ops.release = [](const char*, fuse_file_info* fi) { return self().release(fi->fh); };
        ops.truncate = [](const char* path, off_t size, fuse_file_info* fi) {
            return self().truncate(path, size, fi ? std::optional(std::uint64_t(fi->fh)) : std::nullopt);
        };
        ops.rename = [](const char* from, const char* to, unsigned flags) { return self().rename(from, to, flags); };
        ops.unlink = [](const char* path) { return self().unlink(path); };
        ops.mkdir = [](const char* path, mode_t) { return self().mkdir(path); };
        ops.rmdir = [](const char* path) { return self().rmdir(path); };
        // On a writable drive mode, owner and times are accepted but not stored, so programs that
        // set them after copying do not fail.
        ops.chmod = [](const char*, mode_t, fuse_file_info*) { return self().unmade(0); };
        ops.chown = [](const char*, uid_t, gid_t, fuse_file_info*) { return self().unmade(0); };
        ops.utimens = [](const char*, const timespec*, fuse_file_info*) { return self().unmade(0); };
        ops.mknod = [](const char*, mode_t, dev_t) { return self().unmade(-EPERM); };
        ops.link = [](const char*, const char*) { return self().unmade(-EPERM); };
        ops.symlink = [](const char*, const char*) { return self().unmade(-EPERM); };
        ops.statfs = [](const char*, struct statvfs* out) { return self().statfs(*out); };
        ops.getxattr = [](const char* path, const char* name, char* value, size_t size) {
            return self().getxattr(path, name, value, size);
        };
        ops.listxattr = [](const char* path, char* list, size_t size) { return self().listxattr(path, list, size); };
        ops.setxattr = [](const char*, const char*, const char*, size_t, int) { return self().unmade(-ENOTSUP); };
        ops.removexattr = [](const char*, const char*) { return self().unmade(-ENOTSUP); };
        return ops;
    }();
    return table;
}

}  // namespace kelvane::drive
