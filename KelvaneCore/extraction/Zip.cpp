/*
 * Builds the archive in two strings at once: one takes each entry's local header and bytes, the
 * other collects the matching directory records. The directory is appended after the last entry,
 * followed by a closing record that says where it starts and how long it is. Nothing is
 * compressed, so an entry's size and CRC are known before its header is written and no header is
 * patched afterwards.
 */
#include "KelvaneCore/extraction/Zip.h"

#include <ctime>

namespace kelvane {

namespace {

// Writes the low byte first whatever the machine's byte order, and drops bits above the sixteenth:
// 0x0800 becomes the bytes 00 08. u32 relies on this for its two halves.
void u16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void u32(std::string& out, std::uint32_t value) {
    u16(out, value & 0xFFFF);
    u16(out, value >> 16);
}

}  // namespace

const std::array<std::uint32_t, 256>& Zip::tabelle() {
    // A function-local static initialises exactly once, even when two threads race.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

// Starting from all ones makes leading zero bytes count, and the final inversion makes the CRC of
// empty data 0.
std::uint32_t Zip::crc32(std::string_view daten) {
    const auto& t = tabelle();
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : daten) c = t[(c ^ static_cast<std::uint8_t>(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::pair<std::uint16_t, std::uint16_t> Zip::dosZeit(Date when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Only the year is raised, month and day stay: 4 March 1975 is stored as 4 March 1980. Without
    // this the year field would go negative.
    const int jahr = tm.tm_year + 1900 < 1980 ? 1980 : tm.tm_year + 1900;
    // Seconds are kept in steps of two: 13:45:31 gives 13 * 2048 + 45 * 32 + 15 = 28079, which
    // reads back as 13:45:30.
    const auto time = static_cast<std::uint16_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec / 2);
    const auto datum = static_cast<std::uint16_t>((jahr - 1980) * 512 + (tm.tm_mon + 1) * 32 + tm.tm_mday);
    return {time, datum};
}

std::string Zip::archiv(const std::vector<Eintrag>& eintraege) {
    return archiv(eintraege, std::chrono::system_clock::now());
}

std::string Zip::archiv(const std::vector<Eintrag>& eintraege, Date when) {
    const auto [time, datum] = dosZeit(when);
    // The fixed record sizes are 22 for the end, 30 per local header and 46 per directory record;
    // each name is stored twice. A ten-byte entry "a.txt" gives 22 + 76 + 10 + 10 = 118 bytes.
    std::size_t groesse = 22;
    for (const auto& e : eintraege) groesse += 30 + 46 + 2 * e.name.size() + e.daten.size();
    std::string archiv;
    archiv.reserve(groesse);
    std::string directory;
    for (const auto& e : eintraege) {
        // Must be taken before the header is written, since the directory points at the header and
        // not at the data.
        const auto offset = static_cast<std::uint32_t>(archiv.size());
        const std::uint32_t crc = crc32(e.daten);
        const auto length = static_cast<std::uint32_t>(e.daten.size());
        const auto nameLength = static_cast<std::uint32_t>(e.name.size());

        u32(archiv, 0x04034B50);
        u16(archiv, 20);
        u16(archiv, 0x0800);
        u16(archiv, 0);
        u16(archiv, time);
        u16(archiv, datum);
        u32(archiv, crc);
        u32(archiv, length);
        u32(archiv, length);
        u16(archiv, nameLength);
        u16(archiv, 0);
        archiv += e.name;
        archiv += e.daten;

        u32(directory, 0x02014B50);
        u16(directory, 20);
        u16(directory, 20);
        u16(directory, 0x0800);
        u16(directory, 0);
        u16(directory, time);
        u16(directory, datum);
        u32(directory, crc);
        u32(directory, length);
        u32(directory, length);
        u16(directory, nameLength);
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u16(directory, 0);
        u32(directory, 0);
        u32(directory, offset);
        directory += e.name;
    }
    // Taken before the directory is appended; afterwards the size would point past it.
    const auto directoryOffset = static_cast<std::uint32_t>(archiv.size());
    archiv += directory;
    u32(archiv, 0x06054B50);
    u16(archiv, 0);
    u16(archiv, 0);
    u16(archiv, static_cast<std::uint32_t>(eintraege.size()));
    u16(archiv, static_cast<std::uint32_t>(eintraege.size()));
    u32(archiv, static_cast<std::uint32_t>(directory.size()));
    u32(archiv, directoryOffset);
    u16(archiv, 0);
    return archiv;
}

}  // namespace kelvane
