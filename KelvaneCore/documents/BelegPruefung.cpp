/*
 * Judges whether a document's receipt record still fits the field set it is checked against, and
 * turns that verdict into stored and displayed texts. pruefe stops at the first obstacle, from an
 * unreadable document through a missing or outdated record to a foreign field set. Past these, it
 * works on one flat map of values that keeps nulls, which lets it tell missing, empty and
 * unreadable fields apart. A ready status can still carry missing required keys, so code that
 * needs completeness asks vollstaendig instead of comparing the status.
 */
#include "KelvaneCore/documents/BelegPruefung.h"

#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>

namespace kelvane {

std::string_view rawValue(BelegPruefstatus status) {
    switch (status) {
        case BelegPruefstatus::bereit: return "bereit";
        case BelegPruefstatus::veraltet: return "veraltet";
        case BelegPruefstatus::andererFeldsatz: return "andererFeldsatz";
        case BelegPruefstatus::ungelesen: return "ungelesen";
        case BelegPruefstatus::ohneTreffer: return "ohneTreffer";
        case BelegPruefstatus::nichtLesbar: return "nichtLesbar";
    }
    return "bereit";
}

std::optional<BelegPruefstatus> belegPruefstatusFromRaw(std::string_view raw) {
    // Searches through rawValue itself, so both directions share one spelling; a status left out
    // of allBelegPruefstatus could be written but not read back.
    for (auto status : allBelegPruefstatus)
        if (rawValue(status) == raw) return status;
    return std::nullopt;
}

std::string titel(BelegPruefstatus status) {
    switch (status) {
        case BelegPruefstatus::bereit: return "Ready";
        case BelegPruefstatus::veraltet: return "Older version – read again";
        case BelegPruefstatus::andererFeldsatz: return "Different fields – read again";
        case BelegPruefstatus::ungelesen: return "Not read yet";
        case BelegPruefstatus::ohneTreffer: return "No match";
        case BelegPruefstatus::nichtLesbar: return "No text";
    }
    return {};
}

bool zuLesen(BelegPruefstatus status) {
    // A finished reading without a match and a document without text stay out, so neither is taken
    // again on its status alone.
    return status == BelegPruefstatus::veraltet || status == BelegPruefstatus::andererFeldsatz ||
           status == BelegPruefstatus::ungelesen;
}

bool vollstaendig(const BelegPruefung& pruefung) {
    return pruefung.status == BelegPruefstatus::bereit && pruefung.fehlendePflicht.empty();
}

std::string titel(const BelegPruefung& pruefung) {
    if (pruefung.status == BelegPruefstatus::bereit && !pruefung.fehlendePflicht.empty())
        return "Required field missing";
    return titel(pruefung.status);
}

namespace Belegfelder {

const std::set<std::string>& leerWorte() {
    // Entries must be lower case, since leer lower-cases a text before looking it up here.
    static const std::set<std::string> worte = {
        "null",       "none",    "nil",      "n/a", "na", "-", "–", "—", "keine", "kein", "nicht angegeben",
        "not stated", "unknown", "unbekannt"};
    return worte;
}

namespace {

bool leer(const std::map<std::string, nlohmann::json>& werte, const std::string& key) {
    const auto it = werte.find(key);
    if (it == werte.end() || it->second.is_null()) return true;
    // Numbers, booleans and arrays count as values, so 0 or false fills a required field, while
    // the text " N/A " becomes "n/a" and counts as empty.
    if (!it->second.is_string()) return false;
    const std::string text = textFolding::lowercased(trimmedWhiteSpace(it->second.get<std::string>()));
    return text.empty() || leerWorte().count(text) > 0;
}

// The sheet drops null values; the check keeps them, since a field stated as null tells
// "read, nothing found" from "not read".
void collectNulls(const nlohmann::json& wert, const std::string& praefix,
                  std::map<std::string, nlohmann::json>& werte) {
    if (wert.is_object()) {
        // Nested keys are joined with dots: {"a":{"b":null}} yields "a.b". Arrays are not entered,
        // so a null inside one adds no key.
        for (const auto& [key, value] : wert.items())
            collectNulls(value, praefix.empty() ? key : praefix + "." + key, werte);
    } else if (wert.is_null() && !praefix.empty()) {
        // emplace leaves an existing entry alone, so a null cannot replace a value that
        // flacheWerte has already supplied.
        werte.emplace(praefix, nullptr);
    }
}

std::map<std::string, nlohmann::json> valuesWithNulls(const Belegdatensatz& satz) {
    auto werte = flacheWerte(satz);
    collectNulls(satz.felder(), "", werte);
    return werte;
}

BelegPruefung only(BelegPruefstatus status) {
    return {status, {}, {}, false};
}

}  // namespace

BelegPruefung pruefe(const KBDocument& dokument, const std::optional<Belegdatensatz>& satz,
                     const std::optional<Feldsatz>& feldsatz, bool lesbar, SettingsStore& settings) {
    if (!lesbar) return only(BelegPruefstatus::nichtLesbar);
    if (!satz) return only(BelegPruefstatus::ungelesen);
    // Values read from another content of the document (before a version change) are not its values.
    if (dokument.contentHash && satz->contentHash && *dokument.contentHash != *satz->contentHash)
        return only(BelegPruefstatus::veraltet);
    // Without a field set there are no required keys or kinds to test, so age alone decides and
    // both lists stay empty.
    if (!feldsatz) return only(veraltet(*satz, settings) ? BelegPruefstatus::veraltet : BelegPruefstatus::bereit);

    const auto werte = valuesWithNulls(*satz);
    const auto pflicht = feldsatz->pflichtSchluessel();
    bool nachDokumenttyp = false;
    if (!satz->feldsatz) {
        // A record that names no set was read by document type. One required key present, even as
        // null, is enough to check it against this set; the result is then marked nachDokumenttyp.
        const bool anyPresent =
            std::any_of(pflicht.begin(), pflicht.end(), [&](const auto& k) { return werte.count(k); });
        if (!anyPresent) return only(BelegPruefstatus::andererFeldsatz);
        nachDokumenttyp = true;
    } else if (*satz->feldsatz != feldsatz->id) {
        return only(BelegPruefstatus::andererFeldsatz);
    } else if (!satz->vorlage || *satz->vorlage != feldsatz->vorlage()) {
        return only(BelegPruefstatus::veraltet);
    }

    // With no required value at all the reading found nothing; returning here avoids listing every
    // required key as missing.
    if (std::all_of(pflicht.begin(), pflicht.end(), [&](const auto& k) { return leer(werte, k); }))
        return {BelegPruefstatus::ohneTreffer, {}, {}, nachDokumenttyp};

    BelegPruefung out{BelegPruefstatus::bereit, {}, {}, nachDokumenttyp};
    for (const auto& feld : feldsatz->felder) {
        // An empty field is not a cell error. Passing this test also proves that the key exists,
        // so at() below cannot throw.
        if (leer(werte, feld.schluessel)) continue;
        const auto& wert = werte.at(feld.schluessel);
        if (feld.art == Feldsatzfeld::Art::zahl) {
            if (!zahl(wert)) out.zellfehler.push_back(feld.schluessel);
        } else if (feld.art == Feldsatzfeld::Art::datum) {
            // A date may be stored as something other than text; its plain text form is tested
            // then, or an empty text when it has none.
            const std::string text = wert.is_string() ? wert.get<std::string>() : einfachText(wert).value_or("");
            if (!datum(text)) out.zellfehler.push_back(feld.schluessel);
        }
    }
    for (const auto& key : pflicht)
        if (leer(werte, key)) out.fehlendePflicht.push_back(key);
    return out;
}

std::string aktuelleVorlage(const std::optional<std::string>& dokumenttyp, const std::string& projectId,
                            SettingsStore& settings) {
    // The project's assigned set wins over the document type, which decides only when no set is
    // found.
    if (auto satz = FeldsatzStore::feldsatz(FeldsatzStore::zugeordnet(projectId, settings), settings))
        return satz->vorlage();
    return aktuelleVorlage(dokumenttyp, settings);
}

}  // namespace Belegfelder

}  // namespace kelvane
