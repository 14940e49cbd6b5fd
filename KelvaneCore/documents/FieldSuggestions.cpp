/*
 * Merges three sources of fields into one short list without repeated names. fuer normalises the
 * kind once and hands it to the helpers, which compare it directly with normalised kinds, so they
 * must not be given raw text. Earlier sources take precedence, both for places in the list and for
 * the spelling and type of a shared name. Errors from the store are absorbed in gelernt, so the
 * other two sources still contribute.
 */
#include "KelvaneCore/documents/FieldSuggestions.h"

#include "KelvaneCore/documents/Dokumentart.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "KelvaneCore/services/TextEnds.h"

#include <algorithm>
#include <map>
#include <set>

namespace kelvane {

namespace {

// The comparison key for kinds and field names alike: " Invoice Number " and "invoice number" are
// the same. Displayed names keep their own spelling.
std::string schluessel(std::string_view text) {
    return textTrim::small(trimmedWhiteSpace(text));
}

KBTemplateField feld(std::string name, KBFieldType type) {
    return KBTemplateField{std::move(name), type, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

std::vector<KBTemplateField> FieldSuggestions::fuer(std::string_view art, const std::string& projectId,
                                                    DraftSource& store, const std::vector<KBDocTemplate>& vorlagen) {
    const std::string normal = schluessel(art);
    if (normal.empty()) return {};
    std::vector<KBTemplateField> result;
    std::set<std::string> names;
    // The braces build all three lists before the loop starts, so the store is read and the
    // templates are searched even if the first list already fills the result. Their order is the
    // order of precedence.
    for (const auto& source : {gelernt(normal, projectId, store), ausVorlagen(normal, vorlagen), starthilfe(normal)}) {
        for (const auto& vorschlag : source) {
            if (result.size() >= maximum) return result;
            const std::string key = schluessel(vorschlag.name);
            // insert reports false for a name already taken, which drops the later suggestion
            // whatever its type.
            if (key.empty() || !names.insert(key).second) continue;
            result.push_back(vorschlag);
        }
    }
    return result;
}

std::vector<KBTemplateField> FieldSuggestions::gelernt(const std::string& art, const std::string& projectId,
                                                       DraftSource& store) {
    std::vector<KBDraft> drafts;
    try {
        drafts = store.listDrafts(projectId);
    } catch (...) {
        return {};
    }
    std::erase_if(drafts, [&art](const KBDraft& d) { return schluessel(d.kind) != art; });
    // One draft shows no habit, so nothing is learned from it.
    if (drafts.size() < 2) return {};

    struct Eintrag {
        int anzahl = 0;
        KBFieldType typ = KBFieldType::string;
        std::int64_t platz = 0;
        std::string anzeige;
    };
    std::map<std::string, Eintrag> eintraege;
    for (const auto& draft : drafts) {
        std::vector<KBDraftField> fields;
        try {
            fields = store.listDraftFields(draft.id);
        } catch (...) {
            // A draft whose fields cannot be read is left out; the others still count.
            continue;
        }
        for (const auto& f : fields) {
            const std::string name = trimmedWhiteSpace(f.name);
            if (name.empty()) continue;
            const std::string key = textTrim::small(name);
            // A new name starts with count 1 and keeps this spelling for display. Later
            // occurrences raise the count, replace the type and keep the smallest position: orders
            // 3 and then 1 give count 2 and position 1.
            auto [it, neu] = eintraege.try_emplace(key, Eintrag{1, f.type, f.order, name});
            if (!neu) {
                it->second.anzahl += 1;
                it->second.typ = f.type;
                it->second.platz = std::min(it->second.platz, f.order);
            }
        }
    }
    std::vector<Eintrag> kept;
    for (auto& [key, e] : eintraege)
        if (e.anzahl >= 2) kept.push_back(std::move(e));
    // Most frequent first, then the smaller position. Entries equal in both keep the alphabetical
    // key order of the map, so the result is repeatable.
    std::stable_sort(kept.begin(), kept.end(), [](const Eintrag& a, const Eintrag& b) {
        if (a.anzahl != b.anzahl) return a.anzahl > b.anzahl;
        return a.platz < b.platz;
    });
    std::vector<KBTemplateField> out;
    for (auto& e : kept) out.push_back(feld(std::move(e.anzeige), e.typ));
    return out;
}

// Joins the fields of all matching templates in template order. Repeated names stay in, because
// fuer filters them.
std::vector<KBTemplateField> FieldSuggestions::ausVorlagen(const std::string& art,
                                                           const std::vector<KBDocTemplate>& vorlagen) {
    std::vector<KBTemplateField> out;
    for (const auto& vorlage : vorlagen)
        if (schluessel(vorlage.kind) == art) out.insert(out.end(), vorlage.fields.begin(), vorlage.fields.end());
    return out;
}

// Order matters in these lists: they come last in fuer, so when earlier sources leave few places,
// only the first names are offered.
std::vector<KBTemplateField> FieldSuggestions::starthilfe(std::string_view art) {
    const auto kind = Dokumentart::erkenne(art);
    if (!kind) return {};
    using T = KBFieldType;
    switch (*kind) {
        case Dokumentart::kuendigung:
            return {feld("Recipient", T::string), feld("Contract", T::string), feld("Contract number", T::string),
                    feld("Termination date", T::date), feld("Notice period", T::string)};
        case Dokumentart::mahnung:
            return {feld("Recipient", T::string), feld("Invoice number", T::string), feld("Amount", T::currency),
                    feld("Due date", T::date), feld("Deadline set", T::date)};
        case Dokumentart::angebot:
            return {feld("Recipient", T::string), feld("Service", T::string), feld("Price", T::currency),
                    feld("Valid until", T::date), feld("Delivery time", T::string)};
        case Dokumentart::rechnung:
            return {feld("Recipient", T::string), feld("Invoice number", T::string), feld("Service", T::string),
                    feld("Amount", T::currency), feld("Payment term", T::string)};
        case Dokumentart::vertrag:
            return {feld("Client", T::string), feld("Contractor", T::string), feld("Service", T::string),
                    feld("Fee", T::currency),  feld("Start", T::date),        feld("Term", T::string)};
        case Dokumentart::brief:
            return {feld("Recipient", T::string), feld("Subject", T::string), feld("Reason", T::string)};
    }
    return {};
}

}  // namespace kelvane
