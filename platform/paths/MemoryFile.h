// A file that lives in memory only (an anonymous memory file of the kernel): bytes that must
// not touch a disk, such as a vault document's plaintext, handed to readers that open files
// by path.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace kelvane::platform {

class MemoryFile {
public:
    //! A memory file holding `data`; nothing when the system offers none or memory runs out.
    static std::optional<MemoryFile> create(std::string_view data);
    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&& other) noexcept;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile();

    //! A path that opens the file while this object lives, in this process and in the
    //! programs it starts ("/proc/<pid>/fd/<n>").
    std::filesystem::path path() const;

private:
    explicit MemoryFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kelvane::platform
