/*
 * Turns the choices offered by three pickers into display rows and button texts, and edits the
 * lists of chosen entries. Each row builder first maps its own kind of entry to a common candidate
 * form; one shared routine then filters by the search text, splits frequent from rare and adds
 * header or no-match rows. Nothing is kept between calls: the caller owns the chosen list, the
 * search text and the open state, and builds the rows again after a change.
 */
#include "KelvaneCore/receipts/BelegChoice.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace kelvane::BelegChoice {

namespace {

// Full case folding can change the length of a text, so "Straße" becomes "strasse" and is found by
// "STRASS". Both sides of a comparison have to go through here.
icu::UnicodeString folded(const std::string& text) {
    return icu::UnicodeString::fromUTF8(text).foldCase();
}

// What each list is made of before it becomes rows: the entry's texts to search, in order.
struct Candidate {
    // The row builders fill this by position in braces, so the order of the fields must match
    // those initialisers.
    std::string id;
    std::string text;
    std::vector<std::string> searchTexts;
    bool haeufig = true;
    bool an = false;
    bool active = true;
    int nummer = 0;
};

// Keeps the candidates' order within each group. An entry matches when any one of its search texts
// contains the search.
std::vector<Zeile> liste(const std::vector<Candidate>& alle, const std::string& suche, bool seltenOffen,
                         bool withNoHit) {
    std::vector<Zeile> haeufig, selten;
    for (const auto& k : alle) {
        const bool matches = std::any_of(k.searchTexts.begin(), k.searchTexts.end(),
                                         [&](const std::string& t) { return passt(t, suche); });
        if (!matches) continue;
        Zeile z{Zeile::Art::eintrag, k.id, k.text, k.an, k.active, k.nummer, !k.haeufig};
        (k.haeufig ? haeufig : selten).push_back(std::move(z));
    }
    std::vector<Zeile> out = std::move(haeufig);
    if (!selten.empty()) {
        // A search forces the section open, as hits among the rare entries would otherwise stay
        // hidden behind the header.
        const bool offen = seltenOffen || !suche.empty();
        // The count covers only the rare entries that passed the search: with 12 rare entries and
        // 3 hits the header says 3. It is added even while the section is closed, and its `an`
        // carries the open state.
        out.push_back({Zeile::Art::seltenHeader, {}, seltenHeader(selten.size()), offen, true, 0, true});
        if (offen) out.insert(out.end(), selten.begin(), selten.end());
    } else if (out.empty() && withNoHit) {
        out.push_back({Zeile::Art::noHit, {}, noHit(), false, false, 0, false});
    }
    return out;
}

template <typename T>
std::string joined(const std::vector<T>& teile, const char* trenner) {
    std::string out;
    for (const auto& t : teile) {
        if (!out.empty()) out += trenner;
        out += t;
    }
    return out;
}

}  // namespace

// The static local lives until the program ends, so callers may hold on to the reference.
const std::string& none() {
    static const std::string text = "None";
    return text;
}

std::string seltenHeader(std::size_t anzahl) {
    return "Rarely used fields (" + std::to_string(anzahl) + ")";
}

const std::string& noHit() {
    static const std::string text = "No matching field.";
    return text;
}

bool passt(const std::string& text, const std::string& suche) {
    if (suche.empty()) return true;
    return folded(text).indexOf(folded(suche)) >= 0;
}

std::string summaryText(const std::vector<BelegDimension>& gewaehlt) {
    if (gewaehlt.empty()) return none();
    std::vector<std::string> titel;
    for (const auto& d : gewaehlt) titel.push_back(d.titel());
    return joined(titel, " \u00D7 ");
}

std::string summaryText(const std::vector<std::string>& gewaehlt, const std::vector<BelegBlatt::Spalte>& alle) {
    if (gewaehlt.empty()) return none();
    std::vector<std::string> titel;
    for (const auto& id : gewaehlt) {
        // An id without a matching column is shown as the id itself, so a chosen entry never drops
        // out of the summary.
        const auto it = std::find_if(alle.begin(), alle.end(), [&](const auto& s) { return s.id == id; });
        titel.push_back(it == alle.end() ? id : it->titel);
    }
    return joined(titel, ", ");
}

std::string summaryText(const std::optional<std::string>& gewaehlt, const std::vector<Element>& alle) {
    if (!gewaehlt) return none();
    const auto it = std::find_if(alle.begin(), alle.end(), [&](const auto& e) { return e.id == *gewaehlt; });
    return it == alle.end() ? *gewaehlt : it->name;
}

std::vector<Zeile> zeilen(const std::vector<BelegDimension>& alle, const std::vector<BelegDimension>& gewaehlt,
                          std::size_t hoechstens, const std::string& suche, bool seltenOffen) {
    std::vector<Candidate> kandidaten;
    for (const auto& d : alle) {
        const auto it = std::find(gewaehlt.begin(), gewaehlt.end(), d);
        const bool an = it != gewaehlt.end();
        // The position in the chosen list becomes the badge, counted from 1: the entry at index 0
        // shows 1, and 0 is left to mean not chosen.
        const int nummer = an ? static_cast<int>(it - gewaehlt.begin()) + 1 : 0;
        // A chosen entry stays active at the limit so that it can be switched off again. With
        // `hoechstens` 2 and two chosen, only those two remain active.
        kandidaten.push_back(
            {d.id(), d.titel(), {d.titel(), d.spalte}, d.haeufig, an, an || gewaehlt.size() < hoechstens, nummer});
    }
    return liste(kandidaten, suche, seltenOffen, true);
}

std::vector<Zeile> zeilen(const std::vector<BelegBlatt::Spalte>& alle, const std::set<std::string>& selten,
                          const std::vector<std::string>& gewaehlt, const std::string& suche, bool seltenOffen) {
    std::vector<Candidate> kandidaten;
    for (const auto& s : alle) {
        const bool an = std::find(gewaehlt.begin(), gewaehlt.end(), s.id) != gewaehlt.end();
        kandidaten.push_back({s.id, s.titel, {s.titel, s.id}, !selten.count(s.id), an, true, 0});
    }
    return liste(kandidaten, suche, seltenOffen, false);
}

std::vector<Zeile> zeilen(const std::vector<Element>& alle, const std::optional<std::string>& gewaehlt,
                          bool keineErlaubt, const std::string& suche, bool seltenOffen) {
    std::vector<Candidate> kandidaten;
    // An empty optional equals no string, so without a choice no element is marked.
    for (const auto& e : alle) kandidaten.push_back({e.id, e.name, {e.name}, e.haeufig, gewaehlt == e.id, true, 0});
    std::vector<Zeile> out;
    // Added outside the filter, so this row stays on top during a search and may be followed by
    // the no-match row.
    if (keineErlaubt) out.push_back({Zeile::Art::none, {}, none(), !gewaehlt.has_value(), true, 0, false});
    auto rest = liste(kandidaten, suche, seltenOffen, true);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

void turnOn(std::vector<BelegDimension>& gewaehlt, const BelegDimension& d, std::size_t hoechstens) {
    if (gewaehlt.size() < hoechstens) gewaehlt.push_back(d);
}

void turnOff(std::vector<BelegDimension>& gewaehlt, const BelegDimension& d) {
    // The remaining entries keep their order, so their numbers close up: after removing the first
    // of three, the former second shows 1.
    gewaehlt.erase(std::remove(gewaehlt.begin(), gewaehlt.end(), d), gewaehlt.end());
}

void turnOn(std::vector<std::string>& gewaehlt, const std::string& id) {
    gewaehlt.push_back(id);
}

void turnOff(std::vector<std::string>& gewaehlt, const std::string& id) {
    gewaehlt.erase(std::remove(gewaehlt.begin(), gewaehlt.end(), id), gewaehlt.end());
}

}  // namespace kelvane::BelegChoice
