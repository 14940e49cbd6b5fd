#include "KelvaneCore/extraction/CompoundFile.h"

#include "tests/KelvaneCore/extraction/CompoundFileFixture.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kelvane {
namespace {

using testing::buildCompoundFile;
using testing::CfbLayout;
using testing::CfbNode;

Data pattern(std::size_t size, std::uint8_t seed) {
    Data out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}

std::vector<std::string> names(const std::vector<CompoundFile::Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.name);
    return out;
}

CfbLayout threeStreams() {
    return buildCompoundFile(
        {{"A", false, pattern(128, 1)}, {"B", false, pattern(4095, 2)}, {"C", false, pattern(4096, 3)}});
}

TEST(CompoundFileTest, OpensOnlyReadableFiles) {
    CfbLayout good = threeStreams();
    ASSERT_TRUE(CompoundFile::open(good.bytes));

    struct Case {
        const char* what;
        std::function<void(Data&)> damage;
    };
    const std::vector<Case> cases = {
        {"511 bytes", [](Data& d) { d.resize(511); }},
        {"wrong signature", [](Data& d) { d[7] = 0; }},
        {"sector shift 10", [](Data& d) { d[30] = 10; }},
        {"sector shift 12 in a file of 512-byte sectors", [](Data& d) { d[30] = 12; }},
        {"directory chain outside the allocation table",
         [](Data& d) {
             d[48] = 200;
             d[49] = 1;
         }},
        {"allocation-table sector beyond the file", [](Data& d) { d[76] = 0xF0; }},
    };
    for (const auto& c : cases) {
        Data bytes = good.bytes;
        c.damage(bytes);
        EXPECT_FALSE(CompoundFile::open(bytes)) << c.what;
    }
    Data zeros(512, 0);
    EXPECT_FALSE(CompoundFile::open(zeros));
}

TEST(CompoundFileTest, FreeSlotsInTheHeaderTableAreSkipped) {
    CfbLayout file = threeStreams();
    file.putU32(76, 0xFFFFFFFF);
    file.putU32(80, 0xFFFFFFFF);
    file.putU32(84, 0);  // the one table sector, listed after two free slots
    auto cf = CompoundFile::open(file.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->fat().size(), 128u);
    EXPECT_EQ(names(cf->collectSiblings(cf->entries()[0].childId)), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(CompoundFileTest, StreamSizesAndTheMiniStreamCutoff) {
    CfbLayout file = threeStreams();
    auto cf = CompoundFile::open(file.bytes);
    ASSERT_TRUE(cf);
    auto top = cf->collectSiblings(cf->entries()[0].childId);
    EXPECT_EQ(cf->streamData("A", top), pattern(128, 1));
    EXPECT_EQ(cf->streamData("B", top), pattern(4095, 2));      // from the mini stream
    EXPECT_EQ(cf->streamData("C", top), pattern(4096, 3));      // from ordinary sectors
    EXPECT_FALSE(cf->streamData("a", top));                     // names are case-sensitive
    EXPECT_FALSE(cf->streamData("Root Entry", cf->entries()));  // a storage is no stream

    struct Case {
        std::uint32_t size;
        std::size_t expected;
    };
    // "A" holds two mini sectors: a smaller size cuts, a larger one gives what the chain holds.
    for (Case c : {Case{100, 100}, Case{200, 128}, Case{0, 0}}) {
        CfbLayout patched = file;
        patched.putU32(patched.entryOffset(1) + 120, c.size);
        auto p = CompoundFile::open(patched.bytes);
        ASSERT_TRUE(p);
        Data got = p->contents(p->entries()[1]);
        EXPECT_EQ(got.size(), c.expected) << c.size;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), pattern(128, 1).begin()));
    }

    // 4096 is the first size read from ordinary sectors: the same start number then names
    // another place.
    CfbLayout big = file;
    big.putU32(big.entryOffset(2) + 120, 4096);
    auto p = CompoundFile::open(big.bytes);
    ASSERT_TRUE(p);
    Data asOrdinary = p->contents(p->entries()[2]);
    EXPECT_FALSE(std::equal(asOrdinary.begin(), asOrdinary.begin() + 64, pattern(4095, 2).begin()));

    // High 32 bits of the size field are not read.
    CfbLayout high = file;
    high.bytes[high.entryOffset(1) + 124] = 0x01;
    auto h = CompoundFile::open(high.bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->entries()[1].size, 128);
}

TEST(CompoundFileTest, SiblingWalkOrderAndCycles) {
    CfbLayout file = threeStreams();  // A.right = B, B.right = C
    // A (the child), B its right sibling, C its left sibling.
    file.putU32(file.entryOffset(2) + 72, 0xFFFFFFFF);
    file.putU32(file.entryOffset(1) + 68, 3);
    auto cf = CompoundFile::open(file.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(names(cf->collectSiblings(1)), (std::vector<std::string>{"A", "B", "C"}));

    CfbLayout cyclic = threeStreams();
    cyclic.putU32(cyclic.entryOffset(3) + 72, 1);  // C.right points back to A
    cyclic.putU32(cyclic.entryOffset(2) + 68, 2);  // B.left points to itself
    auto c = CompoundFile::open(cyclic.bytes);
    ASSERT_TRUE(c);
    EXPECT_EQ(names(c->collectSiblings(1)), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(c->collectSiblings(0xFFFFFFFF).empty());
    EXPECT_TRUE(c->collectSiblings(999).empty());
}

TEST(CompoundFileTest, EntryNames) {
    CfbLayout file = buildCompoundFile({{"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", false, pattern(10, 0)}, {"X", false, {}}});
    struct Case {
        std::uint16_t length;
        std::string expected;
    };
    for (Case c : {Case{200, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"}, Case{0, ""}, Case{1, ""}, Case{6, "AB"}}) {
        CfbLayout patched = file;
        patched.bytes[patched.entryOffset(1) + 64] = static_cast<std::uint8_t>(c.length);
        patched.bytes[patched.entryOffset(1) + 65] = static_cast<std::uint8_t>(c.length >> 8);
        auto cf = CompoundFile::open(patched.bytes);
        ASSERT_TRUE(cf);
        EXPECT_EQ(cf->entries()[1].name, c.expected) << c.length;
    }
    // An unpaired surrogate is no valid UTF-16: the name is empty.
    CfbLayout bad = file;
    bad.bytes[bad.entryOffset(2)] = 0x00;
    bad.bytes[bad.entryOffset(2) + 1] = 0xD8;
    auto cf = CompoundFile::open(bad.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->entries()[2].name, "");
}

TEST(CompoundFileTest, LoopingAndOverlongChainsEndAtOnce) {
    CfbLayout file = threeStreams();
    const std::uint32_t bigStart = file.startSectors[3];
    const std::uint32_t miniStart = file.startSectors[1];

    // An ordinary chain that loops on itself, with a size the file could never hold.
    CfbLayout loop = file;
    loop.setFat(bigStart, bigStart);
    loop.putU32(loop.entryOffset(3) + 120, 0xFFFFFFFF);
    auto cf = CompoundFile::open(loop.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->contents(cf->entries()[3]).size(), 512u);

    // A chain that loops back after two sectors.
    CfbLayout back = file;
    back.setFat(bigStart + 1, bigStart);
    cf = CompoundFile::open(back.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->contents(cf->entries()[3]).size(), 1024u);

    // A chain that runs past the end of the file.
    CfbLayout past = file;
    past.setFat(bigStart, 120);
    cf = CompoundFile::open(past.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->contents(cf->entries()[3]).size(), 512u);

    // A mini chain that loops on itself.
    CfbLayout miniLoop = file;
    const std::size_t miniFatOffset = (CompoundFile::u32(file.bytes, 60) + 1) * 512;
    miniLoop.putU32(miniFatOffset + 4 * miniStart, miniStart);
    miniLoop.putU32(miniLoop.entryOffset(1) + 120, 4000);
    cf = CompoundFile::open(miniLoop.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->contents(cf->entries()[1]).size(), 64u);

    // The directory chain looping on itself is read once.
    CfbLayout dirLoop = file;
    const std::uint32_t directoryStart = CompoundFile::u32(file.bytes, 48);
    dirLoop.setFat(directoryStart, directoryStart);
    cf = CompoundFile::open(dirLoop.bytes);
    ASSERT_TRUE(cf);
    EXPECT_EQ(cf->entries().size(), 4u);
}

TEST(CompoundFileTest, LoopingTableIndexStaysWithinTheFile) {
    // An index sector that lists the table sector over and over and names itself as the
    // next index sector: the table never grows past what the file can hold.
    CfbLayout file = threeStreams();
    file.bytes.resize(file.bytes.size() + 512, 0);
    const std::uint32_t indexSector = static_cast<std::uint32_t>(file.bytes.size() / 512 - 2);
    const std::size_t at = (indexSector + 1) * 512;
    for (std::size_t k = 0; k < 127; ++k) file.putU32(at + 4 * k, 0);
    file.putU32(at + 508, indexSector);
    file.putU32(68, indexSector);
    auto cf = CompoundFile::open(file.bytes);
    ASSERT_TRUE(cf);
    EXPECT_LE(cf->fat().size(), file.bytes.size() / 4);
    EXPECT_EQ(cf->contents(cf->entries()[3]), pattern(4096, 3));
}

TEST(CompoundFileTest, LittleEndianReadersStayInside) {
    Data bytes = {0x01, 0x02, 0x03, 0x04, 0x05};
    EXPECT_EQ(CompoundFile::u16(bytes, 0), 0x0201);
    EXPECT_EQ(CompoundFile::u32(bytes, 1), 0x05040302u);
    EXPECT_EQ(CompoundFile::u32(bytes, 2), 0u);
    EXPECT_EQ(CompoundFile::u16(bytes, 4), 0);
    EXPECT_EQ(CompoundFile::u16(bytes, 99), 0);
}

}  // namespace
}  // namespace kelvane
