#include "KelvaneCore/receipts/Belegdatensatz.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace kelvane {

namespace {

// The JSON string form of the platform encoder: quote, backslash and solidus escaped,
// control characters as short escapes or \u00XX, everything else as it is.
void schreibeText(std::string& out, const std::string& text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

bool ziffern(const std::string& text, std::size_t from, std::size_t count, int& value) {
    if (from + count > text.size()) return false;
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

nlohmann::json Belegdatensatz::felder() const {
    auto parsed = nlohmann::json::parse(felderJSON, nullptr, false);
    if (!parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

std::string Belegdatensatz::isoZeit(Date date) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::optional<Date> Belegdatensatz::ausIsoZeit(const std::string& text) {
    int year, month, day, hour, minute, second;
    if (text.size() < 20 || !ziffern(text, 0, 4, year) || text[4] != '-' || !ziffern(text, 5, 2, month) ||
        text[7] != '-' || !ziffern(text, 8, 2, day) || text[10] != 'T' || !ziffern(text, 11, 2, hour) ||
        text[13] != ':' || !ziffern(text, 14, 2, minute) || text[16] != ':' || !ziffern(text, 17, 2, second))
        return std::nullopt;
    int offset = 0;
    if (text.size() == 20 && text[19] == 'Z') {
        offset = 0;
    } else if (text.size() == 25 && (text[19] == '+' || text[19] == '-') && text[22] == ':') {
        int oh, om;
        if (!ziffern(text, 20, 2, oh) || !ziffern(text, 23, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 60 + om) * 60 * (text[19] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    if (!ymd.ok()) return std::nullopt;
    const auto days = std::chrono::sys_days(ymd);
    return Date(days) + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second - offset);
}

std::string Belegdatensatz::json() const {
    std::vector<std::pair<const char*, const std::string*>> felderListe;
    auto optional = [&](const char* key, const std::optional<std::string>& value) {
        if (value) felderListe.emplace_back(key, &*value);
    };
    const std::string zeit = isoZeit(erfasst);
    optional("contentHash", contentHash);
    optional("datum", datum);
    optional("details", details);
    felderListe.emplace_back("docId", &docId);
    optional("dokumenttyp", dokumenttyp);
    felderListe.emplace_back("erfasst", &zeit);
    felderListe.emplace_back("felderJSON", &felderJSON);
    optional("feldsatz", feldsatz);
    felderListe.emplace_back("filename", &filename);
    optional("modell", modell);
    felderListe.emplace_back("projectId", &projectId);
    optional("vorlage", vorlage);

    std::string out = "{";
    for (std::size_t i = 0; i < felderListe.size(); ++i) {
        if (i) out += ',';
        schreibeText(out, felderListe[i].first);
        out += ':';
        schreibeText(out, *felderListe[i].second);
    }
    out += '}';
    return out;
}

std::optional<Belegdatensatz> Belegdatensatz::aus(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    const auto parsed = nlohmann::json::parse(*text, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    auto pflicht = [&](const char* key, std::string& into) {
        const auto it = parsed.find(key);
        if (it == parsed.end() || !it->is_string()) return false;
        into = it->get<std::string>();
        return true;
    };
    auto frei = [&](const char* key, std::optional<std::string>& into) {
        const auto it = parsed.find(key);
        if (it == parsed.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        into = it->get<std::string>();
        return true;
    };
    Belegdatensatz satz;
    std::string zeit;
    if (!pflicht("docId", satz.docId) || !pflicht("projectId", satz.projectId) || !pflicht("filename", satz.filename) ||
        !pflicht("felderJSON", satz.felderJSON) || !pflicht("erfasst", zeit))
        return std::nullopt;
    const auto erfasst = ausIsoZeit(zeit);
    if (!erfasst) return std::nullopt;
    satz.erfasst = *erfasst;
    if (!frei("contentHash", satz.contentHash) || !frei("dokumenttyp", satz.dokumenttyp) ||
        !frei("datum", satz.datum) || !frei("details", satz.details) || !frei("modell", satz.modell) ||
        !frei("vorlage", satz.vorlage) || !frei("feldsatz", satz.feldsatz))
        return std::nullopt;
    return satz;
}

}  // namespace kelvane
