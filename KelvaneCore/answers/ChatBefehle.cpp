/*
 * Parses slash commands and builds the suggestion groups shown while one is typed. For
 * suggestions, searchTerm() turns the draft into a lower-case query, the template in the header
 * filters the quick commands with it, and gruppen() adds the matching built-ins. For a finished
 * input, brauchtBild() and commandLine() both take the command word from splitInTwo(). The only
 * lasting state is a constant set of names.
 */
#include "KelvaneCore/answers/ChatBefehle.h"

#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/services/TextEnds.h"

#include <algorithm>

#include <unicode/utf8.h>

namespace kelvane {
namespace {

// The first piece up to the next white space (leading white space skipped) and the
// rest after that one white-space character; nothing when there is no piece.
std::optional<std::pair<std::string, std::string>> splitInTwo(std::string_view text) {
    auto next = [&](std::size_t at, std::size_t& end) {
        int32_t i = static_cast<int32_t>(at);
        UChar32 c = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
        end = static_cast<std::size_t>(i);
        // An ill-formed byte gives a negative c and counts as part of a word.
        return c >= 0 && AntwortText::isWhitespace(static_cast<char32_t>(c));
    };
    std::size_t i = 0, after = 0;
    while (i < text.size() && next(i, after)) i = after;
    if (i >= text.size()) return std::nullopt;
    std::size_t start = i;
    while (i < text.size()) {
        // Here i is where the white space starts and after is where it ends, so just that one
        // character is lost: "translate  English" gives "translate" and " English".
        if (next(i, after))
            return std::pair{std::string(text.substr(start, i - start)), std::string(text.substr(after))};
        i = after;
    }
    return std::pair{std::string(text.substr(start)), std::string()};
}

}  // namespace

const std::set<std::string>& ChatBefehle::brauchenBild() {
    // The names must stay lower-case, because brauchtBild() looks up a lower-cased word.
    static const std::set<std::string> names{"extract", "to-json"};
    return names;
}

std::vector<ChatBefehle::Vorschlag> ChatBefehle::eingebaute(bool bildAngehaengt) {
    return {
        {"compact", "Condense the conversation so far into one summary"},
        {"translate", "Translate without searching the knowledge store – optionally “/translate English”"},
        {"extract", bildAngehaengt ? "Read the attached form as a table – optionally with a document type"
                                   : "This command reads an attached image. Attach a photo or scan first – then "
                                     "“/extract” reads it as a table."},
        {"to-json", "The same as “/extract”"},
    };
}

std::optional<std::string> ChatBefehle::searchTerm(std::string_view entwurf) {
    if (!AntwortText::beginsWith(entwurf, "/")) return std::nullopt;  // a leading blank counts
    // Suggestions end as soon as an argument is begun: "/Tra" gives "tra", "/translate E" gives
    // nothing.
    if (AntwortText::containsWhitespace(entwurf)) return std::nullopt;
    // A lone "/" gives an empty query, which is a prefix of every name and so offers all commands.
    return AntwortText::lowercased(entwurf.substr(1));
}

std::vector<ChatBefehle::Gruppe> ChatBefehle::gruppen(const std::string& query, bool bildAngehaengt,
                                                      std::vector<Vorschlag> quick) {
    std::vector<Vorschlag> builtins;
    // compare() stops at the end of a shorter name, so a query longer than the name does not
    // match.
    for (auto& v : eingebaute(bildAngehaengt))
        if (v.name.compare(0, query.size(), query) == 0) builtins.push_back(std::move(v));
    // The quick commands arrive already filtered and with unique names, so the order is fully
    // determined. It goes by bytes, which puts "Z" before "a".
    std::sort(quick.begin(), quick.end(), [](const Vorschlag& a, const Vorschlag& b) { return a.name < b.name; });
    std::vector<Gruppe> result;
    if (!builtins.empty()) result.push_back({"Actions", std::move(builtins)});
    if (!quick.empty()) result.push_back({"Quick Commands", std::move(quick)});
    return result;
}

bool ChatBefehle::brauchtBild(std::string_view text) {
    auto lowered = AntwortText::lowercased(trimmedWhiteSpaceView(text));
    if (lowered.empty() || lowered.front() != '/') return false;
    // White space after the slash is skipped, so "/ Extract" also counts as "extract".
    auto pieces = splitInTwo(std::string_view(lowered).substr(1));
    return pieces && brauchenBild().count(pieces->first) != 0;
}

std::optional<std::pair<std::string, std::string>> ChatBefehle::commandLine(std::string_view text) {
    auto trimmed = trimmedWhiteSpaceView(text);
    if (!AntwortText::beginsWith(trimmed, "/") || trimmed.size() <= 1) return std::nullopt;
    // The command word keeps its letter case; resolve() normalises it before the lookup.
    auto pieces = splitInTwo(trimmed.substr(1));
    if (!pieces) return std::nullopt;
    // The view points into the string being assigned, so a separate copy is built first.
    pieces->second = std::string(trimmedWhiteSpaceView(pieces->second));
    return pieces;
}

}  // namespace kelvane
