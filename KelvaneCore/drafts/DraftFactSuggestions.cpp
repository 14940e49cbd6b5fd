/*
 * Proposes values for the empty facts of a draft, and finds where a fact's value stands in a text.
 * suggestFacts gathers excerpts per field, packs them into one model call and checks each returned
 * value against the very excerpt text the model was given. It hands back suggestions and leaves
 * the fields untouched. occurrences matches on UTF-8 bytes but reports UTF-16 ranges, and relies
 * on sentenceRange for the sentence around each hit.
 */
#include "KelvaneCore/drafts/DraftEngine.h"
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/records/TagSuggestionRules.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/LocalizedContent.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kelvane {
namespace {

// Room for excerpts in characters, taking four per token. A hook that reports nothing counts as
// 8192 tokens. The floor of 2000 keeps some room even when excerptBudget returns 0.
std::int64_t characterBudget() {
    if (!CoreServices::contextWindow) return 20272;
    const auto info = CoreServices::contextWindow();
    const std::int64_t tokens = info ? info->tokens : 8192;
    return std::max<std::int64_t>(DraftEngine::excerptBudget(tokens) * 4, 2000);
}

// Wider than the ASCII digits: letter numbers and other numbers such as "²" count too, so
// occurrences does not accept a value that runs straight into one.
bool isLetterOrDigit(UChar32 c) {
    if (u_isUAlphabetic(c)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Converts byte positions into editor positions: "ü" takes two bytes but one UTF-16 unit, an emoji
// outside the basic plane four bytes but two units.
std::int64_t utf16Length(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))).length();
}

bool isSentenceEnd(char16_t c) {
    return c == u'.' || c == u'!' || c == u'?' || c == u'\n';
}

}  // namespace

std::vector<DraftEngine::FactSuggestion> DraftEngine::suggestFacts(const std::vector<KBDraftField>& fields,
                                                                   const std::string& projectId,
                                                                   const std::string& kind, AppLanguage language,
                                                                   const RAGEngine::Environment& environment) {
    // These pointers refer into `fields`. The order of `open` also fixes the order of the result,
    // and `sources` runs parallel to it by index.
    std::vector<const KBDraftField*> open;
    for (const auto& field : fields)
        if (trimmedWhiteSpace(field.value).empty() && !trimmedWhiteSpace(field.name).empty()) open.push_back(&field);
    if (open.empty()) return {};

    struct Source {
        std::string docId;
        std::string name;
    };
    std::vector<std::optional<Source>> sources(open.size());
    std::vector<KBRetrievedChunk> excerpts;
    // Chunk ids already taken, so that an excerpt found for several fields enters the prompt once.
    std::set<std::int64_t> seen;
    for (std::size_t i = 0; i < open.size(); ++i) {
        const std::string query = kind.empty() ? open[i]->name : kind + " " + open[i]->name;
        std::vector<KBRetrievedChunk> hits;
        // Only the retrieval is guarded. An exception from the chat call further down leaves
        // suggestFacts.
        try {
            hits = RAGEngine::retrieve(query, projectId, static_cast<int>(factHitsPerField), std::nullopt, environment)
                       .hits;
        } catch (...) {
            // A field whose retrieval fails simply has no excerpts.
        }
        // Must run before the loop below, which moves the hits away. The first hit becomes the
        // field's source even if an earlier field already contributed that chunk.
        if (!hits.empty()) sources[i] = Source{hits.front().docId, hits.front().filename};
        for (auto& hit : hits)
            if (seen.insert(hit.chunkId).second) excerpts.push_back(std::move(hit));
    }
    // Without excerpts there is nothing to check a value against, so the model is not asked.
    if (excerpts.empty()) return {};

    const std::int64_t budget = characterBudget();
    std::string excerptText;
    std::int64_t used = 0;
    for (const auto& excerpt : excerpts) {
        const std::string piece = "[" + excerpt.filename + "]\n" + excerpt.text + "\n\n";
        const auto length = static_cast<std::int64_t>(drafttext::length(piece));
        // Stops at the first piece that does not fit instead of trying shorter ones later. Pieces
        // stand in field order, so the excerpts of the first fields have priority.
        if (used + length > budget) break;
        excerptText += piece;
        used += length;
    }
    std::vector<std::string> fieldLines;
    for (const auto* field : open) fieldLines.push_back("- " + field->name);

    const LocalizedDefaultsTable table = LocalizedContent::table(language);
    std::string user = drafttext::replacingAll(table.draftFactsUser, "{{FIELDS}}", drafttext::joined(fieldLines, "\n"));
    // The excerpts go in after the field names, so a "{{FIELDS}}" that happens to stand in a
    // document stays as text.
    user = drafttext::replacingAll(user, "{{EXCERPTS}}", excerptText);
    const std::string answer = CoreServices::chat(table.draftFactsSystem, user);

    // Stays null when the answer holds no JSON fragment, so the object test below covers a missing
    // fragment as well as one of another type.
    nlohmann::json object;
    if (auto fragment = TagSuggestionRules::firstJSONFragment(answer, '{')) object = CoreJSON::readOutside(*fragment);
    if (!object.is_object()) {
        CoreLog::write("DRAFT FACTS", "unbrauchbare Antwort: " + drafttext::prefix(answer, 200));
        return {};
    }

    // Each fact by itself, against the excerpts it was read from: one the model declined leaves
    // the others, and a value the excerpts hold is kept whatever it looks like.
    const ReplyGround ground(excerptText);
    // Counts only values that ModelReply::declines recognises. Other values that fail the check
    // are dropped without being counted.
    std::size_t declined = 0;
    std::vector<FactSuggestion> out;
    for (std::size_t i = 0; i < open.size(); ++i) {
        // The model may return a name in other letter case, hence a comparison per key instead of
        // a lookup. The first matching key settles the field through the break, even if its value
        // is rejected, so a field gets at most one suggestion.
        for (const auto& [key, value] : object.items()) {
            if (!drafttext::equalIgnoringCase(key, open[i]->name)) continue;
            auto text = stringValue(value);
            if (text) {
                // "unknown", "N/A", "[Name]": no fact to put into the draft.
                if (auto kept = ModelReply::grounded(*text, ReplyField::value, ground, table.draftFactsUser, key))
                    out.push_back({open[i]->id, kept->text(),
                                   sources[i] ? std::optional(sources[i]->docId) : std::nullopt,
                                   sources[i] ? std::optional(sources[i]->name) : std::nullopt});
                else if (ModelReply::declines(*text))
                    ++declined;
            }
            break;
        }
    }
    if (declined > 0)
        CoreLog::write("DRAFT FACTS", std::to_string(declined) + " declined: " + ModelReplyError::refusal().what());
    return out;
}

// Works on byte offsets until a match has passed both word tests, then converts. For "müller" in
// "Für Müller. Ende" the match begins at byte 5, which becomes the range {4, 6} in UTF-16 units;
// the sentence is {0, 11}, "Für Müller."
std::vector<DraftEngine::FactOccurrence> DraftEngine::occurrences(std::string_view value, std::string_view text) {
    std::vector<FactOccurrence> out;
    const std::string needle = trimmedWhiteSpace(value);
    // A single character would match in too many places to be of use.
    if (drafttext::length(needle) < 2 || text.empty()) return out;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto n = static_cast<int32_t>(text.size());
    for (const auto& match : drafttext::findAllIgnoringCase(text, needle)) {
        // Looks at the whole code point before the match, not the byte: "10" in "2010" is skipped
        // because a digit precedes it. Ill-formed UTF-8 decodes to a negative value and counts as
        // a word boundary.
        if (match.begin > 0) {
            int32_t at = static_cast<int32_t>(match.begin);
            UChar32 before;
            U8_PREV(s, 0, at, before);
            if (before >= 0 && isLetterOrDigit(before)) continue;
        }
        // The same test behind the match: "Berlin" in "Berliner" is skipped because of the "e".
        if (match.end < text.size()) {
            int32_t at = static_cast<int32_t>(match.end);
            UChar32 after;
            U8_NEXT(s, at, n, after);
            if (after >= 0 && isLetterOrDigit(after)) continue;
        }
        const TextRange range{utf16Length(text.substr(0, match.begin)),
                              utf16Length(text.substr(match.begin, match.end - match.begin))};
        const TextRange sentence = sentenceRange(range, text);
        std::string sentenceText;
        // The sentence is cut from a UTF-16 copy because its range counts UTF-16 units; the same
        // numbers applied to the UTF-8 text would miss after the first umlaut.
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), n))
            .tempSubString(static_cast<int32_t>(sentence.location), static_cast<int32_t>(sentence.length))
            .toUTF8String(sentenceText);
        out.push_back({range, std::move(sentenceText), sentence});
    }
    return out;
}

// Widens the range to both sides until a sentence end. In "Ja. Preis 50. Ende" the range {10, 2}
// of "50" goes back to 3, forward to 12, takes in the period and drops the leading space, giving
// {4, 9}, "Preis 50."
DraftEngine::TextRange DraftEngine::sentenceRange(TextRange around, std::string_view text) {
    const icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const std::int64_t length = u.length();
    // Clamping lets a range that lies partly or wholly outside the text through without reading
    // beyond it; `to` never falls below `from`.
    const std::int64_t from = std::clamp<std::int64_t>(around.location, 0, length);
    const std::int64_t to =
        std::clamp<std::int64_t>(around.location + std::max<std::int64_t>(around.length, 0), from, length);
    // The scans start at the edges of the range, so a period inside the value itself, as in "3.5",
    // does not split it.
    std::int64_t start = from;
    while (start > 0 && !isSentenceEnd(u.charAt(static_cast<int32_t>(start - 1)))) --start;
    std::int64_t end = to;
    while (end < length && !isSentenceEnd(u.charAt(static_cast<int32_t>(end)))) ++end;
    // The closing mark belongs to the sentence, a line break included; at the end of the text
    // there may be none.
    if (end < length) ++end;
    while (start < end && u.charAt(static_cast<int32_t>(start)) == u' ') ++start;
    return {start, end - start};
}

}  // namespace kelvane
