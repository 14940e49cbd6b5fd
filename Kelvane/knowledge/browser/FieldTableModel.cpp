/*
 * Decides which documents a field table shows and works out the columns it can offer for them. The
 * document choice goes through one fixed order: search, smart folder, open folder, plain filtered
 * list. attributSpaltenNeu is the heavy step: it turns index values, document attributes and the
 * field set into columns, expected keys and frequencies. The small column functions then work on
 * those results, so they need keys and frequencies from the same run to agree with each other. No
 * state is kept between calls; column titles come from the settings each time.
 */
#include "Kelvane/knowledge/browser/FieldTableModel.h"

#include "Kelvane/knowledge/browser/ListColumns.h"

#include "KelvaneCore/documents/Dokumenttypfelder.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/LocalizedCompare.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>

namespace kelvane::KBBrowser {

namespace {

// Counts code points, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are skipped,
// so "März" is five bytes but counts as 4.
std::size_t chars(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Only the id is brought to its canonical form here; the keys in the set are compared as they
// stand.
bool erwartet(const std::string& id, const std::set<std::string>& typSchluessel) {
    return typSchluessel.count(Dokumenttypfelder::kanonisch(id)) > 0;
}

// A stored title that is empty counts as none, so clearing a title brings the fallback back.
std::string customTitle(const std::map<std::string, std::string>& custom, const std::string& id,
                        const std::string& fallback) {
    const auto it = custom.find(id);
    return it != custom.end() && !it->second.empty() ? it->second : fallback;
}

}  // namespace

// Returns a copy, so the result stays valid when the list of sets changes later.
std::optional<Feldsatz> aktuellerFeldsatz(const std::vector<Feldsatz>& feldsaetze,
                                          const std::optional<std::string>& assignedId) {
    if (!assignedId) return std::nullopt;
    const auto it = std::find_if(feldsaetze.begin(), feldsaetze.end(),
                                 [&](const Feldsatz& satz) { return satz.id == *assignedId; });
    if (it == feldsaetze.end()) return std::nullopt;
    return *it;
}

std::optional<Feldsatz> aktuellerFeldsatz(const std::vector<Feldsatz>& feldsaetze, const std::string& projectId,
                                          SettingsStore& settings) {
    return aktuellerFeldsatz(feldsaetze, FeldsatzStore::zugeordnet(projectId, settings));
}

namespace {

// A query of nothing but spaces and tabs is no search, so typing a blank does not empty the table.
bool searching(const BelegDocumentsSource& source) {
    return !trimmedEndsView(source.searchQuery, textends::spacesAndTabs).empty();
}

// Each mode looks only at its own state: a folder still remembered from the icon view has no
// effect in list mode. In the column view the last path entry is the deepest open folder.
std::optional<std::string> openFolder(const BelegDocumentsSource& source) {
    if (source.viewMode == ViewMode::icons && source.iconViewFolderId) return source.iconViewFolderId;
    if (source.viewMode == ViewMode::columns && !source.columnPath.empty()) return source.columnPath.back();
    return std::nullopt;
}

}  // namespace

// Must test the same conditions as the branches of belegDokumente; a new branch there needs its
// counterpart here.
bool belegDokumenteSindListe(const BelegDocumentsSource& source) {
    return !searching(source) && !source.smartScopeDocuments && !openFolder(source);
}

std::vector<KBDocument> belegDokumente(const BelegDocumentsSource& source) {
    static const std::vector<KBDocument> noDocuments;
    static const std::vector<KBRetrievedChunk> noHits;
    static const std::vector<KBFolder> noFolders;
    const auto& dokumente = source.scopeDocuments ? *source.scopeDocuments : noDocuments;
    const auto sortiert = [&](const std::vector<KBDocument>& docs) {
        return source.sorted ? source.sorted(docs) : docs;
    };

    if (searching(source)) {
        std::vector<KBDocument> out;
        std::set<std::string> gesehen;
        // Hits are chunks, so one document can turn up several times; its first hit fixes its
        // place. Hits on documents A, B, A give the rows A, B. The result keeps the hit order and
        // is not passed to the sort callback.
        for (const auto& hit : source.searchResults ? *source.searchResults : noHits) {
            if (hit.sourceType != KBSourceType::document) continue;
            const auto it = std::find_if(dokumente.begin(), dokumente.end(),
                                         [&](const KBDocument& d) { return d.id == hit.docId; });
            // A hit whose document is not in the scope list is dropped before its id is
            // remembered.
            if (it == dokumente.end() || !gesehen.insert(it->id).second) continue;
            out.push_back(*it);
        }
        return out;
    }
    // Handed on as delivered: neither the filter nor the sort callback is applied to a smart
    // folder's documents.
    if (source.smartScopeDocuments) return source.smartScopeDocuments();

    const auto gefiltert = source.filteredDocuments ? source.filteredDocuments() : std::vector<KBDocument>{};
    const auto folder = openFolder(source);
    if (!folder) return sortiert(gefiltert);

    const auto ids = KBFolder::subtree(*folder, source.folders ? *source.folders : noFolders);
    const std::set<std::string> tree(ids.begin(), ids.end());
    std::vector<KBDocument> contained;
    for (const auto& d : gefiltert) {
        // A document without a folder cannot lie below the open one and drops out.
        if (d.folderId && tree.count(*d.folderId)) contained.push_back(d);
    }
    return sortiert(contained);
}

// The stored text sets the order, not the column list. With columns a, b, c the text "c||x|a"
// gives c, a: the empty piece and the unknown x are skipped. An id stored twice gives its column
// twice.
std::vector<BelegBlatt::Spalte> belegColumns(const std::vector<BelegBlatt::Spalte>& alleBelegSpalten,
                                             const std::string& belegColumnsRaw) {
    std::vector<BelegBlatt::Spalte> out;
    if (alleBelegSpalten.empty()) return out;
    std::string_view rest = belegColumnsRaw;
    while (true) {
        const auto pipe = rest.find('|');
        // For the last piece pipe is npos, and substr then takes all that is left.
        const std::string_view id = rest.substr(0, pipe);
        if (!id.empty()) {
            const auto it = std::find_if(alleBelegSpalten.begin(), alleBelegSpalten.end(),
                                         [&](const BelegBlatt::Spalte& s) { return s.id == id; });
            if (it != alleBelegSpalten.end()) out.push_back(*it);
        }
        // Must come before remove_prefix: npos + 1 wraps to 0, nothing would be cut off and the
        // loop would not end.
        if (pipe == std::string_view::npos) break;
        rest.remove_prefix(pipe + 1);
    }
    return out;
}

// Together with weitereFeldSpalten this splits the columns in two: given the same keys, each
// column lands in exactly one of the two lists.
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

// The expected check uses the canonical key, the frequency lookup the id as it is. The limit
// itself is not rare: 2 of 8 documents give 0.25 and the column stays, 1 of 8 gives 0.125 and it
// is rare.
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

// The order of the steps matters: field columns are settled first, then the frequencies, then the
// attribute columns, and only at the end are titles made distinct, since that needs all the
// columns together.
FieldTable attributSpaltenNeu(const std::vector<KBDocument>& documents,
                              const std::map<std::string, std::map<std::string, nlohmann::json>>& werte,
                              const std::optional<Feldsatz>& feldsatz, SettingsStore& settings,
                              const std::string& locale) {
    FieldTable out;

    std::vector<std::map<std::string, nlohmann::json>> zeilen;
    for (const auto& d : documents) {
        // Only the given documents contribute; index values of other documents create no columns.
        if (const auto it = werte.find(d.id); it != werte.end()) zeilen.push_back(it->second);
    }
    auto spalten = Belegfelder::spalten(zeilen, settings);

    if (feldsatz) {
        const auto custom = Belegfelder::eigeneTitel(settings);
        const auto schluessel = feldsatz->schluessel();
        std::map<std::string, std::size_t> position;
        // emplace keeps the first position if a key occurs twice in the set.
        for (std::size_t i = 0; i < schluessel.size(); ++i) position.emplace(schluessel[i], i);
        for (const auto& feld : feldsatz->felder) {
            BelegBlatt::Spalte neu;
            neu.id = feld.schluessel;
            neu.titel = customTitle(custom, feld.schluessel, feld.anzeigetitel());
            neu.numerisch = feld.art == Feldsatzfeld::Art::zahl;
            neu.istDatum = feld.art == Feldsatzfeld::Art::datum;
            const auto it = std::find_if(spalten.begin(), spalten.end(),
                                         [&](const BelegBlatt::Spalte& s) { return s.id == feld.schluessel; });
            if (it != spalten.end()) {
                *it = neu;  // the kind the set declares wins over what the data looked like
            } else {
                // A declared field gets a column even when no document has a value for it yet.
                spalten.push_back(neu);
            }
        }
        // Internal columns come first, then the declared ones in the set's order, then the rest.
        // With the keys a, b the ranks are -1 for _date, 0 for a, 1 for b and 2 for an undeclared
        // x. The rank is signed for the sake of the -1, and the stable sort keeps the previous
        // order among equal ranks.
        const auto rang = [&](const BelegBlatt::Spalte& s) -> long long {
            if (!s.id.empty() && s.id.front() == '_') return -1;
            if (const auto it = position.find(s.id); it != position.end()) return static_cast<long long>(it->second);
            return static_cast<long long>(schluessel.size());
        };
        std::stable_sort(spalten.begin(), spalten.end(),
                         [&](const BelegBlatt::Spalte& a, const BelegBlatt::Spalte& b) { return rang(a) < rang(b); });
        out.typSchluessel.insert(schluessel.begin(), schluessel.end());
        // Without these three, typFeldSpalten would leave the internal columns out of the expected
        // group whenever a field set is active.
        out.typSchluessel.insert({"_type", "_date", "_details"});
    } else {
        out.typSchluessel = Dokumenttypfelder::schluessel();
    }
    out.feldSpalten = std::move(spalten);

    // Field keys and attributes share one map; the "attr:" prefix matches the column ids built
    // below, so selten finds both kinds by id.
    std::map<std::string, int> counts;
    int n = 0;
    for (const auto& d : documents) {
        bool counted = false;
        if (const auto it = werte.find(d.id); it != werte.end()) {
            for (const auto& [key, wert] : it->second) ++counts[key];
            counted = true;
        }
        for (const auto& attribute : d.autoAttributes) {
            if (KnowledgeBaseStore::isEmptyAttributeValue(attribute.value)) continue;
            ++counts["attr:" + attribute.name];
            counted = true;
        }
        // Documents with neither an index entry nor a filled attribute do not count towards the
        // total. With 10 documents of which 4 carry data, a key found in one of them has 1/4 =
        // 0.25, not 0.1.
        if (counted) ++n;
    }
    for (const auto& [key, anzahl] : counts) {
        out.belegHaeufigkeit[key] = static_cast<double>(anzahl) / static_cast<double>(std::max(n, 1));
    }

    // What the filled values of one attribute name have shown so far. A flag holds only while
    // every value seen reads as that kind.
    struct Stats {
        int anzahl = 0;
        bool zahl = false;
        bool datum = false;
    };
    const auto istZahl = [](const std::string& wert) { return Belegfelder::zahl(nlohmann::json(wert)).has_value(); };
    // The length limit keeps longer text from passing as a date, whatever the parser would make of
    // it: "2024-03-15" just fits with ten characters, the same with a time after it does not.
    const auto istDatum = [](const std::string& wert) {
        return chars(wert) <= 10 && Belegfelder::datum(wert).has_value();
    };
    std::map<std::string, Stats> stats;
    for (const auto& d : documents) {
        for (const auto& attribute : d.autoAttributes) {
            if (KnowledgeBaseStore::isEmptyAttributeValue(attribute.value)) continue;
            auto [it, neu] = stats.try_emplace(attribute.name);
            Stats& s = it->second;
            // The first value sets both flags and later ones can only clear them. "12", "7", "n/a"
            // end with a count of 3 and zahl false; after that no further value is parsed as a
            // number.
            if (neu) {
                s = {1, istZahl(attribute.value), istDatum(attribute.value)};
                continue;
            }
            ++s.anzahl;
            if (s.zahl) s.zahl = istZahl(attribute.value);
            if (s.datum) s.datum = istDatum(attribute.value);
        }
    }
    // Copied out of the map because the order wanted is by count, most frequent first, with ties
    // by name in the locale's order.
    std::vector<std::pair<std::string, Stats>> names(stats.begin(), stats.end());
    const LocalizedStandardOrder order(locale);
    std::stable_sort(names.begin(), names.end(), [&](const auto& a, const auto& b) {
        if (a.second.anzahl != b.second.anzahl) return a.second.anzahl > b.second.anzahl;
        return order.compare(a.first, b.first) < 0;
    });
    const auto custom = Belegfelder::eigeneTitel(settings);
    for (const auto& [name, s] : names) {
        BelegBlatt::Spalte spalte;
        spalte.id = "attr:" + name;
        // The user's title is looked up under the prefixed id, so an attribute and a field of the
        // same name can be renamed separately.
        spalte.titel = customTitle(custom, spalte.id, name);
        spalte.numerisch = s.zahl;
        spalte.istDatum = s.datum;
        out.attributSpalten.push_back(std::move(spalte));
    }
    // One title names one column in the menu, the header and the exports; the list columns
    // come first in the same menu and header, so a field read as "tags" is not a second "Tags".
    std::vector<BelegBlatt::Spalte> alle;
    // The list columns take part only with their titles; their empty ids and flags are not read
    // again here.
    for (const auto column : allListColumns) alle.push_back({"", listColumnTitle(column), false, false});
    const std::size_t listen = alle.size();
    alle.insert(alle.end(), out.feldSpalten.begin(), out.feldSpalten.end());
    alle.insert(alle.end(), out.attributSpalten.begin(), out.attributSpalten.end());
    Belegfelder::eindeutigeTitel(alle);
    // Copies the titles back by position, so eindeutigeTitel must leave the number and order of
    // entries alone. With 10 list columns, 3 field columns and 2 attribute columns, i = 2 is the
    // last field column from alle[12], and i = 3 is the first attribute column from alle[13].
    for (std::size_t i = 0; i + listen < alle.size(); ++i)
        (i < out.feldSpalten.size() ? out.feldSpalten[i] : out.attributSpalten[i - out.feldSpalten.size()]).titel =
            alle[i + listen].titel;
    return out;
}

}  // namespace kelvane::KBBrowser
