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
#include <memory>

namespace kelvane::BelegExport {

namespace {

// The current locale's decimal mark, "." when it has no single one.
std::string dezimalzeichen() {
    const auto chars = Zahlenleser::dezimalzeichenVon(Zahlenleser::currentRegion());
    if (!chars) return ".";
    std::string out;
    icu::UnicodeString(static_cast<UChar32>(*chars)).toUTF8String(out);
    return out;
}

// "%.2f" with the locale's decimal mark; a total that overflowed gives an empty field.
std::string numberField(double zahl, const std::string& decimal) {
    if (!std::isfinite(zahl)) return {};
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

std::string datumFeld(Date datum) {
    const std::time_t t = std::chrono::system_clock::to_time_t(datum);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buffer;
}

std::string feld(const std::string& text, std::string_view trenner) {
    const bool needsQuotes = (!trenner.empty() && text.find(trenner) != std::string::npos) ||
                             text.find_first_of("\"\n\r") != std::string::npos;
    if (!needsQuotes) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string zeile(const std::vector<std::string>& felder, std::string_view trenner) {
    std::string out;
    for (std::size_t i = 0; i < felder.size(); ++i) {
        if (i > 0) out += trenner;
        out += feld(felder[i], trenner);
    }
    return out;
}

// The total in the locale's notation with grouping and two decimals.
std::string summeText(double zahl) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_SUCCESS(status) && format) {
        format->setMinimumFractionDigits(2);
        format->setMaximumFractionDigits(2);
        icu::UnicodeString text;
        format->format(zahl, text);
        std::string out;
        text.toUTF8String(out);
        if (!out.empty()) return out;
    }
    return Belegfelder::zahlText(zahl);
}

}  // namespace

std::vector<BelegBlatt::Spalte> exportSpalten(const std::vector<BelegBlatt::Spalte>& spalten) {
    std::vector<BelegBlatt::Spalte> out;
    out.reserve(spalten.size() + 1);
    out.push_back({std::string(dateiSpalte), "File", false, false});
    out.insert(out.end(), spalten.begin(), spalten.end());
    return out;
}

XLSXSchreiber::Zelle zelle(const BelegBlatt::Zeile& zeile, const BelegBlatt::Spalte& spalte) {
    using Z = XLSXSchreiber::Zelle;
    if (spalte.id == dateiSpalte) {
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
    if (spalte.numerisch)
        if (auto z = Belegfelder::zahl(wert)) return Z::zahl(*z);
    return Z::text(Belegfelder::einfachText(wert).value_or(""));
}

std::optional<double> summe(const std::vector<BelegBlatt::Zeile>& zeilen, const BelegBlatt::Spalte& spalte) {
    if (!spalte.numerisch) return std::nullopt;
    std::optional<double> total;
    for (const auto& z : zeilen) {
        const auto it = z.werte.find(spalte.id);
        if (it == z.werte.end()) continue;
        if (auto zahl = Belegfelder::zahl(it->second)) total = total.value_or(0) + *zahl;
    }
    return total;
}

std::string summenText(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& spalten) {
    std::string out;
    for (const auto& s : spalten) {
        const auto total = summe(zeilen, s);
        if (!total) continue;
        if (!out.empty()) out += " \u00B7 ";
        out += s.titel + " " + summeText(*total);
    }
    return out;
}

std::string csvText(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& gewaehlt,
                    std::string_view trenner) {
    const auto spalten = exportSpalten(gewaehlt);
    const std::string decimal = dezimalzeichen();
    std::string out;
    const auto append = [&](const std::vector<std::string>& felder) { out += zeile(felder, trenner) + "\r\n"; };

    std::vector<std::string> felder;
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
            else
                felder.emplace_back();
        }
        append(felder);
    }

    felder.clear();
    for (const auto& s : spalten) {
        if (s.id == dateiSpalte) {
            felder.emplace_back("Totals");
            continue;
        }
        const auto total = summe(zeilen, s);
        felder.push_back(total ? numberField(*total, decimal) : std::string());
    }
    bool hasAny = false;
    for (std::size_t i = 1; i < felder.size(); ++i) hasAny = hasAny || !felder[i].empty();
    if (hasAny) append(felder);
    return out;
}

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
    std::vector<Z> summen;
    bool zahl = false;
    for (const auto& s : spalten) {
        if (s.id == dateiSpalte) {
            summen.push_back(Z::text("Totals"));
        } else if (const auto total = summe(zeilen, s)) {
            summen.push_back(Z::zahl(*total));
            zahl = true;
        } else {
            summen.push_back(Z::leer());
        }
    }
    std::vector<XLSXSchreiber::Spalte> beschreibung;
    for (const auto& s : spalten) beschreibung.push_back({s.titel, std::nullopt});
    return XLSXSchreiber::daten(prefixCharacters(blattname, 31), beschreibung, cells,
                                zahl ? std::optional(std::move(summen)) : std::nullopt);
}

}  // namespace kelvane::BelegExport
