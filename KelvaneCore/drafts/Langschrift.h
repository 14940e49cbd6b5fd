// Writing long documents section by section: the wanted length read from the user's
// instruction, the outline's sections, the words per section, a digest of what is
// written so far for the next call, and the sections joined into one Markdown text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

struct Langschrift {
    //! Words one model call is asked to write.
    static constexpr std::int64_t woerterJeAufruf = 700;

    struct Abschnitt {
        std::string ueberschrift;
        std::string hinweis;
        bool operator==(const Abschnitt&) const = default;
    };
    using Written = std::vector<std::pair<std::string, std::string>>;

    //! A number in front of a word word, else in front of a page word times 400.
    static std::optional<std::int64_t> gewuenschteWoerter(std::string_view anweisung);
    static bool brauchtAbschnittsweise(std::optional<std::int64_t> gewuenscht, bool gliederungVorhanden);
    //! The "#" headings of an outline with the lines under each.
    static std::vector<Abschnitt> abschnitte(std::string_view outline);
    //! Wanted words over the sections, kept within 120 to 700.
    static std::optional<std::int64_t> woerterJeAbschnitt(std::optional<std::int64_t> gesamt, std::int64_t anzahl);
    //! Heading and opening of each written section; the end survives a cut.
    static std::string kurzfassung(const Written& abschnitte, std::int64_t hoechstens);
    static std::string zusammenbauen(const Written& abschnitte);
};

}  // namespace kelvane
