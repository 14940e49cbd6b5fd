/*
 * Turns a set of field definitions into what a model needs to read a document: a prompt, a JSON
 * skeleton inside it and a matching reply schema. Field keys are dotted paths; keyLevels splits
 * them, and geruest and replySchema both build nested groups from the result by the same rules, so
 * they have to change together. The fingerprint condenses purpose, keys, kinds and hints into a
 * short text that shifts when the instructions do. JSON reading is all or nothing: one value of a
 * wrong type rejects the field and with it the whole set. Three built-in sets close the code.
 */
#include "KelvaneCore/receipts/Feldsatz.h"

#include <algorithm>
#include <iterator>

#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextFolding.h"

#include <openssl/sha.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

namespace kelvane {

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. `from` must not be empty: an empty text is found at every position, and with
// an empty `to` the loop would not end.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Spaces and tabs only: titles keep a line break the user typed.
// Diacritic-insensitive folding without a locale: decompose, drop the marks, compose.
icu::UnicodeString withoutDiacritics(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns both normalizer instances; they must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_FAILURE(status)) return text;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // After decomposition "é" is "e" followed by a combining accent, and only the accent is
        // dropped. Letters that have no decomposition, such as "ø", pass through unchanged.
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        // Steps by code point: a character outside the basic plane takes two UTF-16 units, and
        // advancing by one would read half of it again.
        i += U16_LENGTH(c);
    }
    icu::UnicodeString composed = nfc->normalize(kept, status);
    return U_FAILURE(status) ? kept : composed;
}

// Goes by Unicode category, so letters of every script count, and so do number characters beyond 0
// to 9, such as "½".
bool isLetterOrDigit(UChar32 c) {
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// Line breaks go between the lines, none after the last. The fingerprint hashes text joined here,
// so another separator would change every fingerprint.
void appendLines(std::string& out, const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
}

// One node of the skeleton: a leaf with its placeholder, or a group of named members.
struct Knoten {
    // Decides which of the other two members counts: `members` for a group, `platzhalter` for a
    // leaf. The members sit in a vector, not a map, so the skeleton lists names in the order of
    // definition.
    bool gruppe = false;
    std::string platzhalter;
    std::vector<std::pair<std::string, std::unique_ptr<Knoten>>> members;
};
using Members = std::vector<std::pair<std::string, std::unique_ptr<Knoten>>>;

// Each call handles the level `ab` of the path and recurses for the next one. `ab` must be a valid
// index, which is why geruest skips keys without levels.
void einfuegen(const std::vector<std::string>& pfad, std::size_t ab, const std::string& platzhalter, Members& liste) {
    const std::string& name = pfad[ab];
    auto findRow = [&]() {
        for (auto& m : liste)
            if (m.first == name) return &m;
        return static_cast<std::pair<std::string, std::unique_ptr<Knoten>>*>(nullptr);
    };
    if (ab + 1 == pfad.size()) {
        // An existing group also counts as the first definition: after "issuer.name", a plain
        // "issuer" adds nothing.
        if (findRow()) return;  // the first definition of a name wins
        auto blatt = std::make_unique<Knoten>();
        blatt->platzhalter = platzhalter;
        liste.emplace_back(name, std::move(blatt));
        return;
    }
    if (auto* vorhanden = findRow(); vorhanden && vorhanden->second->gruppe) {
        einfuegen(pfad, ab + 1, platzhalter, vorhanden->second->members);
        return;
    }
    // Reached when the name is new or so far a leaf. A leaf has to give way, since one JSON name
    // cannot be both a value and an object: "issuer" followed by "issuer.name" leaves only the
    // group, placed at the end of the list.
    std::erase_if(liste, [&](const auto& m) { return m.first == name; });
    auto gruppe = std::make_unique<Knoten>();
    gruppe->gruppe = true;
    einfuegen(pfad, ab + 1, platzhalter, gruppe->members);
    liste.emplace_back(name, std::move(gruppe));
}

// `tiefe` is the nesting depth; the closing brace is indented by two blanks per level and the
// members by two more. For "issuer.name", "issuer" is indented by two blanks and "name" by four.
std::string text(const Members& liste, int tiefe) {
    const std::string einzug(static_cast<std::size_t>(2 * tiefe), ' ');
    std::string out = "{\n";
    for (std::size_t i = 0; i < liste.size(); ++i) {
        if (i) out += ",\n";
        out += einzug + "  \"" + liste[i].first + "\": ";
        const Knoten& k = *liste[i].second;
        out += k.gruppe ? text(k.members, tiefe + 1) : k.platzhalter;
    }
    out += "\n" + einzug + "}";
    return out;
}

// Optional keys read leniently: missing or null gives the default, a wrong type fails.
template <typename T>
bool lies(const nlohmann::json& json, const char* key, T& into) {
    const auto it = json.find(key);
    // `into` stays untouched here, so the value the caller put there beforehand is the default.
    if (it == json.end() || it->is_null()) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
        into = it->template get<std::string>();
    } else {
        // Strict on purpose of type: 1 or "true" does not pass as a Boolean.
        if (!it->is_boolean()) return false;
        into = it->template get<bool>();
    }
    return true;
}

}  // namespace

// These words are stored in JSON and hashed into the fingerprint. Changing one makes stored fields
// of that kind unreadable through artAusRaw and alters the fingerprint of every set that uses it.
std::string_view Feldsatzfeld::rawValue(Art art) {
    switch (art) {
        case Art::text: return "text";
        case Art::zahl: return "zahl";
        case Art::datum: return "datum";
        case Art::janein: return "janein";
    }
    return "text";
}

// Compares with rawValue instead of keeping a second table, so a new kind can be read back only
// once `allKinds` lists it. The match is exact, including letter case.
std::optional<Feldsatzfeld::Art> Feldsatzfeld::artAusRaw(std::string_view raw) {
    for (Art art : allKinds)
        if (rawValue(art) == raw) return art;
    return std::nullopt;
}

std::string Feldsatzfeld::artTitel(Art art) {
    switch (art) {
        case Art::text: return "Text";
        case Art::zahl: return "Number";
        case Art::datum: return "Date";
        case Art::janein: return "Yes/No";
    }
    return "Text";
}

// The word a model sees in the prompt. The fingerprint hashes rawValue instead, so new wording
// here leaves fingerprints as they are unless `promptFassung` changes too.
std::string_view Feldsatzfeld::promptWort(Art art) {
    switch (art) {
        case Art::text: return "text";
        case Art::zahl: return "number";
        case Art::datum: return "date";
        case Art::janein: return "yes/no";
    }
    return "text";
}

// Three sources in falling priority: the field's own title, the user's column title for the key,
// the default title. A title of nothing but spaces and tabs counts as empty and falls through.
std::string Feldsatzfeld::anzeigetitel() const {
    std::string custom = trimmedEnds(titel, textends::spacesAndTabs);
    if (!custom.empty()) return custom;
    const auto titleList = Belegfelder::eigeneTitel();
    if (auto it = titleList.find(schluessel); it != titleList.end() && !it->second.empty()) return it->second;
    return Belegfelder::standardTitel(schluessel);
}

// Builds a camel-case key from a title: "Größe (cm)" becomes "Groesse (cm)" and then "groesseCm".
// Dots survive because they separate the levels of a key. A title without letters, digits or dots
// gives an empty key.
std::string Feldsatzfeld::keyFrom(std::string_view titel) {
    std::string replaced(titel);
    for (auto [von, nach] :
         {std::pair{"ä", "ae"}, {"ö", "oe"}, {"ü", "ue"}, {"ß", "ss"}, {"Ä", "Ae"}, {"Ö", "Oe"}, {"Ü", "Ue"}})
        replaced = replaceAll(std::move(replaced), von, nach);
    // Has to follow the replacements above: folding alone would turn "ä" into "a" instead of "ae".
    const icu::UnicodeString folded = withoutDiacritics(
        icu::UnicodeString::fromUTF8(icu::StringPiece(replaced.data(), static_cast<int32_t>(replaced.size()))));

    icu::UnicodeString ergebnis;
    bool gross = false;
    for (int32_t i = 0; i < folded.length();) {
        const UChar32 c = folded.char32At(i);
        i += U16_LENGTH(c);
        if (isLetterOrDigit(c)) {
            // The root locale keeps keys independent of the system language; under Turkish rules
            // "I" would become a dotless i.
            if (ergebnis.isEmpty())
                ergebnis.append(icu::UnicodeString(c).toLower(icu::Locale::getRoot()));
            else if (gross)
                ergebnis.append(icu::UnicodeString(c).toUpper(icu::Locale::getRoot()));
            else
                ergebnis.append(c);
            gross = false;
        } else if (c == '.') {
            // Clears a pending capital, and the letter after the dot keeps its case: "Issuer.Name"
            // gives "issuer.Name".
            ergebnis.append(c);
            gross = false;
        } else {
            // Other characters are dropped and only capitalize what follows. Before the first kept
            // character they have no effect, so the key does not start with a capital because of
            // leading blanks.
            gross = !ergebnis.isEmpty();
        }
    }
    std::string out;
    ergebnis.toUTF8String(out);
    return out;
}

nlohmann::json Feldsatzfeld::toJSON() const {
    return {{"schluessel", schluessel},
            {"titel", titel},
            {"art", std::string(rawValue(art))},
            {"hinweis", hinweis},
            {"pflicht", pflicht}};
}

// Only "schluessel" is required. The other keys may be missing or null, but a wrong type in one of
// them discards the field.
std::optional<Feldsatzfeld> Feldsatzfeld::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto key = json.find("schluessel");
    if (key == json.end() || !key->is_string()) return std::nullopt;
    Feldsatzfeld feld;
    feld.schluessel = key->get<std::string>();
    // A field stored without a kind is read as text, while an unknown kind fails below.
    std::string art = "text";
    if (!lies(json, "titel", feld.titel) || !lies(json, "art", art) || !lies(json, "hinweis", feld.hinweis) ||
        !lies(json, "pflicht", feld.pflicht))
        return std::nullopt;
    const auto read = artAusRaw(art);
    if (!read) return std::nullopt;
    feld.art = *read;
    return feld;
}

std::vector<std::string> Feldsatz::schluessel() const {
    std::vector<std::string> out;
    for (const auto& f : felder) out.push_back(f.schluessel);
    return out;
}

// When no field is marked as required, all of them count, so the result is empty only for a set
// without fields.
std::vector<std::string> Feldsatz::pflichtSchluessel() const {
    std::vector<std::string> out;
    for (const auto& f : felder)
        if (f.pflicht) out.push_back(f.schluessel);
    return out.empty() ? schluessel() : out;
}

// Returns a copy; with duplicate keys the first field wins.
std::optional<Feldsatzfeld> Feldsatz::feld(std::string_view key) const {
    for (const auto& f : felder)
        if (f.schluessel == key) return f;
    return std::nullopt;
}

// Hashes one line for the prompt version, one for the purpose and one per field, such as
// "currency|text|ISO code such as EUR, CHF, USD". Field order matters. Titles and the required
// flag stay out, as the prompt does not use them, and white space at the ends of purpose and hints
// makes no difference.
std::string Feldsatz::fingerabdruck() const {
    std::vector<std::string> zeilen{"v" + std::to_string(promptFassung), trimmedWhiteSpace(zweck)};
    for (const auto& f : felder)
        zeilen.push_back(f.schluessel + "|" + std::string(Feldsatzfeld::rawValue(f.art)) + "|" +
                         trimmedWhiteSpace(f.hinweis));
    std::string eingabe;
    appendLines(eingabe, zeilen);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(eingabe.data()), eingabe.size(), digest);
    std::string hex;
    char buffer[3];
    // The first 12 bytes of the digest give 24 hex digits; the buffer holds two digits and the
    // terminating zero.
    for (int i = 0; i < 12; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", digest[i]);
        hex += buffer;
    }
    return hex;
}

std::string Feldsatz::vorlage() const {
    return "fs:" + fingerabdruck();
}

// Order of the text: introduction with the topic, field list, skeleton, rules, and the document
// placeholder as the last line. The placeholder is written as a token here, not filled in.
std::string Feldsatz::prompt(const LocalizedDefaultsTable& strings) const {
    std::string topic = trimmedWhiteSpace(zweck);
    if (topic.empty()) topic = name;
    std::vector<std::string> zeilen{PositionalFormat::format(strings.feldsatzPromptIntro, {topic}), "",
                                    strings.feldsatzPromptFields};
    for (const auto& f : felder) {
        // Gives lines such as "- grossAmount (number): total gross amount payable"; without a hint
        // the line ends after the bracket.
        std::string zeile = "- " + f.schluessel + " (" + std::string(Feldsatzfeld::promptWort(f.art)) + ")";
        const std::string hinweis = trimmedWhiteSpace(f.hinweis);
        if (!hinweis.empty()) zeile += ": " + hinweis;
        zeilen.push_back(std::move(zeile));
    }
    zeilen.insert(zeilen.end(), {"", strings.feldsatzPromptShape, geruest(), "", strings.feldsatzPromptRules, "",
                                 std::string(documentTextPlaceholderToken)});
    std::string out;
    appendLines(out, zeilen);
    return out;
}

// Every leaf is shown as null. "issuer.name", "currency", "issuer.country" give one "issuer" group
// with both names, ahead of "currency". A key that is empty or consists of dots has no levels and
// is left out.
std::string Feldsatz::geruest() const {
    Members wurzel;
    for (const auto& f : felder) {
        const std::vector<std::string> pfad = keyLevels(f.schluessel);
        if (!pfad.empty()) einfuegen(pfad, 0, "null", wurzel);
    }
    return text(wurzel, 0);
}

ReplySchema Feldsatz::replySchema() const {
    std::vector<ReplySchema::Field> root;
    for (const auto& f : felder) {
        const std::vector<std::string> pfad = keyLevels(f.schluessel);
        // As the skeleton: the first leaf of a name wins, a group takes the place of a leaf.
        std::vector<ReplySchema::Field>* level = &root;
        // Walks down from the root for each field; a key without levels skips the loop and adds
        // nothing.
        for (std::size_t i = 0; i < pfad.size(); ++i) {
            const bool leaf = i + 1 == pfad.size();
            auto it = std::find_if(level->begin(), level->end(), [&](const auto& x) { return x.key == pfad[i]; });
            if (leaf) {
                // The name is taken by an earlier leaf or by a group, and either one stays.
                if (it != level->end()) break;
                // A text or a date is a text; a number or a yes/no may come as the model writes it.
                const bool text = f.art == Feldsatzfeld::Art::text || f.art == Feldsatzfeld::Art::datum;
                level->push_back({pfad[i],
                                  text ? ReplySchema::Kind::text : ReplySchema::Kind::value,
                                  trimmedWhiteSpace(f.hinweis),
                                  {}});
                break;
            }
            if (it == level->end() || it->kind != ReplySchema::Kind::object) {
                if (it != level->end()) level->erase(it);
                // Appending can move the elements and erasing invalidates `it`, so the iterator is
                // fetched again afterwards.
                level->push_back({pfad[i], ReplySchema::Kind::object, "", {}});
                it = std::prev(level->end());
            }
            // The pointer stays valid while the path is followed, because from here on only the
            // inner list grows, not the one that holds it.
            level = &it->inner;
        }
    }
    return ReplySchema("field_set", std::move(root));
}

nlohmann::json Feldsatz::toJSON() const {
    nlohmann::json liste = nlohmann::json::array();
    for (const auto& f : felder) liste.push_back(f.toJSON());
    return {{"id", id}, {"name", name}, {"zweck", zweck}, {"felder", std::move(liste)}, {"eingebaut", eingebaut}};
}

// "id" and "name" are required. A missing or null "felder" is accepted, but a single unreadable
// field rejects the whole set rather than silently shortening it.
std::optional<Feldsatz> Feldsatz::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    const auto id = json.find("id");
    const auto name = json.find("name");
    if (id == json.end() || !id->is_string() || name == json.end() || !name->is_string()) return std::nullopt;
    Feldsatz satz;
    satz.id = id->get<std::string>();
    satz.name = name->get<std::string>();
    if (!lies(json, "zweck", satz.zweck) || !lies(json, "eingebaut", satz.eingebaut)) return std::nullopt;
    if (const auto felder = json.find("felder"); felder != json.end() && !felder->is_null()) {
        if (!felder->is_array()) return std::nullopt;
        for (const auto& element : *felder) {
            auto feld = Feldsatzfeld::fromJSON(element);
            if (!feld) return std::nullopt;
            satz.felder.push_back(std::move(*feld));
        }
    }
    return satz;
}

namespace {
using A = Feldsatzfeld::Art;
// Takes the required flag before the hint, so the long text stands last in the tables below; the
// constructor expects them the other way round.
Feldsatzfeld f(const char* key, const char* titel, A art, bool pflicht, const char* hinweis) {
    return Feldsatzfeld(key, titel, art, hinweis, pflicht);
}
}  // namespace

// Fields with an empty title get theirs through anzeigetitel from the user's titles or the
// defaults; "Category" is set here and therefore outranks both. The hints are part of the
// fingerprint, so rewording one changes what vorlage returns.
Feldsatz Feldsatz::belege() {
    return {std::string(belegeId),
            "Receipts",
            "receipts and invoices of a business or household – purchases, services, subscriptions, fees",
            {f("invoiceDate", "", A::datum, true, "date of the invoice or receipt"),
             f("issuer.name", "", A::text, true, "company or person that issued the receipt"),
             f("invoiceNumber", "", A::text, false, "invoice or receipt number"),
             f("currency", "", A::text, false, "ISO code such as EUR, CHF, USD"),
             f("netAmount", "", A::zahl, false, "total net amount across all VAT rates"),
             f("vatAmount", "", A::zahl, false, "total VAT amount"),
             f("grossAmount", "", A::zahl, true, "total gross amount payable"),
             f("paymentDueDate", "", A::datum, false, "payment due date, if stated"),
             f("category", "Category", A::text, false,
               "expense category in one or two words, e.g. telecom, travel, office, software, insurance, energy, "
               "vehicle, food"),
             f("customerNumber", "", A::text, false, "customer number at the issuer"),
             f("orderNumber", "", A::text, false, "order or reference number"),
             f("senderVatId", "", A::text, false, "VAT ID of the issuer"),
             f("recipient.name", "", A::text, false, "company or person the receipt is addressed to"),
             f("issuer.country", "", A::text, false, "country of the issuer as stated")},
            true};
}

// Only "date" is required, so pflichtSchluessel returns just that key. "grossAmount" has the same
// key as in the receipts set and, having no title here, also the same displayed title.
Feldsatz Feldsatz::fahrzeug() {
    return {
        std::string(fahrzeugId),
        "Vehicle",
        "everything about one vehicle – workshop invoices, inspection reports, registration, insurance, purchase "
        "and sale, fuel and parking",
        {f("date", "Date", A::datum, true, "date of the document or of the service"),
         f("provider", "Provider", A::text, false,
           "workshop, dealer, insurer, authority or station that issued the document"),
         f("documentKind", "Kind", A::text, false,
           "kind in one or two words: workshop invoice, inspection report, registration, insurance policy, "
           "purchase contract, fuel receipt, fine"),
         f("vehicle", "Vehicle", A::text, false, "make, model and licence plate as stated"),
         f("mileage", "Mileage", A::zahl, false, "odometer reading in kilometres, if stated"),
         f("workDone", "Work / Subject", A::text, false, "what was done or what the document is about, in a few words"),
         f("grossAmount", "", A::zahl, false, "total gross amount paid or payable"),
         f("nextDueDate", "Next Due", A::datum, false, "next inspection, service or renewal date, if stated"),
         f("validUntil", "Valid Until", A::datum, false, "end of validity of a policy, registration or certificate")},
        true};
}

Feldsatz Feldsatz::gesundheit() {
    return {
        std::string(gesundheitId),
        "Health",
        "health records of one person – doctor's letters, findings, lab reports, prescriptions, invoices of "
        "doctors, hospitals and pharmacies",
        {f("date", "Date", A::datum, true, "date of the visit, examination or document"),
         f("provider", "Provider", A::text, false, "doctor, practice, hospital, laboratory or pharmacy"),
         f("specialty", "Specialty", A::text, false, "medical specialty, e.g. general practice, cardiology, dentistry"),
         f("documentKind", "Kind", A::text, false,
           "kind in one or two words: doctor's letter, findings, lab report, prescription, invoice, referral, "
           "vaccination record"),
         f("diagnosis", "Diagnosis", A::text, false, "diagnosis or reason for the visit as stated, short"),
         f("treatment", "Treatment", A::text, false, "examination, therapy or procedure, short"),
         f("medication", "Medication", A::text, false, "medication named, with dose if stated"),
         f("grossAmount", "", A::zahl, false, "amount invoiced, if the document is an invoice"),
         f("nextAppointment", "Next Appointment", A::datum, false, "follow-up or next appointment, if stated")},
        true};
}

// Builds new copies on every call, so a caller's changes do not reach later results.
std::vector<Feldsatz> Feldsatz::eingebaute() {
    return {belege(), fahrzeug(), gesundheit()};
}

// Empty levels are dropped: "issuer..name" and ".issuer.name." both give "issuer" and "name", and
// an empty key gives no levels. `start` may equal the size for one last round, which adds nothing
// and ends the loop.
std::vector<std::string> keyLevels(std::string_view key) {
    std::vector<std::string> levels;
    std::size_t start = 0;
    while (start <= key.size()) {
        const auto dot = key.find('.', start);
        const auto end = dot == std::string_view::npos ? key.size() : dot;
        if (end > start) levels.emplace_back(key.substr(start, end - start));
        start = end + 1;
    }
    return levels;
}

}  // namespace kelvane
