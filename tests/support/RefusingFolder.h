// A folder that refuses every write, even root's: it and the folders inside it are made
// immutable until the object goes.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kelvane::testing {

//! Sets or clears a file's immutable flag (root, and a file system with chattr); false when it cannot.
inline bool setImmutable(const std::filesystem::path& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

class RefusingFolder {
public:
    RefusingFolder() = default;
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;
    ~RefusingFolder() { release(); }

    //! "" once `folder` refuses writes, else why it cannot here.
    std::string refuse(const std::filesystem::path& folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::vector<std::filesystem::path> folders{folder};
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory()) folders.push_back(it->path());
        // The innermost first: an immutable folder's children cannot be changed any more.
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            if (!setImmutable(*it, true)) return "an immutable folder needs root and a file system with chattr";
            set_.push_back(*it);
        }
        return "";
    }
    void release() {
        for (const auto& folder : set_) setImmutable(folder, false);
        set_.clear();
    }

private:
    std::vector<std::filesystem::path> set_;
};

}  // namespace kelvane::testing
