// The read-out as a chat message and back. The JSON block at the end is the only lasting
// copy of the data (the chat keeps nothing but the text), so the reader looks for nothing
// else besides the heading.
#include "Kelvane/knowledge/Formularauslesung.h"

#include "KelvaneCore/documents/Formularzeilen.h"
#include "KelvaneCore/extraction/Mengenspalten.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/Plural.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace kelvane {

namespace {

constexpr std::string_view fence = "```";
// The reader searches for this exact opening, while the writer assembles it from fence and
// "json\n". The two spellings must stay equal, or auslesung() no longer finds the block
// alsNachricht() wrote.
constexpr std::string_view jsonFence = "```json\n";
constexpr std::string_view closingFence = "\n```";

// An empty array is refused explicitly because all_of is true for an empty range. Without that
// test an empty list could become a table with no columns but the check.
bool isRowList(const nlohmann::json& wert) {
    if (!wert.is_array() || wert.empty()) return false;
    return std::all_of(wert.begin(), wert.end(), [](const nlohmann::json& e) { return e.is_object(); });
}

//! The longest list of only objects; of equally long ones the first by key.
const nlohmann::json* zeilen(const nlohmann::json& daten) {
    // The strict comparison keeps the earlier list on a tie: with three rows under "a" and three
    // under "b", the list under "a" stays.
    const nlohmann::json* liste = nullptr;
    for (const auto& [key, wert] : daten.items())  // keys in byte order
        if (isRowList(wert) && (!liste || wert.size() > liste->size())) liste = &wert;
    return liste;
}

// These two keys describe the check of a row. zeilenBlock() turns them into the last column, so
// they get no columns of their own.
bool istMarke(const std::string& key) {
    return key == "checkFailed" || key == "computedField";
}

// Collects the keys of all rows, not just the first, since rows may differ: {"a"} and {"a","b"}
// give the columns a and b. The set removes duplicates before Mengenspalten decides the order.
std::vector<std::string> spalten(const nlohmann::json& liste) {
    std::set<std::string> names;
    for (const auto& zeile : liste)
        for (const auto& [key, wert] : zeile.items())
            if (!istMarke(key)) names.insert(key);
    return Mengenspalten::ordered(std::vector<std::string>(names.begin(), names.end()));
}

std::string replaced(const std::string& text, char chars, std::string_view replacement) {
    std::string out;
    for (char c : text) {
        if (c == chars)
            out += replacement;
        else
            out += c;
    }
    return out;
}

// Text of one table cell. A null pointer stands for a key the row does not have and shows the same
// dash as a JSON null or an empty string.
std::string anzeige(const nlohmann::json* wert) {
    if (!wert || wert->is_null()) return std::string(formReadoutTexts::leer);
    if (wert->is_boolean()) return std::string(wert->get<bool>() ? formReadoutTexts::ja : formReadoutTexts::no);
    // Must come before is_number(), which is also true for integers. Whole numbers are thus
    // written digit for digit and do not pass through double.
    if (wert->is_number_integer()) return wert->dump();
    if (wert->is_number()) return Belegfelder::zahlText(wert->get<double>());
    if (wert->is_string()) {
        const auto& text = wert->get_ref<const std::string&>();
        // A bare vertical bar would end the cell and shift the columns after it, so "a|b" is
        // written as "a\|b".
        return text.empty() ? std::string(formReadoutTexts::leer) : replaced(text, '|', "\\|");
    }
    return wert->dump();
}

// The cells a and b give "| a | b |", without a line feed; the callers add it.
std::string tableRow(const std::vector<std::string>& cells) {
    std::string out = "|";
    for (const auto& zelle : cells) out += " " + zelle + " |";
    return out;
}

// Reads a count that may have been stored as a floating-point number: 3.0 gives 3, while 3.5, a
// string or a boolean gives none.
std::optional<std::int64_t> integer(const nlohmann::json& daten, const char* key) {
    const auto it = daten.find(key);
    if (it == daten.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    const double wert = it->get<double>();
    // The limit lies just below 2^53, where a double still holds every whole number exactly, and
    // far inside the range of int64_t, so the cast below cannot overflow.
    if (!std::isfinite(wert) || wert != std::floor(wert) || std::fabs(wert) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(wert);
}

std::string felderBlock(const nlohmann::json& daten) {
    std::string zeilenText;
    for (const auto& [key, wert] : daten.items()) {
        // Lists and objects do not fit a single cell. Together with the technical keys they are
        // left out of this table but remain in the JSON block.
        if (Formularzeilen::technisch().count(key) || wert.is_array() || wert.is_object()) continue;
        zeilenText += tableRow({key, anzeige(&wert)}) + "\n";
    }
    if (zeilenText.empty()) return {};
    // The leading line feed adds to the one alsNachricht() puts between blocks, which leaves the
    // blank line that separates a Markdown table from the paragraph before it.
    return "\n" + tableRow({std::string(formReadoutTexts::feld), std::string(formReadoutTexts::wert)}) + "\n" +
           tableRow({"---", "---"}) + "\n" + zeilenText;
}

std::string zeilenBlock(const nlohmann::json& liste) {
    const auto names = spalten(liste);
    std::vector<std::string> kopf = names;
    kopf.emplace_back(formReadoutTexts::pruefung);
    // The separator row needs one "---" per heading, the check column included; with a different
    // count Markdown does not recognise the table.
    std::string out = "\n" + tableRow(kopf) + "\n" + tableRow(std::vector<std::string>(kopf.size(), "---")) + "\n";
    for (const auto& zeile : liste) {
        std::vector<std::string> cells;
        for (const auto& name : names) {
            const auto it = zeile.find(name);
            cells.push_back(anzeige(it == zeile.end() ? nullptr : &*it));
        }
        const auto fehler = zeile.find("checkFailed");
        // Only a boolean true marks the row. A row without the key, or with another kind of value
        // there, gets the tick.
        if (fehler != zeile.end() && fehler->is_boolean() && fehler->get<bool>()) {
            const auto feld = zeile.find("computedField");
            cells.push_back(feld != zeile.end() && feld->is_string()
                                ? PositionalFormat::format(formReadoutTexts::computed, {feld->get<std::string>()})
                                : std::string(formReadoutTexts::checkMarker));
        } else {
            cells.emplace_back(formReadoutTexts::addsUp);
        }
        out += tableRow(cells) + "\n";
    }
    return out;
}

std::optional<std::string> notVerbatim(const nlohmann::json& daten) {
    const auto it = daten.find("notInOCR");
    if (it == daten.end() || !it->is_array() || it->empty()) return std::nullopt;
    // get<std::string>() below throws on any other type, so a mixed list gives no line at all.
    if (!std::all_of(it->begin(), it->end(), [](const nlohmann::json& e) { return e.is_string(); }))
        return std::nullopt;
    std::string werte;
    // At most six values are listed to keep the line short: of eight, the last two appear only in
    // the JSON block.
    for (std::size_t i = 0; i < it->size() && i < 6; ++i) {
        if (i) werte += ", ";
        werte += (*it)[i].get<std::string>();
    }
    return PositionalFormat::format(formReadoutTexts::notFound, {werte});
}

// substr() clamps to the text's length, so a text shorter than the prefix compares unequal and
// does not throw.
bool pathStartsWith(std::string_view text, std::string_view anfang) {
    return text.substr(0, anfang.size()) == anfang;
}

}  // namespace

std::string Formularauslesung::alsNachricht(const nlohmann::json& daten,
                                            const std::optional<std::string>& dokumenttyp) {
    std::vector<std::string> blocks;
    // auslesung() recognises the message by this heading, so it has to stay the first block, with
    // nothing before it.
    blocks.push_back(dokumenttyp ? PositionalFormat::format(formReadoutTexts::readAs, {*dokumenttyp})
                                 : std::string(formReadoutTexts::ohneTyp));
    if (daten.is_object()) {
        if (auto felder = felderBlock(daten); !felder.empty()) blocks.push_back(std::move(felder));
        if (const auto* liste = zeilen(daten)) blocks.push_back(zeilenBlock(*liste));
        // A count of rows to check outranks rowsMatch: with rowsToCheck 2 and rowsMatch true only
        // the count is shown. A count of 0 falls through to the rowsMatch test.
        if (const auto anzahl = integer(daten, "rowsToCheck"); anzahl && *anzahl >= 1) {
            blocks.push_back(PositionalFormat::format(
                pluralForm(*anzahl, formReadoutTexts::checkRow, formReadoutTexts::checkRows), {*anzahl}));
        } else if (const auto it = daten.find("rowsMatch"); it != daten.end() && it->is_boolean() && it->get<bool>()) {
            blocks.emplace_back(formReadoutTexts::allAddUp);
        }
        if (auto zeile = notVerbatim(daten)) blocks.push_back(std::move(*zeile));
    }
    try {
        // Text that is not UTF-8 cannot be written; the message then carries no data.
        const std::string json = daten.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
        // JSON escapes line feeds inside strings, and the indented output has no line that starts
        // with a backtick. The first closing fence after the opening is therefore the real end of
        // the block.
        blocks.push_back(std::string(fence) + "json\n" + json + "\n" + std::string(fence));
    } catch (const nlohmann::json::exception&) {
    }
    std::string out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i) out += "\n";
        out += blocks[i];
    }
    return out;
}

// Takes the message apart in the order it was written: heading, opening fence, closing fence. The
// tables are not parsed, and a missing piece gives none. Under the heading without a type,
// dokumenttyp stays unset.
std::optional<Formularauslesung::Readout> Formularauslesung::auslesung(const std::string& text) {
    Readout out;
    if (!pathStartsWith(text, formReadoutTexts::ohneTyp)) {
        const std::string_view format = formReadoutTexts::readAs;
        const auto platz = format.find("%@");
        if (platz == std::string_view::npos) return std::nullopt;
        const std::string_view prefix = format.substr(0, platz);
        const std::string_view suffix = format.substr(platz + 2);
        if (!pathStartsWith(text, prefix)) return std::nullopt;
        // For "Read as **Invoice**." the prefix is 10 characters long and the suffix is found at
        // 17, so the type is the 7 characters between them.
        const auto ende = text.find(suffix, prefix.size());
        if (ende == std::string::npos) return std::nullopt;
        out.dokumenttyp = text.substr(prefix.size(), ende - prefix.size());
    }
    const auto anfang = text.find(jsonFence);
    if (anfang == std::string::npos) return std::nullopt;
    const auto jsonStart = anfang + jsonFence.size();
    const auto closeAt = text.find(closingFence, jsonStart);
    if (closeAt == std::string::npos) return std::nullopt;
    const std::string block = text.substr(jsonStart, closeAt - jsonStart);
    // The block is written out again when the message is shown: no deeper than the core reads.
    auto daten = CoreJSON::readOutside(block);
    // alsNachricht() also writes a block for data that is no object, such as null. Such a message
    // is not accepted as a read-out.
    if (!daten.is_object()) return std::nullopt;
    out.daten = std::move(daten);
    return out;
}

}  // namespace kelvane
