/*
 * Proposes a new amount for a recurring payment when an invoice that seems to belong to it shows a
 * different one. The overload taking extracted fields picks amount, date and sender, then hands
 * them to the overload that scores each payment, by sender words when both sides have them and by
 * file-name words otherwise. A proposal is made only for a single best match; a tie gives none.
 * Nothing is changed until uebernehmen writes a proposal into a copy of the recurrence.
 */
#include "KelvaneCore/amounts/PaymentAmountChange.h"

#include "KelvaneCore/extraction/Zahlenleser.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace kelvane {

namespace {

// As a file name loses its extension: from the last full stop of the last component on,
// unless that stop begins the component.
std::string_view withoutExtension(std::string_view name) {
    // The result is a view into the argument and keeps the directories. In "a.b/rechnung" the last
    // stop (1) lies before the component's start (4), so the name stays whole.
    const auto slash = name.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot <= start) return name;
    return name.substr(0, dot);
}

// Matching by prefix in either direction lets "versicherung" meet "versicherungen". An empty word
// would match everything, so the sets must not contain one.
bool wordsMatch(const std::string& a, const std::string& b) {
    return a.starts_with(b) || b.starts_with(a);
}

bool matchesAny(const std::string& word, const std::set<std::string>& others) {
    for (const auto& other : others)
        if (wordsMatch(word, other)) return true;
    return false;
}

}  // namespace

// Digits, spaces and punctuation split words, so "strom2024abschlag" yields "strom" and "abschlag"
// if both reach mindestwortlaenge. Length counts user-perceived characters: a "u" with a combining
// diaeresis is one. The root locale keeps lowercasing independent of the system language. If ICU
// gives no iterator, the set is empty, which callers treat as no words.
std::set<std::string> PaymentAmountChange::woerter(std::string_view text) {
    std::set<std::string> words;
    const auto base = withoutExtension(text);
    icu::UnicodeString lower =
        icu::UnicodeString::fromUTF8(icu::StringPiece(base.data(), static_cast<std::int32_t>(base.size())));
    lower.toLower(icu::Locale::getRoot());

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !characters) return words;
    characters->setText(lower);

    icu::UnicodeString piece;
    int length = 0;
    auto finish = [&] {
        if (length >= mindestwortlaenge) {
            std::string word;
            piece.toUTF8String(word);
            words.insert(std::move(word));
        }
        piece.remove();
        length = 0;
    };
    // A character is a letter when its first scalar is Alphabetic; anything else splits.
    for (std::int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
         start = end, end = characters->next()) {
        if (u_hasBinaryProperty(lower.char32At(start), UCHAR_ALPHABETIC)) {
            piece.append(lower, start, end - start);
            ++length;
        } else {
            finish();
        }
    }
    // The last word has no separator after it and would be lost without this call.
    finish();
    return words;
}

// Each word of the smaller set needs a partner in the larger: {"stadtwerke"} fits {"stadtwerke",
// "musterstadt"}, but {"stadtwerke", "nord"} does not. An empty set matches nothing, although the
// loop alone would accept it.
bool PaymentAmountChange::absenderPasst(const std::set<std::string>& first, const std::set<std::string>& second) {
    const bool firstSmaller = first.size() <= second.size();
    const auto& smaller = firstSmaller ? first : second;
    const auto& other = firstSmaller ? second : first;
    if (smaller.empty()) return false;
    for (const auto& word : smaller)
        if (!matchesAny(word, other)) return false;
    return true;
}

// Counts words of the first set, so the order of arguments matters: {"strom", "stromabschlag"}
// against {"strom"} gives 2, the reverse 1.
int PaymentAmountChange::gemeinsameWoerter(const std::set<std::string>& first, const std::set<std::string>& second) {
    int count = 0;
    for (const auto& word : first)
        if (matchesAny(word, second)) ++count;
    return count;
}

std::optional<PaymentAmountChange::Vorschlag> PaymentAmountChange::vorschlag(const std::string& rechnungDocId,
                                                                             const std::string& dateiname,
                                                                             const std::optional<std::string>& absender,
                                                                             double betrag, Date datum,
                                                                             const std::vector<Zahlung>& zahlungen) {
    const auto fileWords = woerter(dateiname);
    const auto senderWords = woerter(absender.value_or(""));

    const Zahlung* best = nullptr;
    int bestScore = 0;
    bool tied = false;
    for (const auto& zahlung : zahlungen) {
        const auto& r = zahlung.recurrence;
        if (zahlung.docId == rechnungDocId) continue;
        // The negated comparison also skips a NaN difference. Past this line the amount is known
        // to be set, which the dereference in the result relies on.
        if (!r.amount || !(std::fabs(*r.amount - betrag) > toleranz)) continue;
        // Only an invoice dated after the current amount took effect counts, so an older or
        // equally dated one cannot replace it.
        if (!(datum > r.amountSince.value_or(r.startDate))) continue;

        int score = 0;
        const auto paymentSenderWords = woerter(zahlung.absender.value_or(""));
        if (!senderWords.empty() && !paymentSenderWords.empty()) {
            // A sender match outranks any file-name match; senders that differ rule it out.
            score = absenderPasst(senderWords, paymentSenderWords) ? 1000 + static_cast<int>(senderWords.size()) : 0;
        } else {
            score = gemeinsameWoerter(fileWords, woerter(zahlung.dateiname));
        }
        if (score < 1) continue;
        // A higher score clears an earlier tie, and a lower one never causes one: 2, 2, 3 picks
        // the third payment, 3, 2, 2 the first. Sender matches all score the same within one call,
        // so two payments with a matching sender tie.
        if (!best || score > bestScore) {
            best = &zahlung;
            bestScore = score;
            tied = false;
        } else if (score == bestScore) {
            tied = true;
        }
    }
    if (!best || tied) return std::nullopt;
    return Vorschlag{best->docId, rechnungDocId, *best->recurrence.amount, betrag, datum, best->recurrence.currency};
}

std::optional<PaymentAmountChange::Vorschlag> PaymentAmountChange::vorschlag(const std::string& rechnungDocId,
                                                                             const std::string& dateiname,
                                                                             const std::vector<ExtractedField>& felder,
                                                                             Date abgelegtAm,
                                                                             const std::vector<Zahlung>& zahlungen) {
    const ExtractedField* amount = nullptr;
    const ExtractedField* date = nullptr;
    const ExtractedField* sender = nullptr;
    // The first field of each kind wins. Without a readable amount there is no proposal; without a
    // usable date the filing date stands in.
    for (const auto& feld : felder) {
        if (feld.kind == ExtractedField::Kind::amount && !amount) amount = &feld;
        if (feld.kind == ExtractedField::Kind::date && !date) date = &feld;
        if (feld.kind == ExtractedField::Kind::sender && !sender) sender = &feld;
    }
    if (!amount) return std::nullopt;
    const auto value = betrag(amount->value);
    if (!value) return std::nullopt;
    const Date invoiceDate = date && date->date ? *date->date : abgelegtAm;
    const std::optional<std::string> from = sender ? std::optional<std::string>(sender->value) : std::nullopt;
    return vorschlag(rechnungDocId, dateiname, from, *value, invoiceDate, zahlungen);
}

// Setting amountSince to the invoice date makes vorschlag pass over invoices of that date or
// earlier from then on.
KBRecurrence PaymentAmountChange::uebernehmen(const Vorschlag& vorschlag, KBRecurrence recurrence) {
    recurrence.amount = vorschlag.neuerBetrag;
    recurrence.amountSince = vorschlag.gilt_ab;
    return recurrence;
}

std::optional<double> PaymentAmountChange::betrag(std::string_view text) {
    return Zahlenleser::zahl(text, std::nullopt);
}

}  // namespace kelvane
