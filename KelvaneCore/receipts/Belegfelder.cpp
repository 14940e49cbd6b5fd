/*
 * Turns stored records into sheet cells and typed columns, and writes edited cells back. On the
 * way out, gespeichert decodes a document's record, flacheWerte flattens its JSON to dotted keys,
 * and spalten goes over the cells of many records to settle order, titles and which columns hold
 * numbers or dates. On the way back, wertSetzen takes a column key, follows its levels down the
 * JSON and replaces felderJSON. The keys "_type", "_date" and "_details" stand for members of the
 * record itself, not for read fields. Custom titles, rules and field sets are loaded from the
 * settings on each call.
 */
#include "KelvaneCore/receipts/Belegfelder.h"

#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/extraction/Zahlenleser.h"
#include "KelvaneCore/services/JudgedFields.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"
#include "content/defaults/TagRulesStore.h"
#include "KelvaneCore/services/TextFolding.h"

#include <openssl/sha.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace kelvane::Belegfelder {

namespace {

// Covers the Unicode space separators, so a no-break space (U+00A0) next to an amount is trimmed
// as well. A line break stays, and a date followed by one then fails the length tests in datum.
bool isHorizontalSpace(UChar32 c) {
    return c == ' ' || c == '\t' || (c != '\n' && c != '\r' && u_charType(c) == U_SPACE_SEPARATOR);
}

// Removes horizontal white space (not line breaks) at both ends.
std::string trimmed(std::string_view text) {
    return Whitespace::trimmedWhitespace(text, isHorizontalSpace);
}

bool readDigits(std::string_view text, std::size_t from, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Reads the parts in the machine's time zone, unlike Belegdatensatz::fromIsoTime, which works in
// UTC. The same text can therefore give a different instant on another machine.
std::optional<Date> localTime(int year, int month, int day, int hour, int minute, int second) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Leaves it to mktime to find out whether daylight saving time applies on that day. A fixed 0
    // would shift summer times by the saving in zones that have it.
    tm.tm_isdst = -1;
    const std::tm wanted = tm;
    const std::time_t t = std::mktime(&tm);
    // mktime reports failure as -1, but -1 is also the valid second just before 1970 in UTC. In
    // local time that second falls in 1969 or 1970, so for those years the value passes and the
    // rollover test decides.
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return std::nullopt;
    // A strict reader refuses dates that mktime would roll over (31 April → 1 May).
    if (tm.tm_mday != wanted.tm_mday || tm.tm_mon != wanted.tm_mon || tm.tm_year != wanted.tm_year) return std::nullopt;
    // A year the clock cannot hold (past 2262) is no date either.
    if (!representableDate(static_cast<double>(t))) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

// Takes the first 12 bytes of the digest, which makes 24 hex digits. The result is compared with
// the text kept in records, so a change of length or letter case would make existing records count
// as outdated.
std::string sha256Hex12(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    std::string hex;
    char buffer[3];
    for (int i = 0; i < 12; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", digest[i]);
        hex += buffer;
    }
    return hex;
}

// Optional sign, ASCII digits, at most one point, the whole text: the C locale's reading.
std::optional<double> cZahl(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digit = false, point = false;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] >= '0' && text[j] <= '9')
            digit = true;
        else if (text[j] == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (!digit) return std::nullopt;
    // from_chars accepts a leading minus but not a plus, so the plus is cut off first. Exponents
    // and words such as "inf", which from_chars would take, were already refused by the scan
    // above.
    std::string body = text.substr(text[0] == '+' ? 1 : 0);
    double value = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    if (result.ec != std::errc() || result.ptr != body.data() + body.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string zahlText(double value) {
    // Whole numbers are shown without a decimal part: 1200.0 gives "1200", and negative zero gives
    // "0". Fractions and values from 1e15 on go to to_chars, whose shortest form reads back as the
    // same double, so 0.1 gives "0.1".
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return std::string(buffer) == "-0" ? "0" : buffer;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Each branch tests the length first, so the fixed positions indexed after it exist. The 19
// character timestamp is taken as local time. The form ending in "Z" that isoTime writes has 20
// characters and gives nothing here.
std::optional<Date> datum(std::string_view roh) {
    const std::string text = trimmed(roh);
    int y, m, d, h, mi, s;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-' && readDigits(text, 0, 4, y) &&
        readDigits(text, 5, 2, m) && readDigits(text, 8, 2, d))
        return localTime(y, m, d, 0, 0, 0);
    if (text.size() == 10 && text[2] == '.' && text[5] == '.' && readDigits(text, 0, 2, d) &&
        readDigits(text, 3, 2, m) && readDigits(text, 6, 4, y))
        return localTime(y, m, d, 0, 0, 0);
    if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && readDigits(text, 0, 4, y) && readDigits(text, 5, 2, m) && readDigits(text, 8, 2, d) &&
        readDigits(text, 11, 2, h) && readDigits(text, 14, 2, mi) && readDigits(text, 17, 2, s))
        return localTime(y, m, d, h, mi, s);
    return std::nullopt;
}

// Screens a text character by character, then tries the plain notation and after that the
// region's. Letters rule a text out, so "12 EUR" is no number. A date is refused before the
// screening, because "14.03.2025" consists of nothing but digits and points. Booleans do not count
// as 0 or 1.
std::optional<double> zahl(const nlohmann::json& wert) {
    if (wert.is_boolean()) return std::nullopt;
    if (wert.is_number()) return wert.get<double>();
    if (!wert.is_string()) return std::nullopt;
    const std::string text = trimmed(wert.get_ref<const std::string&>());
    // No more bytes than 24 means no more than 24 characters: count only longer texts.
    if (text.empty() || (text.size() > 24 && graphemeCount(text) > 24)) return std::nullopt;
    if (datum(text)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    bool numerisch = false;
    int punkte = 0, commas = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return std::nullopt;
        // Asks Unicode for a numeric value, so digits of other scripts and signs such as "½" pass
        // the screening too. Since cZahl takes ASCII digits only, such texts are left to
        // Zahlenleser.
        if (u_getNumericValue(c) != U_NO_NUMERIC_VALUE) {
            numerisch = true;
        } else if (c == '.') {
            ++punkte;
        } else if (c == ',') {
            ++commas;
        } else if (c == '-') {
            // A minus is accepted only as the first character, so "12-34" stays text.
            if (start != 0) return std::nullopt;
        } else if (c != '+' && c != '\'' && c != ' ') {
            return std::nullopt;
        }
    }
    if (!numerisch) return std::nullopt;
    // "1.2.3" stays text, and so does "1.234.567". With a comma, as in "1.234.567,89", the text
    // goes on to the regional reader.
    if (punkte >= 2 && commas == 0) return std::nullopt;
    // Because the plain notation is tried first, "1.234" gives 1.234 in any region. Only a text it
    // refuses, such as "1.234,50", depends on the region.
    if (auto plain = cZahl(text)) return plain;
    return Zahlenleser::zahl(text, Zahlenleser::currentRegion());
}

std::optional<std::string> einfachText(const nlohmann::json& wert) {
    if (wert.is_string()) return wert.get<std::string>();
    if (wert.is_boolean()) return wert.get<bool>() ? "Yes" : "No";
    if (wert.is_number()) return zahlText(wert.get<double>());
    if (wert.is_null()) return std::nullopt;
    return wert.dump();
}

std::optional<std::string> normalizedDate(std::string_view roh) {
    const std::string text = trimmed(roh);
    // The length test keeps out the timestamp that datum also accepts, so the slices below work on
    // exactly ten characters: "14.03.2025" becomes "2025-03-14".
    if (text.size() != 10 || !datum(text)) return std::nullopt;
    if (text[4] == '-') return text;
    return text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
}

// Splits at " - ": "2025-03-14 - Invoice - Rent - March.pdf" gives the date, the type "Invoice"
// and the details "Rent - March", the later parts being joined again with the same separator.
// Without a second part or a leading date there is no result at all, while a blank type is merely
// left out.
std::optional<Dateiname> ausDateiname(std::string_view name) {
    std::string rest(name);
    if (const auto punkt = rest.rfind('.'); punkt != std::string::npos) rest.erase(punkt);
    std::vector<std::string> teile;
    std::size_t start = 0;
    while (true) {
        const auto at = rest.find(" - ", start);
        if (at == std::string::npos) {
            teile.push_back(rest.substr(start));
            break;
        }
        teile.push_back(rest.substr(start, at - start));
        start = at + 3;
    }
    if (teile.size() < 2) return std::nullopt;
    auto datumText = normalizedDate(teile[0]);
    if (!datumText) return std::nullopt;
    Dateiname out;
    out.datum = *datumText;
    if (std::string typ = trimmed(teile[1]); !typ.empty()) out.typ = typ;
    if (teile.size() > 2) {
        std::string details = teile[2];
        for (std::size_t i = 3; i < teile.size(); ++i) details += " - " + teile[i];
        out.details = details;
    }
    return out;
}

std::optional<Belegdatensatz> gespeichert(const KBDocument& dokument) {
    if (!dokument.belegJSON || dokument.belegJSON->empty()) return std::nullopt;
    auto satz = Belegdatensatz::aus(dokument.belegJSON);
    if (!satz) return std::nullopt;
    // Differing hashes mean the values were read from other content, so the record counts as
    // absent. If either side has no hash there is nothing to compare, and the record is accepted.
    if (dokument.contentHash && satz->contentHash && *dokument.contentHash != *satz->contentHash) return std::nullopt;
    return satz;
}

std::string aktuelleVorlage(const std::optional<std::string>& dokumenttyp, SettingsStore& settings) {
    TagRulesStore store(settings);
    const auto typ = TagRulesStore::matchRule(
        dokumenttyp ? std::optional<std::string_view>(*dokumenttyp) : std::nullopt, store.load());
    if (typ && typ->extractionPrompt) {
        // Trimmed before hashing, so blanks added around a prompt do not outdate the records read
        // with it, while an edit inside it does. A prompt of blanks only gives "allgemein", like
        // no prompt.
        const std::string prompt = trimmedWhiteSpace(*typ->extractionPrompt);
        if (!prompt.empty()) return sha256Hex12(prompt);
    }
    return "allgemein";
}

// Compares the template noted at reading time with the one that would apply now. A record without
// such a note is not reported as outdated. If it names a field set, that set alone decides, and
// the document type is not looked at.
bool veraltet(const Belegdatensatz& satz, SettingsStore& settings) {
    if (!satz.vorlage) return false;
    if (satz.feldsatz) {
        for (const auto& set : FeldsatzStore::load(settings))
            if (set.id == *satz.feldsatz) return *satz.vorlage != set.vorlage();
        return false;  // the set was deleted: nothing to compare with
    }
    return *satz.vorlage != aktuelleVorlage(satz.dokumenttyp, settings);
}

// Gives one entry per cell, with nested keys joined by points. An object with issuer {"name":
// "A"}, items [{}, {}] and tags ["x", null, "y"] becomes issuer.name "A", items 2 and tags "x, y".
// A list with nested entries is thus reduced to its length, an empty list gives an empty text, and
// a null gives no cell.
std::vector<std::pair<std::string, nlohmann::json>> flach(const nlohmann::json& wert, const std::string& praefix) {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    if (wert.is_object()) {
        for (const auto& [key, value] : wert.items()) {  // nlohmann keeps object keys sorted
            auto teil = flach(value, praefix.empty() ? key : praefix + "." + key);
            std::move(teil.begin(), teil.end(), std::back_inserter(out));
        }
    } else if (wert.is_array()) {
        bool nested = false;
        for (const auto& e : wert) nested = nested || e.is_object() || e.is_array();
        if (nested) {
            out.emplace_back(praefix, static_cast<std::int64_t>(wert.size()));
            return out;
        }
        std::string joined;
        bool first = true;
        for (const auto& e : wert) {
            if (e.is_null()) continue;
            if (!first) joined += ", ";
            joined += einfachText(e).value_or("");
            first = false;
        }
        out.emplace_back(praefix, joined);
    } else if (!wert.is_null()) {
        out.emplace_back(praefix, wert);
    }
    return out;
}

std::map<std::string, nlohmann::json> flacheWerte(const Belegdatensatz& satz) {
    std::map<std::string, nlohmann::json> out;
    if (satz.dokumenttyp && !satz.dokumenttyp->empty()) out["_type"] = *satz.dokumenttyp;
    if (satz.datum) out["_date"] = *satz.datum;
    if (satz.details && !satz.details->empty()) out["_details"] = *satz.details;
    // The technical test looks at the part before the first point, so whatever is nested below a
    // technical key is left out along with it.
    for (auto& [key, value] : flach(satz.felder()))
        if (!key.empty() && !technisch().count(key.substr(0, key.find('.')))) out[key] = std::move(value);
    return out;
}

const std::set<std::string>& technisch() {
    static const std::set<std::string> keys(JudgedFields::ownKeys().begin(), JudgedFields::ownKeys().end());
    return keys;
}

// Makes titles unique without regard to case, in list order: the first holder keeps its title and
// later ones get an addition. A field "date" has the title "Date" like the fixed column before it
// and becomes "Date (field)". If that is taken as well, the id goes into the brackets, and after
// that a number from 2 upwards, which ends because only finitely many titles are taken.
void eindeutigeTitel(std::vector<BelegBlatt::Spalte>& spalten) {
    std::set<std::string> taken;
    const auto available = [&](const std::string& title) { return !taken.count(textFolding::lowercased(title)); };
    for (auto& s : spalten) {
        if (!available(s.titel)) {
            const bool attribute = s.id.rfind("attr:", 0) == 0;
            std::string title = s.titel + (attribute ? " (attribute)" : " (field)");
            if (!available(title)) title = s.titel + " (" + (attribute ? s.id.substr(5) : s.id) + ")";
            for (int n = 2; !available(title); ++n) title = s.titel + " (" + std::to_string(n) + ")";
            s.titel = std::move(title);
        }
        taken.insert(textFolding::lowercased(s.titel));
    }
}

// The order matters as well as the titles: rang uses the index as sort rank, so moving a row moves
// its column in the sheet.
const std::vector<std::pair<std::string, std::string>>& bekannteSpalten() {
    static const std::vector<std::pair<std::string, std::string>> tabelle = {{"invoiceDate", "Invoice Date"},
                                                                             {"issuer.name", "Issuer"},
                                                                             {"documentType", "Document Type"},
                                                                             {"invoiceNumber", "Invoice No."},
                                                                             {"currency", "Currency"},
                                                                             {"netAmount", "Net"},
                                                                             {"vatAmount", "VAT"},
                                                                             {"grossAmount", "Gross"},
                                                                             {"paymentDueDate", "Due"},
                                                                             {"customerNumber", "Customer No."},
                                                                             {"orderNumber", "Order No."},
                                                                             {"senderVatId", "VAT ID"},
                                                                             {"recipient.name", "Recipient"},
                                                                             {"issuer.country", "Country"},
                                                                             {"issuer.address", "Address"}};
    return tabelle;
}

const std::set<std::string>& nachrangig() {
    static const std::set<std::string> keys = {"notInOCR", "emails", "ibans", "phones", "urls"};
    return keys;
}

// Known columns get their table index from 0, other keys share 1000 and the secondary ones 2000.
// Keys of equal rank are ordered by the comparison in spalten.
int rang(std::string_view schluessel) {
    if (nachrangig().count(std::string(schluessel))) return 2000;
    const auto& tabelle = bekannteSpalten();
    for (std::size_t i = 0; i < tabelle.size(); ++i)
        if (tabelle[i].first == schluessel) return static_cast<int>(i);
    return 1000;
}

std::vector<BelegBlatt::Spalte> spalten(const std::vector<std::map<std::string, nlohmann::json>>& zeilen,
                                        SettingsStore& settings) {
    struct Tally {
        int filled = 0, zahlen = 0, daten = 0;
    };
    std::map<std::string, Tally> tallies;
    for (const auto& zeile : zeilen) {
        for (const auto& [key, wert] : zeile) {
            if (!key.empty() && key[0] == '_') continue;
            // A blank text does not count as filled. Otherwise a column that is empty in many
            // records would fall below the share needed for numbers or dates.
            if (wert.is_string() && trimmed(wert.get_ref<const std::string&>()).empty()) continue;
            auto& z = tallies[key];
            ++z.filled;
            if (zahl(wert)) ++z.zahlen;
            // The limit of ten characters keeps timestamps from counting as dates. No cell counts
            // as both number and date, since zahl refuses what datum can read.
            if (wert.is_string() && datum(wert.get_ref<const std::string&>()) &&
                graphemeCount(wert.get_ref<const std::string&>()) <= 10)
                ++z.daten;
        }
    }
    std::vector<std::string> keys;
    for (const auto& [key, z] : tallies) keys.push_back(key);
    // One collator for the whole sort rather than one per comparison.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_SUCCESS(status) && collator) {
        // Secondary strength ignores case but not accents, and numeric collation puts "item2"
        // before "item10".
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    const bool mitCollator = U_SUCCESS(status) && collator;
    // Rank comes first, then the collator, then the bytes. The last step is needed because the
    // collator treats keys that differ only in case as equal, and std::sort gives no fixed order
    // to equal elements.
    std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
        const int ra = rang(a), rb = rang(b);
        if (ra != rb) return ra < rb;
        if (mitCollator) {
            UErrorCode s2 = U_ZERO_ERROR;
            const auto c = collator->compareUTF8(a, b, s2);
            if (U_SUCCESS(s2) && c != UCOL_EQUAL) return c == UCOL_LESS;
        }
        return a < b;
    });
    const auto custom = eigeneTitel(settings);
    const auto titelVon = [&](const std::string& key) {
        if (const auto it = custom.find(key); it != custom.end() && !it->second.empty()) return it->second;
        return standardTitel(key);
    };
    // The three fixed columns are there even without any record. Standing first, they also have
    // first claim on their titles in eindeutigeTitel.
    std::vector<BelegBlatt::Spalte> out = {{"_type", titelVon("_type"), false, false},
                                           {"_date", titelVon("_date"), false, true},
                                           {"_details", titelVon("_details"), false, false}};
    for (const auto& key : keys) {
        const auto& z = tallies.at(key);
        // Four filled cells in five are enough: 4 of 5 passes as 4 >= 4.0, while 3 of 4 fails as 3
        // < 3.2. A few odd entries thus do not change the kind of a column.
        out.push_back({key, titelVon(key), z.filled >= 1 && z.zahlen >= 0.8 * z.filled,
                       z.filled >= 1 && z.daten >= 0.8 * z.filled});
    }
    eindeutigeTitel(out);
    return out;
}

std::map<std::string, std::string> eigeneTitel(SettingsStore& settings) {
    const auto value = settings.object(eigeneTitelSchluessel);
    if (!value || !value->is_object()) return {};
    std::map<std::string, std::string> out;
    for (const auto& [key, v] : value->items()) {
        // One value that is not a string discards the whole table, and the standard titles then
        // apply throughout.
        if (!v.is_string()) return {};
        out[key] = v.get<std::string>();
    }
    return out;
}

void setEigeneTitel(const std::map<std::string, std::string>& titel, SettingsStore& settings) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : titel) object[key] = value;
    settings.set(eigeneTitelSchluessel, std::move(object));
}

std::string titel(std::string_view schluessel, SettingsStore& settings) {
    const auto custom = eigeneTitel(settings);
    // An empty custom title counts as none, so a column does not end up without a heading.
    if (const auto it = custom.find(std::string(schluessel)); it != custom.end() && !it->second.empty())
        return it->second;
    return standardTitel(schluessel);
}

std::string standardTitel(std::string_view schluessel) {
    if (schluessel == "_type") return "Type";
    if (schluessel == "_date") return "Date";
    if (schluessel == "_details") return "Details";
    for (const auto& [key, titel] : bekannteSpalten())
        if (key == schluessel) return titel;
    // Words from the key: "_" as blank, a blank before each new capitalised word, by the
    // Unicode letter case so "größeÜbersicht" splits too; the parts of a dotted path are
    // capitalised words, so no raw key ("recipient.address") is shown as a title.
    std::vector<UChar32> chars;
    std::set<std::size_t> punkte;  // positions right after a "."
    const auto* bytes = reinterpret_cast<const uint8_t*>(schluessel.data());
    const auto length = static_cast<int32_t>(schluessel.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) c = 0xFFFD;
        chars.push_back(c == '_' || c == '.' ? ' ' : c);
        if (c == '.') punkte.insert(chars.size());
    }
    const auto numerisch = [](UChar32 c) { return u_getNumericValue(c) != U_NO_NUMERIC_VALUE; };
    icu::UnicodeString out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const UChar32 c = chars[i];
        if (i > 0 && u_isupper(c) && chars[i - 1] != ' ') {
            const UChar32 vor = chars[i - 1];
            const bool nextIsLower = i + 1 < chars.size() && u_islower(chars[i + 1]);
            // A capital starts a word after a small letter or a number, and after another capital
            // only if a small letter follows. "vatIDNumber" therefore becomes "Vat ID Number",
            // with "ID" kept together.
            if (u_islower(vor) || numerisch(vor) || (u_isupper(vor) && nextIsLower)) out.append(UChar32(' '));
        }
        // Capitalises the first letter and those after a point, but not those after an underscore:
        // "tax_rate" becomes "Tax rate".
        out.append(i == 0 || punkte.count(i) ? u_toupper(c) : c);
    }
    std::string text;
    out.toUTF8String(text);
    return text;
}

namespace {

// A whole decimal number with optional sign; nothing for anything else or when it does
// not fit (such a position is outside every list we allow anyway).
std::optional<long long> integer(const std::string& segment) {
    std::size_t i = (!segment.empty() && (segment[0] == '+' || segment[0] == '-')) ? 1 : 0;
    if (i == segment.size()) return std::nullopt;
    for (std::size_t j = i; j < segment.size(); ++j)
        if (segment[j] < '0' || segment[j] > '9') return std::nullopt;
    long long value = 0;
    const auto* anfang = segment.data() + (segment[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(anfang, segment.data() + segment.size(), value);
    if (result.ec != std::errc()) return segment[0] == '-' ? -1 : 10001;
    return value;
}

// Limits the padding in setze, where a huge position typed into a key would otherwise fill the
// list with that many nulls.
constexpr long long maxPosition = 10000;

// The node with the rest of the path set; false when a list position is out of range,
// which leaves the record as it was.
bool setze(const nlohmann::json* knoten, const std::vector<std::string>& pfad, std::size_t i,
           const std::optional<nlohmann::json>& blatt, std::optional<nlohmann::json>& ergebnis) {
    if (i == pfad.size()) {
        ergebnis = blatt;
        return true;
    }
    const std::string& segment = pfad[i];
    const auto position = integer(segment);
    // An existing object takes any segment as a key, even "2". Elsewhere a whole number is a list
    // position, counted from 1. Each level edits a copy and hands it up only on success, so a
    // refusal further down leaves the caller's JSON unchanged.
    if (!position || (knoten && knoten->is_object())) {
        nlohmann::json objekt = knoten && knoten->is_object() ? *knoten : nlohmann::json::object();
        const auto it = objekt.find(segment);
        std::optional<nlohmann::json> kind;
        if (!setze(it != objekt.end() ? &*it : nullptr, pfad, i + 1, blatt, kind)) return false;
        // Without a value the key is removed. In a list, further down, the entry becomes null
        // instead, so the entries after it keep their positions.
        if (kind)
            objekt[segment] = std::move(*kind);
        else
            objekt.erase(segment);
        ergebnis = std::move(objekt);
        return true;
    }
    if (*position < 1 || *position > maxPosition) return false;
    nlohmann::json liste = knoten && knoten->is_array() ? *knoten : nlohmann::json::array();
    // Pads up to the wanted position: setting position 3 in a list of one entry puts a null at
    // position 2.
    const auto n = static_cast<std::size_t>(*position);
    while (liste.size() < n) liste.push_back(nullptr);
    std::optional<nlohmann::json> kind;
    if (!setze(&liste[n - 1], pfad, i + 1, blatt, kind)) return false;
    liste[n - 1] = kind ? std::move(*kind) : nlohmann::json(nullptr);
    ergebnis = std::move(liste);
    return true;
}

// The whole text as a number in the plain "." notation; nothing for texts JSON cannot
// hold as a number (not a number, infinite, out of range).
std::optional<nlohmann::json> jsonZahl(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const char* anfang = text.data();
    // from_chars takes no plus, so a single one is skipped. A second sign is left in place and
    // makes the reading fail, which keeps "+-5" as text.
    if (text[0] == '+' && text.size() > 1 && text[1] != '-' && text[1] != '+') ++anfang;
    double value = 0;
    const auto result = std::from_chars(anfang, text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    // Whole values become integers, so "120.00" is stored as 120. Below 9e15 a double holds every
    // integer exactly, and the cast to int64 cannot overflow.
    if (value == std::floor(value) && std::fabs(value) < 9e15) return static_cast<std::int64_t>(value);
    return value;
}

}  // namespace

// Writes one edited cell into the record, and an empty text clears it. The "_" keys handled first
// set members of the record. Other keys change felderJSON, which is replaced only after the whole
// new object has been built and dumped, so a refused path leaves the old text in place.
void wertSetzen(std::string_view roh, std::string_view schluessel, Belegdatensatz& satz) {
    const std::string text = trimmedWhiteSpace(roh);
    if (schluessel == "_type" || schluessel == "_details") {
        auto& feld = schluessel == "_type" ? satz.dokumenttyp : satz.details;
        feld = text.empty() ? std::nullopt : std::optional(text);
        return;
    }
    if (schluessel == "_date") {
        // A date in a known form is stored as year, month, day. Other text is kept as typed.
        if (text.empty())
            satz.datum.reset();
        else
            satz.datum = normalizedDate(text).value_or(text);
        return;
    }
    const nlohmann::json felder = satz.felder();
    const std::vector<std::string> pfad = keyLevels(schluessel);
    if (pfad.empty()) return;
    // Such a cell holds only the length of the list. Without this check, writing back a shown 3
    // would replace three line items with the number 3.
    if (pfad.size() == 1) {
        const auto it = felder.find(pfad[0]);
        if (it != felder.end() && it->is_array() &&
            std::any_of(it->begin(), it->end(), [](const auto& e) { return e.is_object(); }))
            return;  // line items, shown as their count
    }
    std::optional<nlohmann::json> blatt;
    // For an empty text blatt stays without a value, which setze takes as removal.
    if (!text.empty()) blatt = jsonZahl(text).value_or(nlohmann::json(text));
    std::optional<nlohmann::json> neu;
    if (!setze(&felder, pfad, 0, blatt, neu) || !neu) return;
    try {
        satz.felderJSON = neu->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        // Not writable as JSON (invalid UTF-8): the record stays as it was.
    }
}

// Trims and capitalises ASCII only, so " eur " gives "EUR" and a sign such as "€" comes back
// unchanged. A blank text counts as no currency.
std::optional<std::string> waehrung(const std::map<std::string, nlohmann::json>& werte) {
    const auto it = werte.find("currency");
    if (it == werte.end() || !it->second.is_string()) return std::nullopt;
    const auto& text = it->second.get_ref<const std::string&>();
    const auto anfang = text.find_first_not_of(" \t\r\n");
    if (anfang == std::string::npos) return std::nullopt;
    const auto ende = text.find_last_not_of(" \t\r\n");
    std::string out = text.substr(anfang, ende - anfang + 1);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Goes by the column's name alone, so it is true for text columns as well. Whether a cell holds an
// amount has to be settled elsewhere.
bool inWaehrung(std::string_view spalte) {
    return spalte != "currency" && spalte.rfind("attr:", 0) != 0 && spalte.rfind("_", 0) != 0;
}

}  // namespace kelvane::Belegfelder
