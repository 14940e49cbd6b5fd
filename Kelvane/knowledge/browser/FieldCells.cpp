/*
 * Reads, merges and checks the values shown in the field table's cells. A column whose id starts
 * with the attribute prefix takes its value from the document's own attributes, any other from the
 * index under the document's id, and belegWert makes that choice for belegEditText as well. Typed
 * text goes through belegGeprueft, which turns it into a uniform form for dates and numbers or
 * rejects it.
 */
#include "Kelvane/knowledge/browser/FieldCells.h"

#include "KelvaneCore/extraction/Zahlenleser.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace kelvane::KBBrowser {

namespace {

// Keeps attribute columns apart from field ids: "attr:Ort" is the attribute "Ort", while "Ort"
// alone is a field.
constexpr std::string_view attrPrefix = "attr:";

// The result is a view into the argument, so it must not outlive that text.
std::string_view trimmedSpaces(std::string_view text) {
    constexpr std::string_view leer = " \t\n\r\v\f";
    const auto anfang = text.find_first_not_of(leer);
    if (anfang == std::string_view::npos) return {};
    return text.substr(anfang, text.find_last_not_of(leer) - anfang + 1);
}

// Uses the local time zone's calendar day. tm counts years from 1900 and months from 0, so 124, 2,
// 5 gives "2024-03-05".
std::string datumText(Date datum) {
    const std::time_t t = std::chrono::system_clock::to_time_t(datum);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buffer;
}

// Shortest round-trip form: every digit the user typed survives, and no locale decides the
// separator.
std::string zahlText(double wert) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, wert);
    // std::to_chars writes no terminating zero, so the length comes from result.ptr.
    return std::string(buffer, result.ptr);
}

}  // namespace

bool isAttributeColumn(const BelegBlatt::Spalte& spalte) {
    return spalte.id.rfind(attrPrefix, 0) == 0;
}

bool istDatumSpalte(const BelegBlatt::Spalte& spalte) {
    return spalte.istDatum || spalte.id == "_date";
}

// A date column never counts as a number column, even when it is marked numeric.
bool istZahlSpalte(const BelegBlatt::Spalte& spalte) {
    return !istDatumSpalte(spalte) && spalte.numerisch;
}

std::optional<nlohmann::json> belegWert(const BelegdatenIndex* index, const KBDocument& dokument,
                                        const BelegBlatt::Spalte& spalte) {
    if (isAttributeColumn(spalte)) {
        const std::string name = spalte.id.substr(attrPrefix.size());
        for (const auto& attribute : dokument.autoAttributes) {
            if (attribute.name != name) continue;
            // The first attribute with the name decides; an empty value there counts as no value
            // and ends the search.
            if (KnowledgeBaseStore::isEmptyAttributeValue(attribute.value)) return std::nullopt;
            return nlohmann::json(attribute.value);
        }
        return std::nullopt;
    }
    // Tested only after the attribute branch, so attribute columns work without an index.
    if (!index) return std::nullopt;
    const auto zeile = index->werte().find(dokument.id);
    if (zeile == index->werte().end()) return std::nullopt;
    const auto it = zeile->second.find(spalte.id);
    if (it == zeile->second.end()) return std::nullopt;
    return it->second;
}

BelegBlatt::Zeile belegZeile(const BelegdatenIndex& index, const KBDocument& dokument) {
    auto zeile = index.zeile(dokument);
    for (const auto& attribute : dokument.autoAttributes) {
        if (KnowledgeBaseStore::isEmptyAttributeValue(attribute.value)) continue;
        // The prefixed key matches the column id, so an attribute cannot overwrite a field of the
        // same name.
        zeile.werte[std::string(attrPrefix) + attribute.name] = attribute.value;
    }
    return zeile;
}

bool belegHatDaten(const BelegdatenIndex& index, const KBDocument& dokument) {
    if (index.saetze().count(dokument.id)) return true;
    for (const auto& attribute : dokument.autoAttributes) {
        if (!KnowledgeBaseStore::isEmptyAttributeValue(attribute.value)) return true;
    }
    return false;
}

// Attribute columns can be edited on any document, field columns only where the index has a record
// for it.
bool belegEditable(const BelegdatenIndex& index, const KBDocument& dokument, const BelegBlatt::Spalte& spalte) {
    return isAttributeColumn(spalte) || index.saetze().count(dokument.id) > 0;
}

std::string belegEditText(const BelegdatenIndex& index, const KBDocument& dokument, const BelegBlatt::Spalte& spalte) {
    const auto wert = belegWert(&index, dokument, spalte);
    if (!wert) return {};
    return Belegfelder::einfachText(*wert).value_or("");
}

// An empty string means the cell was cleared, while nullopt means the text could not be read as
// the column's date or number. The date test comes before the numeric one, so a column that is
// both is read as a date.
std::optional<std::string> belegGeprueft(std::string_view text, const BelegBlatt::Spalte& spalte,
                                         const std::string& gebiet) {
    const std::string_view rein = trimmedSpaces(text);
    if (rein.empty()) return std::string();
    if (istDatumSpalte(spalte)) {
        const auto datum = Belegfelder::datum(rein);
        if (!datum) return std::nullopt;
        return datumText(*datum);
    }
    if (!spalte.numerisch) return std::string(rein);
    const auto zahl = Zahlenleser::typed(rein, gebiet.empty() ? Zahlenleser::currentRegion() : gebiet);
    if (!zahl) return std::nullopt;
    // The number is written with a point whatever the region it was typed in: 12.5 gives "12.5".
    return zahlText(*zahl);
}

}  // namespace kelvane::KBBrowser
