/*
 * Builds ZIP archives in memory and checks them byte by byte, then by reading them back. The
 * checksum and the DOS time are tested on their own first, because the header test uses both
 * functions to compute its expected values. That test follows the end record to the central
 * directory and from there compares each entry's recorded offset. Finally the archive is written
 * to a temporary folder and opened by ZipContainer and, where present, by unzip.
 */
#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/extraction/ZipContainer.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

extern char** environ;

namespace kelvane {
namespace {

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // Starts with the highest byte, as ZIP stores numbers in little-endian order. The cast to an
    // unsigned byte keeps values from 0x80 up from being sign-extended.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
}

Date localDate(int y, int m, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime work out whether daylight saving time applies; a fixed value could shift the
    // hour.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(ZipTest, CrcMatchesZlib) {
    std::string gross(100000, '\0');
    for (std::size_t i = 0; i < gross.size(); ++i) gross[i] = static_cast<char>((i * 131) ^ (i >> 7));
    // The explicit length of 9 keeps the zero byte and the 0xFF after it, which a plain C string
    // would cut off; the two umlaut letters take two bytes each.
    for (const std::string& daten :
         {std::string(), std::string("a"), std::string("123456789"), std::string("Größe\0\xff", 9), gross}) {
        const auto z = ::crc32(0L, reinterpret_cast<const Bytef*>(daten.data()), static_cast<uInt>(daten.size()));
        EXPECT_EQ(Zip::crc32(daten), static_cast<std::uint32_t>(z)) << daten.size();
    }
    // The well-known check value for CRC-32, independent of the linked zlib.
    EXPECT_EQ(Zip::crc32("123456789"), 0xCBF43926u);
}

TEST(ZipTest, DosTime) {
    const auto [time, datum] = Zip::dosZeit(localDate(2024, 3, 5, 10, 15, 37));
    // DOS time counts in steps of two seconds, so 37 seconds are stored as 18.
    EXPECT_EQ(time, 10 * 2048 + 15 * 32 + 18);
    EXPECT_EQ(datum, (2024 - 1980) * 512 + 3 * 32 + 5);
    // Before 1980 the year is written as 1980, month and day kept.
    EXPECT_EQ(Zip::dosZeit(localDate(1975, 6, 7, 0, 0, 0)).second, 6 * 32 + 7);
}

TEST(ZipTest, EmptyArchiveIsTheEndRecordAlone) {
    const std::string archiv = Zip::archiv({});
    ASSERT_EQ(archiv.size(), 22u);
    EXPECT_EQ(le32(archiv, 0), 0x06054B50u);
    EXPECT_EQ(le16(archiv, 8), 0);
    EXPECT_EQ(le16(archiv, 10), 0);
    EXPECT_EQ(le32(archiv, 12), 0u);
    EXPECT_EQ(le32(archiv, 16), 0u);
}

TEST(ZipTest, HeadersAndReadBack) {
    const std::vector<Zip::Eintrag> eintraege = {{"a.txt", "hello"}, {"ordner/Übersicht.xml", "<x/>"}, {"leer", ""}};
    const Date when = localDate(2024, 1, 2, 3, 4, 5);
    const std::string archiv = Zip::archiv(eintraege, when);
    const auto [time, datum] = Zip::dosZeit(when);

    // Local header of the first entry.
    EXPECT_EQ(le32(archiv, 0), 0x04034B50u);
    EXPECT_EQ(le16(archiv, 4), 20);
    // Bit 11 marks the name as UTF-8, which the second entry's name needs.
    EXPECT_EQ(le16(archiv, 6), 0x0800);
    // Method 0 stores the data unpacked, so both size fields below are 5 and the text follows the
    // name directly.
    EXPECT_EQ(le16(archiv, 8), 0);
    EXPECT_EQ(le16(archiv, 10), time);
    EXPECT_EQ(le16(archiv, 12), datum);
    EXPECT_EQ(le32(archiv, 14), Zip::crc32("hello"));
    EXPECT_EQ(le32(archiv, 18), 5u);
    EXPECT_EQ(le32(archiv, 22), 5u);
    EXPECT_EQ(le16(archiv, 26), 5);
    EXPECT_EQ(le16(archiv, 28), 0);
    EXPECT_EQ(archiv.substr(30, 10), "a.txthello");

    // End record and the central directory it points to.
    const std::size_t ende = archiv.size() - 22;
    EXPECT_EQ(le32(archiv, ende), 0x06054B50u);
    EXPECT_EQ(le16(archiv, ende + 8), 3);
    EXPECT_EQ(le16(archiv, ende + 10), 3);
    const std::uint32_t groesse = le32(archiv, ende + 12), offset = le32(archiv, ende + 16);
    // The directory must reach right up to the end record, with no gap.
    EXPECT_EQ(offset + groesse, ende);
    std::size_t at = offset;
    std::uint32_t expectedOffset = 0;
    for (const auto& e : eintraege) {
        EXPECT_EQ(le32(archiv, at), 0x02014B50u);
        EXPECT_EQ(le16(archiv, at + 4), 20);
        EXPECT_EQ(le16(archiv, at + 8), 0x0800);
        EXPECT_EQ(le32(archiv, at + 16), Zip::crc32(e.daten));
        EXPECT_EQ(le16(archiv, at + 28), e.name.size());
        EXPECT_EQ(le32(archiv, at + 42), expectedOffset);
        EXPECT_EQ(archiv.substr(at + 46, e.name.size()), e.name);
        at += 46 + e.name.size();
        // A local entry is 30 bytes plus name and data: the second starts at 30 + 5 + 5 = 40, the
        // third at 40 + 30 + 21 + 4 = 95. Names count in bytes, not letters.
        expectedOffset += static_cast<std::uint32_t>(30 + e.name.size() + e.daten.size());
    }

    const auto folder = testing::makeTempFolder("zip");
    const auto datei = folder / "probe.zip";
    testing::writeFile(datei, archiv);
    auto container = ZipContainer::open(datei);
    ASSERT_TRUE(container);
    for (const auto& e : eintraege) EXPECT_EQ(container->readAll(e.name), e.daten) << e.name;

    // Info-ZIP's own check, when it is installed.
    if (std::filesystem::exists("/usr/bin/unzip")) {
        const std::string pfad = datei.string();
        char* argv[] = {const_cast<char*>("unzip"), const_cast<char*>("-tqq"), const_cast<char*>(pfad.c_str()),
                        nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, "/usr/bin/unzip", nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit status is meaningful only if the process ended by itself, hence the order.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvane
