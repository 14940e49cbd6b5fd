/*
 * Packs a folder into a ZIP archive and unpacks one into a fresh folder. Packing lists the folder
 * in sorted order and registers the entries with libzip; zip_close does the actual writing, so the
 * source files must stay in place until then. Unpacking lets ZipContainer accept or refuse the
 * archive first, then creates folders and after them files, checking each place against the
 * resolved root before a file is opened.
 */
#include "Kelvane/packages/Archive.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/extraction/ZipContainer.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelvane::ProjectArchive {

namespace fs = std::filesystem;

KBStoreError archiveFailure(const std::string& reason) {
    return KBStoreError::sqlError("Archive operation failed: " + reason);
}

namespace {

std::string quoted(const std::string& name) {
    return "“" + name + "”";
}

struct Entry {
    std::string name;  // "/" between folders; folders without the trailing "/"
    fs::path path;
    bool folder = false;
};

// Anything that cannot be read ends the listing with an exception, so pack never writes an archive
// that silently lacks a part.
std::vector<Entry> entriesOf(const fs::path& folder) {
    std::vector<Entry> entries;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, error), end;
    if (error)
        throw archiveFailure("the folder " + quoted(folder.string()) + " cannot be read (" + error.message() + ")");
    // A failed increment makes the iterator equal to `end`, so the loop can finish with `error`
    // set; the check after it covers that case and the two breaks.
    for (; it != end; it.increment(error)) {
        if (error) break;
        // Looks at a link itself, not its target: a symbolic link is neither file nor folder here
        // and is refused, not followed out of the folder.
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        const std::string name = it->path().lexically_relative(folder).generic_string();
        if (fs::is_directory(status)) {
            entries.push_back({name, it->path(), true});
        } else if (fs::is_regular_file(status)) {
            entries.push_back({name, it->path(), false});
        } else {
            throw archiveFailure(quoted(name) + " is neither a file nor a folder");
        }
    }
    if (error)
        throw archiveFailure("the folder " + quoted(folder.string()) + " cannot be read (" + error.message() + ")");
    // A fixed order, so the same folder always gives the same archive layout.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    // A folder's name is a prefix of its contents' names, so it comes ahead of them: "documents"
    // before "documents/a.pdf".
    return entries;
}

// Formats that carry their own compression.
bool isCompressedAlready(const fs::path& file) {
    static const std::vector<std::string> extensions = {
        ".pdf",     ".jpg", ".jpeg", ".png",  ".heic", ".heif", ".gif", ".webp", ".zip",    ".gz",
        ".bz2",     ".xz",  ".7z",   ".docx", ".xlsx", ".pptx", ".odt", ".ods",  ".odp",    ".pages",
        ".numbers", ".key", ".mp3",  ".m4a",  ".aac",  ".mp4",  ".mov", ".mkv",  ".kelvane"};
    // Only the last extension counts, in any case: "Scan.PDF" gives ".pdf" and is stored,
    // "backup.tar.gz" gives ".gz".
    std::string ext = file.extension().string();
    ext = textFolding::asciiLowercased(ext);
    return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// ZIP keeps a Unix mode in the upper 16 bits of the external attributes: a file's 0100644 is
// 0x81A4 and becomes 0x81A40000.
constexpr zip_uint32_t unixAttributes(mode_t mode) {
    return static_cast<zip_uint32_t>(mode) << 16;
}

}  // namespace

void pack(const fs::path& folder, const fs::path& archive) {
    const std::vector<Entry> entries = entriesOf(folder);
    std::error_code ignored;
    // ZIP_EXCL refuses an existing file, so an earlier archive has to go first. If it cannot be
    // removed, zip_open reports that.
    fs::remove(archive, ignored);
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &code);
    if (!za) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        std::string text = zip_error_strerror(&reason);
        zip_error_fini(&reason);
        throw archiveFailure(quoted(archive.filename().string()) + " cannot be created (" + text + ")");
    }
    // Always throws, so the code after a call can count on a good source or index. The callers
    // build `reason` from zip_strerror(za) before zip_discard frees the handle.
    auto abandon = [&](const std::string& reason) {
        zip_discard(za);
        std::error_code e;
        fs::remove(archive, e);
        throw archiveFailure(reason);
    };
    for (const auto& entry : entries) {
        zip_int64_t index;
        if (entry.folder) {
            index = zip_dir_add(za, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The file is opened only while libzip writes it out, so a package of many
            // documents never holds more than one of them open, nor any in memory.
            zip_source_t* source = zip_source_file(za, entry.path.c_str(), 0, -1);
            if (!source) abandon(quoted(entry.name) + " cannot be read (" + zip_strerror(za) + ")");
            index = zip_file_add(za, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // zip_file_add takes over the source only when it succeeds; after a failure it
                // still has to be freed here.
                zip_source_free(source);
            } else if (isCompressedAlready(entry.path)) {
                // Deflating them again gains nothing and costs most of the packing time.
                zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
            }
        }
        if (index < 0) abandon(quoted(entry.name) + " cannot be added (" + zip_strerror(za) + ")");
        // Fixed modes stand in for the files' own, so local permissions do not travel in the
        // package.
        const mode_t mode = entry.folder ? (S_IFDIR | 0755) : (S_IFREG | 0644);
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, unixAttributes(mode));
    }
    // libzip switches to ZIP64 records by itself for entries or offsets past 4 GiB and
    // for more than 65,535 entries.
    if (zip_close(za) != 0) abandon(std::string(zip_strerror(za)));
}

namespace {

// The entry's place below `root`, or nothing when the joined path would leave it.
std::optional<fs::path> placeBelow(const fs::path& root, const std::string& name) {
    // With root /tmp/w, "a/b" stays below it; "../x" gives /tmp/x, whose relative path starts with
    // ".."; "/etc/x" replaces the root on joining and fails the same way. A name that ends at the
    // root itself, such as ".", is refused too.
    const fs::path joined = (root / fs::path(name)).lexically_normal();
    const fs::path relative = joined.lexically_relative(root);
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    return joined;
}

// The folder must already lie below `root` as the file system resolves it.
bool resolvesBelow(const fs::path& root, const fs::path& folder) {
    // placeBelow compares text only; this asks the disk, so links along the way are resolved.
    // `root` must be canonical. The root itself passes with ".", which top-level files need for
    // their parent.
    std::error_code error;
    const fs::path resolved = fs::canonical(folder, error);
    if (error) return false;
    const fs::path relative = resolved.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

void unpack(const fs::path& archive, const fs::path& into, std::optional<std::uint64_t> room,
            std::uint64_t maxEntries) {
    std::error_code error;
    if (!room) {
        // `into` does not exist yet, so its parent is asked.
        const fs::space_info space = fs::space(into.parent_path(), error);
        if (error) throw archiveFailure("the free space for unpacking cannot be found (" + error.message() + ")");
        room = std::min<std::uint64_t>(space.available, maximumPackageBytes);
    }
    std::string refusal;
    std::optional<ZipContainer> container =
        ZipContainer::open(archive, *room, maxEntries, refusal, ZipContainer::bombRatio);
    if (!container) throw archiveFailure(refusal);

    // create_directory returns false without an error when the folder already exists, so that case
    // is refused as well and no older contents mix with the unpacked ones.
    if (!fs::create_directory(into, error) || error)
        throw archiveFailure("the folder " + quoted(into.string()) + " cannot be created" +
                             (error ? " (" + error.message() + ")" : std::string()));
    fs::permissions(into, fs::perms::owner_all, error);
    // Both checks compare against this path by its text; with a link on the way to `into`, an
    // unresolved root would make good entries look outside.
    const fs::path root = fs::canonical(into, error);
    if (error) throw archiveFailure("the folder " + quoted(into.string()) + " cannot be found");

    auto outside = [&](const std::string& name) {
        return archiveFailure("the entry " + quoted(name) + " would lie outside the archive's folder");
    };
    for (const auto& name : container->folderNames()) {
        auto place = placeBelow(root, name);
        if (!place) throw outside(name);
        fs::create_directories(*place, error);
        if (error || !resolvesBelow(root, *place))
            throw archiveFailure("the folder " + quoted(name) + " cannot be created");
    }
    for (const auto& name : container->fileNames()) {
        auto place = placeBelow(root, name);
        if (!place) throw outside(name);
        // An archive may hold "a/b.txt" without listing "a", so the parent is created here too.
        fs::create_directories(place->parent_path(), error);
        if (error || !resolvesBelow(root, place->parent_path()))
            throw archiveFailure("the folder of " + quoted(name) + " cannot be created");
        // O_EXCL makes a second entry for the same place fail instead of overwriting the first.
        const int fd = ::open(place->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw archiveFailure(quoted(name) + " cannot be written (" + std::strerror(errno) + ")");
        int writeError = 0;
        bool complete = false;
        try {
            complete = container->read(name, [&](std::string_view piece) {
                // write may take only part of a piece, so the rest goes round again. After an
                // error the later pieces are dropped, and the error is thrown once the file is
                // closed.
                while (!piece.empty() && writeError == 0) {
                    const ssize_t n = ::write(fd, piece.data(), piece.size());
                    if (n < 0) {
                        if (errno == EINTR) continue;
                        writeError = errno;
                        break;
                    }
                    piece.remove_prefix(static_cast<std::size_t>(n));
                }
            });
        } catch (const ZipContainer::SizeCapExceeded&) {
            ::close(fd);
            throw archiveFailure("the archive unpacks to more bytes than there is room for");
        }
        // Some file systems report a failed write only on close; an earlier error is kept, as it
        // is the cause.
        if (::close(fd) != 0 && writeError == 0) writeError = errno;
        if (writeError != 0)
            throw archiveFailure(quoted(name) + " cannot be written (" + std::strerror(writeError) + ")");
        if (!complete)
            throw archiveFailure("the entry " + quoted(name) +
                                 " cannot be read in full (it is damaged or larger than the archive declares)");
    }
}

}  // namespace kelvane::ProjectArchive
