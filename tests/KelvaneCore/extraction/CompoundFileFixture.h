// Builds small compound files in memory for the reader's tests: 512-byte sectors, one
// allocation-table sector, streams under 4096 bytes in the mini stream. Siblings are
// linked as a chain of right links in the order given.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane::testing {

// One storage or stream of the tree to build. The storage flag decides what is used: the content
// of a storage is not written, and the children of a stream are not visited.
struct CfbNode {
    CfbNode(std::string n, bool s, Data c = {}, std::vector<CfbNode> kids = {})
        : name(std::move(n)), storage(s), content(std::move(c)), children(std::move(kids)) {}
    std::string name;  //!< ASCII
    bool storage = false;
    Data content;
    std::vector<CfbNode> children;
};

// The finished bytes together with the positions a test needs in order to damage or patch single
// fields afterwards.
struct CfbLayout {
    Data bytes;
    //! First sector (or mini sector) of each directory entry, by directory index.
    std::vector<std::uint32_t> startSectors;
    //! Name of each directory entry, by directory index (pre-order, root = 0).
    std::vector<std::string> names;
    // The header fills the first 512 bytes, so sector n begins at byte (n + 1) * 512.
    static constexpr std::size_t fatOffset = 512;  // sector 0 holds the allocation table
    std::size_t directoryOffset = 1024;            // sector 1 starts the directory

    // Overwrites four bytes in place, low byte first. They must already exist, as bytes is not
    // grown here.
    void putU32(std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // sector must be below 128; a higher one would write past the table into the next sector.
    void setFat(std::uint32_t sector, std::uint32_t next) { putU32(fatOffset + 4 * sector, next); }
    std::size_t entryOffset(std::size_t index) const { return directoryOffset + 128 * index; }
};

// Widens each character with a zero high byte, which is right for ASCII alone, and adds no
// terminator.
inline Data utf16le(const std::string& ascii) {
    Data out;
    for (char c : ascii) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// Flattens the tree into directory entries, packs small streams into the mini stream, hands out
// sectors, and writes the bytes last, once all start sectors are known. Throws std::logic_error if
// more than 128 sectors are needed.
inline CfbLayout buildCompoundFile(const std::vector<CfbNode>& topLevel) {
    // A directory entry before it is written. content points into the caller's tree. 0xFFFFFFFF
    // stands for no linked entry, 0xFFFFFFFE for no sector.
    struct Flat {
        std::string name;
        std::uint8_t type;
        const Data* content;
        std::uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
        std::uint32_t start = 0xFFFFFFFE;
        std::uint32_t size = 0;
    };
    std::vector<Flat> flat;
    static const Data none;
    flat.push_back({"Root Entry", 5, &none});
    // Pre-order, children of one storage chained through right links.
    auto addLevel = [&](auto& self, const std::vector<CfbNode>& nodes) -> std::uint32_t {
        std::uint32_t first = 0xFFFFFFFF, previous = 0xFFFFFFFF;
        for (const CfbNode& node : nodes) {
            std::uint32_t index = static_cast<std::uint32_t>(flat.size());
            flat.push_back({node.name, static_cast<std::uint8_t>(node.storage ? 1 : 2), &node.content});
            if (previous == 0xFFFFFFFF)
                first = index;
            else
                flat[previous].right = index;
            previous = index;
            if (node.storage) {
                // The recursion appends to flat and may move its elements, so the entry is reached
                // by index afterwards and not through a reference held across the call.
                std::uint32_t child = self(self, node.children);
                flat[index].child = child;
            }
        }
        return first;
    };
    flat[0].child = addLevel(addLevel, topLevel);

    // Rounded up, four entries to a sector: 5 entries are 640 bytes and take 2 sectors.
    const std::size_t directorySectors = (flat.size() * 128 + 511) / 512;
    Data mini;
    std::vector<std::uint32_t> miniFat;
    std::vector<std::pair<std::size_t, const Data*>> big;  // entry index, content
    for (std::size_t i = 1; i < flat.size(); ++i) {
        if (flat[i].type != 2) continue;
        const Data& content = *flat[i].content;
        flat[i].size = static_cast<std::uint32_t>(content.size());
        // An empty stream keeps size 0 and the end-of-chain mark as its start.
        if (content.empty()) continue;
        if (content.size() < 4096) {
            // Exact, because the padding below keeps mini a multiple of 64. After a 128-byte
            // stream the next one starts at mini sector 2; with 4095 bytes it takes 64 of them.
            std::uint32_t first = static_cast<std::uint32_t>(mini.size() / 64);
            std::size_t count = (content.size() + 63) / 64;
            mini.insert(mini.end(), content.begin(), content.end());
            mini.resize((first + count) * 64, 0);
            for (std::size_t k = 0; k < count; ++k)
                miniFat.push_back(k + 1 < count ? first + static_cast<std::uint32_t>(k) + 1 : 0xFFFFFFFE);
            flat[i].start = first;
        } else {
            big.emplace_back(i, &content);
        }
    }
    const std::size_t miniFatSectors = (miniFat.size() * 4 + 511) / 512;
    const std::size_t miniSectors = (mini.size() + 511) / 512;

    std::vector<std::uint32_t> fat;
    fat.push_back(0xFFFFFFFD);  // sector 0: the allocation table itself
    // Appends a run of consecutive sectors and returns the first. With one sector in use, a count
    // of 2 returns 1 and adds the entries 2 and 0xFFFFFFFE. The order of the calls therefore fixes
    // the layout of the file.
    auto chain = [&](std::size_t count) -> std::uint32_t {
        if (count == 0) return 0xFFFFFFFE;
        std::uint32_t first = static_cast<std::uint32_t>(fat.size());
        for (std::size_t k = 0; k < count; ++k)
            fat.push_back(k + 1 < count ? first + static_cast<std::uint32_t>(k) + 1 : 0xFFFFFFFE);
        return first;
    };
    std::uint32_t directoryStart = chain(directorySectors);
    std::uint32_t miniFatStart = chain(miniFatSectors);
    std::uint32_t miniStart = chain(miniSectors);
    // The root entry holds the start and length of the mini stream itself.
    flat[0].start = miniStart;
    flat[0].size = static_cast<std::uint32_t>(mini.size());
    for (auto& [index, content] : big) flat[index].start = chain((content->size() + 511) / 512);
    // Must come before the resize, which would otherwise cut off the excess entries. The used
    // count is kept first, so the file has no room for sectors that are merely padding in the
    // table.
    if (fat.size() > 128) throw std::logic_error("fixture too large for one allocation-table sector");
    const std::size_t allocated = fat.size();
    fat.resize(128, 0xFFFFFFFF);

    CfbLayout layout;
    Data& out = layout.bytes;
    out.assign(512 * (1 + allocated), 0);
    const std::uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(sig, sig + 8, out.begin());
    out[24] = 0x3E;
    out[26] = 3;
    out[28] = 0xFE;
    out[29] = 0xFF;
    // Sizes are given as powers of two: 1 << 9 = 512 for sectors and 1 << 6 = 64 for mini sectors.
    out[30] = 9;
    out[32] = 6;
    layout.putU32(44, 1);
    layout.putU32(48, directoryStart);
    // Has to agree with the 4096 that decided above which streams went into the mini stream.
    layout.putU32(56, 4096);
    layout.putU32(60, miniFatSectors ? miniFatStart : 0xFFFFFFFE);
    layout.putU32(64, static_cast<std::uint32_t>(miniFatSectors));
    layout.putU32(68, 0xFFFFFFFE);
    layout.putU32(76, 0);
    // Slot 0 names sector 0 as the one table sector; the other 108 slots are marked free.
    for (std::size_t k = 1; k < 109; ++k) layout.putU32(76 + 4 * k, 0xFFFFFFFF);
    for (std::size_t k = 0; k < 128; ++k) layout.putU32(512 + 4 * k, fat[k]);
    layout.directoryOffset = (directoryStart + 1) * 512;
    for (std::size_t i = 0; i < flat.size(); ++i) {
        std::size_t at = layout.directoryOffset + 128 * i;
        Data name = utf16le(flat[i].name);
        std::copy(name.begin(), name.end(), out.begin() + at);
        // The length counts two terminator bytes, which are already zero: "A" gives 4. The name
        // field has 64 bytes, so names may have at most 32 characters.
        out[at + 64] = static_cast<std::uint8_t>(name.size() + 2);
        out[at + 66] = flat[i].type;
        layout.putU32(at + 68, flat[i].left);
        layout.putU32(at + 72, flat[i].right);
        layout.putU32(at + 76, flat[i].child);
        layout.putU32(at + 116, flat[i].start);
        layout.putU32(at + 120, flat[i].size);
        layout.startSectors.push_back(flat[i].start);
        layout.names.push_back(flat[i].name);
    }
    for (std::size_t k = 0; k < miniFat.size(); ++k) layout.putU32((miniFatStart + 1) * 512 + 4 * k, miniFat[k]);
    if (miniFatSectors) {
        for (std::size_t k = miniFat.size(); k < miniFatSectors * 128; ++k)
            layout.putU32((miniFatStart + 1) * 512 + 4 * k, 0xFFFFFFFF);
    }
    // Without small streams miniStart is the end-of-chain mark and must not be turned into an
    // offset.
    if (!mini.empty()) std::copy(mini.begin(), mini.end(), out.begin() + (miniStart + 1) * 512);
    for (auto& [index, content] : big)
        std::copy(content->begin(), content->end(), out.begin() + (flat[index].start + 1) * 512);
    return layout;
}

// Pieces of an Outlook message: property streams by their id, the fixed-length property
// stream, attachment storages.
namespace msg {

inline CfbNode wide(const std::string& id, const std::string& text) {
    return {"__substg1.0_" + id + "001F", false, utf16le(text)};
}
// The bytes are stored as given, so a test can pass text in any 8-bit encoding.
inline CfbNode narrow(const std::string& id, const std::string& bytes) {
    return {"__substg1.0_" + id + "001E", false, Data(bytes.begin(), bytes.end())};
}

// The fixed-length property stream with one client submit time.
inline CfbNode submitTime(std::uint64_t filetime) {
    // A 32-byte header comes before the 16-byte entries. In each entry the type and id come first
    // and the value starts at byte 8.
    Data stream(32, 0);
    Data other(16, 0);
    other[0] = 0x03;  // an integer property ahead of it
    other[2] = 0x17;
    stream.insert(stream.end(), other.begin(), other.end());
    Data entry(16, 0);
    entry[0] = 0x40;
    entry[2] = 0x39;
    for (int i = 0; i < 8; ++i) entry[8 + i] = static_cast<std::uint8_t>(filetime >> (8 * i));
    stream.insert(stream.end(), entry.begin(), entry.end());
    return {"__properties_version1.0", false, stream};
}

inline CfbNode attachment(int n, std::vector<CfbNode> children) {
    char name[40];
    // The number is written as eight hex digits, so 10 becomes 0000000A.
    std::snprintf(name, sizeof name, "__attach_version1.0_#%08X", n);
    return {name, true, {}, std::move(children)};
}

inline CfbNode attachData(const std::string& bytes) {
    return {"__substg1.0_37010102", false, Data(bytes.begin(), bytes.end())};
}

}  // namespace msg

}  // namespace kelvane::testing
