#include "Kelvane/knowledge/browser/FieldColumnMenu.h"

#include "KelvaneCore/receipts/Belegfelder.h"

namespace kelvane::KBBrowser {

namespace {

bool istAttribut(const std::string& id) {
    return id.rfind("attr:", 0) == 0;
}

void teilen(const std::vector<BelegBlatt::Spalte>& spalten, const FeldTabelle& t,
            std::vector<BelegBlatt::Spalte>& haeufig, std::vector<BelegBlatt::Spalte>& seltene) {
    for (const auto& s : spalten) (selten(s.id, t.typSchluessel, t.belegHaeufigkeit) ? seltene : haeufig).push_back(s);
}

std::string verbunden(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {
        if (!out.empty()) out += '|';
        out += id;
    }
    return out;
}

}  // namespace

BelegSpaltenMenue belegSpaltenMenue(const FeldTabelle& tabelle, const std::optional<Feldsatz>& feldsatz) {
    BelegSpaltenMenue m;
    m.feldGruppe = !tabelle.feldSpalten.empty();
    m.feldGruppenTitel = feldGruppenTitel(feldsatz);
    m.mitFeldsatz = feldsatz.has_value();
    m.typFelder = typFeldSpalten(tabelle.feldSpalten, tabelle.typSchluessel);
    teilen(weitereFeldSpalten(tabelle.feldSpalten, tabelle.typSchluessel), tabelle, m.weitereHaeufig, m.weitereSelten);
    m.attributGruppe = !tabelle.attributSpalten.empty();
    teilen(tabelle.attributSpalten, tabelle, m.attributeHaeufig, m.attributeSelten);
    return m;
}

std::string belegSammelwert(BelegSammelknopf knopf, const std::vector<BelegBlatt::Spalte>& belegColumns,
                            const FeldTabelle& tabelle, const std::vector<BelegBlatt::Spalte>& haeufigeAttribute) {
    std::vector<std::string> felder;
    std::vector<std::string> attribute;
    for (const auto& s : belegColumns) (istAttribut(s.id) ? attribute : felder).push_back(s.id);

    std::vector<std::string> neu;
    switch (knopf) {
        case BelegSammelknopf::alleFelder:
            for (const auto& s : typFeldSpalten(tabelle.feldSpalten, tabelle.typSchluessel)) neu.push_back(s.id);
            neu.insert(neu.end(), attribute.begin(), attribute.end());
            break;
        case BelegSammelknopf::rechnungsfelder:
            for (const auto& s : tabelle.feldSpalten) {
                if (Belegfelder::rang(s.id) < 1000 || s.id.rfind('_', 0) == 0) neu.push_back(s.id);
            }
            neu.insert(neu.end(), attribute.begin(), attribute.end());
            break;
        case BelegSammelknopf::keineFelder: neu = attribute; break;
        case BelegSammelknopf::alleAttribute:
            neu = felder;
            for (const auto& s : haeufigeAttribute) neu.push_back(s.id);
            break;
        case BelegSammelknopf::keineAttribute: neu = felder; break;
    }
    return verbunden(neu);
}

}  // namespace kelvane::KBBrowser
