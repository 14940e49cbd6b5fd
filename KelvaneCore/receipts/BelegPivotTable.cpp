/*
 * Builds a pivot table in one pass over the data rows and answers queries for cells, totals and
 * their texts from it. Each data row lands in the cell given by its joined row and column keys,
 * and cells store raw numbers with their currencies instead of finished results. Queries collect
 * the cells concerned and aggregate their numbers afresh, so totals are correct for averages and
 * medians too. Aggregate, keys and cells are set together by the build step and have to stay
 * consistent for the queries.
 */
#include "KelvaneCore/receipts/BelegPivotTable.h"

#include "KelvaneCore/receipts/Belegfelder.h"

#include <algorithm>
#include <set>

namespace kelvane {

// Without dimensions the key is empty, which puts all rows into a single group.
std::string BelegPivotTable::schluessel(const BelegCells& zeile, const std::vector<BelegDimension>& dims) {
    std::string out;
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i > 0) out += " \u00B7 ";
        out += dims[i].schluessel(zeile);
    }
    return out;
}

std::optional<BelegDimension> BelegPivotTable::vorgabeDimension(const BelegDatenbasis& basis) {
    const auto& dims = basis.dimensionen;
    const auto first = [&](auto bedingung) -> std::optional<BelegDimension> {
        const auto it = std::find_if(dims.begin(), dims.end(), bedingung);
        if (it == dims.end()) return std::nullopt;
        return *it;
    };
    const auto monat = [](const BelegDimension& d) { return d.koernung == BelegDimension::Koernung::monat; };
    // Each step takes the first match in the order of the basis, so of the two preferred columns
    // the one listed earlier wins.
    if (auto d = first(
            [&](const BelegDimension& d) { return monat(d) && (d.spalte == "invoiceDate" || d.spalte == "_date"); }))
        return d;
    if (auto d = first(monat)) return d;
    // Reached only without a month dimension; in a basis made by BelegDatenbasis::aus that means
    // no date column, as each of those brings all four granularities.
    if (auto d = first([](const BelegDimension& d) { return d.haeufig; })) return d;
    if (!dims.empty()) return dims.front();
    return std::nullopt;
}

std::string BelegPivotTable::defaultValue(const BelegDatenbasis& basis) {
    const auto& spalten = basis.zahlenSpalten;
    // This column is preferred even when it is marked rare; rarity only matters for the fallback.
    if (std::any_of(spalten.begin(), spalten.end(), [](const auto& s) { return s.id == "grossAmount"; }))
        return "grossAmount";
    for (const auto& s : spalten)
        if (!basis.selten.count(s.id)) return s.id;
    return spalten.empty() ? std::string() : spalten.front().id;
}

BelegPivotTable BelegPivotTable::build(const BelegDatenbasis& basis, const std::vector<BelegDimension>& zeilen,
                                       const std::vector<BelegDimension>& spalten, const std::string& wert,
                                       BelegAggregat aggregat) {
    BelegPivotTable t;
    t.aggregat = aggregat;
    t.hasColumns = !spalten.empty();
    for (std::size_t i = 0; i < zeilen.size(); ++i) {
        if (i > 0) t.kopf += " \u00D7 ";
        t.kopf += zeilen[i].titel();
    }
    // Ordered maps, so keys of equal weight keep ascending key order through the stable sort.
    std::map<std::string, double> rowWeight, columnWeight;
    const bool mitWaehrung = Belegfelder::inWaehrung(wert);
    for (const auto& zeile : basis.zeilen) {
        const std::string z = schluessel(zeile, zeilen);
        const std::string s = t.hasColumns ? schluessel(zeile, spalten) : std::string();
        // Creates the cell on first use. A row without a readable number still gets one and is
        // counted, so its keys appear in the table and show "–" for aggregates other than the
        // count.
        Zelle& zelle = t.cells[z][s];
        ++zelle.anzahl;
        std::optional<double> zahl;
        if (const auto it = zeile.find(wert); it != zeile.end()) zahl = Belegfelder::zahl(it->second);
        if (zahl) {
            // Both lists grow together, so index i in one belongs to index i in the other;
            // aggregiertText relies on that. A value column that is not in a currency stores ""
            // throughout and therefore never looks mixed.
            zelle.zahlen.push_back(*zahl);
            zelle.waehrungen.push_back(mitWaehrung ? Belegfelder::waehrung(zeile).value_or("") : std::string());
        }
        // The axes are ordered by summed values whatever the aggregate is. With averages, a row
        // holding 10, 10, 10 weighs 30 and comes before one holding 20, although its average is
        // lower. Only the count weighs every data row as 1.
        const double weight = aggregat == BelegAggregat::anzahl ? 1.0 : zahl.value_or(0.0);
        rowWeight[z] += weight;
        columnWeight[s] += weight;
    }
    const auto ordered = [](const std::map<std::string, double>& weights, const std::vector<BelegDimension>& dims) {
        std::vector<std::string> keys;
        for (const auto& [k, g] : weights) keys.push_back(k);
        // The first dimension alone decides between time order and order by weight. In time order
        // a joined key such as "no date · A" differs from the plain undated key, yet still follows
        // "2024-02 · A", because letters come after digits in byte order.
        const bool zeitlich = !dims.empty() && dims.front().zeitlich();
        return BelegPivot::sortiert(std::move(keys), zeitlich, [&](const std::string& k) {
            const auto it = weights.find(k);
            return it == weights.end() ? 0.0 : it->second;
        });
    };
    t.rowKeys = ordered(rowWeight, zeilen);
    t.columnKeys = ordered(columnWeight, spalten);
    return t;
}

namespace {

// The currencies of the cells' numbers in code order, "" last; one entry at most when they agree.
std::vector<std::string> waehrungenVon(const std::vector<const BelegPivotTable::Zelle*>& liste) {
    // The set removes duplicates and sorts, but puts "" first; it is therefore skipped in the loop
    // and added again at the end. Cells without numbers contribute nothing, so the result can be
    // empty.
    std::set<std::string> codes;
    for (const auto* z : liste) codes.insert(z->waehrungen.begin(), z->waehrungen.end());
    std::vector<std::string> out;
    for (const auto& c : codes)
        if (!c.empty()) out.push_back(c);
    if (codes.count("")) out.emplace_back();
    return out;
}

}  // namespace

std::optional<double> BelegPivotTable::aggregiert(const std::vector<const Zelle*>& liste) const {
    // Amounts in different currencies have no common aggregate, and numbers without a currency
    // beside EUR amounts count as mixed too. A row count does not depend on currencies and is
    // exempt.
    if (aggregat != BelegAggregat::anzahl && waehrungenVon(liste).size() > 1) return std::nullopt;
    std::vector<double> zahlen;
    std::size_t anzahl = 0;
    for (const Zelle* z : liste) {
        // Pools the raw numbers instead of combining cell results: cells with 10 and with 20, 30
        // average to 60 / 3 = 20, whereas the mean of their averages 10 and 25 would be 17.5.
        zahlen.insert(zahlen.end(), z->zahlen.begin(), z->zahlen.end());
        anzahl += z->anzahl;
    }
    return kelvane::wert(aggregat, zahlen, anzahl);
}

std::string BelegPivotTable::aggregiertText(const std::vector<const Zelle*>& liste) const {
    const auto codes = waehrungenVon(liste);
    // No codes means that the cells hold no numbers, which gives "–" for everything but a count.
    if (aggregat == BelegAggregat::anzahl || codes.empty()) return text(aggregiert(liste));
    if (codes.size() == 1) {
        // An amount names its currency also where it is the only one.
        const auto value = aggregiert(liste);
        return value && !codes.front().empty() ? text(value) + " " + codes.front() : text(value);
    }
    std::string out;
    for (const auto& code : codes) {
        std::vector<double> zahlen;
        // Splits the numbers by currency through the shared index, then aggregates each share by
        // itself. The row count passed on below has no effect, since the count aggregate has
        // already returned.
        for (const Zelle* z : liste)
            for (std::size_t i = 0; i < z->zahlen.size(); ++i)
                if (z->waehrungen[i] == code) zahlen.push_back(z->zahlen[i]);
        if (!out.empty()) out += " \u00B7 ";
        out += text(kelvane::wert(aggregat, zahlen, zahlen.size())) + " " + (code.empty() ? "(no currency)" : code);
    }
    return out;
}

// A null pointer leaves that axis unrestricted, so two null pointers select the whole table. The
// returned pointers refer into `cells` and are valid only while those entries exist.
std::vector<const BelegPivotTable::Zelle*> BelegPivotTable::cellsOf(const std::string* zeile,
                                                                    const std::string* spalte) const {
    std::vector<const Zelle*> liste;
    for (const auto& z : rowKeys) {
        if (zeile && z != *zeile) continue;
        const auto reihe = cells.find(z);
        if (reihe == cells.end()) continue;
        for (const auto& [s, zelle] : reihe->second)
            if (!spalte || s == *spalte) liste.push_back(&zelle);
    }
    return liste;
}

std::optional<double> BelegPivotTable::wert(const std::string& zeile, const std::string& spalte) const {
    const auto z = cells.find(zeile);
    // A combination that no data row produced has no value, even for the count, so it shows as "–"
    // rather than 0.
    if (z == cells.end()) return std::nullopt;
    const auto s = z->second.find(spalte);
    if (s == z->second.end()) return std::nullopt;
    return aggregiert({&s->second});
}

std::optional<double> BelegPivotTable::rowTotal(const std::string& zeile) const {
    // An unknown row key leaves the list empty. The aggregate then has no value, except that a
    // count gives 0, unlike a single missing cell.
    std::vector<const Zelle*> liste;
    if (const auto z = cells.find(zeile); z != cells.end())
        for (const auto& [s, zelle] : z->second) liste.push_back(&zelle);
    return aggregiert(liste);
}

std::optional<double> BelegPivotTable::columnTotal(const std::string& spalte) const {
    return aggregiert(cellsOf(nullptr, &spalte));
}

std::optional<double> BelegPivotTable::gesamt() const {
    return aggregiert(cellsOf(nullptr, nullptr));
}

std::string BelegPivotTable::wertText(const std::string& zeile, const std::string& spalte) const {
    const auto z = cells.find(zeile);
    if (z == cells.end()) return text(std::nullopt);
    const auto s = z->second.find(spalte);
    if (s == z->second.end()) return text(std::nullopt);
    return aggregiertText({&s->second});
}

std::string BelegPivotTable::rowTotalText(const std::string& zeile) const {
    std::vector<const Zelle*> liste;
    if (const auto z = cells.find(zeile); z != cells.end())
        for (const auto& [s, zelle] : z->second) liste.push_back(&zelle);
    return aggregiertText(liste);
}

std::string BelegPivotTable::columnTotalText(const std::string& spalte) const {
    return aggregiertText(cellsOf(nullptr, &spalte));
}

std::string BelegPivotTable::gesamtText() const {
    return aggregiertText(cellsOf(nullptr, nullptr));
}

std::string BelegPivotTable::summenTitel() const {
    // Sums and counts of the parts add up to the figure in the total cells; an average or a median
    // does not, so the aggregate's own name is used.
    if (aggregat == BelegAggregat::summe || aggregat == BelegAggregat::anzahl) return "Total";
    return titel(aggregat);
}

std::string BelegPivotTable::text(std::optional<double> w) const {
    // Counts are held as double like the other results, so the flag asks for whole numbers: 3 is
    // shown as "3", while a sum of 3 gets two decimals.
    return BelegPivot::zahlText(w, aggregat == BelegAggregat::anzahl);
}

}  // namespace kelvane
