/*
 * Converts a record to its stored JSON text and back. json writes the members through writeText,
 * and aus parses such text and refuses it as a whole if a required member is missing or a member
 * has the wrong type. The time goes through isoTime and fromIsoTime, so fractions of a second do
 * not survive a round trip. The field values are nested as a string inside the outer JSON, which
 * means they are escaped once more on writing and parsed separately by felder.
 */
#include "KelvaneCore/receipts/Belegdatensatz.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace kelvane {

namespace {

// The JSON string form of the platform encoder: quote, backslash and solidus escaped,
// control characters as short escapes or \u00XX, everything else as it is.
void writeText(std::string& out, const std::string& text) {
    out += '"';
    // The unsigned type matters: where char is signed, a UTF-8 byte such as 0xC3 would be
    // negative, pass the test for c < 0x20 and be escaped as a control character.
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

// Reads exactly count ASCII digits. value can be used only when the result is true, since a
// failure may leave it untouched or half built.
bool readDigits(const std::string& text, std::size_t from, std::size_t count, int& value) {
    if (from + count > text.size()) return false;
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

void Belegdatensatz::setFelder(const JudgedFields& judged) {
    try {
        // nlohmann keeps object keys sorted, so equal fields give equal text.
        felderJSON = judged.json().dump();
    } catch (const nlohmann::json::exception&) {
        // dump throws on text that is not valid UTF-8. The record then holds an empty object, so
        // felderJSON stays parseable.
        felderJSON = "{}";
    }
}

nlohmann::json Belegdatensatz::felder() const {
    // With exceptions switched off, a parse error gives a discarded value, which the object test
    // below turns away like any other non-object.
    auto parsed = nlohmann::json::parse(felderJSON, nullptr, false);
    if (!parsed.is_object()) return nlohmann::json::object();
    return parsed;
}

std::string Belegdatensatz::isoTime(Date date) {
    // floor rounds towards the past before 1970 too, where a plain cast would round towards zero
    // and give the following second.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::optional<Date> Belegdatensatz::fromIsoTime(const std::string& text) {
    int year, month, day, hour, minute, second;
    if (text.size() < 20 || !readDigits(text, 0, 4, year) || text[4] != '-' || !readDigits(text, 5, 2, month) ||
        text[7] != '-' || !readDigits(text, 8, 2, day) || text[10] != 'T' || !readDigits(text, 11, 2, hour) ||
        text[13] != ':' || !readDigits(text, 14, 2, minute) || text[16] != ':' || !readDigits(text, 17, 2, second))
        return std::nullopt;
    int offset = 0;
    // The exact length admits one form only: a time with a fraction, such as
    // "2025-03-14T09:26:53.123Z", has 24 characters and is refused.
    if (text.size() == 20 && text[19] == 'Z') {
        offset = 0;
    } else if (text.size() == 25 && (text[19] == '+' || text[19] == '-') && text[22] == ':') {
        int oh, om;
        if (!readDigits(text, 20, 2, oh) || !readDigits(text, 23, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // The offset is subtracted at the end to reach UTC: "10:26:53+01:00" has an offset of 3600
        // seconds and becomes 09:26:53.
        offset = (oh * 60 + om) * 60 * (text[19] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Second 60 is let through for leap seconds, and the addition below carries it into the next
    // minute.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    // Catches days the month does not have, such as 30 February, which the range test above lets
    // pass.
    if (!ymd.ok()) return std::nullopt;
    const auto days = std::chrono::sys_days(ymd);
    return Date(days) + std::chrono::hours(hour) + std::chrono::minutes(minute) + std::chrono::seconds(second - offset);
}

std::string Belegdatensatz::json() const {
    // Holds pointers, not copies, so the members and the local time text must stay unchanged until
    // the loop below has written them.
    std::vector<std::pair<const char*, const std::string*>> fieldList;
    auto optional = [&](const char* key, const std::optional<std::string>& value) {
        if (value) fieldList.emplace_back(key, &*value);
    };
    const std::string time = isoTime(erfasst);
    // The calls are in alphabetical order by key, and nothing sorts them later. A new member has
    // to be added at its alphabetical place to keep the stored form.
    optional("contentHash", contentHash);
    optional("datum", datum);
    optional("details", details);
    fieldList.emplace_back("docId", &docId);
    optional("dokumenttyp", dokumenttyp);
    fieldList.emplace_back("erfasst", &time);
    fieldList.emplace_back("felderJSON", &felderJSON);
    optional("feldsatz", feldsatz);
    fieldList.emplace_back("filename", &filename);
    optional("modell", modell);
    fieldList.emplace_back("projectId", &projectId);
    optional("vorlage", vorlage);

    std::string out = "{";
    for (std::size_t i = 0; i < fieldList.size(); ++i) {
        if (i) out += ',';
        writeText(out, fieldList[i].first);
        out += ':';
        writeText(out, *fieldList[i].second);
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
    // Absent and null both count as "no value" and succeed; only a value of another type makes the
    // record invalid.
    auto available = [&](const char* key, std::optional<std::string>& into) {
        const auto it = parsed.find(key);
        if (it == parsed.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        into = it->get<std::string>();
        return true;
    };
    Belegdatensatz satz;
    std::string time;
    if (!pflicht("docId", satz.docId) || !pflicht("projectId", satz.projectId) || !pflicht("filename", satz.filename) ||
        !pflicht("felderJSON", satz.felderJSON) || !pflicht("erfasst", time))
        return std::nullopt;
    const auto erfasst = fromIsoTime(time);
    if (!erfasst) return std::nullopt;
    satz.erfasst = *erfasst;
    if (!available("contentHash", satz.contentHash) || !available("dokumenttyp", satz.dokumenttyp) ||
        !available("datum", satz.datum) || !available("details", satz.details) || !available("modell", satz.modell) ||
        !available("vorlage", satz.vorlage) || !available("feldsatz", satz.feldsatz))
        return std::nullopt;
    return satz;
}

}  // namespace kelvane
