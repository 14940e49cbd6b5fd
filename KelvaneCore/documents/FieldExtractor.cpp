/*
 * Turns plain text into typed fields by running regular expressions over it. extract drives the
 * work: it collects the dates once, lets label patterns pick from that list by distance, and calls
 * sender, amount, iban and noticePeriod, which search the text on their own. Order matters there,
 * because payment terms and warranty years are counted from the document date, and the last day to
 * give notice from the contract end. Dates and labels are compared by UTF-16 position, so both
 * must come from the same text. What this code keeps between calls is constant: two word tables
 * and one compiled pattern.
 */
#include "KelvaneCore/documents/FieldExtractor.h"

#include "KelvaneCore/documents/Muster.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/curramt.h>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace kelvane {

namespace {

using Hit = Muster::Hit;

constexpr std::string_view kDocumentDateLabels =
    "(rechnungsdatum|belegdatum|ausstellungsdatum|ausgestellt am|datum|vom|date)";
constexpr std::string_view kDueDateLabels =
    "(zahlbar bis|fällig am|fällig bis|fälligkeit|zahlungsziel|zahlung bis|überweisen sie bis|due date|payment due|pay "
    "by)";
constexpr std::string_view kContractEndLabels =
    "(vertragsende|endet am|läuft bis|befristet bis|gültig bis|laufzeit bis|mietende|vertragslaufzeit bis|ends "
    "on|valid until|expires on)";
// The match runs on through "bis", because dateAfter measures from the end of the match. In
// "Garantie auf alle Teile bis 31.12.2026" the date therefore lies one unit away, however long the
// words before "bis" are, up to 40 characters.
constexpr std::string_view kWarrantyLabels = "(garantie|gewährleistung|warranty)[^\\n]{0,40}?bis";

// Group 1 must start with a letter or digit and is 3 to 25 characters long. "Rechnungs-Nr.:
// RE-2024-17" gives "RE-2024-17".
constexpr std::string_view kInvoiceNumber =
    R"((?:rechnungs|invoice)[\s\-]?(?:nummer|nr\.?|number|no\.?)\s*[:#]?\s*([A-Z0-9][A-Z0-9\-/.]{2,24}))";
constexpr std::string_view kCustomerNumber =
    R"((?:kunden|customer)[\s\-]?(?:nummer|nr\.?|number|no\.?)\s*[:#]?\s*([A-Z0-9][A-Z0-9\-/.]{2,24}))";
constexpr std::string_view kPaymentTerm =
    R"((?:innerhalb von|innerhalb|zahlbar in|within)\s+(\d{1,3})\s+(?:tagen|tage|days))";
// Number before the label, as in "2 Jahre Garantie"; the next pattern takes the reverse order, as
// in "Garantie: 2 Jahre". Each number word listed in either must also be in numberWords, or the
// match yields no warranty date.
constexpr std::string_view kWarrantyYearsFirst =
    R"((\d{1,2}|ein|zwei|drei|fünf|zehn)\s*jahre?\s*(?:garantie|gewährleistung|warranty))";
constexpr std::string_view kWarrantyLabelFirst =
    R"((?:garantie|gewährleistung|warranty)[^\n]{0,30}?(\d{1,2}|ein|zwei|drei|fünf|zehn)\s*(?:jahre?|years?))";

constexpr std::string_view kSenderLine = R"((?:absender|von|from)\s*:\s*([^\n]{3,60}))";
// Groups 1 and 2 hold the whole euros and cents when the currency comes first, groups 3 and 4 when
// it comes last, so amount has to look at both pairs. In "1.234,56 €" group 3 is "1.234" and group
// 4 is "56".
constexpr std::string_view kAmount =
    R"((?:(?:€|EUR|Euro)\s?(\d{1,3}(?:[. \u2009]\d{3})*|\d+)(?:[,.](\d{2}))?|(\d{1,3}(?:[. \u2009]\d{3})*|\d+)(?:[,.](\d{2}))?\s?(?:€|EUR|Euro)))";
// Longer words stand before their own beginnings, such as "gesamtbetrag" before "gesamt", because
// alternation takes the first alternative that fits and amount measures its distance from the end
// of the match.
constexpr std::string_view kAmountLabel =
    "(gesamtbetrag|rechnungsbetrag|endbetrag|gesamtsumme|zu zahlen|zahlbetrag|bruttobetrag|brutto|gesamt|summe|total|"
    "amount due|betrag)";
constexpr std::string_view kIBAN = R"(\b([A-Z]{2}\d{2}(?:\s?[A-Z0-9]{4}){2,7}(?:\s?[A-Z0-9]{1,4})?)\b)";

constexpr std::string_view kNumericDate = R"(\b(\d{1,2})\.\s?(\d{1,2})\.\s?(\d{4})\b)";
// Accepts any word of 3 to 9 letters between day and year; dates then looks the word up and drops
// the match if it is not a month.
constexpr std::string_view kNamedMonthDate = R"(\b(\d{1,2})\.\s?([A-Za-zäöüÄÖÜ]{3,9})\s(\d{4})\b)";
constexpr std::string_view kIsoDate = R"(\b(\d{4})-(\d{2})-(\d{2})\b)";
constexpr std::string_view kNoticePeriod =
    R"((?:kündigungsfrist|notice period)[^\n]{0,25}?(\d{1,2}|ein|eine|einem|zwei|drei|vier|sechs|zwölf|one|two|three|six)\s*(monat|monate|monaten|woche|wochen|tag|tage|tagen|month|months|week|weeks|day|days))";

// Keys are lower case because dates lowers the word before the lookup. Names spelled alike in
// German and English, such as "april", need only one entry.
const std::map<std::string, int, std::less<>>& monthNames() {
    static const std::map<std::string, int, std::less<>> table{
        {"januar", 1},    {"jänner", 1},   {"februar", 2},  {"märz", 3},      {"april", 4},    {"mai", 5},
        {"juni", 6},      {"juli", 7},     {"august", 8},   {"september", 9}, {"oktober", 10}, {"november", 11},
        {"dezember", 12}, {"january", 1},  {"february", 2}, {"march", 3},     {"may", 5},      {"june", 6},
        {"july", 7},      {"october", 10}, {"december", 12}};
    return table;
}

// Holds every number word that the notice and warranty patterns accept, inflected forms such as
// "einem" included. A word added to a pattern but not here would match and then be discarded by
// number.
const std::map<std::string, int, std::less<>>& numberWords() {
    static const std::map<std::string, int, std::less<>> table{
        {"ein", 1},   {"eine", 1}, {"einem", 1}, {"one", 1},   {"zwei", 2}, {"two", 2},   {"drei", 3},
        {"three", 3}, {"vier", 4}, {"fünf", 5},  {"sechs", 6}, {"six", 6},  {"zehn", 10}, {"zwölf", 12}};
    return table;
}

// Compiled on first use and kept by the static, so callers must not delete the pointer.
// Initialisation of a local static is thread-safe, which the any-thread promise of the class
// relies on. sender checks the result for null.
const icu::RegexPattern* companyRe() {
    static const std::unique_ptr<icu::RegexPattern> pattern = Muster::compile(
        R"(\b(GmbH|AG|KG|OG|GesmbH|e\.?\s?V\.?|Ltd\.?|Inc\.?|LLC|S\.?A\.?|SE|Versicherung|Versicherungen|Bank|Sparkasse|Raiffeisen|Finanzamt|Magistrat|Gemeinde|Stadtwerke|Krankenkasse|ÖGK|Universität|Klinik|Praxis|Apotheke|Energie|Telekom|Immobilien|Hausverwaltung)\b)",
        UREGEX_CASE_INSENSITIVE);
    return pattern.get();
}

// Looks at the first match only: if group 1 took no part in it, later matches are not tried.
// Patterns passed here must capture their value in group 1 and keep other groups non-capturing.
std::optional<std::string> firstGroup(std::string_view pattern, const icu::UnicodeString& text) {
    const auto compiled = Muster::compile(pattern, UREGEX_CASE_INSENSITIVE);
    const auto match = Muster::first(compiled.get(), text);
    if (!match) return std::nullopt;
    const auto group = Muster::gruppe(text, *match, 1);
    if (!group) return std::nullopt;
    return trimmedWhiteSpace(*group);
}

// Counts bytes, so it suits ASCII text only; iban passes nothing else, since isValidIBAN has
// already refused other characters. n must not be zero, because it is a divisor.
std::string chunked(std::string_view text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && i % n == 0) out.push_back(' ');
        out.push_back(text[i]);
    }
    return out;
}

// The default locale decides separators and the place of the symbol, while the currency stays EUR
// whatever that locale uses. Gives an empty string if ICU cannot create the formatter.
std::string euros(double value) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createCurrencyInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) return {};
    format->setCurrency(u"EUR", status);
    // Set after the currency, because setCurrency can bring the currency's own number of decimals
    // with it.
    format->setMinimumFractionDigits(2);
    format->setMaximumFractionDigits(2);
    icu::UnicodeString text;
    format->format(value, text);
    return Muster::utf8(text);
}

ExtractedField dateField(ExtractedField::Kind kind, Date date) {
    return ExtractedField(kind, FieldExtractor::format(date), date);
}

// Units other than month and week fall to "day"; noticePeriod, the caller, produces month, week
// and day only.
std::string unitWord(textTrim::Einheit unit, int count) {
    const bool one = count == 1;
    switch (unit) {
        case textTrim::Einheit::monat: return one ? "month" : "months";
        case textTrim::Einheit::week: return one ? "week" : "weeks";
        default: return one ? "day" : "days";
    }
}

}  // namespace

// Digits are tried first, then the word table in lower case, so "3", "drei" and "Drei" all give 3.
std::optional<int> FieldExtractor::number(std::string_view text) {
    if (const auto n = textTrim::integer(text)) return static_cast<int>(*n);
    const auto word = numberWords().find(textTrim::small(text));
    if (word == numberWords().end()) return std::nullopt;
    return word->second;
}

std::optional<Date> FieldExtractor::make(std::string_view day, std::string_view month, std::string_view year) {
    const auto d = textTrim::integer(day);
    const auto m = textTrim::integer(month);
    const auto y = textTrim::integer(year);
    if (!d || !m || !y) return std::nullopt;
    // Checked before the values are narrowed to int. A date such as 31.02.2024 passes this test,
    // and startOfDay is what turns it down.
    if (*d < 1 || *d > 31 || *m < 1 || *m > 12 || *y < 1990 || *y > 2100) return std::nullopt;
    return textTrim::startOfDay(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d));
}

std::string FieldExtractor::format(Date date) {
    return textTrim::numericDate(date);
}

// Runs one pass per notation and merges the results by position. Groups are dereferenced without a
// test because each group in the three patterns is mandatory, so a match has them all.
std::vector<FieldExtractor::FoundDate> FieldExtractor::dates(std::string_view text) {
    const auto u = Muster::utf16(text);
    std::vector<FoundDate> found;
    const auto add = [&found](const Hit& match, std::optional<Date> date) {
        if (date) found.push_back({*date, {match.ganz.start, match.ganz.length()}});
    };
    const auto numeric = Muster::compile(kNumericDate);
    for (const auto& m : Muster::alle(numeric.get(), u))
        add(m, make(*Muster::gruppe(u, m, 1), *Muster::gruppe(u, m, 2), *Muster::gruppe(u, m, 3)));
    const auto named = Muster::compile(kNamedMonthDate);
    for (const auto& m : Muster::alle(named.get(), u)) {
        const auto month = monthNames().find(textTrim::small(*Muster::gruppe(u, m, 2)));
        if (month == monthNames().end()) continue;
        add(m, make(*Muster::gruppe(u, m, 1), std::to_string(month->second), *Muster::gruppe(u, m, 3)));
    }
    const auto iso = Muster::compile(kIsoDate);
    // ISO order is year, month, day, so the groups go to make in reverse.
    for (const auto& m : Muster::alle(iso.get(), u))
        add(m, make(*Muster::gruppe(u, m, 3), *Muster::gruppe(u, m, 2), *Muster::gruppe(u, m, 1)));
    // The passes append notation by notation, not in text order. dateAfter takes the first date in
    // reach and extract takes the front element as the earliest, so both need this sort.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundDate& a, const FoundDate& b) { return a.range.location < b.range.location; });
    return found;
}

// Labels are tried in text order, and one without a date in reach is passed over for the next. The
// dates must come from the same text, since offsets are compared directly. For "Fällig bis:
// 15.03.2024" the label ends at 10 and the date starts at 12, within the limit of 50.
std::optional<std::pair<Date, FieldExtractor::TextRange>> FieldExtractor::dateAfter(
    std::string_view labels, std::string_view text, const std::vector<FoundDate>& dates) {
    const auto pattern = Muster::compile(labels, UREGEX_CASE_INSENSITIVE);
    if (!pattern) return std::nullopt;
    for (const auto& label : Muster::alle(pattern.get(), Muster::utf16(text))) {
        const std::int32_t end = label.ganz.ende;
        for (const auto& found : dates)
            if (found.range.location >= end && found.range.location <= end + 40)
                return std::make_pair(found.date, found.range);
    }
    return std::nullopt;
}

std::optional<FieldExtractor::Period> FieldExtractor::noticePeriod(std::string_view text) {
    const auto u = Muster::utf16(text);
    const auto pattern = Muster::compile(kNoticePeriod, UREGEX_CASE_INSENSITIVE);
    const auto match = Muster::first(pattern.get(), u);
    if (!match) return std::nullopt;
    const auto count = number(*Muster::gruppe(u, *match, 1));
    if (!count) return std::nullopt;
    const std::string word = textTrim::small(*Muster::gruppe(u, *match, 2));
    textTrim::Einheit unit = textTrim::Einheit::tag;
    // Prefixes cover both languages and all endings: "monat", "monaten" and "months" become month,
    // "woche" and "weeks" become week. What remains can only be a day word, the preset unit.
    if (word.starts_with("monat") || word.starts_with("month"))
        unit = textTrim::Einheit::monat;
    else if (word.starts_with("woche") || word.starts_with("week"))
        unit = textTrim::Einheit::week;
    return Period{*count, unit, std::to_string(*count) + " " + unitWord(unit, *count)};
}

// A labelled line wins wherever it stands in the text. Otherwise the first 15 non-empty lines are
// searched, and the whole line is returned, not just the company word in it.
std::optional<std::string> FieldExtractor::sender(std::string_view text) {
    const auto u = Muster::utf16(text);
    if (auto line = firstGroup(kSenderLine, u)) return textTrim::trimmedSpaces(*line);

    const icu::RegexPattern* company = companyRe();
    if (!company) return std::nullopt;
    int seen = 0;
    std::size_t start = 0;
    while (start <= text.size() && seen < 15) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = textTrim::trimmedSpaces(text.substr(start, end - start));
        // Set before the first continue, so that each path moves on. After the last line start
        // exceeds the text size, which ends the loop.
        start = end + 1;
        if (line.empty()) continue;
        // Lines that are too long or hold too few letters still use up one of the 15, which keeps
        // the search near the top of the document.
        ++seen;
        if (graphemeCount(line) > 60) continue;
        const auto lineU = Muster::utf16(line);
        int letters = 0;
        // Steps by code point, so a letter stored as a surrogate pair counts once.
        for (std::int32_t i = 0; i < lineU.length(); i = lineU.moveIndex32(i, 1))
            if (u_isalpha(lineU.char32At(i))) ++letters;
        if (letters < 3) continue;
        if (Muster::first(company, lineU)) return line;
    }
    return std::nullopt;
}

// Collects all euro amounts in text order, then chooses: the first one starting within 60 units
// after a total label, else the largest. With "Netto 100,00 €, Gesamtbetrag: 119,00 €" the label
// leads to 119.00.
std::optional<std::string> FieldExtractor::amount(std::string_view text) {
    const auto u = Muster::utf16(text);
    struct Candidate {
        double value;
        std::int32_t location;
    };
    std::vector<Candidate> candidates;
    const auto pattern = Muster::compile(kAmount, UREGEX_CASE_INSENSITIVE);
    for (const auto& m : Muster::alle(pattern.get(), u)) {
        const auto integer = m.gruppe(1) ? Muster::gruppe(u, m, 1) : Muster::gruppe(u, m, 3);
        std::string cents = "00";
        if (m.gruppe(2))
            cents = *Muster::gruppe(u, m, 2);
        else if (m.gruppe(4))
            cents = *Muster::gruppe(u, m, 4);
        if (!integer) continue;
        // Keeping digits only removes the thousands separators: "1.234" and "56" become "1234.56".
        // The point is fixed because from_chars ignores the locale.
        std::string digits;
        for (const char c : *integer)
            if (c >= '0' && c <= '9') digits.push_back(c);
        if (digits.empty()) continue;
        const std::string number = digits + "." + cents;
        double value = 0;
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) continue;
        candidates.push_back({value, m.ganz.start});
    }
    if (candidates.empty()) return std::nullopt;

    const auto labels = Muster::compile(kAmountLabel, UREGEX_CASE_INSENSITIVE);
    for (const auto& label : Muster::alle(labels.get(), u)) {
        const std::int32_t end = label.ganz.ende;
        for (const auto& c : candidates)
            if (c.location >= end && c.location <= end + 60) return euros(c.value);
    }
    // The strict comparison keeps the earliest of equal amounts.
    const Candidate* largest = &candidates.front();
    for (const auto& c : candidates)
        if (c.value > largest->value) largest = &c;
    return euros(largest->value);
}

// Moves the first four characters to the end and takes the number modulo 97, which must be 1. The
// remainder is reduced at each character, so a long IBAN never overflows an int. Lower case and
// spaces are refused.
bool FieldExtractor::isValidIBAN(std::string_view compact) {
    if (compact.size() < 4) return false;
    const std::string rotated = std::string(compact.substr(4)) + std::string(compact.substr(0, 4));
    int remainder = 0;
    for (const char c : rotated) {
        if (c >= '0' && c <= '9')
            remainder = (remainder * 10 + (c - '0')) % 97;
        else if (c >= 'A' && c <= 'Z')
            remainder = (remainder * 100 + (c - 'A' + 10)) % 97;
        else
            return false;
    }
    return remainder == 1;
}

std::optional<std::string> FieldExtractor::iban(std::string_view text) {
    const auto u = Muster::utf16(text);
    const auto pattern = Muster::compile(kIBAN);
    for (const auto& m : Muster::alle(pattern.get(), u)) {
        std::string candidate = *Muster::gruppe(u, m, 1);
        std::erase(candidate, ' ');
        // The pattern alone also fits other codes, so length and check digits decide. A candidate
        // that fails does not end the search.
        if (candidate.size() < 15 || candidate.size() > 34 || !isValidIBAN(candidate)) continue;
        return chunked(candidate, 4);
    }
    return std::nullopt;
}

// Fields are appended in the order of their kinds, and each kind is added at most once. A fact
// that is not found leaves no entry.
std::vector<ExtractedField> FieldExtractor::extract(std::string_view text, const std::optional<std::string>&) {
    if (graphemeCount(text) < 20) return {};
    const auto u = Muster::utf16(text);
    const auto found = dates(text);
    std::vector<ExtractedField> fields;

    // Kept beyond its own field because the payment term and the warranty years below are counted
    // from it. Without a labelled date the earliest date in the text stands in.
    std::optional<Date> documentDate;
    if (const auto labelled = dateAfter(kDocumentDateLabels, text, found))
        documentDate = labelled->first;
    else if (!found.empty())
        documentDate = found.front().date;
    if (documentDate) fields.push_back(dateField(ExtractedField::Kind::date, *documentDate));

    if (auto s = sender(text)) fields.emplace_back(ExtractedField::Kind::sender, std::move(*s), std::nullopt);
    if (auto a = amount(text)) fields.emplace_back(ExtractedField::Kind::amount, std::move(*a), std::nullopt);
    if (auto n = firstGroup(kInvoiceNumber, u))
        fields.emplace_back(ExtractedField::Kind::invoiceNumber, std::move(*n), std::nullopt);
    if (auto n = firstGroup(kCustomerNumber, u))
        fields.emplace_back(ExtractedField::Kind::customerNumber, std::move(*n), std::nullopt);
    if (auto i = iban(text)) fields.emplace_back(ExtractedField::Kind::iban, std::move(*i), std::nullopt);

    if (const auto due = dateAfter(kDueDateLabels, text, found)) {
        fields.push_back(dateField(ExtractedField::Kind::dueDate, due->first));
    } else if (const auto days = firstGroup(kPaymentTerm, u)) {
        const auto n = textTrim::integer(*days);
        if (n && documentDate)
            if (const auto d = textTrim::verschoben(*documentDate, textTrim::Einheit::tag, static_cast<int>(*n)))
                fields.push_back(dateField(ExtractedField::Kind::dueDate, *d));
    }

    std::optional<Date> contractEnd;
    if (const auto end = dateAfter(kContractEndLabels, text, found)) {
        contractEnd = end->first;
        fields.push_back(dateField(ExtractedField::Kind::contractEnd, end->first));
    }

    if (const auto period = noticePeriod(text)) {
        fields.emplace_back(ExtractedField::Kind::noticePeriod, period->text, std::nullopt);
        // The period is reported on its own, but the last day needs a contract end to count back
        // from, hence the negative count. Two weeks before 31.12.2024 gives 17.12.2024.
        if (contractEnd)
            if (const auto d = textTrim::verschoben(*contractEnd, period->unit, -period->count))
                fields.push_back(dateField(ExtractedField::Kind::cancelBy, *d));
    }

    if (const auto warranty = dateAfter(kWarrantyLabels, text, found)) {
        fields.push_back(dateField(ExtractedField::Kind::warrantyUntil, warranty->first));
    } else {
        // Reached only without a "bis" date. "2 Jahre Garantie" on a document of 10.05.2024 gives
        // 10.05.2026.
        auto years = firstGroup(kWarrantyYearsFirst, u);
        if (!years) years = firstGroup(kWarrantyLabelFirst, u);
        const auto y = years ? number(*years) : std::nullopt;
        if (y && documentDate)
            if (const auto d = textTrim::verschoben(*documentDate, textTrim::Einheit::jahr, *y))
                fields.push_back(dateField(ExtractedField::Kind::warrantyUntil, *d));
    }
    return fields;
}

}  // namespace kelvane
