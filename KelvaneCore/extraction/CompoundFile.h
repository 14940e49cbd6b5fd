// A read-only reader of compound files (OLE structured storage: storages and streams
// inside one file, sectors chained through an allocation table), held whole in memory.
// The Outlook message reader is its one user.
//
// It is tolerant: a damaged chain ends a stream early instead of failing. Every walk is
// bounded by what the file can hold: a chain visits each sector at most once, so a chain
// that loops back on itself ends at the first repeat, and a listed allocation table can
// never be larger than the file. A malformed file therefore costs time and memory in
// proportion to its size, never more.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class CompoundFile {
public:
    //! "No entry" as a directory index, or a free sector.
    static constexpr std::uint32_t freeSector = 0xFFFFFFFF;
    static constexpr std::uint32_t endOfChain = 0xFFFFFFFE;
    //! Streams smaller than this live in the mini stream.
    static constexpr std::int64_t miniStreamCutoff = 4096;
    static constexpr std::size_t miniSectorSize = 64;
    //! Upper bound of any single chain walk, whatever the file claims.
    static constexpr std::size_t maxChainSectors = 1'000'000;
    static constexpr std::size_t maxIndexSectors = 4096;

    //! One directory entry.
    struct Entry {
        std::string name;        //!< empty when the stored name is empty or not valid UTF-16
        bool isStorage = false;  //!< storage or root storage
        std::uint32_t startSector = endOfChain;
        std::int64_t size = 0;  //!< low 32 bits of the size field only
        std::uint32_t childId = freeSector;
        std::uint32_t leftId = freeSector;
        std::uint32_t rightId = freeSector;
        bool operator==(const Entry&) const = default;
    };

    //! The file, or nothing when the bytes are not a readable compound file (too short,
    //! wrong signature, unknown sector size, an allocation-table sector beyond the end of
    //! the file, or no directory entry).
    static std::optional<CompoundFile> open(Data data);

    //! The entries of one sibling tree (the children of one storage): the start entry,
    //! then its right subtree, then its left subtree. Each index is taken at most once.
    std::vector<Entry> collectSiblings(std::uint32_t startIndex) const;
    //! The stream's bytes; short when its chain ends early, never an error.
    Data contents(const Entry& entry) const;
    //! The bytes of the first stream (not storage) in `entries` named exactly `name`.
    std::optional<Data> streamData(std::string_view name, const std::vector<Entry>& entries) const;

    //! Little-endian integers; 0 when the value does not lie wholly inside the bytes.
    static std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t offset);
    static std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t offset);

    std::size_t sectorSize() const { return sectorSize_; }
    const std::vector<std::uint32_t>& fat() const { return fat_; }
    const std::vector<std::uint32_t>& miniFat() const { return miniFat_; }
    const std::vector<Entry>& entries() const { return entries_; }
    const Data& miniStream() const { return miniStream_; }

private:
    CompoundFile() = default;

    //! Byte offset of sector `sector`, or nothing when the sector is not wholly inside the file.
    std::optional<std::size_t> sectorOffset(std::uint32_t sector) const;
    //! Concatenated sectors of a chain through `fat_`, as used while opening.
    Data walkChain(std::uint32_t first) const;

    Data data_;
    unsigned shift_ = 9;
    std::size_t sectorSize_ = 512;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::vector<Entry> entries_;
    Data miniStream_;
};

}  // namespace kelvane
