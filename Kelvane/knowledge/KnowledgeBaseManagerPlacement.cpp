// Originals of stores bound to a folder on disk: whether an import copies, whether a
// file lies in the folder already, and placing files and data into it.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/fs/FileTags.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// One subfolder component as the folder gets it.
std::string cleanComponent(std::string part) {
    for (char& c : part)
        if (c == '/' || c == ':' || c == '\\' || c == '\n' || c == '\r' || c == '\t') c = '-';
    const char* blanks = " \t\r\n\f\v";
    const std::size_t first = part.find_first_not_of(blanks);
    part = first == std::string::npos ? std::string() : part.substr(first, part.find_last_not_of(blanks) - first + 1);
    // A leading dot would hide the folder from the folder's walk.
    part = KnowledgeBaseManager::listedOnDisk(part, "");
    // 120 characters, never cutting into one.
    std::size_t bytes = 0;
    for (int count = 0; bytes < part.size() && count < 120; ++count) {
        ++bytes;
        while (bytes < part.size() && (static_cast<unsigned char>(part[bytes]) & 0xC0) == 0x80) ++bytes;
    }
    part.resize(bytes);
    if (part.empty() || part == "." || part == "..") return "Seite";
    return part;
}

std::string resolvedPath(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    if (ec) out = path.lexically_normal();
    return out.string();
}

// Writes `data` to a file that must not exist yet; none or the reason it failed.
std::optional<WriteRefusal> writeExclusively(const fs::path& target, const std::string& data) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return WriteRefusal::ofErrno(errno);
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const auto reason = WriteRefusal::ofErrno(errno);
            ::close(fd);
            ::unlink(target.c_str());
            return reason;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        // A file cut short is no copy: it must not be found later as the original.
        const auto reason = WriteRefusal::ofErrno(errno);
        ::unlink(target.c_str());
        return reason;
    }
    return std::nullopt;
}

// Copies `source` to a file that must not exist yet; "" or the reason it failed.
std::string copyExclusively(const fs::path& source, const fs::path& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::strerror(errno);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const std::string reason = std::strerror(errno);
        ::close(in);
        return reason;
    }
    std::string reason;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            break;
        }
        ssize_t done = 0;
        while (done < n && reason.empty()) {
            const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno != EINTR) reason = std::strerror(errno);
            if (w > 0) done += w;
        }
        if (!reason.empty()) break;
    }
    ::close(in);
    if (::close(out) != 0 && reason.empty()) reason = std::strerror(errno);
    if (!reason.empty()) ::unlink(target.c_str());
    return reason;
}

}  // namespace

bool KnowledgeBaseManager::shouldCopyDocuments(const std::string& projectId) {
    std::optional<KBProject> project;
    try {
        project = store_.project(projectId);
    } catch (const std::exception&) {
        project.reset();
    }
    if (!project) return true;
    if (project->folderBookmark) return false;
    return project->copyDocuments;
}

std::optional<fs::path> KnowledgeBaseManager::fileInsideProjectFolder(const std::optional<fs::path>& file,
                                                                      const std::string& projectId) {
    if (!file) return std::nullopt;
    const auto folder = folderWatcher().folderURL(projectId);
    if (!folder) return std::nullopt;
    if (resolvedPath(*file).rfind(resolvedPath(*folder) + "/", 0) == 0) return file;
    return std::nullopt;
}

std::optional<fs::path> KnowledgeBaseManager::folderDirectory(const std::string& projectId,
                                                              const std::optional<std::string>& folderId,
                                                              const std::vector<KBFolder>& folders) {
    if (!folderId) return folderWatcher().folderURL(projectId);
    for (const auto& f : folders)
        if (f.id == *folderId) return folderWatcher().diskURL(f, folders);
    return std::nullopt;
}

std::optional<fs::path> KnowledgeBaseManager::placementFolder(const std::string& projectId,
                                                              const std::optional<std::string>& subfolder) {
    const auto folder = folderWatcher().folderURL(projectId);
    if (!folder) return std::nullopt;
    fs::path target = *folder;
    if (subfolder) {
        std::size_t start = 0;
        while (start <= subfolder->size()) {
            const std::size_t slash = subfolder->find('/', start);
            const std::string part =
                subfolder->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            if (!part.empty()) target /= cleanComponent(part);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
    if (target != *folder) {
        std::error_code ec;
        fs::create_directories(target, ec);
    }
    return target;
}

std::exception_ptr KnowledgeBaseManager::refusalOf(const fs::path& file, const std::string& projectId) {
    if (auto refused = importfiles::refusal(file)) return std::make_exception_ptr(*refused);
    try {
        if (store_.isVaultLocked(projectId)) return std::make_exception_ptr(KBStoreError::vaultLocked());
    } catch (const std::exception&) {
        // The registration meets the same fault and says so.
    }
    return nullptr;
}

std::optional<fs::path> KnowledgeBaseManager::placeInProjectFolder(const fs::path& source, const std::string& projectId,
                                                                   const std::optional<std::string>& subfolder) {
    if (!folderWatcher().folderURL(projectId)) return std::nullopt;
    // A file the store refuses is not copied into the user's folder first: the folder's pass
    // would find the copy and fail it again. It stays where it is, and its import says why.
    if (refusalOf(source, projectId)) return std::nullopt;
    const auto target = placementFolder(projectId, subfolder);
    if (!target) return std::nullopt;
    if (resolvedPath(source).rfind(resolvedPath(*target) + "/", 0) == 0) return source;
    const auto free = freeName(*target, givenname::found(source.filename().string(), givenname::NameKind::document)
                                            .value_or(*givenname::found("document", givenname::NameKind::document)));
    if (!free) {
        log().log("Folder: \"" + source.filename().string() +
                      "\" could not be put into the folder: " + everyNameTaken(source.filename().string(), *target),
                  LogLevel::error);
        return std::nullopt;
    }
    const fs::path& destination = *free;
    // Created exclusively: a name taken meanwhile is never overwritten.
    const std::string failure = copyExclusively(source, destination);
    if (!failure.empty()) {
        log().log("Folder: \"" + source.filename().string() + "\" could not be put into the folder: " + failure,
                  LogLevel::error);
        return std::nullopt;
    }
    // The file manager's tags go along, as with its own copy: the copy is what is read and
    // what the tags are taken from.
    if (const auto tags = platform::FileTags::read(source); tags && !tags->empty()) {
        try {
            platform::FileTags::write(destination, *tags);
        } catch (const platform::FileTagsError&) {
            // A folder on a file system without user attributes keeps the file without them.
        }
    }
    return destination;
}

std::optional<fs::path> KnowledgeBaseManager::placeInProjectFolder(const std::string& data, const std::string& filename,
                                                                   const std::string& projectId,
                                                                   const std::optional<std::string>& subfolder,
                                                                   WriteRefusal* failure) {
    const auto target = placementFolder(projectId, subfolder);
    if (!target) return std::nullopt;
    const std::string name =
        listedOnDisk(safeNameComponent(givenname::found(filename, givenname::NameKind::document), "Seite"), "Seite");
    const auto free = freeName(*target, *givenname::found(name, givenname::NameKind::document));
    if (!free) {
        const auto reason = WriteRefusal::saying(everyNameTaken(name, *target));
        log().log("Folder: \"" + filename + "\" could not be put into the folder: " + reason.text, LogLevel::error);
        if (failure) *failure = reason;
        return std::nullopt;
    }
    const fs::path& destination = *free;
    if (const auto reason = writeExclusively(destination, data)) {
        log().log("Folder: \"" + filename + "\" could not be put into the folder: " + reason->text, LogLevel::error);
        if (failure) *failure = *reason;
        return std::nullopt;
    }
    return destination;
}

}  // namespace kelvane
