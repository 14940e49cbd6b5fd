/*
 * Asks a language model for the facts stated in a document and keeps the dates, amounts, sender
 * and reference numbers only when the document itself bears them out. hole drives the whole path:
 * auftrag builds the request around an excerpt, the caller's model answers, valuesFromAnswer cuts
 * the JSON out and werte turns it into fields. Beleg holds the document in normalised form, with
 * its amounts and whole numbers, and is what werte compares answers with. Failures on this path
 * end in an empty optional or a left-out field. zusammengefuehrt then combines the fields with
 * those found by rules.
 */
#include "KelvaneCore/documents/Dokumentauskunft.h"

#include "KelvaneCore/documents/Muster.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "KelvaneCore/extraction/Textschrift.h"
#include "KelvaneCore/extraction/Zahlenleser.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>
#include <unicode/ucurr.h>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>

namespace kelvane {

// Passed to the model separately from the request. Answers that ignore the ban on fences still
// work, since valuesFromAnswer looks only at the part between the braces.
const std::string Dokumentauskunft::system =
    "You read a document and report facts that are written in it. Reply ONLY with a single JSON object, no markdown "
    "fences, no commentary.";

const std::string Dokumentauskunft::regeln =
    "Use null for everything the document does not state. Never guess and never calculate a value that is not "
    "written there. Dates in another calendar (Japanese era, Thai Buddhist year) are converted to the Gregorian "
    "calendar.";

// The key names are a contract with werte, which looks them up literally, and the four unit names
// are the ones einheit understands. A key renamed here but not there makes its field vanish
// without an error.
const std::string Dokumentauskunft::schluessel =
    "\"sender\": the company or person who issued the document, exactly as written.\n"
    "\"date\": the date of the document itself, as YYYY-MM-DD.\n"
    "\"amount\": the total amount to pay (or the one main amount of the document), as a plain number with a dot as "
    "decimal separator, e.g. 1234.56.\n"
    "\"currency\": the ISO code of that amount (EUR, USD, JPY ...).\n"
    "\"dueDate\": the date by which payment is due, as YYYY-MM-DD.\n"
    "\"invoiceNumber\": the number of an invoice, exactly as written. Only if the document is an invoice; otherwise "
    "null.\n"
    "\"customerNumber\": the customer, contract or policy number, exactly as written.\n"
    "\"iban\": an IBAN, exactly as written.\n"
    "\"contractEnd\": the date on which a contract, policy or subscription ends, as YYYY-MM-DD.\n"
    "\"noticeCount\" and \"noticeUnit\": the notice period for cancelling, as a number and one of \"day\", \"week\", "
    "\"month\", \"year\".\n"
    "\"warrantyUntil\": the date on which a warranty ends, as YYYY-MM-DD.";

namespace {

using Kind = ExtractedField::Kind;

// Maps five further sets of decimal digits to ASCII by their distance from the set's zero, so
// U+0E53 becomes "3". Other characters pass through unchanged.
char32_t asciiDigit(char32_t c) {
    for (char32_t null : {U'\u0660', U'\u06F0', U'\u0966', U'\u0E50', U'\uFF10'})
        if (c >= null && c <= null + 9) return U'0' + (c - null);
    return c;
}

// Wider than asciiDigit: any character with a numeric value counts, including ideographs such as
// 三.
bool isDigit(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Keeps words of at least three graphemes, in text order. "muster ag" yields just "muster",
// because short parts such as legal forms would be found almost anywhere.
std::vector<std::string> woerterAb3(const std::string& text) {
    std::vector<std::string> out;
    const auto u = Muster::utf16(text);
    icu::UnicodeString wort;
    const auto ende = [&] {
        if (!wort.isEmpty()) {
            std::string w = Muster::utf8(wort);
            if (graphemeCount(w) > 2) out.push_back(std::move(w));
        }
        wort.remove();
    };
    for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))
            wort.append(c);
        else
            ende();
    }
    ende();
    return out;
}

// Grapheme boundaries of a text, in UTF-16 offsets, the first 0 and the last its length.
std::vector<std::int32_t> boundaries(const icu::UnicodeString& u) {
    // A text of n graphemes gives n + 1 offsets, so an empty text gives the single offset 0.
    // Without a break iterator each UTF-16 offset is treated as a boundary, which keeps the
    // callers' arithmetic valid.
    std::vector<std::int32_t> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        for (std::int32_t i = 0; i <= u.length(); ++i) out.push_back(i);
        return out;
    }
    it->setText(u);
    for (std::int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) out.push_back(p);
    return out;
}

// Writes the shortest digits that read back as the same double, with a dot whatever the locale, so
// 12.50 becomes "12.5".
std::string zahlText(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return {};
    return std::string(buffer, end);
}

// Accepts strings and numbers alike, because a model may send a customer number as 4711 or as
// "4711"; both give the same text. Null, booleans, arrays and objects count as not stated, and so
// do blank strings and the placeholder words listed below.
std::optional<std::string> wort(const nlohmann::json& objekt, const char* key) {
    const auto it = objekt.find(key);
    if (it == objekt.end()) return std::nullopt;
    std::string roh;
    if (it->is_string())
        roh = it->get<std::string>();
    else if (it->is_number_integer())
        roh = it->dump();
    else if (it->is_number_float())
        roh = zahlText(it->get<double>());
    else
        return std::nullopt;
    std::string trimmed = trimmedWhiteSpace(roh);
    if (trimmed.empty()) return std::nullopt;
    const std::string small = textTrim::small(trimmed);
    for (const char* leer : {"null", "none", "n/a", "unknown", "-", "–"})
        if (small == leer) return std::nullopt;
    return trimmed;
}

// With a code, the currency decides the number of decimals; without one, exactly two are shown.
// Both follow the default locale, so 1234.5 without a code reads "1,234.50" in US English. If ICU
// fails, the plain digits from zahlText are returned.
std::string betragText(double betrag, const std::optional<std::string>& code) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format;
    if (code) {
        format.reset(icu::NumberFormat::createCurrencyInstance(icu::Locale::getDefault(), status));
        if (U_SUCCESS(status)) format->setCurrency(Muster::utf16(*code).getTerminatedBuffer(), status);
    } else {
        format.reset(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
        if (U_SUCCESS(status)) {
            format->setMinimumFractionDigits(2);
            format->setMaximumFractionDigits(2);
        }
    }
    if (U_FAILURE(status) || !format) return zahlText(betrag);
    icu::UnicodeString text;
    format->format(betrag, text);
    return Muster::utf8(text);
}

std::optional<textTrim::Einheit> einheit(const std::optional<std::string>& wort) {
    if (!wort) return std::nullopt;
    std::string w = textTrim::small(*wort);
    // Strips a plural "s" as well as blanks, so "months" becomes "month". None of the four names
    // starts or ends with "s", so the stripping cannot damage them.
    const auto drop = [](char c) { return c == ' ' || c == 's'; };
    while (!w.empty() && drop(w.front())) w.erase(w.begin());
    while (!w.empty() && drop(w.back())) w.pop_back();
    if (w == "day") return textTrim::Einheit::tag;
    if (w == "week") return textTrim::Einheit::week;
    if (w == "month") return textTrim::Einheit::monat;
    if (w == "year") return textTrim::Einheit::jahr;
    return std::nullopt;
}

// Gives the duration in words of the default locale, such as "3 months" in English, or the bare
// number when ICU cannot format it.
std::string dauerText(int n, textTrim::Einheit e) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat format(icu::Locale::getDefault(), UMEASFMT_WIDTH_WIDE, status);
    icu::MeasureUnit* unit = nullptr;
    switch (e) {
        case textTrim::Einheit::tag: unit = icu::MeasureUnit::createDay(status); break;
        case textTrim::Einheit::week: unit = icu::MeasureUnit::createWeek(status); break;
        case textTrim::Einheit::monat: unit = icu::MeasureUnit::createMonth(status); break;
        case textTrim::Einheit::jahr: unit = icu::MeasureUnit::createYear(status); break;
    }
    if (U_FAILURE(status) || !unit) {
        // Until the Measure below adopts it, the unit belongs to this function, so this early
        // return has to free it. After adoption a second delete would be an error.
        delete unit;
        return std::to_string(n);
    }
    icu::Measure measure(icu::Formattable(static_cast<std::int32_t>(n)), unit, status);
    icu::UnicodeString text;
    icu::FieldPosition pos;
    format.formatMeasures(&measure, 1, text, pos, status);
    if (U_FAILURE(status) || text.isEmpty()) return std::to_string(n);
    return Muster::utf8(text);
}

ExtractedField dateField(Kind kind, Date date) {
    return ExtractedField(kind, textTrim::numericDate(date), date);
}

}  // namespace

// Digits are converted and case is lowered before anything is derived, so text, kompakt and the
// numbers share one spelling. Anything compared with them must go through a Beleg of its own, as
// nenntNamen and werte do.
Dokumentauskunft::Beleg::Beleg(std::string_view source) {
    const auto roh = Muster::utf16(source);
    icu::UnicodeString u;
    for (std::int32_t i = 0; i < roh.length(); i = roh.moveIndex32(i, 1))
        u.append(static_cast<UChar32>(asciiDigit(static_cast<char32_t>(roh.char32At(i)))));
    u.toLower(icu::Locale::getRoot());
    text = Muster::utf8(u);
    // Without white space, a number grouped as "AB 12 34" matches one written "ab1234".
    icu::UnicodeString k;
    for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) {
        const UChar32 c = u.char32At(i);
        if (!u_isUWhiteSpace(c) && c != 0x85) k.append(c);
    }
    kompakt = Muster::utf8(k);

    // A hit begins and ends with a digit and may hold separators and blanks between. A hyphen is
    // not among them, so "2024-05-31" makes three hits while "31.05.2024" makes one.
    static const std::unique_ptr<icu::RegexPattern> numberPattern =
        Muster::compile("\\d[\\d.,'’\\u066B\\u066C\\u00A0\\u2009\\u202F ]*\\d|\\d");
    // Each hit is read twice: as one amount for betraege, and split into its digit runs for
    // zahlen. "31.05.2024" thus adds 31, 5 and 2024 to zahlen, which is what nenntDatum searches.
    for (const auto& hit : Muster::alle(numberPattern.get(), u)) {
        const std::string teil = Muster::utf8(u, hit.ganz);
        if (const auto zahl = Zahlenleser::zahl(teil, std::nullopt)) betraege.push_back(*zahl);
        std::string lauf;
        bool asciiOnly = true;
        const auto abschliessen = [&] {
            if (!lauf.empty() && asciiOnly)
                if (const auto n = textTrim::integer(lauf)) zahlen.insert(*n);
            lauf.clear();
            asciiOnly = true;
        };
        const icu::UnicodeString stueck(u, hit.ganz.start, hit.ganz.length());
        for (std::int32_t i = 0; i < stueck.length(); i = stueck.moveIndex32(i, 1)) {
            const UChar32 c = stueck.char32At(i);
            if (isDigit(c)) {
                // A run containing digits that asciiDigit did not convert is left out of zahlen as
                // a whole, not shortened to its ASCII part.
                if (c < '0' || c > '9') asciiOnly = false;
                icu::UnicodeString single(c);
                lauf += Muster::utf8(single);
            } else {
                abschliessen();
            }
        }
        abschliessen();
    }
}

// Looks for the first word of three or more graphemes, so "Muster AG" is accepted when the
// document contains "muster", even if the legal form is written differently. A name with no such
// word, like "A & B", is compared without blanks as "a&b" and needs at least two graphemes.
bool Dokumentauskunft::Beleg::nenntNamen(std::string_view name) const {
    const Beleg beleg(name);
    const auto woerter = woerterAb3(beleg.text);
    if (!woerter.empty()) return text.find(woerter.front()) != std::string::npos;
    if (graphemeCount(beleg.kompakt) >= 2) return kompakt.find(beleg.kompakt) != std::string::npos;
    return false;
}

// The day and one form of the year must both occur among the document's numbers, in any place. The
// month is not looked up; written as a word it leaves no number.
bool Dokumentauskunft::Beleg::nenntDatum(Date date) const {
    const auto tag = textTrim::tagVon(date);
    if (!tag || !zahlen.contains(tag->tag)) return false;
    const long long y = tag->jahr;
    // regeln has the model convert other calendars, so the document may show a different year than
    // the answer. For 2024 the accepted numbers are 2024, 24, 2567, 6 and 113.
    for (const long long jahr : {y, y % 100, y + 543, y - 2018, y - 1911})
        if (zahlen.contains(jahr)) return true;
    return false;
}

// Shortens long documents to a budget counted in graphemes, smaller for the scripts listed. Three
// quarters come from the start and the rest from the end: 6000 splits into 4500 and 1500, 2000
// into 1500 and 500. Text within the budget is returned unchanged.
std::string Dokumentauskunft::ausschnitt(std::string_view text) {
    std::size_t budget = 6000;
    switch (Textschrift::erkenne(text)) {
        case Textschrift::cjk:
        case Textschrift::thai: budget = 2000; break;
        case Textschrift::arabisch:
        case Textschrift::indisch: budget = 3500; break;
        default: budget = 6000;
    }
    const auto u = Muster::utf16(text);
    const auto g = boundaries(u);
    const std::size_t chars = g.empty() ? 0 : g.size() - 1;
    if (chars <= budget) return std::string(text);
    const std::size_t kopf = budget * 3 / 4;
    const std::size_t tail = budget - kopf;
    // Cutting at grapheme boundaries keeps surrogate pairs and combined characters whole. The
    // index is in range because chars exceeds the budget here.
    const icu::UnicodeString anfang(u, 0, g[kopf]);
    const std::int32_t tailStart = g[chars - tail];
    const icu::UnicodeString ende(u, tailStart, u.length() - tailStart);
    return Muster::utf8(anfang) + "\n…\n" + Muster::utf8(ende);
}

// The display language affects only "kind"; the remaining keys ask for the document's own wording
// or fixed formats. The document goes last, after all instructions.
std::string Dokumentauskunft::auftrag(std::string_view text, std::string_view anzeigesprache) {
    std::string p = "Read the document text below and return JSON with exactly these keys. ";
    p += regeln;
    p += "\n\"kind\": the type of the document in one to three words, written in ";
    p += anzeigesprache;
    p += " (for example the ";
    p += anzeigesprache;
    p += " words for invoice, rental contract, insurance policy, bank statement, payment reminder, tax assessment, "
         "warranty, quote, letter). null if unclear.\n";
    p += schluessel;
    p += "\n\nDocument text:\n";
    p += ausschnitt(text);
    return p;
}

std::optional<Date> Dokumentauskunft::isoDatum(std::string_view text) {
    const auto u = Muster::utf16(text);
    // Ten characters hold YYYY-MM-DD, so a time after it, as in "2024-05-31T10:00", is dropped.
    // For a shorter text moveIndex32 stops at the end.
    const std::int32_t bis = u.moveIndex32(0, 10);
    const std::string kopf = Muster::utf8(icu::UnicodeString(u, 0, bis));
    std::vector<long long> zahlen;
    std::size_t start = 0;
    while (start <= kopf.size()) {
        std::size_t ende = kopf.find('-', start);
        if (ende == std::string::npos) ende = kopf.size();
        const std::string_view stueck(kopf.data() + start, ende - start);
        if (!stueck.empty())
            if (const auto n = textTrim::integer(stueck)) zahlen.push_back(*n);
        start = ende + 1;
    }
    // Pieces that are empty or not whole numbers were skipped above, so a missing part shows up as
    // a wrong count. Day-first input such as "31-05-2024" fails on the year range, which includes
    // both 1990 and 2100.
    if (zahlen.size() != 3) return std::nullopt;
    const long long y = zahlen[0], m = zahlen[1], d = zahlen[2];
    if (y < 1990 || y > 2100 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    return textTrim::startOfDay(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

// Returns an ISO code or nothing; with nothing, werte still reports the amount, only without a
// currency.
std::optional<std::string> Dokumentauskunft::waehrung(const std::optional<std::string>& waehrung,
                                                      std::string_view text) {
    if (!waehrung) return std::nullopt;
    auto u = Muster::utf16(*waehrung);
    u.toUpper(icu::Locale::getRoot());
    std::string code = textTrim::trimmedBlanks(Muster::utf8(u));
    if (code.empty()) return std::nullopt;
    // The lookup happens after upper-casing, so keys must be upper case: "zł" is found as "ZŁ" and
    // "Kč" as "KČ".
    static const std::map<std::string, std::string, std::less<>> aliases{
        {"TL", "TRY"}, {"YTL", "TRY"}, {"₺", "TRY"},  {"RMB", "CNY"}, {"CNH", "CNY"}, {"CN¥", "CNY"},
        {"¥", "JPY"},  {"￥", "JPY"},  {"円", "JPY"}, {"元", "CNY"},  {"NT$", "TWD"}, {"RS", "INR"},
        {"₹", "INR"},  {"SFR", "CHF"}, {"FR", "CHF"}, {"€", "EUR"},   {"$", "USD"},   {"US$", "USD"},
        {"£", "GBP"},  {"₩", "KRW"},   {"원", "KRW"}, {"฿", "THB"},   {"ZŁ", "PLN"},  {"KČ", "CZK"}};
    if (const auto alias = aliases.find(code); alias != aliases.end()) code = alias->second;

    // Built on first use from ICU's list of common currencies still in use. If ICU cannot supply
    // it the set stays empty, and every code is then refused.
    static const std::set<std::string> common = [] {
        std::set<std::string> codes;
        UErrorCode status = U_ZERO_ERROR;
        UEnumeration* e = ucurr_openISOCurrencies(UCURR_COMMON | UCURR_NON_DEPRECATED, &status);
        if (U_FAILURE(status)) return codes;
        const char* c = nullptr;
        while ((c = uenum_next(e, nullptr, &status)) != nullptr && U_SUCCESS(status)) codes.insert(c);
        uenum_close(e);
        return codes;
    }();
    if (!common.contains(code)) return std::nullopt;

    // The yen and yuan share a sign, so the document's script decides, even over a code the model
    // gave. Ideographs together with kana mean JPY, ideographs alone mean CNY, and without
    // ideographs the code stays as it is.
    if (code == "JPY" || code == "CNY") {
        const auto t = Muster::utf16(text);
        bool ideograph = false, kana = false;
        for (std::int32_t i = 0; i < t.length(); i = t.moveIndex32(i, 1)) {
            const UChar32 c = t.char32At(i);
            if (c >= 0x4E00 && c <= 0x9FFF) ideograph = true;
            if (c >= 0x3040 && c <= 0x30FF) kana = true;
        }
        if (ideograph) code = kana ? "JPY" : "CNY";
    }
    return code;
}

// Fields are appended in a fixed order, and each key that is absent or fails its test is skipped
// without affecting the others, apart from cancelBy, which needs both the contract end and the
// notice period. Anything but a JSON object gives an empty result.
Dokumentauskunft::Ergebnis Dokumentauskunft::werte(const nlohmann::json& objekt, std::string_view text) {
    Ergebnis ergebnis;
    if (!objekt.is_object()) return ergebnis;
    const Beleg beleg(text);
    auto& felder = ergebnis.felder;
    // Shared by all date keys: the value must parse and must also be supported by the document.
    const auto datum = [&](const char* key) -> std::optional<Date> {
        const auto w = wort(objekt, key);
        if (!w) return std::nullopt;
        const auto d = isoDatum(*w);
        if (!d || !beleg.nenntDatum(*d)) return std::nullopt;
        return d;
    };

    if (const auto d = datum("date")) felder.push_back(dateField(Kind::date, *d));

    if (const auto s = wort(objekt, "sender"); s && graphemeCount(*s) <= 80 && beleg.nenntNamen(*s))
        felder.emplace_back(Kind::sender, *s, std::nullopt);

    if (const auto a = wort(objekt, "amount")) {
        const auto betrag = Zahlenleser::zahl(*a, std::nullopt);
        if (betrag && std::isfinite(*betrag) && *betrag > 0) {
            bool covered = false;
            for (const double b : beleg.betraege)
                if (std::fabs(b - *betrag) < 0.005) covered = true;
            if (covered)
                felder.emplace_back(Kind::amount, betragText(*betrag, waehrung(wort(objekt, "currency"), text)),
                                    std::nullopt);
        }
    }

    if (const auto d = datum("dueDate")) felder.push_back(dateField(Kind::dueDate, *d));

    for (const auto& [key, kind] : {std::pair{"invoiceNumber", Kind::invoiceNumber},
                                    std::pair{"customerNumber", Kind::customerNumber}, std::pair{"iban", Kind::iban}}) {
        const auto w = wort(objekt, key);
        if (!w || graphemeCount(*w) > 40) continue;
        const auto u = Muster::utf16(*w);
        bool digit = false;
        for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
            if (isDigit(u.char32At(i))) digit = true;
        // Requires a numeric character, so a phrase returned in place of a number is dropped.
        if (!digit) continue;
        const Beleg own(*w);
        // Compared without blanks and case, but the field keeps the model's spelling. Under three
        // graphemes a match would say little, as "12" occurs in many texts.
        if (graphemeCount(own.kompakt) < 3 || beleg.kompakt.find(own.kompakt) == std::string::npos) continue;
        felder.emplace_back(kind, *w, std::nullopt);
    }

    const auto contractEndDate = datum("contractEnd");
    if (contractEndDate) felder.push_back(dateField(Kind::contractEnd, *contractEndDate));

    if (const auto c = wort(objekt, "noticeCount")) {
        const auto zahl = Zahlenleser::zahl(*c, std::nullopt);
        // The bound comes before the cast because converting a double outside the range of int is
        // undefined. Truncation turns 3.7 into 3 and 0.5 into 0, which the range below refuses.
        if (zahl && std::isfinite(*zahl) && std::fabs(*zahl) < 2.0e9) {
            const int n = static_cast<int>(std::trunc(*zahl));
            const auto e = einheit(wort(objekt, "noticeUnit"));
            if (n >= 1 && n <= 60 && e) {
                felder.emplace_back(Kind::noticePeriod, dauerText(n, *e), std::nullopt);
                // cancelBy is calculated, not read from the answer: the contract end moved back by
                // the notice period. It appears only if the contract end passed its own check.
                if (contractEndDate)
                    if (const auto d = textTrim::verschoben(*contractEndDate, *e, -n))
                        felder.push_back(dateField(Kind::cancelBy, *d));
            }
        }
    }

    if (const auto d = datum("warrantyUntil")) felder.push_back(dateField(Kind::warrantyUntil, *d));

    // Written in the display language, the kind need not occur in the document, so only its length
    // and the absence of a line break are checked.
    if (const auto k = wort(objekt, "kind"); k && graphemeCount(*k) <= 40 && k->find('\n') == std::string::npos)
        ergebnis.art = *k;
    return ergebnis;
}

std::optional<Dokumentauskunft::Ergebnis> Dokumentauskunft::valuesFromAnswer(std::string_view antwort,
                                                                             std::string_view text) {
    // Taking the first "{" and the last "}" drops fences or remarks around the object. Two
    // separate objects end up in one fragment, which is not valid JSON.
    const auto auf = antwort.find('{');
    const auto zu = antwort.rfind('}');
    if (auf == std::string_view::npos || zu == std::string_view::npos || zu <= auf) return std::nullopt;
    const std::string_view fragment = antwort.substr(auf, zu - auf + 1);
    const auto objekt = CoreJSON::readOutside(fragment);
    if (objekt.is_discarded() || !objekt.is_object()) return std::nullopt;
    return werte(objekt, text);
}

std::optional<Dokumentauskunft::Ergebnis> Dokumentauskunft::hole(std::string_view text, std::string_view anzeigesprache,
                                                                 const Modell& modell) {
    // Fewer than 40 graphemes after trimming, or an empty callback, ends here without calling the
    // model.
    if (graphemeCount(trimmedWhiteSpace(text)) < 40 || !modell) return std::nullopt;
    std::string antwort;
    try {
        antwort = modell(system, auftrag(text, anzeigesprache));
    } catch (...) {
        return std::nullopt;
    }
    // Values are checked against the full text, not the excerpt the model saw.
    auto ergebnis = valuesFromAnswer(antwort, text);
    if (!ergebnis || ergebnis->istLeer()) return std::nullopt;
    return ergebnis;
}

// The model's fields are kept in order. From the rule-based fields only the first IBAN is added,
// and only if the model gave none; their other kinds are ignored. Inside this function regeln
// means the parameter, not the prompt text of the same name.
std::vector<ExtractedField> Dokumentauskunft::zusammengefuehrt(const std::vector<ExtractedField>& modell,
                                                               const std::vector<ExtractedField>& regeln) {
    std::vector<ExtractedField> out = modell;
    for (const auto& f : modell)
        if (f.kind == Kind::iban) return out;
    for (const auto& f : regeln)
        if (f.kind == Kind::iban) {
            out.push_back(f);
            break;
        }
    return out;
}

}  // namespace kelvane
