#include "KelvaneCore/receipts/Belegfelder.h"

#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/extraction/Zahlenleser.h"
#include "KelvaneCore/services/TextUnits.h"
#include "content/defaults/TagRulesStore.h"
#include "content/defaults/TextFolding.h"

#include <openssl/sha.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace kelvane::Belegfelder {

namespace {

bool horizontalesLeerzeichen(UChar32 c) {
    return c == ' ' || c == '\t' || (c != '\n' && c != '\r' && u_charType(c) == U_SPACE_SEPARATOR);
}

// Removes horizontal white space (not line breaks) at both ends.
std::string ohneRand(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !horizontalesLeerzeichen(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(bytes, 0, prev, c);
        if (c < 0 || !horizontalesLeerzeichen(c)) break;
        end = prev;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool ziffern(std::string_view text, std::size_t from, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<Date> lokaleZeit(int year, int month, int day, int hour, int minute, int second) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::tm wanted = tm;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && !(year == 1969 || year == 1970)) return std::nullopt;
    // A strict reader refuses dates that mktime would roll over (31 April → 1 May).
    if (tm.tm_mday != wanted.tm_mday || tm.tm_mon != wanted.tm_mon || tm.tm_year != wanted.tm_year) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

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
    std::string body = text.substr(text[0] == '+' ? 1 : 0);
    double value = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value);
    if (result.ec != std::errc() || result.ptr != body.data() + body.size()) return std::nullopt;
    return value;
}

void flach(const nlohmann::json& wert, const std::string& praefix,
           std::vector<std::pair<std::string, nlohmann::json>>& out) {
    if (wert.is_object()) {
        for (const auto& [key, value] : wert.items())  // nlohmann keeps object keys sorted
            flach(value, praefix.empty() ? key : praefix + "." + key, out);
    } else if (wert.is_array()) {
        bool verschachtelt = false;
        for (const auto& e : wert) verschachtelt = verschachtelt || e.is_object() || e.is_array();
        if (verschachtelt) {
            out.emplace_back(praefix, static_cast<std::int64_t>(wert.size()));
            return;
        }
        std::string joined;
        bool first = true;
        for (const auto& e : wert) {
            if (e.is_null()) continue;
            std::string part;
            if (e.is_string())
                part = e.get<std::string>();
            else if (e.is_boolean())
                part = e.get<bool>() ? "1" : "0";
            else
                part = zahlText(e.get<double>());
            if (!first) joined += ", ";
            joined += part;
            first = false;
        }
        out.emplace_back(praefix, joined);
    } else {
        // A null stays an entry: the record check tells "stated as null" from "absent".
        out.emplace_back(praefix, wert);
    }
}

}  // namespace

std::string zahlText(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return std::string(buffer) == "-0" ? "0" : buffer;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::optional<Date> datum(std::string_view roh) {
    const std::string text = ohneRand(roh);
    int y, m, d, h, mi, s;
    if (text.size() == 10 && text[4] == '-' && text[7] == '-' && ziffern(text, 0, 4, y) && ziffern(text, 5, 2, m) &&
        ziffern(text, 8, 2, d))
        return lokaleZeit(y, m, d, 0, 0, 0);
    if (text.size() == 10 && text[2] == '.' && text[5] == '.' && ziffern(text, 0, 2, d) && ziffern(text, 3, 2, m) &&
        ziffern(text, 6, 4, y))
        return lokaleZeit(y, m, d, 0, 0, 0);
    if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':' && ziffern(text, 0, 4, y) && ziffern(text, 5, 2, m) && ziffern(text, 8, 2, d) &&
        ziffern(text, 11, 2, h) && ziffern(text, 14, 2, mi) && ziffern(text, 17, 2, s))
        return lokaleZeit(y, m, d, h, mi, s);
    return std::nullopt;
}

std::optional<double> zahl(const nlohmann::json& wert) {
    if (wert.is_boolean()) return std::nullopt;
    if (wert.is_number()) return wert.get<double>();
    if (!wert.is_string()) return std::nullopt;
    const std::string text = ohneRand(wert.get_ref<const std::string&>());
    if (text.empty() || graphemeCount(text) > 24) return std::nullopt;
    if (datum(text)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    bool numerisch = false;
    int punkte = 0, kommas = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return std::nullopt;
        if (u_getNumericValue(c) != U_NO_NUMERIC_VALUE) {
            numerisch = true;
        } else if (c == '.') {
            ++punkte;
        } else if (c == ',') {
            ++kommas;
        } else if (c == '-') {
            if (start != 0) return std::nullopt;
        } else if (c != '+' && c != '\'' && c != ' ') {
            return std::nullopt;
        }
    }
    if (!numerisch) return std::nullopt;
    if (punkte >= 2 && kommas == 0) return std::nullopt;
    if (auto plain = cZahl(text)) return plain;
    return Zahlenleser::zahl(text, Zahlenleser::aktuellesGebiet());
}

std::optional<std::string> einfachText(const nlohmann::json& wert) {
    if (wert.is_string()) return wert.get<std::string>();
    if (wert.is_boolean()) return wert.get<bool>() ? "1" : "0";
    if (wert.is_number()) return zahlText(wert.get<double>());
    if (wert.is_null()) return std::nullopt;
    return wert.dump();
}

std::optional<std::string> normalizedDate(std::string_view roh) {
    const std::string text = ohneRand(roh);
    if (text.size() != 10 || !datum(text)) return std::nullopt;
    if (text[4] == '-') return text;
    return text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2);
}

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
    if (std::string typ = ohneRand(teile[1]); !typ.empty()) out.typ = typ;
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
    if (dokument.contentHash && satz->contentHash && *dokument.contentHash != *satz->contentHash) return std::nullopt;
    return satz;
}

std::string aktuelleVorlage(const std::optional<std::string>& dokumenttyp, SettingsStore& settings) {
    TagRulesStore store(settings);
    const auto typ = TagRulesStore::matchRule(
        dokumenttyp ? std::optional<std::string_view>(*dokumenttyp) : std::nullopt, store.load());
    if (typ && typ->extractionPrompt) {
        const std::string prompt = textFolding::trimmed(*typ->extractionPrompt);
        if (!prompt.empty()) return sha256Hex12(prompt);
    }
    return "allgemein";
}

bool veraltet(const Belegdatensatz& satz, SettingsStore& settings) {
    if (!satz.vorlage) return false;
    if (satz.feldsatz) {
        for (const auto& set : FeldsatzStore::load(settings))
            if (set.id == *satz.feldsatz) return *satz.vorlage != set.vorlage();
        return false;  // the set was deleted: nothing to compare with
    }
    return *satz.vorlage != aktuelleVorlage(satz.dokumenttyp, settings);
}

std::map<std::string, nlohmann::json> flacheWerte(const Belegdatensatz& satz) {
    std::map<std::string, nlohmann::json> out;
    if (satz.dokumenttyp && !satz.dokumenttyp->empty()) out["_type"] = *satz.dokumenttyp;
    if (satz.datum) out["_date"] = *satz.datum;
    if (satz.details && !satz.details->empty()) out["_details"] = *satz.details;
    std::vector<std::pair<std::string, nlohmann::json>> paare;
    flach(satz.felder(), "", paare);
    for (auto& [key, value] : paare)
        if (!key.empty()) out[key] = std::move(value);
    return out;
}

std::map<std::string, std::string> eigeneTitel(SettingsStore& settings) {
    const auto value = settings.object(eigeneTitelSchluessel);
    if (!value || !value->is_object()) return {};
    std::map<std::string, std::string> out;
    for (const auto& [key, v] : value->items()) {
        if (!v.is_string()) return {};
        out[key] = v.get<std::string>();
    }
    return out;
}

std::string standardTitel(std::string_view schluessel) {
    if (schluessel == "_type") return "Type";
    if (schluessel == "_date") return "Date";
    if (schluessel == "_details") return "Details";
    static const std::pair<std::string_view, std::string_view> bekannte[] = {{"invoiceDate", "Invoice Date"},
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
    for (const auto& [key, titel] : bekannte)
        if (key == schluessel) return std::string(titel);
    // Words from the key: "_" as blank, a blank before each new capitalised word.
    std::string text(schluessel);
    for (auto& c : text)
        if (c == '_') c = ' ';
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i > 0 && std::isupper(static_cast<unsigned char>(c)) && text[i - 1] != ' ') {
            const char vor = text[i - 1];
            const bool naechstesKlein = i + 1 < text.size() && std::islower(static_cast<unsigned char>(text[i + 1]));
            if (std::islower(static_cast<unsigned char>(vor)) || std::isdigit(static_cast<unsigned char>(vor)) ||
                (std::isupper(static_cast<unsigned char>(vor)) && naechstesKlein))
                out += ' ';
        }
        out += c;
    }
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

}  // namespace kelvane::Belegfelder
