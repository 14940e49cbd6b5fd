/*
 * Finds a JSON-like skeleton in a prompt, lets it be edited as an ordered tree of name and value
 * pairs, and writes it back in place. geruest tries the braces in turn with Leser and returns the
 * pairs with their byte range; felder flattens them into paths; the editing functions reach a
 * field by path through aendern; writtenBack swaps only that byte range. A field's kind is not
 * stored but recognised from its value by erkannt, so platzhalter must give values that erkannt
 * reads back as the same kind.
 */
#include "KelvaneCore/documents/Promptfelder.h"

#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/LocalizedDefaultsTable.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <charconv>
#include <memory>

namespace kelvane {
namespace {

using Wert = Promptfelder::Wert;
using Paar = Promptfelder::Paar;
using Art = Promptfelder::Art;
using Typ = Wert::Typ;

// Stands for a text field without a hint: felder reports no hint for it, and hinweisSetzen writes
// it when the hint is blank.
constexpr std::string_view ellipse = "\xE2\x80\xA6";

// Byte offsets of the grapheme cluster boundaries of `text`, the end included.
std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> out;
    out.reserve(text.size() + 1);
    bool ascii = true;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // CR LF is one grapheme cluster, so no boundary falls between the two: "a\r\nb" gives
            // 0, 1, 3, 4.
            if (i > 0 && text[i] == '\n' && text[i - 1] == '\r') continue;
            out.push_back(i);
        }
        out.push_back(text.size());
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator each byte counts as a character. The skeleton's syntax is ASCII and
    // is still recognised, and longer characters inside strings are copied byte by byte to the
    // same result.
    if (U_FAILURE(status) || !it) {
        if (ut) utext_close(ut);
        for (std::size_t i = 0; i <= text.size(); ++i) out.push_back(i);
        return out;
    }
    it->setText(ut, status);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
        out.push_back(static_cast<std::size_t>(b));
    utext_close(ut);
    // The closing offset has to be there: amEnde and chars take the last entry as the end of the
    // final character.
    if (out.empty() || out.back() != text.size()) out.push_back(text.size());
    return out;
}

void appendUTF8(std::string& out, UChar32 c) {
    char buffer[4];
    int32_t length = 0;
    UBool fehler = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, c, fehler);
    if (!fehler) out.append(buffer, static_cast<std::size_t>(length));
}

// Thrown when the text at a brace cannot be read as a value. It carries no detail, because geruest
// catches it and simply tries the next brace.
struct Fehler {};

// Reads one value by recursive descent, character by character. position_ is an index into the
// boundaries, not a byte offset; byteOffset converts it. The text and the boundary list are only
// referred to, so both must outlive the reader. A quote or brace joined with a combining mark is a
// longer cluster and does not count as syntax.
class Leser {
public:
    Leser(std::string_view text, const std::vector<std::size_t>& boundaries, std::size_t position)
        : text_(text), boundaries_(boundaries), position_(position) {}

    //! Whether the first character after white space behind the brace at `index` is a
    //! double quote.
    static bool opensKey(std::string_view text, const std::vector<std::size_t>& boundaries, std::size_t index) {
        Leser leser(text, boundaries, index + 1);
        leser.leerzeichen();
        return leser.ist('"');
    }

    std::size_t position() const { return position_; }
    std::size_t byteOffset() const { return boundaries_[position_]; }

    // Reads the value at the current position and leaves the position just behind it, or throws
    // Fehler. Pairs are collected in a vector, so their written order and repeated names survive.
    // tiefe counts the enclosing lists and objects.
    Wert wert(int tiefe = 0) {
        leerzeichen();
        if (amEnde()) throw Fehler{};
        if (ist('{')) {
            // The limit bounds the recursion, so extreme nesting ends as unreadable text instead
            // of exhausting the stack.
            if (tiefe >= Promptfelder::maxDepth) throw Fehler{};
            ++position_;
            leerzeichen();
            std::vector<Paar> pairs;
            if (ist('}')) {
                ++position_;
                return Wert::asObject(std::move(pairs));
            }
            for (;;) {
                std::string name = zeichenkette();
                erwarte(':');
                Wert w = wert(tiefe + 1);
                pairs.push_back(Paar{std::move(name), std::move(w)});
                leerzeichen();
                if (amEnde()) throw Fehler{};
                if (ist(',')) {
                    // After a comma another name must follow: in {"a": 1,} zeichenkette meets the
                    // closing brace instead of a quote and throws.
                    ++position_;
                    continue;
                }
                if (ist('}')) {
                    ++position_;
                    return Wert::asObject(std::move(pairs));
                }
                throw Fehler{};
            }
        }
        if (ist('[')) {
            if (tiefe >= Promptfelder::maxDepth) throw Fehler{};
            ++position_;
            leerzeichen();
            std::vector<Wert> elements;
            if (ist(']')) {
                ++position_;
                return Wert::asList(std::move(elements));
            }
            for (;;) {
                elements.push_back(wert(tiefe + 1));
                leerzeichen();
                if (amEnde()) throw Fehler{};
                if (ist(',')) {
                    // A comma before the closing bracket fails too, since wert finds no value
                    // there and zahl throws on an empty run.
                    ++position_;
                    continue;
                }
                if (ist(']')) {
                    ++position_;
                    return Wert::asList(std::move(elements));
                }
                throw Fehler{};
            }
        }
        if (ist('"')) return Wert::text(zeichenkette());
        // What follows the word is not looked at here. In {"a": truex} the "x" then fails in the
        // enclosing object, which expects a comma or a brace.
        if (pathStartsWith("true")) {
            position_ += 4;
            return Wert::yesNo(true);
        }
        if (pathStartsWith("false")) {
            position_ += 5;
            return Wert::yesNo(false);
        }
        if (pathStartsWith("null")) {
            position_ += 4;
            return Wert::nichts();
        }
        return zahl();
    }

private:
    // The list has one entry more than there are characters, so its last index is already the end.
    bool amEnde() const { return position_ + 1 >= boundaries_.size(); }

    // The cluster at `index` as bytes.
    std::string_view chars(std::size_t index) const {
        return text_.substr(boundaries_[index], boundaries_[index + 1] - boundaries_[index]);
    }
    bool isAt(std::size_t index, char c) const {
        // Looking past the end is allowed and answers no, which pathStartsWith relies on near the
        // end of the text.
        if (index + 1 >= boundaries_.size()) return false;
        auto z = chars(index);
        return z.size() == 1 && z[0] == c;
    }
    bool ist(char c) const { return isAt(position_, c); }

    bool pathStartsWith(std::string_view wort) const {
        for (std::size_t i = 0; i < wort.size(); ++i)
            if (!isAt(position_ + i, wort[i])) return false;
        return true;
    }

    // White space by the first scalar of the cluster, so a carriage return with its line
    // feed is one space.
    bool istLeer(std::size_t index) const {
        auto z = chars(index);
        int32_t i = 0;
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(z.data()), i, static_cast<int32_t>(z.size()), c);
        // U8_NEXT gives a negative value for malformed bytes; they are never white space.
        return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    }

    void leerzeichen() {
        while (!amEnde() && istLeer(position_)) ++position_;
    }

    void erwarte(char c) {
        leerzeichen();
        if (!ist(c)) throw Fehler{};
        ++position_;
    }

    // The characters that read as hexadecimal; none when any is not a hex digit.
    static std::optional<uint32_t> hex(std::string_view s) {
        if (s.empty()) return std::nullopt;
        uint32_t wert = 0;
        auto [ende, fehler] = std::from_chars(s.data(), s.data() + s.size(), wert, 16);
        if (fehler != std::errc{} || ende != s.data() + s.size()) return std::nullopt;
        return wert;
    }

    // Up to four clusters from `position_` as one string; the position moves past them.
    std::string fourChars() {
        std::string out;
        for (int i = 0; i < 4 && !amEnde(); ++i) out += chars(position_++);
        return out;
    }

    // Reads a quoted string, skipping white space before the opening quote. Raw line breaks inside
    // are accepted as they stand, so a hint may run over several lines. The end of the text before
    // the closing quote throws.
    std::string zeichenkette() {
        erwarte('"');
        std::string out;
        for (;;) {
            if (amEnde()) throw Fehler{};
            if (ist('"')) {
                ++position_;
                return out;
            }
            if (!ist('\\')) {
                out += chars(position_++);
                continue;
            }
            ++position_;
            if (amEnde()) throw Fehler{};
            auto z = chars(position_++);
            if (z == "n") {
                out += '\n';
            } else if (z == "t") {
                out += '\t';
            } else if (z == "r") {
                out += '\r';
            } else if (z == "b") {
                out += '\b';
            } else if (z == "f") {
                out += '\f';
            } else if (z == "u") {
                auto first = hex(fourChars());
                // Characters that are not hexadecimal are already consumed at this point; the
                // escape adds nothing and reading goes on behind them.
                if (!first) continue;
                if (*first < 0xD800 || *first > 0xDFFF) {
                    appendUTF8(out, static_cast<UChar32>(*first));
                } else if (*first <= 0xDBFF && isAt(position_, '\\') && isAt(position_ + 1, 'u')) {
                    // Characters beyond U+FFFF come as two escapes, so the place is remembered
                    // before the second is tried.
                    std::size_t zurueck = position_;
                    position_ += 2;
                    auto second = hex(fourChars());
                    // D83D followed by DE00 gives 10000 + (3D << 10) + 200 = 1F600, all
                    // hexadecimal. A first half without a fitting second half adds nothing.
                    if (second && *second >= 0xDC00 && *second <= 0xDFFF) {
                        appendUTF8(out, static_cast<UChar32>(0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00)));
                    } else {
                        // Only a whole pair is consumed; the next escape is read on its own.
                        position_ = zurueck;
                    }
                }
            } else {
                // Any other escaped character stands for itself, which covers the quote, the
                // backslash and the slash.
                out += z;
            }
        }
    }

    // Only gathers candidates, so "1-2" is collected as one run; zahl decides whether the run is a
    // number.
    static bool isNumberChar(std::string_view z) {
        return z.size() == 1 && std::string_view("+-0123456789.eE").find(z[0]) != std::string_view::npos;
    }

    // Checks that the run is a number but keeps its spelling, so "1.50" is written back as "1.50".
    // The test is looser than JSON's: "+5", ".5" and "007" pass.
    Wert zahl() {
        std::string lauf;
        while (!amEnde() && isNumberChar(chars(position_))) lauf += chars(position_++);
        if (lauf.empty()) throw Fehler{};
        // from_chars is locale-independent (strtod would stop at "." under a German
        // locale) and takes no plus sign.
        std::string_view rest = lauf;
        if (rest.front() == '+') rest.remove_prefix(1);
        // Only a single leading plus is taken off: "+" alone, "++5" and "+-5" are refused.
        if (rest.empty() || rest.front() == '+' || (lauf.front() == '+' && rest.front() == '-')) throw Fehler{};
        double wert = 0;
        auto [ende, fehler] = std::from_chars(rest.data(), rest.data() + rest.size(), wert, std::chars_format::general);
        // The whole run must be used up. A value too large or too small for a double is still
        // accepted, because the parsed result is not used, only the text.
        if (ende != rest.data() + rest.size() || (fehler != std::errc{} && fehler != std::errc::result_out_of_range))
            throw Fehler{};
        return Wert::zahl(std::move(lauf));
    }

    std::string_view text_;
    const std::vector<std::size_t>& boundaries_;
    std::size_t position_;
};

// Checks the shape only: "2024-13-45" counts as a date, and so does the placeholder itself.
bool istDatum(const std::string& s) {
    if (s == "YYYY-MM-DD") return true;
    UErrorCode status = U_ZERO_ERROR;
    static const std::unique_ptr<icu::RegexPattern> muster(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8("^\\d{4}-\\d{2}-\\d{2}$"), 0, status));
    if (!muster) return false;
    status = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    std::unique_ptr<icu::RegexMatcher> m(muster->matcher(u, status));
    if (U_FAILURE(status) || !m) return false;
    bool passt = m->matches(status);
    return U_SUCCESS(status) && passt;
}

// The first element alone decides. An empty list is therefore a plain list, and a mixed list that
// begins with an object counts as a list of groups.
bool istGruppenliste(const Wert& w) {
    return w.typ == Typ::liste && !w.liste.empty() && w.liste.front().typ == Typ::objekt;
}

// Puts a pair into the field at `liste[index]` as a new pair goes into a group.
void insertIntoField(std::vector<Paar>& liste, std::size_t index, Paar paar) {
    Wert& w = liste[index].wert;
    if (istGruppenliste(w)) {
        // A list of groups describes its fields through its first element, so the new pair goes
        // there and other elements stay as they are.
        w.liste.front().objekt.push_back(std::move(paar));
    } else if (w.typ == Typ::liste) {
        // A plain list becomes a list of groups: its elements are given up for one object that
        // holds the new pair.
        std::vector<Paar> single;
        single.push_back(std::move(paar));
        std::vector<Wert> elements;
        elements.push_back(Wert::asObject(std::move(single)));
        w = Wert::asList(std::move(elements));
    } else if (w.typ == Typ::objekt) {
        w.objekt.push_back(std::move(paar));
    } else {
        // A simple value gives way to a group: "total": 0.0 that receives "net" becomes "total":
        // {"net": ...}.
        std::vector<Paar> single;
        single.push_back(std::move(paar));
        w = Wert::asObject(std::move(single));
    }
}

bool hasListOrObject(const std::vector<Paar>& pairs) {
    for (const auto& p : pairs)
        if (p.wert.typ == Typ::liste || p.wert.typ == Typ::objekt) return true;
    return false;
}

}  // namespace

Wert Wert::text(std::string s) {
    Wert w;
    w.typ = Typ::text;
    w.chars = std::move(s);
    return w;
}
Wert Wert::zahl(std::string s) {
    Wert w;
    w.typ = Typ::zahl;
    w.chars = std::move(s);
    return w;
}
Wert Wert::yesNo(bool b) {
    Wert w;
    w.typ = Typ::janein;
    w.janein = b;
    return w;
}
Wert Wert::asList(std::vector<Wert> elements) {
    Wert w;
    w.typ = Typ::liste;
    w.liste = std::move(elements);
    return w;
}
Wert Wert::asObject(std::vector<Paar> pairs) {
    Wert w;
    w.typ = Typ::objekt;
    w.objekt = std::move(pairs);
    return w;
}
Wert Wert::nichts() {
    return Wert{};
}

// Joins the path with a control character instead of nothing, so that ["a", "bc"] and ["ab", "c"]
// get different ids.
std::string Promptfelder::Feld::id() const {
    std::string out;
    for (std::size_t i = 0; i < pfad.size(); ++i) {
        if (i) out += '\x1F';
        out += pfad[i];
    }
    return out;
}

const std::vector<Art>& Promptfelder::allKinds() {
    static const std::vector<Art> kinds{Art::text,  Art::zahl,   Art::datum,       Art::janein,
                                        Art::liste, Art::gruppe, Art::gruppenliste};
    return kinds;
}

// artAusRawValue finds a kind by comparing against these strings, so they must stay distinct, and
// a new kind has to be added to allKinds as well.
std::string_view Promptfelder::rawValue(Art art) {
    switch (art) {
        case Art::text: return "text";
        case Art::zahl: return "zahl";
        case Art::datum: return "datum";
        case Art::janein: return "janein";
        case Art::liste: return "liste";
        case Art::gruppe: return "gruppe";
        case Art::gruppenliste: return "gruppenliste";
    }
    return "text";
}

std::optional<Art> Promptfelder::artAusRawValue(std::string_view raw) {
    for (Art art : allKinds())
        if (rawValue(art) == raw) return art;
    return std::nullopt;
}

std::string_view Promptfelder::titel(Art art) {
    switch (art) {
        case Art::text: return "Text";
        case Art::zahl: return "Number";
        case Art::datum: return "Date";
        case Art::janein: return "Yes/No";
        case Art::liste: return "List of texts";
        case Art::gruppe: return "Group";
        case Art::gruppenliste: return "List of groups";
    }
    return "Text";
}

Wert Promptfelder::platzhalter(Art art) {
    switch (art) {
        case Art::text: return Wert::text(std::string(ellipse));
        case Art::zahl: return Wert::zahl("0.0");
        case Art::datum: return Wert::text("YYYY-MM-DD");
        case Art::janein: return Wert::yesNo(false);
        case Art::liste: return Wert::asList({Wert::text(std::string(ellipse))});
        case Art::gruppe: return Wert::asObject({});
        // The empty object inside matters: an empty list would be recognised as a list of texts.
        case Art::gruppenliste: return Wert::asList({Wert::asObject({})});
    }
    return Wert::text(std::string(ellipse));
}

bool Promptfelder::hatKinder(Art art) {
    return art == Art::gruppe || art == Art::gruppenliste;
}

// The kind follows from the value alone. Null counts as text, and a text shaped like a date makes
// the field a date, even if it was meant as a hint.
Art Promptfelder::erkannt(const Wert& wert) {
    switch (wert.typ) {
        case Typ::objekt: return Art::gruppe;
        case Typ::liste: return istGruppenliste(wert) ? Art::gruppenliste : Art::liste;
        case Typ::zahl: return Art::zahl;
        case Typ::janein: return Art::janein;
        case Typ::nichts: return Art::text;
        case Typ::text: return istDatum(wert.chars) ? Art::datum : Art::text;
    }
    return Art::text;
}

// Ready-made fields for vorlageEinfuegen; the third entry names the children of a group or a list
// of groups. The list is built once, on the first call.
const std::vector<Promptfelder::Vorlage>& Promptfelder::vorlagen() {
    static const std::vector<Vorlage> liste = [] {
        std::vector<std::pair<std::string, Art>> person{
            {"name", Art::text}, {"address", Art::text}, {"country", Art::text}};
        std::vector<std::pair<std::string, Art>> saetze{
            {"rate", Art::zahl}, {"net", Art::zahl}, {"vat", Art::zahl}, {"gross", Art::zahl}};
        return std::vector<Vorlage>{
            {"invoiceNumber", Art::text, {}},
            {"invoiceDate", Art::datum, {}},
            {"currency", Art::text, {}},
            {"netAmount", Art::zahl, {}},
            {"vatAmount", Art::zahl, {}},
            {"grossAmount", Art::zahl, {}},
            {"paymentDueDate", Art::datum, {}},
            {"customerNumber", Art::text, {}},
            {"orderNumber", Art::text, {}},
            {"senderVatId", Art::text, {}},
            {"issuer", Art::gruppe, person},
            {"recipient", Art::gruppe, person},
            {"ibans", Art::liste, {}},
            {"reverseCharge", Art::janein, {}},
            {"vatRates", Art::gruppenliste, saetze},
        };
    }();
    return liste;
}

// Returns the first object in the prompt that can be read, with its byte range from the opening
// brace to just behind the closing one. Text after that brace is not looked at. Nothing is
// returned when no brace leads to an object.
std::optional<Promptfelder::Geruest> Promptfelder::geruest(std::string_view prompt) {
    if (prompt.find('{') == std::string_view::npos) return std::nullopt;
    const auto g = boundaries(prompt);
    // The search goes on with the next brace after a failure, even one inside the failed part: in
    // {"a": {"b": 1} x the outer object breaks at "x", and {"b": 1} is returned.
    for (std::size_t i = 0; i + 1 < g.size(); ++i) {
        if (g[i + 1] - g[i] != 1 || prompt[g[i]] != '{') continue;
        // Only a quoted key can open a skeleton ("{}" is none): most braces of a prompt
        // ("{{DOKUMENTTEXT}}") fail here without a read.
        if (!Leser::opensKey(prompt, g, i)) continue;
        Leser leser(prompt, g, i);
        try {
            Wert w = leser.wert();
            if (w.typ == Typ::objekt && !w.objekt.empty())
                return Geruest{std::move(w.objekt), {g[i], leser.byteOffset()}};
        } catch (const Fehler&) {
        }
    }
    return std::nullopt;
}

// Lists the fields depth first, each group before its children, with full paths from the root. For
// a list of groups the children are those of its first element.
std::vector<Promptfelder::Feld> Promptfelder::felder(const std::vector<Paar>& pairs,
                                                     const std::vector<std::string>& pfad) {
    std::vector<Feld> out;
    for (const auto& paar : pairs) {
        Feld feld;
        feld.pfad = pfad;
        feld.pfad.push_back(paar.name);
        feld.name = paar.name;
        feld.art = erkannt(paar.wert);
        // Any text other than the ellipsis is a hint. Dates and null get none, although null is
        // listed as text.
        if (feld.art == Art::text && paar.wert.typ == Typ::text && paar.wert.chars != ellipse)
            feld.hinweis = paar.wert.chars;
        // Copied before the move below empties feld; the children build their paths on it.
        auto childPath = feld.pfad;
        out.push_back(std::move(feld));
        const std::vector<Paar>* kinder = nullptr;
        if (paar.wert.typ == Typ::objekt)
            kinder = &paar.wert.objekt;
        else if (istGruppenliste(paar.wert))
            kinder = &paar.wert.liste.front().objekt;
        if (kinder) {
            auto subFields = felder(*kinder, childPath);
            out.insert(out.end(), std::make_move_iterator(subFields.begin()), std::make_move_iterator(subFields.end()));
        }
    }
    return out;
}

// Writes text so that zeichenkette reads back the same string. Other control characters and all
// bytes beyond ASCII pass unchanged, which that reader accepts.
std::string Promptfelder::escape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Promptfelder::text(const Wert& wert, int einzug, bool wurzel) {
    const std::string I(static_cast<std::size_t>(2 * einzug), ' ');
    const std::string J(static_cast<std::size_t>(2 * (einzug + 1)), ' ');
    switch (wert.typ) {
        case Typ::text: return "\"" + escape(wert.chars) + "\"";
        // The number goes out exactly as it was read or set, without rounding or reformatting.
        case Typ::zahl: return wert.chars;
        case Typ::janein: return wert.janein ? "true" : "false";
        case Typ::nichts: return "null";
        case Typ::liste: {
            if (wert.liste.empty()) return "[]";
            bool hasObject = false;
            for (const auto& e : wert.liste)
                if (e.typ == Typ::objekt) hasObject = true;
            std::string out = "[";
            if (!hasObject) {
                for (std::size_t i = 0; i < wert.liste.size(); ++i) {
                    if (i) out += ", ";
                    out += text(wert.liste[i], einzug + 1, false);
                }
                return out + "]";
            }
            out += "\n";
            for (std::size_t i = 0; i < wert.liste.size(); ++i) {
                if (i) out += ",\n";
                out += J + text(wert.liste[i], einzug + 1, false);
            }
            return out + "\n" + I + "]";
        }
        case Typ::objekt: {
            if (wert.objekt.empty()) return "{}";
            auto paar = [&](const Paar& p) { return "\"" + escape(p.name) + "\": " + text(p.wert, einzug + 1, false); };
            std::string out = "{";
            if (!hasListOrObject(wert.objekt) && !wurzel && einzug >= 1) {
                for (std::size_t i = 0; i < wert.objekt.size(); ++i) {
                    if (i) out += ", ";
                    out += paar(wert.objekt[i]);
                }
                return out + "}";
            }
            out += "\n";
            for (std::size_t i = 0; i < wert.objekt.size(); ++i) {
                if (i) out += ",\n";
                out += J + paar(wert.objekt[i]);
            }
            return out + "\n" + I + "}";
        }
    }
    return "null";
}

// The range must come from this same prompt, since its byte offsets mean nothing in another. Text
// around the skeleton is kept byte for byte, while the skeleton itself takes on the layout of
// text().
std::string Promptfelder::writtenBack(std::string_view prompt, const Geruest& geruest) {
    std::string out(prompt.substr(0, geruest.bereich.first));
    out += text(Wert::asObject(geruest.wurzel), 0, true);
    out += prompt.substr(geruest.bereich.second);
    return out;
}

// Names also match when they differ only in Unicode composition, such as "é" as one code point or
// as "e" with a combining accent. The cheap byte comparison comes first.
bool Promptfelder::sameName(std::string_view a, std::string_view b) {
    return a == b || textFolding::canonicallyEqual(a, b);
}

void Promptfelder::umbenennen(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad, const std::string& neu) {
    aendern(wurzel, pfad, [&](std::vector<Paar>& liste, std::size_t i) { liste[i].name = neu; });
}

void Promptfelder::artSetzen(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad, Art art) {
    aendern(wurzel, pfad, [&](std::vector<Paar>& liste, std::size_t i) {
        // Setting the kind a field already has changes nothing, so its hint or children survive. A
        // different kind replaces the value, children included.
        if (erkannt(liste[i].wert) != art) liste[i].wert = platzhalter(art);
    });
}

void Promptfelder::hinweisSetzen(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad,
                                 std::string_view hinweis) {
    aendern(wurzel, pfad, [&](std::vector<Paar>& liste, std::size_t i) {
        // Only fields of kind text carry a hint; writing one elsewhere would replace a number, a
        // list or a group.
        if (erkannt(liste[i].wert) != Art::text) return;
        std::string trimmed = trimmedWhiteSpace(hinweis);
        liste[i].wert = Wert::text(trimmed.empty() ? std::string(ellipse) : std::move(trimmed));
    });
}

// Swaps the field with its neighbour inside its own group; at either end nothing happens.
void Promptfelder::verschieben(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad, bool nachOben) {
    aendern(wurzel, pfad, [&](std::vector<Paar>& liste, std::size_t i) {
        if (nachOben && i > 0)
            std::swap(liste[i], liste[i - 1]);
        else if (!nachOben && i + 1 < liste.size())
            std::swap(liste[i], liste[i + 1]);
    });
}

void Promptfelder::entfernen(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad) {
    aendern(wurzel, pfad, [](std::vector<Paar>& liste, std::size_t i) {
        liste.erase(liste.begin() + static_cast<std::ptrdiff_t>(i));
    });
}

// Adds a field with the placeholder of its kind and returns its path. Without a group it becomes
// the first field of the skeleton; inside one it goes to the end. The name is not compared with
// its siblings, while freierName supplies one that is free.
std::vector<std::string> Promptfelder::hinzufuegen(std::vector<Paar>& wurzel, const std::vector<std::string>& gruppe,
                                                   const std::string& name, Art art) {
    Paar neu{name, platzhalter(art)};
    if (gruppe.empty()) {
        wurzel.insert(wurzel.begin(), std::move(neu));
    } else {
        aendern(wurzel, gruppe,
                [&](std::vector<Paar>& liste, std::size_t i) { insertIntoField(liste, i, std::move(neu)); });
    }
    auto pfad = gruppe;
    pfad.push_back(name);
    return pfad;
}

void Promptfelder::inGruppe(std::vector<Paar>& wurzel, const std::vector<std::string>& pfad,
                            const std::vector<std::string>& ziel) {
    if (pfad.empty()) return;
    // A field cannot move into itself or below itself, because taking it out would remove the
    // target too: moving ["a"] to ["a", "b"] does nothing, while ["a", "b"] to ["a"] moves b to
    // the end of a.
    if (ziel.size() >= pfad.size()) {
        bool below = true;
        for (std::size_t i = 0; i < pfad.size(); ++i)
            if (!sameName(ziel[i], pfad[i])) below = false;
        if (below) return;
    }
    // The field is taken out before the target is looked up, so a copy is needed to undo the
    // removal.
    const auto vorher = wurzel;
    std::optional<Paar> taken;
    aendern(wurzel, pfad, [&](std::vector<Paar>& liste, std::size_t i) {
        taken = std::move(liste[i]);
        liste.erase(liste.begin() + static_cast<std::ptrdiff_t>(i));
    });
    // A path that leads to no field leaves the tree as it was.
    if (!taken) return;
    if (ziel.empty()) {
        wurzel.push_back(std::move(*taken));
        return;
    }
    bool inserted = false;
    aendern(wurzel, ziel, [&](std::vector<Paar>& liste, std::size_t i) {
        insertIntoField(liste, i, std::move(*taken));
        inserted = true;
    });
    // A target that is gone after the removal must not swallow the field.
    if (!inserted) wurzel = vorher;
}

std::string Promptfelder::freierName(const std::vector<Paar>& wurzel, const std::vector<std::string>& gruppe) {
    std::vector<std::string> names;
    if (gruppe.empty()) {
        for (const auto& p : wurzel) names.push_back(p.name);
    } else {
        // felder() lists exactly the direct children one level below the group.
        for (const auto& f : felder(wurzel)) {
            if (f.pfad.size() != gruppe.size() + 1) continue;
            bool inside = true;
            for (std::size_t i = 0; i < gruppe.size(); ++i)
                if (!sameName(f.pfad[i], gruppe[i])) inside = false;
            if (inside) names.push_back(f.name);
        }
    }
    // Takes the lowest free number: with "field1" and "field3" in use the result is "field2". The
    // loop ends because the list of names is finite.
    for (std::size_t n = 1;; ++n) {
        std::string candidate = "field" + std::to_string(n);
        bool available = true;
        for (const auto& name : names)
            if (sameName(name, candidate)) available = false;
        if (available) return candidate;
    }
}

// Returns false and changes nothing when the top level already has a field of that name; the same
// name deeper inside a group does not count.
bool Promptfelder::vorlageEinfuegen(const Vorlage& vorlage, std::vector<Paar>& wurzel) {
    for (const auto& p : wurzel)
        if (sameName(p.name, vorlage.name)) return false;
    wurzel.push_back(Paar{vorlage.name, platzhalter(vorlage.art)});
    // The parent must be in place before its children, which are added by path in template order.
    // For a list of groups they land in its one empty object, so "vatRates" ends up with a single
    // group of four numbers.
    for (const auto& [name, art] : vorlage.kinder) hinzufuegen(wurzel, {vorlage.name}, name, art);
    return true;
}

// Puts a skeleton with a single text field in front of the document placeholder, or at the end
// when the prompt has none. It is written in the layout text() uses, so geruest can read it and
// writtenBack reproduces it.
std::string Promptfelder::geruestAnlegen(std::string_view prompt) {
    static constexpr std::string_view start = "{\n  \"field1\": \"\xE2\x80\xA6\"\n}";
    auto place = prompt.find(documentTextPlaceholderToken);
    if (place != std::string_view::npos) {
        // Only the part before the placeholder is trimmed, so the blank line in front of the
        // skeleton does not add to existing ones; the rest follows unchanged.
        std::string out = trimmedWhiteSpace(prompt.substr(0, place));
        out += "\n\n";
        out += start;
        out += "\n\n";
        out += prompt.substr(place);
        return out;
    }
    std::string out = trimmedWhiteSpace(prompt);
    if (!out.empty()) out += "\n\n";
    out += start;
    out += "\n";
    return out;
}

}  // namespace kelvane
