#include "Kelvane/knowledge/browser/FieldReading.h"

#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/receipts/Belegfelder.h"

namespace kelvane::KBBrowser {

namespace {

std::optional<Belegdatensatz> satzVon(const KBDocument& dokument, const BelegdatenIndex& index) {
    const auto found = index.saetze().find(dokument.id);
    if (found == index.saetze().end()) return std::nullopt;
    return found->second;
}

bool hatSatz(const KBDocument& dokument, const BelegdatenIndex& index) {
    return index.saetze().contains(dokument.id);
}

bool istDokument(const KBDocument& d) {
    return d.sourceType == KBSourceType::document && !d.duplicateOf && !d.missingSince;
}

}  // namespace

bool lesbar(const KBDocument& dokument) {
    return dokument.chunkCount >= 1 && !dokument.duplicateOf && !dokument.missingSince;
}

BelegPruefung pruefe(const KBDocument& dokument, const BelegLage& lage) {
    return Belegfelder::pruefe(dokument, satzVon(dokument, lage.index), lage.feldsatz, lesbar(dokument), lage.settings);
}

std::vector<KBDocument> belegOhneDaten(const std::vector<KBDocument>& dokumente, const BelegLage& lage) {
    std::vector<KBDocument> out;
    for (const auto& d : dokumente)
        if (!hatSatz(d, lage.index) && lesbar(d)) out.push_back(d);
    return out;
}

std::vector<KBDocument> belegVeraltet(const std::vector<KBDocument>& dokumente, const BelegLage& lage) {
    std::vector<KBDocument> out;
    for (const auto& d : dokumente) {
        const auto found = lage.index.saetze().find(d.id);
        if (found != lage.index.saetze().end() && Belegfelder::veraltet(found->second, lage.settings)) out.push_back(d);
    }
    return out;
}

std::vector<KBDocument> belegZuLesen(const std::vector<KBDocument>& dokumente, const BelegLage& lage) {
    if (!lage.feldsatz) {
        auto out = belegOhneDaten(dokumente, lage);
        const auto veraltet = belegVeraltet(dokumente, lage);
        out.insert(out.end(), veraltet.begin(), veraltet.end());
        return out;
    }
    std::vector<KBDocument> out;
    for (const auto& d : dokumente)
        if (lesbar(d) && zuLesen(pruefe(d, lage).status)) out.push_back(d);
    return out;
}

std::vector<KBDocument> auslesenAuswahl(const std::vector<KBDocument>& dokumente, bool erneut, const BelegLage& lage) {
    if (erneut) return dokumente;
    std::vector<KBDocument> out;
    for (const auto& d : dokumente)
        if (zuLesen(pruefe(d, lage).status)) out.push_back(d);
    return out;
}

std::vector<BelegPruefEintrag> belegPruefEintraege(const std::vector<KBDocument>& auswahlInAnzeigeReihenfolge,
                                                   const std::vector<KBDocument>& belegDokumente,
                                                   const BelegLage& lage) {
    const auto& quelle = auswahlInAnzeigeReihenfolge.empty() ? belegDokumente : auswahlInAnzeigeReihenfolge;
    std::vector<BelegPruefEintrag> out;
    for (const auto& d : quelle)
        if (istDokument(d)) out.push_back({d, pruefe(d, lage)});
    return out;
}

LeseAusgang leseAusgang(std::exception_ptr fehler) {
    if (!fehler) return LeseAusgang::gelesen;
    try {
        std::rethrow_exception(fehler);
    } catch (const Belegdaten::Abgebrochen&) {
        return LeseAusgang::abgebrochen;
    } catch (const Belegdaten::Fehler& e) {
        return e.art() == Belegdaten::Fehler::Art::keinTyp ? LeseAusgang::uebersprungen : LeseAusgang::fehlgeschlagen;
    } catch (...) {
        return LeseAusgang::fehlgeschlagen;
    }
}

std::string uebersprungenText(const KBDocument& dokument, const std::optional<std::string>& typName) {
    return dokument.filename + ": kein Dokumenttyp f\u00FCr " + typName.value_or("\u2013") + ", \u00FCbersprungen";
}

FeldsatzAbschnittListen feldsatzAbschnittListen(const std::vector<KBDocument>& scopeDokumente,
                                                const BelegdatenIndex& index) {
    FeldsatzAbschnittListen out;
    for (const auto& d : scopeDokumente) {
        if (!istDokument(d)) continue;
        out.dokumente.push_back(d);
        const bool satz = hatSatz(d, index);
        if (satz) out.mitFeldern.push_back(d);
        if (d.chunkCount >= 1) {
            out.lesbar.push_back(d);
            if (!satz) out.verbleibend.push_back(d);
        }
    }
    return out;
}

}  // namespace kelvane::KBBrowser
