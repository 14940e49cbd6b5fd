/*
 * Maps tones, field types and reason keys to set English strings and does three small text jobs:
 * judging growth, removing citation markers and styling one line. The functions depend on their
 * arguments alone; the only thing kept between calls is one constant list. Unknown input is not
 * reported as an error, as each mapping ends in a general answer. Text is UTF-8, so lengths are
 * counted in graphemes and the pattern runs on ICU's UTF-16 strings.
 */
#include "Kelvane/drafts/DraftWording.h"

#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace kelvane {

namespace {

// Replaces the first occurrence of each numbered marker and skips a marker the format lacks. With
// 6000 and 8192, "holds %1$d tokens" becomes "holds 6000 tokens" and "at least %2$d" becomes "at
// least 8192".
std::string filled(std::string format, std::int64_t first, std::int64_t second) {
    auto replace = [&](const std::string& marker, std::int64_t value) {
        const auto at = format.find(marker);
        if (at != std::string::npos) format.replace(at, marker.size(), std::to_string(value));
    };
    replace("%1$d", first);
    replace("%2$d", second);
    return format;
}

}  // namespace

std::string DraftWording::tonName(DraftTone tone) {
    switch (tone) {
        case DraftTone::sachlich: return "Plain";
        case DraftTone::professionell: return "Professional";
        case DraftTone::freundlich: return "Friendly";
        case DraftTone::locker: return "Casual";
        case DraftTone::bestimmt: return "Firm";
    }
    // Reached only by a value outside the enumeration.
    return "Plain";
}

std::string DraftWording::tonAnweisung(DraftTone tone) {
    switch (tone) {
        case DraftTone::sachlich: return "plain and matter-of-fact, no embellishment";
        case DraftTone::professionell: return "businesslike, polite, formal address";
        case DraftTone::freundlich: return "friendly and warm, still correct";
        case DraftTone::locker: return "casual, short sentences, informal address";
        case DraftTone::bestimmt: return "firm and unmistakable, no softening";
    }
    return "plain and matter-of-fact, no embellishment";
}

std::string DraftWording::typName(KBFieldType type) {
    switch (type) {
        case KBFieldType::number: return "Number";
        case KBFieldType::date: return "Date";
        case KBFieldType::currency: return "Amount";
        case KBFieldType::url: return "Link";
        case KBFieldType::email: return "E-mail";
        case KBFieldType::phone: return "Phone";
        default: return "Text";
    }
}

const std::vector<KBFieldType>& DraftWording::feldtypen() {
    // Built on the first call and kept for the rest of the run, so a caller may hold on to the
    // returned reference.
    static const std::vector<KBFieldType> types{KBFieldType::string, KBFieldType::date,  KBFieldType::currency,
                                                KBFieldType::number, KBFieldType::email, KBFieldType::phone,
                                                KBFieldType::url};
    return types;
}

// Keys must match exactly, case included. A missing token count prints as 0, and 8192 and 16384
// are wording only: nothing here compares the count with them.
std::string DraftWording::grundtext(std::string_view reason, std::optional<std::int64_t> tokens) {
    const std::int64_t n = tokens.value_or(0);
    if (reason == "contextTooSmall")
        return filled(
            "The model's context window holds %1$d tokens. Writing documents needs at least %2$d "
            "\xE2\x80\x93 otherwise almost nothing is left for excerpts from your documents.",
            n, 8192);
    if (reason == "contextTight")
        return filled(
            "The context window holds %1$d tokens \xE2\x80\x93 enough, but tight. From %2$d on there is "
            "real room for excerpts from your documents.",
            n, 16384);
    if (reason == "contextUnknown")
        return "How large this model's context window is, the app does not know. Check every section.";
    if (reason == "modelTooSmall")
        return "This model is too small for writing documents \xE2\x80\x93 it invents clauses and breaks off.";
    if (reason == "modelBorderline") return "This model is borderline for writing documents. Check every section.";
    if (reason == "modelUnknown")
        return "This model is unknown for writing documents \xE2\x80\x93 it may work, check every section.";
    return "This model may not be suitable for writing documents.";
}

// The limit is 300 for short originals and four times the length for longer ones; the two meet at
// 75. From 50 graphemes the limit is 300, from 100 it is 400, and the rewrite must exceed it.
bool DraftWording::starkGewachsen(std::string_view vorher, std::string_view nachher) {
    if (vorher.empty()) return false;
    const std::size_t before = graphemeCount(vorher);
    if (before > 399) return false;
    return graphemeCount(nachher) > std::max<std::size_t>(300, 4 * before);
}

std::string DraftWording::ohneZitate(std::string_view answer) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(answer.data(), static_cast<int32_t>(answer.size())));
    // The matcher refers to the string instead of copying it, so `text` must stay alive and
    // unchanged until the replacement is done. "Due in May [1, 2]." becomes "Due in May."; "[a]"
    // stays.
    icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8("\\s?\\[\\d+(,\\s*\\d+)*\\]"), text, 0, status);
    std::string out;
    // When ICU cannot build or run the pattern, the answer is still returned, trimmed but with its
    // markers.
    if (U_FAILURE(status)) return trimmedWhiteSpace(answer);
    const icu::UnicodeString replaced = matcher.replaceAll(icu::UnicodeString(), status);
    if (U_FAILURE(status)) return trimmedWhiteSpace(answer);
    replaced.toUTF8String(out);
    return trimmedWhiteSpace(out);
}

DraftWording::Zeile DraftWording::zeilentext(std::string_view line) {
    const std::string_view trimmed = trimmedEndsView(line, textends::spacesAndTabs);
    Zeile zeile;
    if (trimmed.empty()) {
        zeile.text = " ";
        return zeile;
    }
    if (trimmed.front() == '#') {
        const auto marks = trimmed.find_first_not_of('#');
        // A line of nothing but marks is a heading with empty text, its level being its whole
        // length. "### Terms" gives level 3, "Terms" and size 12. No blank after the marks is
        // required and the level has no upper limit.
        const int level = static_cast<int>(marks == std::string_view::npos ? trimmed.size() : marks);
        zeile.headingLevel = level;
        zeile.text =
            std::string(trimmedEndsView(trimmed.substr(static_cast<std::size_t>(level)), textends::spacesAndTabs));
        zeile.semibold = true;
        zeile.size = level == 1 ? 13 : 12;
        return zeile;
    }
    // The marker needs its blank, and the line is already trimmed, so a lone "-" stays as typed.
    // "* Rent" becomes a bullet, a no-break space and "Rent".
    if (trimmed.starts_with("- ") || trimmed.starts_with("* "))
        zeile.text = "\xE2\x80\xA2\xC2\xA0" + std::string(trimmed.substr(2));
    else
        zeile.text = std::string(trimmed);
    zeile.inlineMarkdown = true;
    return zeile;
}

}  // namespace kelvane
