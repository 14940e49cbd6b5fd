// The checks of an extraction result: mending unquoted values, statement balances,
// quantity rows, and the reconciliation of numbers, dates and codes with the OCR text.
#include "KelvaneCore/documents/DocumentExtractor.h"

#include "KelvaneCore/extraction/Mengenspalten.h"
#include "KelvaneCore/extraction/Zahlenleser.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <set>

namespace kelvane {

namespace {

// Rounds to cents, halves away from zero: a sum of 0.1 + 0.2 is stored as 0.3, without the binary
// remainder.
double round2(double x) {
    return std::round(x * 100) / 100;
}

// The length is passed along, so a NUL inside the text does not cut it short.
icu::UnicodeString u(const std::string& s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// strtod in the C locale, whatever the process's locale is.
bool readsAsDouble(const std::string& text) {
    // Created once on first use and kept for the life of the process. If creation fails, every
    // text counts as unreadable.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text.empty() || !c) return false;
    char* ende = nullptr;
    strtod_l(text.c_str(), &ende, c);
    // The whole text must be consumed: "12.5" passes, "12 pcs" stops after the 12 and fails.
    return ende == text.c_str() + text.size();
}

// An empty array is no table, and a single element that is not an object disqualifies the whole
// array.
bool istTabelle(const nlohmann::json& wert) {
    if (!wert.is_array() || wert.empty()) return false;
    for (const auto& e : wert)
        if (!e.is_object()) return false;
    return true;
}

std::vector<std::string> schluesselVon(const nlohmann::json& object) {
    std::vector<std::string> out;
    for (const auto& [key, value] : object.items()) out.push_back(key);
    return out;
}

// Counts code points with a numeric value in Unicode, so signs such as "½" count besides the
// digits 0 to 9. Malformed bytes decode to a negative value and are passed over.
int numericCharCount(const std::string& text) {
    int n = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && u_getNumericValue(c) != U_NO_NUMERIC_VALUE) ++n;
    }
    return n;
}

// Writes one spelling of a number: 1234.5 with 2 places, "." and "," gives "1.234,50". The
// absolute value is formatted so that the minus sign does not count as a digit when grouping; it
// is put back at the end.
std::string withSeparators(double zahl, int stellen, const std::string& gruppe, const std::string& decimal) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", stellen, std::fabs(zahl));
    std::string text = buffer;
    const auto punkt = text.find('.');
    std::string ganz = text.substr(0, punkt);
    const std::string fraction = punkt == std::string::npos ? "" : text.substr(punkt + 1);
    std::string grouped;
    for (std::size_t i = 0; i < ganz.size(); ++i) {
        // A separator goes in where the digits left are a multiple of three: in "1234567" before
        // index 1 (six left) and index 4 (three left), never in front of the first digit.
        if (i && (ganz.size() - i) % 3 == 0) grouped += gruppe;
        grouped += ganz[i];
    }
    std::string out = (zahl < 0 ? "-" : "") + grouped;
    if (stellen > 0) out += decimal + fraction;
    return out;
}

// State of one reconciliation run: the OCR text to search, its tokens as candidates for
// corrections, and the two lists of findings. Tokens keep their original case, because a
// correction puts the token itself into the result.
struct OcrMatch {
    std::string ocr;  // lower-cased
    std::vector<std::string> tokens;
    nlohmann::json corrections = nlohmann::json::array();
    nlohmann::json fehlend = nlohmann::json::array();

    bool contains(const std::string& s) const { return ocr.find(textFolding::lowercased(s)) != std::string::npos; }

    // Returns the value to store in place of the one passed in. Only a string without an ISO date
    // can come back changed; numbers and dates are reported in fehlend but stay as they are. Null,
    // arrays and objects pass through unchecked.
    nlohmann::json pruefe(const nlohmann::json& wert, const std::string& pfad) {
        if (wert.is_number() || wert.is_boolean()) {
            if (wert.is_boolean()) return wert;  // "1" or "0": too short to check
            const std::string text = Belegfelder::zahlText(wert.get<double>());
            // One or two characters, such as "42", would turn up in almost any text by chance, so
            // a match would prove nothing.
            if (graphemeCount(text) < 3) return wert;
            bool found = false;
            // The spellings arrive lower-cased, so they can be searched in ocr directly, without
            // contains().
            for (const auto& s : DocumentExtractor::schreibweisen(wert.get<double>()))
                if (ocr.find(s) != std::string::npos) {
                    found = true;
                    break;
                }
            if (!found) fehlend.push_back(pfad + ": " + text);
            return wert;
        }
        if (!wert.is_string()) return wert;
        const std::string text = wert.get<std::string>();
        const auto daten = DocumentExtractor::isoDaten(text);
        // A string holding ISO dates is judged by its dates alone; the code check further down is
        // not reached. One date without any matching spelling is enough to report the whole
        // string, and it is reported once.
        if (!daten.empty()) {
            for (const auto& d : daten) {
                bool found = false;
                for (const auto& s : DocumentExtractor::schreibweisenDatum(d))
                    if (contains(s)) {
                        found = true;
                        break;
                    }
                if (!found) {
                    fehlend.push_back(pfad + ": " + text);
                    break;
                }
            }
            return wert;
        }
        const std::size_t length = graphemeCount(text);
        // Only short strings with at least three numeric characters are treated as codes. "A-10"
        // has two and is skipped, as are names and running text.
        if (length < 4 || length > 40 || numericCharCount(text) < 3) return wert;
        if (contains(text)) return wert;
        std::vector<std::string> kandidaten;
        for (const auto& t : tokens) {
            const std::size_t n = graphemeCount(t);
            // Looks for a token from which the model dropped one or two characters: "RE10234"
            // against the token "RE102334". Tokens hold no punctuation, so a value with a hyphen
            // finds no candidate here.
            if ((n == length + 1 || n == length + 2) && DocumentExtractor::enthaeltTeilfolge(t, text))
                kandidaten.push_back(t);
        }
        if (!kandidaten.empty()) {
            const std::string first = textFolding::lowercased(kandidaten.front());
            // Candidates differing only in case count as the same, and the first one's spelling is
            // taken. With two really different candidates there is no telling which was meant, so
            // the value stays and is reported as missing.
            bool unambiguous = true;
            for (const auto& k : kandidaten) unambiguous = unambiguous && textFolding::lowercased(k) == first;
            if (unambiguous) {
                corrections.push_back({{"field", pfad}, {"was", text}, {"now", kandidaten.front()}});
                return kandidaten.front();
            }
        }
        fehlend.push_back(pfad + ": " + text);
        return wert;
    }
};

}  // namespace

std::string DocumentExtractor::repariereNackteWerte(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // Group 1 is the quoted key with its colon, group 2 the bare value, group 3 the comma or brace
    // that ends it. Group 2 cannot start with a quote or an opening bracket, so quoted strings,
    // arrays and nested objects are not taken as bare values.
    static const icu::UnicodeString muster(
        u"(\"(?:[^\"\\\\]|\\\\.)*\"\\s*:\\s*)([^\"\\s\\[\\{][^,\\}\\]]*?)(\\s*[,\\}])");
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(muster, 0, status));
    if (U_FAILURE(status)) return text;
    const icu::UnicodeString eingabe = u(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(eingabe, status));
    if (U_FAILURE(status)) return text;
    icu::UnicodeString out;
    int32_t last = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        const int32_t start = matcher->start(status);
        const int32_t ende = matcher->end(status);
        const icu::UnicodeString g1 = matcher->group(1, status);
        const icu::UnicodeString g2 = matcher->group(2, status);
        const icu::UnicodeString g3 = matcher->group(3, status);
        // Text between matches is copied as it stands; last marks how far the input has been
        // carried over.
        out.append(eingabe, last, start - last);
        const std::string wert = trimmedEnds(utf8(g2), textends::spacesAndTabs);
        // Numbers and the JSON literals are copied unchanged. In {"qty": 12 pcs, "ok": true} the
        // first value becomes null and the second stays.
        if (readsAsDouble(wert) || wert == "true" || wert == "false" || wert == "null") {
            out.append(eingabe, start, ende - start);
        } else {
            out.append(g1).append(u"null").append(g3);
        }
        last = ende;
    }
    // If matching broke off midway, the input is returned rather than a half-rewritten text.
    if (U_FAILURE(status)) return text;
    out.append(eingabe, last, eingabe.length() - last);
    return utf8(out);
}

// Booleans count as 1 or 0 and strings go through the number reader. A missing key, null, an array
// or an object gives nothing.
std::optional<double> DocumentExtractor::number(const nlohmann::json* wert) {
    if (!wert) return std::nullopt;
    if (wert->is_boolean()) return wert->get<bool>() ? 1.0 : 0.0;
    if (wert->is_number()) return wert->get<double>();
    if (wert->is_string()) return Zahlenleser::zahl(wert->get<std::string>(), std::nullopt);
    return std::nullopt;
}

// Applies as soon as one of the four keys exists, even with a null value. Opening 100, credits 50,
// debits 30 and closing 120 give a difference of 20 and a match, since 100 + 50 - 30 = 120. Debits
// are subtracted, so they are expected as positive amounts.
void DocumentExtractor::appendComputedStatementFieldsIfApplicable(nlohmann::json& e) {
    auto wert = [&](const char* key) -> const nlohmann::json* {
        const auto it = e.find(key);
        return it == e.end() ? nullptr : &*it;
    };
    if (!wert("openingBalance") && !wert("closingBalance") && !wert("totalDebits") && !wert("totalCredits")) return;
    const auto opening = number(wert("openingBalance"));
    const auto closing = number(wert("closingBalance"));
    const auto debits = number(wert("totalDebits"));
    const auto credits = number(wert("totalCredits"));
    if (opening && closing) e["difference"] = round2(*closing - *opening);
    // False also when one of the four amounts is missing or unreadable, so false does not by
    // itself mean that the sums disagree.
    e["balancesMatch"] =
        opening && closing && debits && credits && std::fabs(*opening + *credits - *debits - *closing) < 0.01;
}

// Checks good + bad = total in each table row that has at least one of these columns. Every marked
// row is counted once, whichever branch marks it.
void DocumentExtractor::appendComputedRowChecksIfApplicable(nlohmann::json& e) {
    int geprueft = 0, markiert = 0;
    for (auto& [key, tabelle] : e.items()) {
        if (!istTabelle(tabelle)) continue;
        for (auto& zeile : tabelle) {
            const auto keys = schluesselVon(zeile);
            const auto kTotal = Mengenspalten::schluessel(keys, Mengenspalten::gesamt());
            const auto kGut = Mengenspalten::schluessel(keys, Mengenspalten::gut());
            const auto kSchlecht = Mengenspalten::schluessel(keys, Mengenspalten::schlecht());
            const int found = !!kTotal + !!kGut + !!kSchlecht;
            if (found == 0) continue;
            ++geprueft;
            // With a column missing there is neither a sum to test nor a key to write a computed
            // value to, so the row is only marked.
            if (found < 3) {
                zeile["checkFailed"] = true;
                ++markiert;
                continue;
            }
            const auto total = number(&zeile[*kTotal]);
            const auto gut = number(&zeile[*kGut]);
            const auto schlecht = number(&zeile[*kSchlecht]);
            // Fills the one unreadable quantity from the other two: total 100 and good 97 give bad
            // 3. The row is still marked, because the figure was derived and not read.
            auto computed = [&](const std::string& k, double v) {
                zeile[k] = round2(v);
                zeile["computedField"] = k;
                zeile["checkFailed"] = true;
                ++markiert;
            };
            if (total && gut && schlecht) {
                if (std::fabs(*gut + *schlecht - *total) >= 0.01) {
                    zeile["checkFailed"] = true;
                    ++markiert;
                }
            } else if (!total && gut && schlecht) {
                computed(*kTotal, *gut + *schlecht);
            } else if (total && gut && !schlecht) {
                computed(*kSchlecht, *total - *gut);
            } else if (total && !gut && schlecht) {
                computed(*kGut, *total - *schlecht);
            } else {
                zeile["checkFailed"] = true;
                ++markiert;
            }
        }
    }
    // Without any checked row neither field is written, which keeps "nothing to check" apart from
    // "all rows match".
    if (geprueft > 0) {
        e["rowsMatch"] = markiert == 0;
        e["rowsToCheck"] = markiert;
    }
}

void DocumentExtractor::reconcileWithOCR(nlohmann::json& e, const std::string& ocrText) {
    const std::string trimmed = trimmedWhiteSpace(ocrText);
    // With so little OCR text nearly every value would be reported as missing, so no check is made
    // and the result stays untouched.
    if (graphemeCount(trimmed) < 11) return;
    OcrMatch ocrMatch;
    // Tokens: runs of letters, marks and digits longer than 2 characters.
    {
        const auto* bytes = reinterpret_cast<const uint8_t*>(trimmed.data());
        const auto length = static_cast<int32_t>(trimmed.size());
        std::string token;
        auto ende = [&] {
            if (graphemeCount(token) > 2) ocrMatch.tokens.push_back(token);
            token.clear();
        };
        for (int32_t i = 0; i < length;) {
            const int32_t start = i;
            UChar32 c;
            U8_NEXT(bytes, i, length, c);
            // Malformed bytes give a negative code point and end the token, like a space or
            // punctuation.
            const bool teil = c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
            if (teil)
                token.append(trimmed, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
            else
                ende();
        }
        // Stores the last token when the text ends without a separator after it.
        ende();
    }
    if (ocrMatch.tokens.empty()) return;
    ocrMatch.ocr = textFolding::lowercased(trimmed);

    for (auto& [key, wert] : e.items()) {
        // Rows are checked cell by cell with paths such as "items[0].code". An empty array also
        // counts as a list, and its loop does nothing.
        const bool liste =
            wert.is_array() && std::all_of(wert.begin(), wert.end(), [](const auto& x) { return x.is_object(); });
        if (liste) {
            for (std::size_t i = 0; i < wert.size(); ++i)
                for (auto& [feld, zelle] : wert[i].items())
                    zelle = ocrMatch.pruefe(zelle, key + "[" + std::to_string(i) + "]." + feld);
        } else {
            wert = ocrMatch.pruefe(wert, key);
        }
    }
    // Added after the loop, so the findings are not themselves checked against the OCR text. Each
    // key is written only when there is something to report.
    if (!ocrMatch.corrections.empty()) e["correctedFromOCR"] = ocrMatch.corrections;
    if (!ocrMatch.fehlend.empty()) e["notInOCR"] = ocrMatch.fehlend;
}

// Lower-cased spellings under which a number may stand in the OCR text, without duplicates. For
// 1500 they include "1.500", "1500,00", "1 500,00" and "1'500.00".
std::vector<std::string> DocumentExtractor::schreibweisen(double zahl) {
    std::vector<std::string> out;
    std::set<std::string> gesehen;
    auto add = [&](std::string s) {
        s = textFolding::lowercased(s);
        if (gesehen.insert(s).second) out.push_back(std::move(s));
    };
    // Added regardless of the decimals, so a number needing more than four places still has one
    // spelling to look for.
    add(Belegfelder::zahlText(zahl));
    const std::pair<const char*, const char*> pairs[] = {{".", ","}, {",", "."}, {"", ","},
                                                         {"", "."},  {" ", ","}, {"'", "."}};
    for (const auto& [gruppe, decimal] : pairs) {
        for (int stellen = 0; stellen <= 4; ++stellen) {
            char buffer[512];
            std::snprintf(buffer, sizeof buffer, "%.*f", stellen, zahl);
            // Drops precisions that would change the value: 12.5 fails with 0 places and passes
            // with 1 to 4, giving "12,5", "12,50" and so on.
            if (std::fabs(std::strtod(buffer, nullptr) - zahl) >= 1e-9) continue;
            add(withSeparators(zahl, stellen, gruppe, decimal));
        }
    }
    return out;
}

// For "2024-03-07" this gives, among others, "07.03.2024", "7.3.24", "07/03/2024" and
// "03/07/2024", so slashes match day first or month first. Anything but three numeric parts comes
// back as the only spelling.
std::vector<std::string> DocumentExtractor::schreibweisenDatum(const std::string& iso) {
    std::vector<std::string> teile;
    std::size_t start = 0;
    while (true) {
        const auto at = iso.find('-', start);
        teile.push_back(iso.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    int werte[3];
    if (teile.size() != 3) return {iso};
    for (int i = 0; i < 3; ++i) {
        // At most nine digits, so that std::stoi cannot overflow an int and throw.
        if (teile[i].empty() || teile[i].find_first_not_of("0123456789") != std::string::npos || teile[i].size() > 9)
            return {iso};
        werte[i] = std::stoi(teile[i]);
    }
    char b[64];
    // Each call returns its own copy, so the shared buffer can be reused within the list below.
    auto f = [&](const char* format, auto... args) {
        std::snprintf(b, sizeof b, format, args...);
        return std::string(b);
    };
    const int y = werte[0], m = werte[1], d = werte[2], yy = y % 100;
    return {iso,
            f("%02d.%02d.%d", d, m, y),
            f("%d.%d.%d", d, m, y),
            f("%02d.%02d.%02d", d, m, yy),
            f("%d.%d.%02d", d, m, yy),
            f("%02d. %02d. %d", d, m, y),
            f("%d. %d. %d", d, m, y),
            f("%02d/%02d/%d", d, m, y),
            f("%02d/%02d/%d", m, d, y),
            f("%d/%d/%d", d, m, y),
            f("%d/%d/%d", m, d, y)};
}

// Finds dates by shape alone; month and day ranges are not tested. The word boundaries reject a
// date with a letter or digit directly attached, such as "2024-03-07T10:00".
std::vector<std::string> DocumentExtractor::isoDaten(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(u"\\b(\\d{4})-(\\d{2})-(\\d{2})\\b", 0, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString eingabe = u(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(eingabe, status));
    if (U_FAILURE(status)) return {};
    std::vector<std::string> out;
    while (matcher->find(status) && U_SUCCESS(status)) out.push_back(utf8(matcher->group(status)));
    return out;
}

// Whether b's characters occur in a in the same order, gaps allowed and case ignored: "AB1234"
// contains "AB134" but not "AB143". An empty b is always contained; how many characters may be
// skipped is for the caller to limit.
bool DocumentExtractor::enthaeltTeilfolge(const std::string& a, const std::string& b) {
    const icu::UnicodeString ua = u(textFolding::lowercased(a));
    const icu::UnicodeString ub = u(textFolding::lowercased(b));
    int32_t j = 0;
    for (int32_t i = 0; i < ua.length() && j < ub.length();) {
        const UChar32 c = ua.char32At(i);
        i += U16_LENGTH(c);
        if (c == ub.char32At(j)) j += U16_LENGTH(c);
    }
    return j >= ub.length();
}

}  // namespace kelvane
