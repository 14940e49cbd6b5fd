/*
 * Asks the chat model for a set of fields that suits some sample texts and turns its reply into a
 * Feldsatz. Control runs one way: choose excerpts, build the prompt, send it, read the JSON object
 * in the answer, then judge its texts one by one against those same excerpts. A reply of the wrong
 * shape is an error as a whole, whereas a single unusable field is skipped and an unusable title,
 * hint, name or purpose is replaced.
 */
#include "KelvaneCore/documents/Feldsatzvorschlag.h"

#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/TextFolding.h"

#include <set>

namespace kelvane {

namespace {

// Only whole words match, after lowercasing: "Betrag" gives zahl, but "amount in EUR" matches
// nothing and becomes text, as does any unknown type.
Feldsatzfeld::Art art(const std::string& typ) {
    const std::string t = textFolding::lowercased(typ);
    for (const char* w : {"number", "amount", "integer", "float", "zahl", "betrag"})
        if (t == w) return Feldsatzfeld::Art::zahl;
    for (const char* w : {"date", "datum"})
        if (t == w) return Feldsatzfeld::Art::datum;
    for (const char* w : {"boolean", "bool", "yes/no", "janein"})
        if (t == w) return Feldsatzfeld::Art::janein;
    return Feldsatzfeld::Art::text;
}

// A missing member and one that is not a string both read as empty, so callers need no type check
// of their own.
std::string text(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Feldsatz Feldsatzvorschlag::vorschlagen(const std::string& zweck, const std::vector<std::string>& texte,
                                        AppLanguage sprache, const LocalizedDefaultsTable& strings) {
    std::vector<std::string> excerpts;
    for (const auto& roh : texte) {
        if (static_cast<int>(excerpts.size()) == stichprobe) break;
        const std::string trimmed = trimmedWhiteSpace(roh);
        // Texts of up to 40 characters after trimming are passed over and use up no place in the
        // sample. The number comes from the excerpts kept, so of texts with 500, 12 and 90
        // characters the third is labelled [2].
        if (graphemeCount(trimmed) <= 40) continue;
        excerpts.push_back("[" + std::to_string(excerpts.size() + 1) + "]\n" + prefixCharacters(trimmed, auszugLaenge));
    }
    if (excerpts.empty()) throw Fehler::keineTexte();

    const std::string topic = trimmedWhiteSpace(zweck);
    std::string alle;
    for (std::size_t i = 0; i < excerpts.size(); ++i) {
        if (i) alle += "\n\n";
        alle += excerpts[i];
    }
    const std::string prompt = PositionalFormat::format(
        strings.feldsatzVorschlagPrompt,
        {topic.empty() ? std::string("documents of one kind") : topic, static_cast<std::int64_t>(excerpts.size()),
         std::string(sprache.displayName()), alle});
    const std::string antwort = CoreServices::chat(strings.extractionSystemMessage, prompt, std::nullopt, "image/jpeg");

    const auto objekt = CoreJSON::firstBalancedJSONObject(antwort);
    if (!objekt) throw Fehler::unlesbar(antwort);
    const auto json = CoreJSON::readOutside(*objekt);
    if (!json.is_object()) throw Fehler::unlesbar(antwort);
    // Each value by itself, against the excerpts the model read: a field called "I'm sorry, I
    // can't help" would become a column of every document, and leaves the other fields as they
    // are; a title the documents hold is kept whatever it looks like.
    const ReplyGround ground(alle);
    const auto felder = json.find("fields");
    if (felder == json.end() || !felder->is_array()) throw Fehler::unlesbar(antwort);
    // The elements are checked before the first is used, as one that is no object makes the whole
    // reply unreadable.
    for (const auto& e : *felder)
        if (!e.is_object()) throw Fehler::unlesbar(antwort);

    std::vector<Feldsatzfeld> liste;
    std::set<std::string> gesehen;
    for (const auto& e : *felder) {
        std::string source;
        if (const auto k = e.find("key"); k != e.end() && k->is_string())
            source = k->get<std::string>();
        else
            source = text(e, "title");
        // "N/A", "[field]", "…": a stand-in is no field; "date" is one.
        if (!ModelReply::grounded(source, ReplyField::title, ground)) continue;
        std::string key = Feldsatzfeld::keyFrom(source);
        // Duplicates are compared by the derived key, and the first one wins. Fields turned away
        // above never reach the set, so they don't block a later field with the same key.
        if (key.empty() || !gesehen.insert(key).second) continue;
        const auto typ = e.find("type");
        const std::string typText = typ != e.end() && typ->is_string() ? typ->get<std::string>() : "text";
        bool pflicht = false;
        // A required flag may arrive as a boolean or a number, so 1 means true and 0 false;
        // anything else, even the string "true", leaves the field optional. The branches stay
        // apart because get<bool> throws on a number.
        if (const auto r = e.find("required"); r != e.end()) {
            if (r->is_boolean())
                pflicht = r->get<bool>();
            else if (r->is_number())
                pflicht = r->get<double>() != 0;
        }
        // A title or a hint the judge turns away is none: the column shows its key's title.
        const std::string title = text(e, "title");
        const std::string shown = ModelReply::grounded(title, ReplyField::title, ground, {}, "title")
                                      ? trimmedEnds(title, textends::spacesAndTabs)
                                      : std::string();
        liste.emplace_back(std::move(key), shown, art(typText),
                           JudgedValue::textOr(ModelReply::grounded(text(e, "hint"), ReplyField::value, ground), ""),
                           pflicht);
    }
    // Not one field left: a reply that declined is the model's refusal.
    if (liste.empty()) {
        if (ModelReply::holdsDecline(json)) throw ModelReplyError::refusal();
        throw Fehler::unlesbar(antwort);
    }

    // The name falls back to the trimmed purpose of the caller, then to a fixed text: " Invoices "
    // with a rejected name gives "Invoices". The purpose has no such last step and may stay empty.
    std::string name = JudgedValue::textOr(ModelReply::grounded(text(json, "name"), ReplyField::name, ground), topic);
    if (name.empty()) name = "New Field Set";
    std::string newPurpose =
        JudgedValue::textOr(ModelReply::grounded(text(json, "purpose"), ReplyField::text, ground), topic);
    return Feldsatz{KnowledgeBaseStore::makeUUID(), std::move(name), std::move(newPurpose), std::move(liste), false};
}

}  // namespace kelvane
