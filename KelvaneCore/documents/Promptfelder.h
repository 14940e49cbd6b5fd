// The JSON field skeleton inside an extraction prompt: a tolerant reader that finds the
// first readable non-empty object in free prompt text and keeps what the author wrote
// (numbers verbatim, pairs in order with duplicates), the fields as a flat list of rows,
// the edits the field editors make, and the writer whose text replaces exactly the range
// the skeleton occupied. Pure functions over values; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

struct Promptfelder {
    struct Paar;

    //! One JSON value as read.
    struct Wert {
        enum class Typ { text, zahl, janein, liste, objekt, nichts };
        Typ typ = Typ::nichts;
        //! The unescaped string of `text`; the number's characters of `zahl`.
        std::string chars;
        bool janein = false;
        std::vector<Wert> liste;
        //! In text order; two pairs of one name both stay.
        std::vector<Paar> objekt;

        static Wert text(std::string s);
        static Wert zahl(std::string s);
        static Wert yesNo(bool b);
        static Wert asList(std::vector<Wert> elements);
        static Wert asObject(std::vector<Paar> pairs);
        static Wert nichts();

        bool operator==(const Wert&) const;
    };

    struct Paar {
        std::string name;
        Wert wert;
        bool operator==(const Paar&) const = default;
    };

    //! The kind of a field; `allKinds` gives the cases in this order.
    enum class Art { text, zahl, datum, janein, liste, gruppe, gruppenliste };

    struct Feld {
        std::vector<std::string> pfad;
        std::string name;
        Art art = Art::text;
        std::string hinweis;
        //! The path joined with U+001F.
        std::string id() const;
        bool operator==(const Feld&) const = default;
    };

    struct Geruest {
        std::vector<Paar> wurzel;
        //! UTF-8 byte offsets [first, second) of the prompt the skeleton was read from, from
        //! its opening brace to just after its closing one; valid only for that text.
        std::pair<std::size_t, std::size_t> bereich;
    };

    struct Vorlage {
        std::string name;
        Art art = Art::text;
        std::vector<std::pair<std::string, Art>> kinder;
        const std::string& id() const { return name; }
    };

    static const std::vector<Art>& allKinds();
    //! The case name ("text", "gruppenliste" …).
    static std::string_view rawValue(Art art);
    static std::optional<Art> artAusRawValue(std::string_view raw);
    //! The English label, the key of its localized string ("Text" … "List of groups").
    static std::string_view titel(Art art);
    //! The value of a new or re-kinded field.
    static Wert platzhalter(Art art);
    static bool hatKinder(Art art);
    static Art erkannt(const Wert& wert);

    //! The 15 invoice field templates.
    static const std::vector<Vorlage>& vorlagen();

    //! The first brace from the left at which a complete non-empty object reads.
    static std::optional<Geruest> geruest(std::string_view prompt);
    //! Depth-first pre-order; of a list of groups only the first element's fields.
    static std::vector<Feld> felder(const std::vector<Paar>& pairs, const std::vector<std::string>& pfad = {});
    static std::string text(const Wert& wert, int einzug, bool wurzel);
    //! A quote, backslash, line feed and tab escaped; everything else raw.
    static std::string escape(std::string_view s);
    //! The prompt with exactly `bereich` replaced by the written root.
    static std::string writtenBack(std::string_view prompt, const Geruest& geruest);

    //! Resolves `pfad` from `liste` and applies `change` at the place found.
    template <typename F>
    static void aendern(std::vector<Paar>& liste, const std::vector<std::string>& pfad, F&& change) {
        aendernAb(liste, pfad, 0, change);
    }

    static void umbenennen(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad, const std::string& neu);
    static void artSetzen(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad, Art art);
    static void hinweisSetzen(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad,
                              std::string_view hinweis);
    static void verschieben(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad, bool nachOben);
    static void entfernen(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad);
    //! The group path followed by the name, also when the group path does not resolve.
    static std::vector<std::string> hinzufuegen(std::vector<Paar>& wurzel, const std::vector<std::string>& gruppe,
                                                const std::string& name, Art art);
    //! A target that does not resolve puts the field back where it was.
    static void inGruppe(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad,
                         const std::vector<std::string>& ziel);
    static std::string freierName(const std::vector<Paar>& wurzel, const std::vector<std::string>& gruppe);
    //! False, and nothing changed, when a root pair of the template's name exists.
    static bool vorlageEinfuegen(const Vorlage& vorlage, std::vector<Paar>& wurzel);
    //! The prompt with a first skeleton inserted before "{{DOKUMENTTEXT}}" or at its end.
    static std::string geruestAnlegen(std::string_view prompt);

    //! Names compare as Unicode text (canonically equivalent forms are equal).
    static bool sameName(std::string_view a, std::string_view b);

    //! Deeper nesting fails at the outer brace instead of exhausting the stack.
    static constexpr int maxDepth = 256;

private:
    template <typename F>
    static void aendernAb(std::vector<Paar>& liste, const std::vector<std::string>& pfad, std::size_t ab, F& change) {
        if (ab >= pfad.size() || liste.empty()) return;
        std::size_t index = 0;
        while (index < liste.size() && !sameName(liste[index].name, pfad[ab])) ++index;
        if (index == liste.size()) return;
        if (ab + 1 == pfad.size()) {
            change(liste, index);
            return;
        }
        Wert& wert = liste[index].wert;
        if (wert.typ == Wert::Typ::objekt) {
            aendernAb(wert.objekt, pfad, ab + 1, change);
        } else if (wert.typ == Wert::Typ::liste && !wert.liste.empty() && wert.liste.front().typ == Wert::Typ::objekt) {
            aendernAb(wert.liste.front().objekt, pfad, ab + 1, change);
        }
    }
};

// Written out: a defaulted comparison of this recursive type crashes clang 14 and 16.
inline bool Promptfelder::Wert::operator==(const Wert& o) const {
    return typ == o.typ && chars == o.chars && janein == o.janein && liste == o.liste && objekt == o.objekt;
}

}  // namespace kelvane
