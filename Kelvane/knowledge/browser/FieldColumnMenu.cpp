/*
 * Sorts the table's columns into the menu's sections and works out the setting text that a bulk
 * button leads to. Both results come from the arguments alone and are returned, so storing the
 * text is up to the caller. Field and attribute ids share that one text, and only the id prefix
 * tells them apart.
 */
#include "Kelvane/knowledge/browser/FieldColumnMenu.h"

#include "KelvaneCore/receipts/Belegfelder.h"

namespace kelvane::KBBrowser {

namespace {

// With the search position fixed at 0, rfind can match only at the start, so "x-attr:a" does not
// count.
bool isAttribute(const std::string& id) {
    return id.rfind("attr:", 0) == 0;
}

// Appends to the two lists without clearing them and keeps the input order within each.
void splitByFrequency(const std::vector<BelegBlatt::Spalte>& spalten, const FieldTable& t,
                      std::vector<BelegBlatt::Spalte>& haeufig, std::vector<BelegBlatt::Spalte>& rare) {
    for (const auto& s : spalten) (selten(s.id, t.typSchluessel, t.belegHaeufigkeit) ? rare : haeufig).push_back(s);
}

std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += '|';
        out += id;
    }
    return out;
}

}  // namespace

BelegColumnMenu belegColumnMenu(const FieldTable& tabelle, const std::optional<Feldsatz>& feldsatz) {
    BelegColumnMenu m;
    m.fieldGroup = !tabelle.feldSpalten.empty();
    m.feldGruppenTitel = feldGruppenTitel(feldsatz);
    m.hasFeldsatz = feldsatz.has_value();
    m.typeFields = typFeldSpalten(tabelle.feldSpalten, tabelle.typSchluessel);
    splitByFrequency(weitereFeldSpalten(tabelle.feldSpalten, tabelle.typSchluessel), tabelle, m.moreHaeufig,
                     m.moreSelten);
    m.attributeGroup = !tabelle.attributSpalten.empty();
    splitByFrequency(tabelle.attributSpalten, tabelle, m.attributeHaeufig, m.attributeSelten);
    return m;
}

std::string belegBulkValue(BelegBulkButton button, const std::vector<BelegBlatt::Spalte>& belegColumns,
                           const FieldTable& tabelle, const std::vector<BelegBlatt::Spalte>& commonAttributes) {
    std::vector<std::string> felder;
    std::vector<std::string> attribute;
    for (const auto& s : belegColumns) (isAttribute(s.id) ? attribute : felder).push_back(s.id);

    std::vector<std::string> neu;
    switch (button) {
        case BelegBulkButton::allFields:
            for (const auto& s : typFeldSpalten(tabelle.feldSpalten, tabelle.typSchluessel)) neu.push_back(s.id);
            neu.insert(neu.end(), attribute.begin(), attribute.end());
            break;
        case BelegBulkButton::invoiceFields:
            for (const auto& s : tabelle.feldSpalten) {
                // The underscore counts only as the first character: "_x" is taken whatever its
                // rank, "a_b" only with a rank below 1000.
                if (Belegfelder::rang(s.id) < 1000 || s.id.rfind('_', 0) == 0) neu.push_back(s.id);
            }
            neu.insert(neu.end(), attribute.begin(), attribute.end());
            break;
        case BelegBulkButton::noFields: neu = attribute; break;
        case BelegBulkButton::alleAttribute:
            // The visible attributes are replaced, not extended: one that is visible but absent
            // from commonAttributes drops out of the new setting.
            neu = felder;
            for (const auto& s : commonAttributes) neu.push_back(s.id);
            break;
        case BelegBulkButton::noAttributes: neu = felder; break;
    }
    return joined(neu);
}

}  // namespace kelvane::KBBrowser
