/*
 * Works out the menu entries and the selected title from the choices, the value and the
 * placeholder, and reports only what differs from the menu shown. Koordinator goes the other way
 * and turns a chosen title back into a value.
 */
#include "KelvaneCore/views/AuswahlfeldModel.h"

#include <algorithm>

namespace kelvane {
namespace {

bool contains(const std::vector<std::string>& liste, const std::string& text) {
    return std::find(liste.begin(), liste.end(), text) != liste.end();
}

}  // namespace

std::vector<std::string> AuswahlfeldModel::eintraege(const std::vector<std::string>& auswahl, const std::string& wert,
                                                     const std::string& platzhalter) {
    std::vector<std::string> liste = auswahl;
    if (!wert.empty() && !contains(auswahl, wert)) liste.insert(liste.begin(), {wert, ""});
    // The placeholder goes in last and so ends up on top: choices A and B with value X and
    // placeholder P give P, "", X, "", A, B.
    if (!platzhalter.empty() && !contains(liste, platzhalter)) liste.insert(liste.begin(), {platzhalter, ""});
    return liste;
}

const std::string& AuswahlfeldModel::desiredTitle(const std::string& wert, const std::string& platzhalter) {
    return wert.empty() ? platzhalter : wert;
}

AuswahlfeldModel::Filling AuswahlfeldModel::fuelle(const std::vector<std::string>& shown,
                                                   const std::optional<std::string>& gewaehlt,
                                                   const std::vector<std::string>& auswahl, const std::string& wert,
                                                   const std::string& platzhalter) {
    Filling filling;
    auto wanted = eintraege(auswahl, wert, platzhalter);
    if (wanted != shown) filling.newEntries = std::move(wanted);
    const std::string& titel = desiredTitle(wert, platzhalter);
    // New entries set the selection again even if the title is unchanged. A menu without a
    // selection differs from every title, even the empty one.
    if (filling.newEntries || gewaehlt != titel) filling.toSelect = titel;
    return filling;
}

std::string AuswahlfeldModel::Koordinator::gewaehlt(const std::optional<std::string>& titel) const {
    std::string wert = titel.value_or("");
    return wert == platzhalter_ ? std::string() : wert;
}

}  // namespace kelvane
