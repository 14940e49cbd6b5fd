/*
 * Compares the menu a selection field should show with the one it shows, and hands back new
 * entries or a title to select only where they are needed. Koordinator maps a chosen title to its
 * value, with the placeholder standing for the empty text.
 */
#include "KelvaneCore/views/AuswahlfeldModell.h"

#include <algorithm>

namespace kelvane {
namespace {

bool enthaelt(const std::vector<std::string>& liste, const std::string& text) {
    return std::find(liste.begin(), liste.end(), text) != liste.end();
}

}  // namespace

std::vector<std::string> AuswahlfeldModell::eintraege(const std::vector<std::string>& auswahl, const std::string& wert,
                                                      const std::string& platzhalter) {
    std::vector<std::string> liste = auswahl;
    if (!wert.empty() && !enthaelt(auswahl, wert)) liste.insert(liste.begin(), {wert, ""});
    // Looked up in liste, not auswahl, so a value equal to the placeholder is not listed twice:
    // value P and placeholder P on choice A give P, "", A.
    if (!platzhalter.empty() && !enthaelt(liste, platzhalter)) liste.insert(liste.begin(), {platzhalter, ""});
    return liste;
}

const std::string& AuswahlfeldModell::gewuenschterTitel(const std::string& wert, const std::string& platzhalter) {
    return wert.empty() ? platzhalter : wert;
}

AuswahlfeldModell::Fuellung AuswahlfeldModell::fuelle(const std::vector<std::string>& gezeigt,
                                                      const std::optional<std::string>& gewaehlt,
                                                      const std::vector<std::string>& auswahl, const std::string& wert,
                                                      const std::string& platzhalter) {
    Fuellung fuellung;
    auto soll = eintraege(auswahl, wert, platzhalter);
    if (soll != gezeigt) fuellung.neueEintraege = std::move(soll);
    const std::string& titel = gewuenschterTitel(wert, platzhalter);
    if (fuellung.neueEintraege || gewaehlt != titel) fuellung.auswaehlen = titel;
    return fuellung;
}

std::string AuswahlfeldModell::Koordinator::gewaehlt(const std::optional<std::string>& titel) const {
    // No choice at all and a chosen separator both come out as the empty text.
    std::string wert = titel.value_or("");
    return wert == platzhalter_ ? std::string() : wert;
}

}  // namespace kelvane
