/*
 * Turns the rows of a receipt sheet into CSV text, an XLSX workbook or one line of totals. csvText
 * and xlsx take the same path: exportSpalten puts the file column in front, zelle gives each value
 * a type, and summenzeilen builds the totals lines, which are then written by column position. The
 * totals rest on summen, which keeps currencies apart and reads the row values, not the typed
 * cells. Nothing is stored between calls, but the decimal mark and the grouping follow the current
 * locale, and dates in the CSV follow the local time zone.
 */
#include "KelvaneCore/receipts/export/BelegExport.h"

#include "KelvaneCore/services/CSVGuard.h"
#include "KelvaneCore/extraction/Zahlenleser.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace kelvane::BelegExport {

namespace {

// The current locale's decimal mark, "." when it has no single one.
std::string dezimalzeichen() {
    const auto chars = Zahlenleser::dezimalzeichenVon(Zahlenleser::currentRegion());
    if (!chars) return ".";
    std::string out;
    // The mark is kept as UTF-8 text because it need not be a single byte.
    icu::UnicodeString(static_cast<UChar32>(*chars)).toUTF8String(out);
    return out;
}

// "%.2f" with the locale's decimal mark; a total that overflowed gives an empty field.
std::string numberField(double zahl, const std::string& decimal) {
    if (!std::isfinite(zahl)) return {};
    // The largest double has 309 digits before the point, so with sign, point, two decimals and
    // the closing null it takes 314 bytes and fits.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.2f", zahl);
    std::string out;
    for (const char* c = buffer; *c; ++c) {
        if (*c == '.')
            out += decimal;
        else
            out += *c;
    }
    return out;
}

// The local calendar day as year-month-day, with zeros in front: 5 March 2024 gives 2024-03-05.
// The form is the same in every locale; the time of day is dropped.
std::string datumFeld(Date datum) {
    const std::time_t t = std::chrono::system_clock::to_time_t(datum);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buffer;
}

// Each field is quoted with the separator in use before the row is joined, so a field that
// contains the separator has to be judged against the same `trenner`. The line end is added by the
// caller.
std::string zeile(const std::vector<std::string>& felder, std::string_view trenner) {
    std::vector<std::string> written;
    written.reserve(felder.size());
    for (const auto& f : felder) written.push_back(CSVGuard::quoted(f, trenner));
    return CSVGuard::row(written, trenner);
}

// The total in the locale's notation with grouping and two decimals.
std::string summeText(double zahl) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_SUCCESS(status) && format) {
        // Setting both limits to 2 pads and rounds alike: in an English locale 1200 becomes
        // 1,200.00 and 173.404 becomes 173.40.
        format->setMinimumFractionDigits(2);
        format->setMaximumFractionDigits(2);
        icu::UnicodeString text;
        format->format(zahl, text);
        std::string out;
        text.toUTF8String(out);
        if (!out.empty()) return out;
    }
    // Reached when ICU gives no formatter or an empty text, so the total still appears, in the
    // notation of zahlText.
    return Belegfelder::zahlText(zahl);
}

}  // namespace

// csvText and xlsx call this themselves, so their callers pass the chosen columns without the file
// column. Both flags are false, which keeps the file column out of the sums.
std::vector<BelegBlatt::Spalte> exportSpalten(const std::vector<BelegBlatt::Spalte>& spalten) {
    std::vector<BelegBlatt::Spalte> out;
    out.reserve(spalten.size() + 1);
    out.push_back({std::string(dateiSpalte), "File", false, false});
    out.insert(out.end(), spalten.begin(), spalten.end());
    return out;
}

// Decides the type of one export cell, and the order of the tests matters: file column, date,
// Boolean, number, then text. A text that passes the date test becomes a date even in a numeric
// column, and a Boolean there stays a Boolean. A number that cannot be read falls through to text,
// so the content is still exported.
XLSXSchreiber::Zelle zelle(const BelegBlatt::Zeile& zeile, const BelegBlatt::Spalte& spalte) {
    using Z = XLSXSchreiber::Zelle;
    if (spalte.id == dateiSpalte) {
        // A text stored in the row under the file key takes precedence over the document's own
        // file name.
        if (const auto it = zeile.werte.find(spalte.id); it != zeile.werte.end() && it->second.is_string())
            return Z::text(it->second.get<std::string>());
        return Z::text(zeile.dokument.filename);
    }
    const auto it = zeile.werte.find(spalte.id);
    if (it == zeile.werte.end()) return Z::leer();
    const nlohmann::json& wert = it->second;
    if (wert.is_string()) {
        const auto& text = wert.get_ref<const std::string&>();
        // The cheap date reading first; only a text that reads as one is counted.
        if (auto d = Belegfelder::datum(text); d && graphemeCount(text) <= 10) return Z::datum(*d);
    }
    if (wert.is_boolean()) return Z::wahrheit(wert.get<bool>());
    if (spalte.numerisch)
        if (auto z = Belegfelder::zahl(wert)) return Z::zahl(*z);
    // A value with no plain text gives an empty text cell, unlike a missing key, which gives an
    // empty cell above.
    return Z::text(Belegfelder::einfachText(wert).value_or(""));
}

// Adds up one column per currency. Amounts of 100 EUR, 50 USD, 30 EUR and 20 without a currency
// give EUR 130, USD 50 and "" 20. Rows without the key or without a readable number are skipped.
// The map's sorted keys give the code order that callers rely on.
std::vector<Teilsumme> summen(const std::vector<BelegBlatt::Zeile>& zeilen, const BelegBlatt::Spalte& spalte) {
    if (!spalte.numerisch) return {};
    const bool mitWaehrung = Belegfelder::inWaehrung(spalte.id);
    std::map<std::string, double> nachWaehrung;
    // Optional, so that rows without a currency that add up to 0 still give a total, while having
    // no such rows gives none.
    std::optional<double> ohne;
    for (const auto& z : zeilen) {
        const auto it = z.werte.find(spalte.id);
        if (it == z.werte.end()) continue;
        const auto zahl = Belegfelder::zahl(it->second);
        if (!zahl) continue;
        // The currency comes from the whole row, not from the amount's own value. Columns that are
        // not in a currency skip this, so their numbers end up in one total without a code.
        const auto code = mitWaehrung ? Belegfelder::waehrung(z.werte) : std::nullopt;
        if (code)
            nachWaehrung[*code] += *zahl;
        else
            ohne = ohne.value_or(0) + *zahl;
    }
    std::vector<Teilsumme> out;
    for (const auto& [code, total] : nachWaehrung) out.push_back({code, total});
    if (ohne) out.push_back({std::string(), *ohne});
    return out;
}

std::optional<double> summe(const std::vector<BelegBlatt::Zeile>& zeilen, const BelegBlatt::Spalte& spalte) {
    const auto teile = summen(zeilen, spalte);
    // Also gives nothing for one currency mixed with rows that have none, since those are two
    // totals.
    if (teile.size() != 1) return std::nullopt;
    return teile.front().summe;
}

std::vector<std::string> summenWaehrungen(const std::vector<BelegBlatt::Zeile>& zeilen,
                                          const std::vector<BelegBlatt::Spalte>& spalten) {
    std::set<std::string> codes;
    bool ohne = false;
    for (const auto& s : spalten)
        for (const auto& t : summen(zeilen, s)) {
            // A total without a code counts as "no currency" only in a currency column; a plain
            // number column has such a total anyway and must not cause a line of its own.
            if (!t.waehrung.empty())
                codes.insert(t.waehrung);
            else if (Belegfelder::inWaehrung(s.id))
                ohne = true;
        }
    // Without a single code there is nothing to tell apart, so even currency columns share the one
    // plain totals line.
    if (codes.empty()) return {};
    std::vector<std::string> out(codes.begin(), codes.end());
    if (ohne) out.emplace_back();
    return out;
}

std::string summenText(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& spalten) {
    std::string out;
    for (const auto& s : spalten) {
        const auto teile = summen(zeilen, s);
        if (teile.empty()) continue;
        // The "(no currency)" label is used only beside totals that have a code: 130 EUR and 20
        // without one read "130.00 EUR · 20.00 (no currency)", while a lone 20 stays "20.00" in an
        // English locale.
        const bool mitCode = std::any_of(teile.begin(), teile.end(), [](const auto& t) { return !t.waehrung.empty(); });
        if (!out.empty()) out += " \u00B7 ";
        out += s.titel + " ";
        for (std::size_t i = 0; i < teile.size(); ++i) {
            if (i > 0) out += " \u00B7 ";
            out += summeText(teile[i].summe);
            if (!teile[i].waehrung.empty())
                out += " " + teile[i].waehrung;
            else if (mitCode)
                out += " " + std::string(ohneWaehrung);
        }
    }
    return out;
}

namespace {

// The totals lines of an export: one "Totals" line, or one per currency when amounts are in
// currencies; a column without a currency is totalled on the first line only. Each line is
// the file column's label and the totals by column position (none for no total).
struct Summenzeile {
    std::string titel;
    // Nothing on the plain line, "" on the line for rows without a currency. Both exports test
    // only whether it is set, so on the "" line the currency column is left empty.
    std::optional<std::string> waehrung;
    // One entry per column of the list given to summenzeilen; csvText and xlsx index it with their
    // own column index, so they must pass that same list.
    std::vector<std::optional<double>> werte;
};

std::vector<Summenzeile> summenzeilen(const std::vector<BelegBlatt::Zeile>& zeilen,
                                      const std::vector<BelegBlatt::Spalte>& spalten) {
    const auto codes = summenWaehrungen(zeilen, spalten);
    std::vector<Summenzeile> out;
    if (codes.empty()) {
        auto& z = out.emplace_back(Summenzeile{"Totals", std::nullopt, {}});
        // No total has a code here, so each column has at most one total and summe does not lose
        // any.
        for (const auto& s : spalten) z.werte.push_back(s.id == dateiSpalte ? std::nullopt : summe(zeilen, s));
    } else {
        for (const auto& code : codes)
            out.push_back({"Totals " + (code.empty() ? std::string(ohneWaehrung) : code), code, {}});
        for (const auto& s : spalten) {
            const auto teile = s.id == dateiSpalte ? std::vector<Teilsumme>() : summen(zeilen, s);
            for (std::size_t i = 0; i < codes.size(); ++i) {
                std::optional<double> wert;
                for (const auto& t : teile)
                    if (Belegfelder::inWaehrung(s.id) ? t.waehrung == codes[i] : i == 0) wert = t.summe;
                out[i].werte.push_back(wert);
            }
        }
    }
    const auto leer = [](const Summenzeile& z) {
        return std::none_of(z.werte.begin(), z.werte.end(), [](const auto& w) { return w.has_value(); });
    };
    // Without any readable number in a numeric column, the plain line has no totals and is
    // removed, so the export ends after its rows.
    out.erase(std::remove_if(out.begin(), out.end(), leer), out.end());
    return out;
}

}  // namespace

// Writes the title row, the data rows and the totals lines through the same `append`, so quoting
// and line ends are alike throughout.
std::string csvText(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& gewaehlt,
                    std::string_view trenner) {
    const auto spalten = exportSpalten(gewaehlt);
    const std::string decimal = dezimalzeichen();
    std::string out;
    const auto append = [&](const std::vector<std::string>& felder) { out += zeile(felder, trenner) + "\r\n"; };

    std::vector<std::string> felder;
    // Titles get the full guard; text cells below use the variant that leaves numbers as they are.
    for (const auto& s : spalten) felder.push_back(CSVGuard::neutralized(s.titel));
    append(felder);

    for (const auto& z : zeilen) {
        felder.clear();
        for (const auto& s : spalten) {
            const auto c = zelle(z, s);
            if (const auto* t = std::get_if<std::string>(&c.wert))
                felder.push_back(CSVGuard::neutralizedExceptNumber(*t));
            else if (const auto* n = std::get_if<double>(&c.wert))
                felder.push_back(numberField(*n, decimal));
            else if (const auto* d = std::get_if<Date>(&c.wert))
                felder.push_back(datumFeld(*d));
            else if (const auto* b = std::get_if<bool>(&c.wert))
                felder.emplace_back(*b ? "1" : "0");
            else
                felder.emplace_back();
        }
        append(felder);
    }

    for (const auto& summenzeile : summenzeilen(zeilen, spalten)) {
        felder.clear();
        bool hasAny = false;
        for (std::size_t i = 0; i < spalten.size(); ++i) {
            const auto& s = spalten[i];
            const auto& total = summenzeile.werte[i];
            if (s.id == dateiSpalte)
                felder.push_back(summenzeile.titel);
            else if (s.id == "currency" && summenzeile.waehrung)
                felder.push_back(CSVGuard::neutralized(*summenzeile.waehrung));
            else
                felder.push_back(total ? numberField(*total, decimal) : std::string());
            // The label and the currency code do not count, since they would make a line look
            // filled when all its totals are empty.
            hasAny = hasAny || (s.id != dateiSpalte && !felder.back().empty() && s.id != "currency");
        }
        // A total that overflowed gives an empty field; a line of only those is left out.
        if (hasAny) append(felder);
    }
    return out;
}

// Hands typed cells to the workbook writer, so numbers and dates stay values and need no decimal
// mark or date text from here.
std::string xlsx(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& gewaehlt,
                 std::string_view blattname) {
    using Z = XLSXSchreiber::Zelle;
    const auto spalten = exportSpalten(gewaehlt);
    std::vector<std::vector<Z>> cells;
    cells.reserve(zeilen.size());
    for (const auto& z : zeilen) {
        auto& reihe = cells.emplace_back();
        reihe.reserve(spalten.size());
        for (const auto& s : spalten) reihe.push_back(zelle(z, s));
    }
    // This local name hides the function summen for the rest of the body. A total that overflowed
    // is passed on as a number, and the writer gives no cell for one that is not finite.
    std::vector<std::vector<Z>> summen;
    for (const auto& summenzeile : summenzeilen(zeilen, spalten)) {
        auto& reihe = summen.emplace_back();
        for (std::size_t i = 0; i < spalten.size(); ++i) {
            const auto& s = spalten[i];
            if (s.id == dateiSpalte)
                reihe.push_back(Z::text(summenzeile.titel));
            else if (s.id == "currency" && summenzeile.waehrung)
                reihe.push_back(Z::text(*summenzeile.waehrung));
            else if (const auto& total = summenzeile.werte[i])
                reihe.push_back(Z::zahl(*total));
            else
                reihe.push_back(Z::leer());
        }
    }
    std::vector<XLSXSchreiber::Spalte> beschreibung;
    // No width is set, so the writer estimates each one from the cells.
    for (const auto& s : spalten) beschreibung.push_back({s.titel, std::nullopt});
    // The name is cut to 31 characters, the longest a sheet name may be.
    return XLSXSchreiber::daten(prefixCharacters(blattname, 31), beschreibung, cells, summen);
}

}  // namespace kelvane::BelegExport
