// Read-only access to the entries of a ZIP container (Office and OpenDocument files,
// iWork documents), read in place: nothing is unpacked to disk, so no stored path can
// reach the file system. An archive is refused as a whole when any entry name is
// absolute or has a ".." component, when any entry is a symbolic link, when it has more
// entries than the entry cap, when the entries would unpack to more than the size cap, or
// (where asked) when a large entry declares that it unpacks to far more than its packed size;
// reading stops at the same cap, and an entry never hands over more bytes than the
// archive declares for it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace kelvane {

class ZipContainer {
public:
    //! Default upper bound of all bytes one container may unpack to (declared and read).
    static constexpr std::uint64_t defaultMaxTotalSize = 1ULL << 30;
    //! Default upper bound of the entries (files and folders) of one container.
    static constexpr std::uint64_t defaultMaxEntries = 100'000;
    //! Where it is asked for (an archive that is unpacked whole), an entry declaring more
    //! than `ratioGraceBytes` may unpack to at most this many times its packed size: only
    //! long runs of one byte pack tighter, and those are zip bombs. A document's readers
    //! need no such bound: they stop at their budgets.
    static constexpr std::uint64_t bombRatio = 200;
    static constexpr std::uint64_t ratioGraceBytes = 16ULL << 20;

    //! Thrown by `read` when the unpacked bytes pass `maxTotalSize`.
    struct SizeCapExceeded : std::exception {
        const char* what() const noexcept override {
            return "The file unpacks to more bytes than a document may hold.";
        }
    };

    //! The container, or nothing when the file is no readable ZIP archive or is refused.
    static std::optional<ZipContainer> open(const std::filesystem::path& file,
                                            std::uint64_t maxTotalSize = defaultMaxTotalSize);
    //! The same; on refusal `refusal` says why in a short English phrase naming the entry.
    static std::optional<ZipContainer> open(const std::filesystem::path& file, std::uint64_t maxTotalSize,
                                            std::string& refusal);
    //! The same with an entry cap of its own, and with `maxRatio`, the ratio limit above.
    static std::optional<ZipContainer> open(const std::filesystem::path& file, std::uint64_t maxTotalSize,
                                            std::uint64_t maxEntries, std::string& refusal,
                                            std::optional<std::uint64_t> maxRatio = std::nullopt);

    ZipContainer(ZipContainer&&) noexcept;
    ZipContainer& operator=(ZipContainer&&) noexcept;
    ~ZipContainer();

    //! Whether a file entry of exactly that name exists.
    bool contains(std::string_view name) const;
    //! Names (without the folder) of the file entries directly inside `folder`, in
    //! archive order; entries in deeper folders are not listed.
    std::vector<std::string> namesIn(std::string_view folder) const;
    //! Every file entry's name, in archive order.
    std::vector<std::string> fileNames() const;
    //! The folder entries' names (ending in "/"), in archive order.
    const std::vector<std::string>& folderNames() const { return folders_; }
    //! The sum of the sizes the entries declare: what the container unpacks to.
    std::uint64_t declaredTotalSize() const { return declaredTotal_; }
    //! Hands the entry's bytes to `sink` in pieces; false when the entry is missing or
    //! cannot be read or yields more bytes than declared (what was handed over stays
    //! handed over). Throws SizeCapExceeded.
    bool read(std::string_view name, const std::function<void(std::string_view)>& sink);
    //! The same, but unpacking stops as soon as `sink` returns false; true then too, when
    //! what was unpacked so far was sound. Only the bytes unpacked count towards the cap.
    bool readWhile(std::string_view name, const std::function<bool(std::string_view)>& sink);
    //! The bytes unpacked so far by all reads.
    std::uint64_t unpackedSize() const { return consumed_; }
    //! The whole entry, or nothing.
    std::optional<std::string> readAll(std::string_view name);

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    ZipContainer() = default;
    std::unique_ptr<zip, Closer> archive_;
    struct File {
        std::string name;
        std::optional<std::uint64_t> declaredSize;
        std::uint64_t index = 0;  // in the archive
    };
    const File* file(std::string_view name) const;
    std::vector<File> files_;
    // File name -> place in files_, the first entry of a name winning as in a listing.
    std::unordered_map<std::string_view, std::size_t> byName_;
    std::vector<std::string> folders_;
    std::uint64_t declaredTotal_ = 0;
    std::uint64_t consumed_ = 0;
    std::uint64_t maxTotalSize_ = defaultMaxTotalSize;
};

}  // namespace kelvane
