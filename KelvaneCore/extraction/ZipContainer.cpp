/*
 * Opens an archive through libzip and checks each entry's listing before a container is handed
 * out, so a caller gets either a fully listed container or nothing. Lookups then go through a name
 * index, and content is unpacked only on demand, piece by piece. read and readAll both end in
 * readWhile, the one place that unpacks. All reads of a container add to one counter, which is
 * held against the same size cap that the declared sizes had to meet.
 */
#include "KelvaneCore/extraction/ZipContainer.h"

#include "KelvaneCore/services/FileSizeText.h"

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>

namespace kelvane {

namespace {

// Absolute names, drive letters and ".." components would leave the archive's own tree
// if anything ever unpacked it; such an archive is not a document we read.
bool isSafeName(std::string_view name) {
    // Both slash kinds separate components, and only a component that is exactly ".." is refused:
    // "a/../b" and "a\..\b" fail, "a..b" passes. The loop also checks the piece after the last
    // separator.
    if (name.empty()) return false;
    if (name.front() == '/' || name.front() == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool isSymlink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    // For entries made on Unix the upper 16 bits of the attributes hold the file mode, whose type
    // bits mark a link.
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

void ZipContainer::Closer::operator()(zip* archive) const {
    // Frees the archive without writing anything back.
    zip_discard(archive);
}

namespace {
// Closes the entry when readWhile is left by an exception, be it the size cap or one thrown by the
// sink.
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
}  // namespace

// Moving keeps byName_ valid: its keys are views into the names in files_, and a moved vector
// hands over its buffer, so the strings stay where they are.
ZipContainer::ZipContainer(ZipContainer&&) noexcept = default;
ZipContainer& ZipContainer::operator=(ZipContainer&&) noexcept = default;
ZipContainer::~ZipContainer() = default;

std::optional<ZipContainer> ZipContainer::open(const std::filesystem::path& file, std::uint64_t maxTotalSize) {
    std::string refusal;
    return open(file, maxTotalSize, refusal);
}

std::optional<ZipContainer> ZipContainer::open(const std::filesystem::path& file, std::uint64_t maxTotalSize,
                                               std::string& refusal) {
    return open(file, maxTotalSize, defaultMaxEntries, refusal);
}

std::optional<ZipContainer> ZipContainer::open(const std::filesystem::path& file, std::uint64_t maxTotalSize,
                                               std::uint64_t maxEntries, std::string& refusal,
                                               std::optional<std::uint64_t> maxRatio) {
    // Each failure below sets refusal before returning nothing; on success refusal is left
    // untouched.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        refusal = "the file cannot be found";
        return std::nullopt;
    }
    int code = 0;
    zip_t* raw = zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!raw) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        // The text is copied into refusal before zip_error_fini releases the error it comes from.
        refusal = std::string("the file is no ZIP archive (") + zip_error_strerror(&reason) + ")";
        zip_error_fini(&reason);
        return std::nullopt;
    }
    ZipContainer container;
    // The container owns the archive from here on, so each early return below closes it.
    container.archive_.reset(raw);
    container.maxTotalSize_ = maxTotalSize;

    zip_int64_t count = zip_get_num_entries(raw, 0);
    if (count < 0) {
        refusal = "the archive's entries cannot be listed";
        return std::nullopt;
    }
    // Checked before the reserve below, so an excessive count never leads to a large allocation.
    if (static_cast<std::uint64_t>(count) > maxEntries) {
        refusal = "the archive has " + std::to_string(count) + " entries, more than the " + std::to_string(maxEntries) +
                  " it may have";
        return std::nullopt;
    }
    container.files_.reserve(static_cast<std::size_t>(count));
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(raw, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)) {
            refusal = "entry " + std::to_string(i + 1) + " cannot be read";
            return std::nullopt;
        }
        std::string_view name(stat.name);
        if (!isSafeName(name)) {
            refusal = "the entry “" + std::string(name) + "” would lie outside the archive's folder";
            return std::nullopt;
        }
        if (isSymlink(raw, static_cast<zip_uint64_t>(i))) {
            refusal = "the entry “" + std::string(name) + "” is a symbolic link";
            return std::nullopt;
        }
        // Stays empty when the archive gives no size. Such an entry adds nothing to the total, and
        // while it is read only the size cap bounds it.
        std::optional<std::uint64_t> declared;
        if (stat.valid & ZIP_STAT_SIZE) {
            declared = stat.size;
            total += stat.size;
            // The single size is compared as well because the sum can wrap around: 10 plus 2^64 -
            // 5 gives 5, which would pass on its own.
            if (stat.size > maxTotalSize || total > maxTotalSize) {
                refusal = "the entry “" + std::string(name) + "” unpacks to more bytes than there is room for";
                return std::nullopt;
            }
            const std::uint64_t packed = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
            // The division drops the remainder. With a limit of 200, 20 MiB from 100 KiB gives 204
            // and is refused, while 20 MiB from 110 KiB gives 186 and passes. An unknown or zero
            // packed size counts as 1, which avoids dividing by zero.
            if (maxRatio && stat.size > ratioGraceBytes && stat.size / std::max<std::uint64_t>(packed, 1) > *maxRatio) {
                refusal = "the entry “" + std::string(name) + "” unpacks to " + fileSizeText(stat.size) + " from " +
                          fileSizeText(packed) + ", more than " + std::to_string(*maxRatio) + " times its packed size";
                return std::nullopt;
            }
        }
        // back() needs a non-empty name, which isSafeName has ensured. Folders go to their own
        // list and are therefore not found by file or contains.
        if (name.back() == '/')
            container.folders_.emplace_back(name);
        else
            container.files_.push_back({std::string(name), declared, static_cast<zip_uint64_t>(i)});
    }
    container.declaredTotal_ = total;
    // Built only now: the names no longer move.
    container.byName_.reserve(container.files_.size());
    for (std::size_t i = 0; i < container.files_.size(); ++i) container.byName_.emplace(container.files_[i].name, i);
    return container;
}

const ZipContainer::File* ZipContainer::file(std::string_view name) const {
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : &files_[found->second];
}

bool ZipContainer::contains(std::string_view name) const {
    return file(name) != nullptr;
}

std::vector<std::string> ZipContainer::fileNames() const {
    std::vector<std::string> names;
    names.reserve(files_.size());
    for (const auto& file : files_) names.push_back(file.name);
    return names;
}

std::vector<std::string> ZipContainer::namesIn(std::string_view folder) const {
    std::string prefix(folder);
    // The slash keeps "word" from matching "wordart/x.xml". For "word", the entry "word/a.xml" is
    // listed as "a.xml" and "word/media/b.png" is skipped; an empty folder name lists the top
    // level.
    if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
    std::vector<std::string> names;
    for (const auto& file : files_) {
        if (!file.name.starts_with(prefix)) continue;
        std::string rest = file.name.substr(prefix.size());
        if (rest.empty() || rest.find('/') != std::string::npos) continue;
        names.push_back(std::move(rest));
    }
    return names;
}

bool ZipContainer::read(std::string_view name, const std::function<void(std::string_view)>& sink) {
    return readWhile(name, [&](std::string_view piece) {
        sink(piece);
        return true;
    });
}

// A sink that returns false ends the loop with ok still true, so the caller can't tell an early
// stop from a full read by the result alone.
bool ZipContainer::readWhile(std::string_view name, const std::function<bool(std::string_view)>& sink) {
    const File* known = file(name);
    if (!known) return false;
    const std::optional<std::uint64_t> declared = known->declaredSize;
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive_.get(), known->index, 0));
    if (!entry) return false;
    std::array<char, 65536> buffer;
    bool ok = true;
    std::uint64_t delivered = 0;
    for (;;) {
        zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        // A damaged or hostile entry may inflate to more than its header says; nothing
        // past the declared size is handed on.
        delivered += static_cast<std::uint64_t>(got);
        if (declared && delivered > *declared) {
            ok = false;
            break;
        }
        // Counted over all reads, so reading an entry twice counts twice. The check comes before
        // the sink, so the piece that passes the cap is not delivered, and the counter stays above
        // the cap, which makes later reads that yield bytes throw too.
        consumed_ += static_cast<std::uint64_t>(got);
        if (consumed_ > maxTotalSize_) throw SizeCapExceeded();
        if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) break;
    }
    // release() hands the entry over so that EntryCloser does not close it a second time. An error
    // on closing makes the result false even though the pieces have been delivered.
    if (zip_fclose(entry.release()) != 0) ok = false;
    return ok;
}

std::optional<std::string> ZipContainer::readAll(std::string_view name) {
    std::string out;
    // A failed read drops the part already collected; SizeCapExceeded passes through to the
    // caller.
    if (!read(name, [&](std::string_view piece) { out.append(piece); })) return std::nullopt;
    return out;
}

}  // namespace kelvane
