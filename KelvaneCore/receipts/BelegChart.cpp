/*
 * Turns the rows of a data basis into chart points and derives all captions from them. punkte
 * groups the rows, aggregates each group to one value and puts the points in drawing order; series
 * names and axis marks are then read off in that order. severalCurrencies decides both how punkte
 * splits the series and whether gezeichnet allows stacking, so the two agree when given the same
 * basis and selection. No state is kept between calls.
 */
#include "KelvaneCore/receipts/BelegChart.h"

#include "KelvaneCore/receipts/Belegfelder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace kelvane {

std::string_view BelegChart::rawValue(Art art) {
    switch (art) {
        case Art::balken: return "balken";
        case Art::gestapelt: return "gestapelt";
        case Art::linien: return "linien";
    }
    return "gestapelt";
}

std::string BelegChart::titel(Art art) {
    switch (art) {
        case Art::balken: return "Bars";
        case Art::gestapelt: return "Stacked Bars";
        case Art::linien: return "Lines";
    }
    return {};
}

std::optional<BelegChart::Art> BelegChart::artAus(std::string_view raw) {
    // Compares against rawValue, so the spellings exist in one place only; a kind absent from
    // allKinds would never be recognised.
    for (const auto a : allKinds)
        if (rawValue(a) == raw) return a;
    return std::nullopt;
}

// Looks only at rows with a number in a chosen currency column. A missing currency counts as a
// code of its own, so rows in EUR beside rows without a currency already give true.
bool BelegChart::severalCurrencies(const BelegDatenbasis& basis, const Auswahl& auswahl) {
    if (!auswahl.xDim || auswahl.aggregat == BelegAggregat::anzahl) return false;
    std::set<std::string> codes;
    for (const auto& zeile : basis.zeilen)
        for (const auto& id : auswahl.yWerte)
            if (Belegfelder::inWaehrung(id))
                if (const auto it = zeile.find(id); it != zeile.end() && Belegfelder::zahl(it->second))
                    codes.insert(Belegfelder::waehrung(zeile).value_or(""));
    return codes.size() > 1;
}

BelegChart::Art BelegChart::gezeichnet(Art art, const BelegDatenbasis& basis, const Auswahl& auswahl) {
    // A stack of euros on dollars would show a sum that exists in no currency.
    if (art == Art::gestapelt && severalCurrencies(basis, auswahl)) return Art::balken;
    return art;
}

// Two rows with the same X, 10 in EUR and 5 in USD, summed over one Y column without a series
// dimension, form two groups and give the points "EUR" 10 and "USD" 5. Their total of 15 serves
// only to order the X values and is never shown as a point.
std::vector<BelegChart::Punkt> BelegChart::punkte(const BelegDatenbasis& basis, const Auswahl& auswahl) {
    if (!auswahl.xDim) return {};
    const auto& y = auswahl.yWerte;
    const bool perColumn = y.size() >= 2;
    // Amounts in different currencies are never added: then each currency is a series of its own.
    const bool jeWaehrung = severalCurrencies(basis, auswahl);
    // Group rows by (X key, series key, currency); with several Y values the series key is the column id.
    std::map<std::tuple<std::string, std::string, std::string>, std::vector<BelegCells>> gruppen;
    for (const auto& zeile : basis.zeilen) {
        const std::string x = auswahl.xDim->schluessel(zeile);
        const std::string code = jeWaehrung ? Belegfelder::waehrung(zeile).value_or("") : std::string();
        // With two or more Y columns the columns themselves are the series and reihenDim is
        // ignored. Each row then enters one group per column, and columns without a currency keep
        // an empty code so that they are not split.
        if (perColumn) {
            for (const auto& id : y)
                gruppen[{x, id, Belegfelder::inWaehrung(id) ? code : std::string()}].push_back(zeile);
        } else {
            const std::string reihe = auswahl.reihenDim ? auswahl.reihenDim->schluessel(zeile) : std::string();
            gruppen[{x, reihe, code}].push_back(zeile);
        }
    }
    std::vector<Punkt> out;
    std::map<std::string, double> summen;
    for (const auto& [schluessel, zeilen] : gruppen) {
        const auto& [x, reihe, code] = schluessel;
        const std::string spalte = perColumn ? reihe : (y.empty() ? std::string() : y.front());
        const auto wert = kelvane::wert(auswahl.aggregat, BelegDatenbasis::zahlen(zeilen, spalte), zeilen.size());
        // A group without a value gives no point and adds nothing to summen, so an X value whose
        // groups all lack one disappears from the axis.
        if (!wert) continue;
        std::string name = reihe;
        if (perColumn) {
            const auto& spalten = basis.zahlenSpalten;
            const auto it =
                std::find_if(spalten.begin(), spalten.end(), [&reihe = reihe](const auto& s) { return s.id == reihe; });
            if (it != spalten.end()) name = it->titel;
        }
        // The currency is added to the series name, as in "Food · EUR", or becomes the name when
        // there is none. Without it, points of different currencies would share one X and one
        // name.
        if (jeWaehrung && (!perColumn || Belegfelder::inWaehrung(spalte))) {
            const std::string waehrung = code.empty() ? "(no currency)" : code;
            name = name.empty() ? waehrung : name + " \u00B7 " + waehrung;
        }
        out.push_back({x, name, *wert});
        summen[x] += *wert;
    }
    std::vector<std::string> xs;
    for (const auto& [x, s] : summen) xs.push_back(x);  // ascending, so ties keep key order
    xs = BelegPivot::sortiert(std::move(xs), auswahl.xDim->zeitlich(), [&](const std::string& k) {
        const auto it = summen.find(k);
        return it == summen.end() ? 0.0 : it->second;
    });
    // Ranks each X value once, so the sort compares positions and does not search xs for every
    // pair.
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < xs.size(); ++i) position[xs[i]] = i;
    std::stable_sort(out.begin(), out.end(), [&](const Punkt& a, const Punkt& b) {
        const auto pa = position[a.x], pb = position[b.x];
        if (pa != pb) return pa < pb;
        return a.reihe < b.reihe;  // UTF-8 byte order is code-point order
    });
    return out;
}

// An empty first name is not enough to hide the series: names "" and "A" together still show them,
// while points that all have an empty name do not.
bool BelegChart::seriesShown(const std::vector<Punkt>& punkte) {
    if (punkte.empty()) return false;
    if (!punkte.front().reihe.empty()) return true;
    return std::any_of(punkte.begin(), punkte.end(), [&](const Punkt& p) { return p.reihe != punkte.front().reihe; });
}

std::vector<std::string> BelegChart::seriesNames(const std::vector<Punkt>& punkte) {
    std::vector<std::string> out;
    std::set<std::string> gesehen;
    for (const auto& p : punkte)
        if (gesehen.insert(p.reihe).second) out.push_back(p.reihe);
    return out;
}

std::string BelegChart::yTitel(const BelegDatenbasis& basis, const std::vector<std::string>& yWerte) {
    std::string out;
    for (const auto& id : yWerte) {
        if (!out.empty()) out += ", ";
        const auto& spalten = basis.zahlenSpalten;
        const auto it = std::find_if(spalten.begin(), spalten.end(), [&](const auto& s) { return s.id == id; });
        // A column that is not among the numeric columns appears under its id.
        out += it == spalten.end() ? id : it->titel;
    }
    return out;
}

std::string BelegChart::xTitel(const std::optional<BelegDimension>& xDim) {
    return xDim ? xDim->titel() : std::string();
}

std::string BelegChart::yAxisTitle(BelegAggregat aggregat, const std::string& yTitel) {
    return kelvane::titel(aggregat) + " " + yTitel;
}

BelegChart::Marks BelegChart::xMarks(const std::vector<Punkt>& punkte) {
    Marks m;
    std::set<std::string> gesehen;
    for (const auto& p : punkte)
        if (gesehen.insert(p.x).second) m.werte.push_back(p.x);
    const std::size_t n = m.werte.size();
    // Rounds n / 24 up, so at most 24 labels are set: 24 values give step 1, 25 give step 2 and 13
    // labels, 50 give step 3 and 17 labels. The lower bound keeps the step at 1 when there are no
    // points.
    m.step = std::max<std::size_t>(1, (n + 23) / 24);
    for (std::size_t i = 0; i < n; i += m.step) m.beschriftet.push_back(i);
    m.rotated = n >= 9;
    return m;
}

std::vector<std::string> BelegChart::beschriftung(const std::vector<Punkt>& punkte, const std::string& markiert,
                                                  BelegAggregat aggregat) {
    // The marked X value comes first even when no point matches it, so the result is never empty.
    std::vector<std::string> out{markiert};
    const bool shown = seriesShown(punkte);
    for (const auto& p : punkte) {
        if (p.x != markiert) continue;
        out.push_back((shown ? p.reihe + ": " : std::string()) +
                      BelegPivot::zahlText(p.y, aggregat == BelegAggregat::anzahl));
    }
    return out;
}

std::pair<double, double> BelegChart::labelCenter(double links, double right, double top, double p) {
    // Between edges 0 and 400, p = 100 gives 170, while p = 350 would give 420 and is held at 330.
    // The right edge is applied last, so it wins when the plot is narrower than 140.
    return {std::min(std::max(links + p + 70, links + 70), right - 70), top + 30};
}

}  // namespace kelvane
