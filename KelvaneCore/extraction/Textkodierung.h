// The one place where bytes of unknown or only declared encoding become text: e-mails and
// their MIME parts, crawled pages, plain-text files and attached text files all decode
// through here. The order of the steps is the contract (byte-order mark, declared
// charset, UTF-8, detector, windows-1252, repaired UTF-8); every step decodes strictly,
// so a wrong guess falls through to the next step instead of producing garbage.
//
// Conversion and detection are ICU's (ucnv with a stop callback, ucsdet). Nothing here
// keeps state besides the candidate list, which is built once; all of it is thread-safe.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Textkodierung {
    //! A text encoding: the ICU converter that decodes it and its preferred charset name.
    struct Kodierung {
        std::string name;       //!< preferred MIME or IANA name ("UTF-8", "Shift_JIS", "windows-1252")
        std::string converter;  //!< ICU's canonical converter name; decides equality
        bool operator==(const Kodierung& other) const { return converter == other.converter; }
    };

    //! Decoded text and the encoding that produced it.
    struct Ergebnis {
        std::string text;  //!< UTF-8
        Kodierung kodierung;
        bool operator==(const Ergebnis&) const = default;
    };

    //! What a detector reports: its choice, the text it converted and whether the
    //! conversion lost anything (a lossy detection does not count).
    struct Erkannt {
        Kodierung kodierung;
        std::string text;
        bool lossy = false;
    };

    //! Picks one of the candidates for bytes that are not UTF-8; nothing when none fits.
    //! Replaceable so that callers and tests can supply their own.
    using Detector =
        std::function<std::optional<Erkannt>(std::string_view bytes, const std::vector<Kodierung>& kandidaten)>;

    static const Kodierung& utf8();
    static const Kodierung& utf16LE();
    static const Kodierung& utf16BE();
    static const Kodierung& utf32LE();
    static const Kodierung& utf32BE();
    static const Kodierung& shiftJIS();
    static const Kodierung& windows1252();

    //! The encodings the detector may choose from, in order; built once on first use.
    static const std::vector<Kodierung>& kandidaten();

    //! Decodes the bytes; `angegeben` is the charset the source declares (header, MIME
    //! parameter, meta tag). Never fails: the last step repairs ill-formed UTF-8.
    static Ergebnis erkenne(std::string_view bytes, const std::optional<std::string>& angegeben = std::nullopt);
    //! The same with another detector in place of ICU's.
    static Ergebnis erkenne(std::string_view bytes, const std::optional<std::string>& angegeben,
                            const Detector& detector);
    static Ergebnis erkenne(const Data& bytes, const std::optional<std::string>& angegeben = std::nullopt) {
        return erkenne(asView(bytes), angegeben);
    }

    //! Only the text of `erkenne`.
    static std::string lies(std::string_view bytes, const std::optional<std::string>& angegeben = std::nullopt);
    static std::string lies(const Data& bytes, const std::optional<std::string>& angegeben = std::nullopt) {
        return lies(asView(bytes), angegeben);
    }

    //! Reads a file and decodes it without a declared charset, at most the text budget of
    //! it (the log warns of a cut); nothing when the file cannot be read.
    static std::optional<std::string> lies(const std::filesystem::path& datei);

    //! The encoding of an IANA charset name (quotes, spaces and tabs around it ignored,
    //! case-insensitive); nothing for an empty or unknown name.
    static std::optional<Kodierung> kodierung(std::string_view name);

    //! The charset parameter of a Content-Type value, in its own case.
    static std::optional<std::string> zeichensatz(const std::optional<std::string>& contentType);

    //! The charset named by a meta tag in the first 4096 bytes of an HTML document.
    static std::optional<std::string> zeichensatzInHTML(std::string_view html);

    //! ICU's detector limited to the candidates, each choice checked by strict decoding.
    static std::optional<Erkannt> icuDetector(std::string_view bytes, const std::vector<Kodierung>& kandidaten);

    //! Strict decoding: nothing when any byte sequence is invalid or unassigned.
    static std::optional<std::string> decode(std::string_view bytes, const Kodierung& kodierung);

private:
    static std::string_view asView(const Data& bytes) {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

}  // namespace kelvane
