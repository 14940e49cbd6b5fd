// The six kinds of business letter a short text names (termination, payment reminder,
// offer, invoice, contract, plain letter), recognised by keywords of all 22 content
// languages without knowing the text's language. The table is built once; recognition
// is pure and may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class Dokumentart {
public:
    //! In declaration order, which is also the priority order of recognition.
    enum Fall : std::uint8_t { kuendigung, mahnung, angebot, rechnung, vertrag, brief };

    constexpr Dokumentart(Fall fall) : fall_(fall) {}
    constexpr operator Fall() const { return fall_; }

    //! The kind the text names, or nothing.
    static std::optional<Dokumentart> erkenne(std::string_view text);
    static const std::array<Dokumentart, 6>& allCases();
    //! Only the six exact raw values give a kind.
    static std::optional<Dokumentart> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

    //! The normal form of one text: the text and its words (split at every character
    //! outside the letter, mark and number categories).
    struct Fassung {
        std::string text;
        std::vector<std::string> woerter;
        static Fassung aus(std::string text);
    };

    //! Case-, diacritic- and width-insensitive form, independent of any locale.
    static std::string folded(std::string_view text);

private:
    Fall fall_;
};

}  // namespace kelvane
