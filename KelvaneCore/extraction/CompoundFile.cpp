// Layout read: the header's signature, sector shift, directory start, mini-table start,
// allocation-table index start and its 109 header slots; nothing else of the header.
// Sector s sits at (s + 1) << shift (the header fills sector -1, also with 4096-byte
// sectors). Every walk keeps a visited bitmap, so each sector is read at most once per
// walk and a cyclic chain ends at its first repeat.
#include "KelvaneCore/extraction/CompoundFile.h"

#include "KelvaneCore/extraction/Textkodierung.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kelvane {

namespace {

constexpr std::array<std::uint8_t, 8> signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t directoryEntrySize = 128;

// Set-once flags over sector numbers below `size`.
class Visited {
public:
    // Nothing is marked at first. The size also serves as the range check, so a caller may index a
    // table of that size with a number that `first` accepted.
    explicit Visited(std::size_t size) : bits_(size, false) {}
    //! True the first time for a number, false for a repeat or a number out of range.
    bool first(std::uint32_t number) {
        if (number >= bits_.size() || bits_[number]) return false;
        bits_[number] = true;
        return true;
    }

private:
    std::vector<bool> bits_;
};

// The length at byte 64 counts bytes including the two-byte terminator, so a stored 10 means 8
// bytes, or four UTF-16 units. Capping it at 66 before the subtraction keeps the name within the
// 64 bytes in front of the length field, whatever the entry claims.
std::string entryName(std::span<const std::uint8_t> entry) {
    std::uint16_t length = CompoundFile::u16(entry, 64);
    if (length < 2) return {};
    std::size_t bytes = std::min<std::size_t>(length, 66) - 2;
    std::string_view raw(reinterpret_cast<const char*>(entry.data()), bytes);
    return Textkodierung::decode(raw, Textkodierung::utf16LE()).value_or(std::string());
}

}  // namespace

std::uint16_t CompoundFile::u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Compared by subtraction, because `offset + 2` could wrap around for a very large offset and
    // pass the test.
    if (offset > bytes.size() || bytes.size() - offset < 2) return 0;
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t CompoundFile::u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return 0;
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

std::optional<std::size_t> CompoundFile::sectorOffset(std::uint32_t sector) const {
    // Widened to 64 bits before adding and shifting, so that even the highest sector number does
    // not wrap to a small offset. With shift 9, sector 2 starts at 3 * 512 = 1536 and needs a file
    // of at least 2048 bytes.
    std::uint64_t start = (static_cast<std::uint64_t>(sector) + 1) << shift_;
    if (start + sectorSize_ > data_.size()) return std::nullopt;
    return static_cast<std::size_t>(start);
}

// Needs `fat_` filled, since the table gives both the next sector and the range check. The result
// is made of whole sectors and is not cut to any stream size; a chain that breaks off returns what
// was gathered until then.
Data CompoundFile::walkChain(std::uint32_t first) const {
    Data out;
    Visited visited(fat_.size());
    std::uint32_t sector = first;
    for (std::size_t step = 0; step < maxChainSectors; ++step) {
        if (sector >= endOfChain || sector >= fat_.size()) break;
        auto offset = sectorOffset(sector);
        if (!offset || !visited.first(sector)) break;
        out.insert(out.end(), data_.begin() + *offset, data_.begin() + *offset + sectorSize_);
        sector = fat_[sector];
    }
    return out;
}

// The order of the steps matters: the allocation table comes first because `walkChain` follows it,
// then the directory, then the mini table, and last the mini stream, whose start is known only
// from directory entry 0.
std::optional<CompoundFile> CompoundFile::open(Data data) {
    if (data.size() < 512 || !std::equal(signature.begin(), signature.end(), data.begin())) return std::nullopt;
    CompoundFile file;
    file.data_ = std::move(data);
    // Taken after the move, so that it views the vector the file now owns. `data_` must not change
    // size while this view is in use.
    std::span<const std::uint8_t> bytes(file.data_);

    std::uint16_t shift = u16(bytes, 30);
    if (shift != 9 && shift != 12) return std::nullopt;
    file.shift_ = shift;
    file.sectorSize_ = std::size_t{1} << shift;
    const std::size_t perSector = file.sectorSize_ / 4;
    // A listed allocation-table sector must lie inside the file, so a longer list can only
    // repeat sectors; the cap keeps the table no larger than the file itself.
    const std::size_t fileSectors = file.data_.size() / file.sectorSize_;

    std::vector<std::uint32_t> fatSectors;
    auto keep = [&](std::uint32_t value) {
        // The two highest values, end of chain and free, mark slots without a sector and are
        // passed over.
        if (value < endOfChain && fatSectors.size() < fileSectors) fatSectors.push_back(value);
    };
    // The last slot starts at 76 + 4 * 108 = 508 and so ends exactly at byte 512, which the size
    // check above guarantees.
    for (std::size_t k = 0; k < 109; ++k) keep(u32(bytes, 76 + 4 * k));

    std::uint32_t index = u32(bytes, 68);
    Visited seenIndex(fileSectors);
    for (std::size_t read = 0; index < endOfChain && read < maxIndexSectors; ++read) {
        auto offset = file.sectorOffset(index);
        if (!offset) return std::nullopt;
        if (!seenIndex.first(index)) break;  // an index chain that loops back ends here
        // The last four bytes of an index sector hold the number of the next index sector, not a
        // table sector. With 512-byte sectors that makes 127 slots, and the link at byte 508.
        for (std::size_t k = 0; k + 1 < perSector; ++k) keep(u32(bytes, *offset + 4 * k));
        index = u32(bytes, *offset + file.sectorSize_ - 4);
    }

    file.fat_.reserve(fatSectors.size() * perSector);
    for (std::uint32_t sector : fatSectors) {
        auto offset = file.sectorOffset(sector);
        // Failing is deliberate here: a position in `fat_` is a sector number, so leaving one
        // table sector out would shift all entries behind it and join the wrong sectors.
        if (!offset) return std::nullopt;
        for (std::size_t k = 0; k < perSector; ++k) file.fat_.push_back(u32(bytes, *offset + 4 * k));
    }

    Data directory = file.walkChain(u32(bytes, 48));
    // `n` is the end of an entry, so a partial one at the tail is not read. Unused entries are
    // stored as well, because the left, right and child ids are positions in `entries_`.
    for (std::size_t n = directoryEntrySize; n <= directory.size(); n += directoryEntrySize) {
        std::span<const std::uint8_t> raw(directory.data() + n - directoryEntrySize, directoryEntrySize);
        Entry entry;
        entry.name = entryName(raw);
        // Clearing bit 2 folds type 5 (root storage) into type 1 (storage); a stream's type 2
        // stays 2 and gives false.
        entry.isStorage = (raw[66] & ~0x04) == 1;
        entry.leftId = u32(raw, 68);
        entry.rightId = u32(raw, 72);
        entry.childId = u32(raw, 76);
        entry.startSector = u32(raw, 116);
        entry.size = u32(raw, 120);
        file.entries_.push_back(std::move(entry));
    }
    if (file.entries_.empty()) return std::nullopt;

    Data miniFatBytes = file.walkChain(u32(bytes, 60));
    file.miniFat_.reserve(miniFatBytes.size() / 4);
    for (std::size_t k = 0; k + 4 <= miniFatBytes.size(); k += 4) file.miniFat_.push_back(u32(miniFatBytes, k));

    // The chain of entry 0 holds the mini stream, from which `contents` cuts the small streams.
    // The check for an empty directory above makes this access valid.
    file.miniStream_ = file.walkChain(file.entries_[0].startSector);
    return file;
}

// Walks the tree with its own stack, so a deep or damaged tree cannot exhaust the call stack. The
// right id is pushed last and taken first: entry 1 with left 2 and right 3 gives 1, 3, 2.
// `childId` is not followed; the caller passes it in to list a storage's children.
std::vector<CompoundFile::Entry> CompoundFile::collectSiblings(std::uint32_t startIndex) const {
    std::vector<Entry> result;
    Visited visited(entries_.size());
    std::vector<std::uint32_t> stack{startIndex};
    while (!stack.empty()) {
        std::uint32_t index = stack.back();
        stack.pop_back();
        // `first` also refuses an index beyond the directory, which makes the access below valid.
        if (index == freeSector || !visited.first(index)) continue;
        const Entry& entry = entries_[index];
        result.push_back(entry);
        stack.push_back(entry.leftId);
        stack.push_back(entry.rightId);
    }
    return result;
}

// The size alone decides where the bytes come from: below 4096 they are 64-byte pieces of
// `miniStream_` chained through `miniFat_`, otherwise whole sectors chained through `fat_`. A
// stream of 100 bytes takes two mini sectors, 128 bytes, and is then cut to 100.
Data CompoundFile::contents(const Entry& entry) const {
    Data out;
    if (entry.size <= 0 || entry.startSector >= endOfChain) return out;
    const std::size_t wanted = static_cast<std::size_t>(entry.size);
    const bool inMini = entry.size < miniStreamCutoff;
    const std::vector<std::uint32_t>& table = inMini ? miniFat_ : fat_;
    const std::size_t unit = inMini ? miniSectorSize : sectorSize_;
    // Counts the sectors of the source, not the entries of the table, because a sector may be read
    // here although the table has no entry for it.
    const std::size_t sourceSectors = inMini ? miniStream_.size() / miniSectorSize : data_.size() / sectorSize_;
    Visited visited(sourceSectors);

    std::uint32_t sector = entry.startSector;
    for (std::size_t step = 0; step < maxChainSectors && out.size() < wanted; ++step) {
        const std::uint8_t* source = nullptr;
        if (inMini) {
            std::uint64_t start = static_cast<std::uint64_t>(sector) * miniSectorSize;
            if (start + miniSectorSize <= miniStream_.size()) source = miniStream_.data() + start;
        } else if (auto offset = sectorOffset(sector)) {
            source = data_.data() + *offset;
        }
        if (!source || !visited.first(sector)) break;
        out.insert(out.end(), source, source + unit);
        // Tested after the bytes are appended, so a sector that the table does not cover is still
        // delivered and merely ends the chain. `walkChain` stops before such a sector.
        if (sector >= table.size()) break;
        sector = table[sector];
        if (sector >= endOfChain) break;
    }
    if (out.size() > wanted) out.resize(wanted);
    return out;
}

// A stream of size zero gives empty data, while a missing one gives nothing, so callers can tell
// the two apart. Names are compared byte for byte in UTF-8, case included.
std::optional<Data> CompoundFile::streamData(std::string_view name, const std::vector<Entry>& entries) const {
    for (const Entry& entry : entries) {
        if (!entry.isStorage && entry.name == name) return contents(entry);
    }
    return std::nullopt;
}

}  // namespace kelvane
