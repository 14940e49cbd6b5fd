// An extraction result as CSV: the largest table becomes the rows, every simple top-level
// value a column repeated on each row. LF line ends, "," between cells. The rows' columns
// follow the quantity ranks, as every form table does.
#include "KelvaneCore/documents/DocumentExtractor.h"

#include "KelvaneCore/services/CSVGuard.h"
#include "KelvaneCore/extraction/Mengenspalten.h"
#include "KelvaneCore/receipts/Belegfelder.h"

#include <set>

namespace kelvane {

namespace {

bool istTabelle(const nlohmann::json& wert) {
    if (!wert.is_array() || wert.empty()) return false;
    for (const auto& e : wert)
        if (!e.is_object()) return false;
    return true;
}

// Numbers are written as they are; text that a spreadsheet would run is neutralised.
std::string feld(const nlohmann::json* wert) {
    if (!wert || wert->is_null()) return {};
    if (wert->is_boolean()) return wert->get<bool>() ? "true" : "false";
    if (wert->is_number()) return Belegfelder::zahlText(wert->get<double>());
    if (wert->is_string()) return CSVGuard::neutralized(wert->get<std::string>());
    return CSVGuard::neutralized(wert->dump());
}

std::string zeile(const std::vector<std::string>& cells) {
    std::vector<std::string> written;
    written.reserve(cells.size());
    for (const auto& z : cells) written.push_back(CSVGuard::quoted(z));
    return CSVGuard::row(written);
}

}  // namespace

std::string DocumentExtractor::csv(const JudgedFields& ergebnis) {
    const nlohmann::json& e = ergebnis.json();
    std::string tableKey;
    const nlohmann::json* tabelle = nullptr;
    for (const auto& [key, wert] : e.items())  // ascending keys
        if (istTabelle(wert) && (!tabelle || wert.size() > tabelle->size())) {
            tabelle = &wert;
            tableKey = key;
        }

    static const std::set<std::string> without = {"notInOCR", "correctedFromOCR", "imageIgnored"};
    std::vector<std::string> einfach;
    for (const auto& [key, wert] : e.items())
        if (!without.count(key) && key != tableKey && !wert.is_array() && !wert.is_object()) einfach.push_back(key);

    std::vector<std::string> kopf;
    for (const auto& k : einfach) kopf.push_back(CSVGuard::neutralized(k));
    std::vector<std::string> werte;
    for (const auto& k : einfach) werte.push_back(feld(&e.at(k)));
    if (!tabelle) return zeile(kopf) + "\n" + zeile(werte) + "\n";

    // The rows' columns in the order the chat's read-out and the store's rows show them.
    std::set<std::string> gesehen;
    bool checkFailed = false;
    for (const auto& r : *tabelle)
        for (const auto& [key, wert] : r.items()) {
            if (key == "checkFailed")
                checkFailed = true;
            else
                gesehen.insert(key);
        }
    std::vector<std::string> spalten = Mengenspalten::ordered(std::vector<std::string>(gesehen.begin(), gesehen.end()));
    if (checkFailed) spalten.push_back("checkFailed");
    for (const auto& s : spalten) kopf.push_back(CSVGuard::neutralized(s));

    std::string out = zeile(kopf) + "\n";
    for (const auto& r : *tabelle) {
        std::vector<std::string> cells = werte;
        for (const auto& s : spalten) {
            const auto it = r.find(s);
            cells.push_back(feld(it == r.end() ? nullptr : &*it));
        }
        out += zeile(cells) + "\n";
    }
    return out;
}

}  // namespace kelvane
