// Writing a ZIP archive of stored (uncompressed) entries, all in memory: the counterpart
// of ZipContainer for the files we write ourselves (workbooks, Word documents). Names are
// flagged as UTF-8; no data descriptors, extra fields, comments or ZIP64 records, so the
// classic limits apply (65,535 entries, sizes and offsets below 4 GiB).
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

struct Zip {
    struct Eintrag {
        //! The path inside the archive, "/" between folders.
        std::string name;
        std::string daten;
    };

    //! The whole archive; every entry carries the current moment as its time.
    static std::string archiv(const std::vector<Eintrag>& eintraege);
    //! The same with a given moment.
    static std::string archiv(const std::vector<Eintrag>& eintraege, Date when);
    //! The CRC-32 of ZIP and zlib.
    static std::uint32_t crc32(std::string_view daten);
    //! (time, date) in the MS-DOS form, local time; years before 1980 as 1980.
    static std::pair<std::uint16_t, std::uint16_t> dosZeit(Date when);
    //! The CRC lookup table, computed once.
    static const std::array<std::uint32_t, 256>& tabelle();
};

}  // namespace kelvane
