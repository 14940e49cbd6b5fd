#include "Kelvane/knowledge/browser/FieldTableModel.h"

#include "KelvaneCore/documents/Dokumenttypfelder.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/LocalizedCompare.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>

namespace kelvane::KBBrowser {

namespace {

std::size_t zeichen(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool erwartet(const std::string& id, const std::set<std::string>& typSchluessel) {
    return typSchluessel.count(Dokumenttypfelder::kanonisch(id)) > 0;
}

std::string eigenerTitel(const std::map<std::string, std::string>& eigen, const std::string& id,
                         const std::string& sonst) {
    const auto it = eigen.find(id);
    return it != eigen.end() && !it->second.empty() ? it->second : sonst;
}

}  // namespace

std::optional<Feldsatz> aktuellerFeldsatz(const std::vector<Feldsatz>& feldsaetze,
                                          const std::optional<std::string>& zugeordneteId) {
    if (!zugeordneteId) return std::nullopt;
    const auto it = std::find_if(feldsaetze.begin(), feldsaetze.end(),
                                 [&](const Feldsatz& satz) { return satz.id == *zugeordneteId; });
    if (it == feldsaetze.end()) return std::nullopt;
    return *it;
}

std::optional<Feldsatz> aktuellerFeldsatz(const std::vector<Feldsatz>& feldsaetze, const std::string& projectId,
                                          SettingsStore& settings) {
    return aktuellerFeldsatz(feldsaetze, FeldsatzStore::zugeordnet(projectId, settings));
}

std::vector<KBDocument> belegDokumente(const BelegDokumenteQuelle& quelle) {
    static const std::vector<KBDocument> keineDokumente;
    static const std::vector<KBRetrievedChunk> keineTreffer;
    static const std::vector<KBFolder> keineOrdner;
    const auto& dokumente = quelle.scopeDocuments ? *quelle.scopeDocuments : keineDokumente;
    const auto sortiert = [&](const std::vector<KBDocument>& docs) {
        return quelle.sorted ? quelle.sorted(docs) : docs;
    };

    if (!trimmedEndsView(quelle.searchQuery, textends::spacesAndTabs).empty()) {
        std::vector<KBDocument> out;
        std::set<std::string> gesehen;
        for (const auto& treffer : quelle.searchResults ? *quelle.searchResults : keineTreffer) {
            if (treffer.sourceType != KBSourceType::document) continue;
            const auto it = std::find_if(dokumente.begin(), dokumente.end(),
                                         [&](const KBDocument& d) { return d.id == treffer.docId; });
            if (it == dokumente.end() || !gesehen.insert(it->id).second) continue;
            out.push_back(*it);
        }
        return out;
    }
    if (quelle.smartScopeDocuments) return quelle.smartScopeDocuments();

    const auto gefiltert = quelle.filteredDocuments ? quelle.filteredDocuments() : std::vector<KBDocument>{};
    std::optional<std::string> ordner;
    if (quelle.viewMode == ViewMode::icons && quelle.iconViewFolderId) ordner = quelle.iconViewFolderId;
    if (quelle.viewMode == ViewMode::columns && !quelle.columnPath.empty()) ordner = quelle.columnPath.back();
    if (!ordner) return sortiert(gefiltert);

    const auto ids = KBFolder::subtree(*ordner, quelle.folders ? *quelle.folders : keineOrdner);
    const std::set<std::string> baum(ids.begin(), ids.end());
    std::vector<KBDocument> darin;
    for (const auto& d : gefiltert) {
        if (d.folderId && baum.count(*d.folderId)) darin.push_back(d);
    }
    return sortiert(darin);
}

std::vector<BelegBlatt::Spalte> belegColumns(const std::vector<BelegBlatt::Spalte>& alleBelegSpalten,
                                             const std::string& belegColumnsRaw) {
    std::vector<BelegBlatt::Spalte> out;
    if (alleBelegSpalten.empty()) return out;
    std::string_view rest = belegColumnsRaw;
    while (true) {
        const auto strich = rest.find('|');
        const std::string_view id = rest.substr(0, strich);
        if (!id.empty()) {
            const auto it = std::find_if(alleBelegSpalten.begin(), alleBelegSpalten.end(),
                                         [&](const BelegBlatt::Spalte& s) { return s.id == id; });
            if (it != alleBelegSpalten.end()) out.push_back(*it);
        }
        if (strich == std::string_view::npos) break;
        rest.remove_prefix(strich + 1);
    }
    return out;
}

std::vector<BelegBlatt::Spalte> typFeldSpalten(const std::vector<BelegBlatt::Spalte>& feldSpalten,
                                               const std::set<std::string>& typSchluessel) {
    std::vector<BelegBlatt::Spalte> out;
    for (const auto& s : feldSpalten) {
        if (erwartet(s.id, typSchluessel)) out.push_back(s);
    }
    return out;
}

std::vector<BelegBlatt::Spalte> weitereFeldSpalten(const std::vector<BelegBlatt::Spalte>& feldSpalten,
                                                   const std::set<std::string>& typSchluessel) {
    std::vector<BelegBlatt::Spalte> out;
    for (const auto& s : feldSpalten) {
        if (!erwartet(s.id, typSchluessel)) out.push_back(s);
    }
    return out;
}

bool selten(const std::string& id, const std::set<std::string>& typSchluessel,
            const std::map<std::string, double>& belegHaeufigkeit) {
    if (!id.empty() && id.front() == '_') return false;
    if (erwartet(id, typSchluessel)) return false;
    const auto it = belegHaeufigkeit.find(id);
    return it == belegHaeufigkeit.end() || it->second < 0.25;
}

std::set<std::string> seltenIds(const std::vector<BelegBlatt::Spalte>& alleBelegSpalten,
                                const std::set<std::string>& typSchluessel,
                                const std::map<std::string, double>& belegHaeufigkeit) {
    std::set<std::string> out;
    for (const auto& s : alleBelegSpalten) {
        if (selten(s.id, typSchluessel, belegHaeufigkeit)) out.insert(s.id);
    }
    return out;
}

std::string feldGruppenTitel(const std::optional<Feldsatz>& feldsatz) {
    if (feldsatz) return "Fields of field set \u201C" + feldsatz->name + "\u201D";
    return "Fields per document types";
}

FeldTabelle attributSpaltenNeu(const std::vector<KBDocument>& documents,
                               const std::map<std::string, std::map<std::string, nlohmann::json>>& werte,
                               const std::optional<Feldsatz>& feldsatz, SettingsStore& settings,
                               const std::string& locale) {
    FeldTabelle out;

    std::vector<std::map<std::string, nlohmann::json>> zeilen;
    for (const auto& d : documents) {
        if (const auto it = werte.find(d.id); it != werte.end()) zeilen.push_back(it->second);
    }
    auto spalten = Belegfelder::spalten(zeilen, settings);

    if (feldsatz) {
        const auto eigen = Belegfelder::eigeneTitel(settings);
        const auto schluessel = feldsatz->schluessel();
        std::map<std::string, std::size_t> position;
        for (std::size_t i = 0; i < schluessel.size(); ++i) position.emplace(schluessel[i], i);
        for (const auto& feld : feldsatz->felder) {
            BelegBlatt::Spalte neu;
            neu.id = feld.schluessel;
            neu.titel = eigenerTitel(eigen, feld.schluessel, feld.anzeigetitel());
            neu.numerisch = feld.art == Feldsatzfeld::Art::zahl;
            neu.istDatum = feld.art == Feldsatzfeld::Art::datum;
            const auto it = std::find_if(spalten.begin(), spalten.end(),
                                         [&](const BelegBlatt::Spalte& s) { return s.id == feld.schluessel; });
            if (it != spalten.end()) {
                *it = neu;  // the kind the set declares wins over what the data looked like
            } else {
                spalten.push_back(neu);
            }
        }
        const auto rang = [&](const BelegBlatt::Spalte& s) -> long long {
            if (!s.id.empty() && s.id.front() == '_') return -1;
            if (const auto it = position.find(s.id); it != position.end()) return static_cast<long long>(it->second);
            return static_cast<long long>(schluessel.size());
        };
        std::stable_sort(spalten.begin(), spalten.end(),
                         [&](const BelegBlatt::Spalte& a, const BelegBlatt::Spalte& b) { return rang(a) < rang(b); });
        out.typSchluessel.insert(schluessel.begin(), schluessel.end());
        out.typSchluessel.insert({"_type", "_date", "_details"});
    } else {
        out.typSchluessel = Dokumenttypfelder::schluessel();
    }
    out.feldSpalten = std::move(spalten);

    std::map<std::string, int> zaehler;
    int n = 0;
    for (const auto& d : documents) {
        bool zaehlt = false;
        if (const auto it = werte.find(d.id); it != werte.end()) {
            for (const auto& [key, wert] : it->second) ++zaehler[key];
            zaehlt = true;
        }
        for (const auto& attribut : d.autoAttributes) {
            if (KnowledgeBaseStore::isEmptyAttributeValue(attribut.value)) continue;
            ++zaehler["attr:" + attribut.name];
            zaehlt = true;
        }
        if (zaehlt) ++n;
    }
    for (const auto& [key, anzahl] : zaehler) {
        out.belegHaeufigkeit[key] = static_cast<double>(anzahl) / static_cast<double>(std::max(n, 1));
    }

    struct Statistik {
        int anzahl = 0;
        bool zahl = false;
        bool datum = false;
    };
    const auto istZahl = [](const std::string& wert) { return Belegfelder::zahl(nlohmann::json(wert)).has_value(); };
    const auto istDatum = [](const std::string& wert) {
        return zeichen(wert) <= 10 && Belegfelder::datum(wert).has_value();
    };
    std::map<std::string, Statistik> statistik;
    for (const auto& d : documents) {
        for (const auto& attribut : d.autoAttributes) {
            if (KnowledgeBaseStore::isEmptyAttributeValue(attribut.value)) continue;
            auto [it, neu] = statistik.try_emplace(attribut.name);
            Statistik& s = it->second;
            if (neu) {
                s = {1, istZahl(attribut.value), istDatum(attribut.value)};
                continue;
            }
            ++s.anzahl;
            if (s.zahl) s.zahl = istZahl(attribut.value);
            if (s.datum) s.datum = istDatum(attribut.value);
        }
    }
    std::vector<std::pair<std::string, Statistik>> namen(statistik.begin(), statistik.end());
    const LocalizedStandardOrder ordnung(locale);
    std::stable_sort(namen.begin(), namen.end(), [&](const auto& a, const auto& b) {
        if (a.second.anzahl != b.second.anzahl) return a.second.anzahl > b.second.anzahl;
        return ordnung.compare(a.first, b.first) < 0;
    });
    const auto eigen = Belegfelder::eigeneTitel(settings);
    for (const auto& [name, s] : namen) {
        BelegBlatt::Spalte spalte;
        spalte.id = "attr:" + name;
        spalte.titel = eigenerTitel(eigen, spalte.id, name);
        spalte.numerisch = s.zahl;
        spalte.istDatum = s.datum;
        out.attributSpalten.push_back(std::move(spalte));
    }
    return out;
}

}  // namespace kelvane::KBBrowser
