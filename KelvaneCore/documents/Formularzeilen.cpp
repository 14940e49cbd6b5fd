/*
 * Splits a JSON read-out into header texts and table rows, and writes the rows of several
 * documents as one CSV text. ausAuslesung takes the longest list of objects as the table and sends
 * each value through text(), so rows hold plain strings from then on. csv gathers the rows of all
 * documents first, has spalten work out the shared columns, and then looks up each row's cells by
 * column name. No state is kept between calls.
 */
#include "KelvaneCore/documents/Formularzeilen.h"

#include "KelvaneCore/services/CSVGuard.h"
#include "KelvaneCore/extraction/Mengenspalten.h"
#include "KelvaneCore/extraction/Zahlenleser.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>

namespace kelvane {

namespace {

// One element that is not an object disqualifies the whole array, and an empty array is no row
// list either.
bool isRowList(const nlohmann::json& wert) {
    if (!wert.is_array() || wert.empty()) return false;
    return std::all_of(wert.begin(), wert.end(), [](const auto& e) { return e.is_object(); });
}

std::string feld(const std::string& text, const std::string& trenner) {
    return CSVGuard::textOrNumber(text, trenner);
}

// The calendar travels as a locale keyword, as in "de_DE@calendar=gregorian", so the year printed
// is that calendar's year. No time zone is set, so ICU's default zone decides which day an instant
// falls on. A formatter that cannot be built gives an empty cell.
std::string datumText(Date datum, const std::string& gebiet, const std::string& kalender) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale((gebiet + "@calendar=" + kalender).c_str());
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd"), locale, status);
    if (U_FAILURE(status)) return {};
    const double millis = std::chrono::duration<double, std::milli>(datum.time_since_epoch()).count();
    icu::UnicodeString text;
    format.format(millis, text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

const std::set<std::string>& Formularzeilen::technisch() {
    return Belegfelder::technisch();
}

std::string Formularzeilen::text(const nlohmann::json& wert) {
    if (wert.is_null()) return {};
    if (wert.is_boolean()) return wert.get<bool>() ? "true" : "false";
    if (wert.is_number()) return Belegfelder::zahlText(wert.get<double>());
    if (wert.is_string()) return wert.get<std::string>();
    // Nested lists and objects end up as compact JSON inside a single cell.
    return wert.dump();
}

Formularzeilen::Auslesung Formularzeilen::ausAuslesung(const nlohmann::json& auslesung) {
    Auslesung out;
    if (!auslesung.is_object()) return out;
    const nlohmann::json* liste = nullptr;
    for (const auto& [key, wert] : auslesung.items()) {  // sorted by key
        if (!technisch().count(key) && !wert.is_array() && !wert.is_object()) out.kopf[key] = text(wert);
        // The comparison is strict, so among lists of equal length the first key in sorted order
        // wins. The pointer refers into the argument, which stays unchanged here.
        if (isRowList(wert) && (!liste || wert.size() > liste->size())) liste = &wert;
    }
    if (!liste) return out;
    for (const auto& zeile : *liste) {
        KBDocumentRow row;
        for (const auto& [key, wert] : zeile.items()) {
            // Both marks become members of the row below; left in the values, they would turn up
            // as table columns.
            if (key == "checkFailed" || key == "computedField") continue;
            row.values[key] = text(wert);
        }
        if (const auto it = zeile.find("checkFailed"); it != zeile.end() && it->is_boolean())
            row.checkFailed = it->get<bool>();
        if (const auto it = zeile.find("computedField"); it != zeile.end() && it->is_string())
            row.computedField = it->get<std::string>();
        out.zeilen.push_back(std::move(row));
    }
    return out;
}

std::vector<std::string> Formularzeilen::spalten(const std::vector<KBDocumentRow>& zeilen) {
    std::vector<std::string> names;
    std::set<std::string> gesehen;
    for (const auto& zeile : zeilen)
        for (const auto& [key, wert] : zeile.values)
            if (gesehen.insert(key).second) names.push_back(key);
    return Mengenspalten::ordered(std::move(names));
}

std::string Formularzeilen::csv(const std::vector<Dokument>& dokumente, const std::string& gebiet,
                                const std::optional<std::string>& trenner, const std::string& kalender) {
    // With "de_DE" the decimal separator is a comma, so ";" keeps an amount like 12,50 within one
    // cell.
    const std::string sep = trenner ? *trenner : (Zahlenleser::dezimalzeichenVon(gebiet) == U',' ? ";" : ",");
    std::vector<KBDocumentRow> alle;
    for (const auto& d : dokumente) alle.insert(alle.end(), d.zeilen.begin(), d.zeilen.end());
    // Columns come from all rows before the first line is written, so every line has the same
    // number of cells: four in front, the columns, and the check.
    const auto columnList = spalten(alle);

    auto zeile = [&](const std::vector<std::string>& felder) {
        std::string out;
        for (std::size_t i = 0; i < felder.size(); ++i) {
            if (i) out += sep;
            out += feld(felder[i], sep);
        }
        return out + "\r\n";
    };

    std::vector<std::string> kopf{"Document", "Date", "Type", "#"};
    kopf.insert(kopf.end(), columnList.begin(), columnList.end());
    kopf.push_back("Check");
    std::string out = zeile(kopf);
    for (const auto& d : dokumente) {
        const std::string datum = datumText(d.datum, gebiet, kalender);
        // The "#" cell starts again at 1 for each document, and a document without rows adds no
        // line.
        for (std::size_t n = 0; n < d.zeilen.size(); ++n) {
            const auto& row = d.zeilen[n];
            std::vector<std::string> felder{d.name, datum, d.art.value_or(""), std::to_string(n + 1)};
            for (const auto& s : columnList) {
                const auto it = row.values.find(s);
                felder.push_back(it == row.values.end() ? std::string() : it->second);
            }
            // A computed field is named only when the check failed: "vat" then gives "vat
            // computed".
            if (!row.checkFailed)
                felder.push_back("OK");
            else if (row.computedField)
                felder.push_back(*row.computedField + " computed");
            else
                felder.push_back("check");
            out += zeile(felder);
        }
    }
    return out;
}

}  // namespace kelvane
