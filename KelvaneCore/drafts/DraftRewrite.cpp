/*
 * Replaces a marked passage with the help of the model and strips what the model adds around its
 * answer. rewrite builds the prompt from the section, sends it, and passes each answer through
 * cleaned, which first removes wrapping and then context repeated from the prompt. wirktWieErsatz
 * judges the length and decides on a second try. Lengths and cuts are counted in the characters of
 * drafttext::characters rather than bytes, so no cut splits one.
 */
#include "KelvaneCore/drafts/DraftEngine.h"
#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/LocalizedContent.h"

#include <algorithm>
#include <array>

namespace kelvane {
namespace {

using Chars = std::vector<std::string_view>;

// The characters from `from` up to but not including `to`, as one view. `chars` must have been cut
// from this same `text`, because the offsets come from subtracting pointers, and `to` must not
// exceed its size. The result is valid only as long as `text` is.
std::string_view span(std::string_view text, const Chars& chars, std::size_t from, std::size_t to) {
    if (from >= to) return {};
    const std::size_t begin = static_cast<std::size_t>(chars[from].data() - text.data());
    const std::size_t end = static_cast<std::size_t>(chars[to - 1].data() - text.data()) + chars[to - 1].size();
    return text.substr(begin, end - begin);
}

// Marks an empty prompt slot visibly, so that no label in the prompt is followed by nothing.
std::string orDash(std::string_view text) {
    return text.empty() ? std::string("-") : std::string(text);
}

// Expects a whole character, not a byte. The last three are U+0085, U+2028 and U+2029 in UTF-8.
bool isLineBreak(std::string_view c) {
    return c == "\n" || c == "\r" || c == "\r\n" || c == "\v" || c == "\f" || c == "\xC2\x85" || c == "\xE2\x80\xA8" ||
           c == "\xE2\x80\xA9";
}

// Lines at every line break; a CR LF pair is one break.
std::vector<std::string> splitLines(std::string_view text) {
    // Holds at least one line in the end, even for empty text, so cleanedRewrite can read or erase
    // the first without a test.
    std::vector<std::string> lines;
    std::string current;
    for (std::string_view c : drafttext::characters(text)) {
        if (isLineBreak(c)) {
            lines.push_back(std::move(current));
            // A moved-from string has no guaranteed content, so it is emptied before the next
            // line.
            current.clear();
        } else {
            current.append(c);
        }
    }
    lines.push_back(std::move(current));
    return lines;
}

// The order matters: a fence or lead-in line would stand before repeated context, and ueberlapp
// compares from the very first character. An overlap under 60 characters is left alone, since a
// few equal words can be chance.
std::string cleaned(std::string_view answer, std::string_view davor, std::string_view danach) {
    return DraftEngine::ohneUmgebung(DraftEngine::cleanedRewrite(answer), davor, danach, 60);
}

}  // namespace

// Peels from the outside in, each step working on the result of the one before. A fence around the
// lines `Here is the text:` and `"Hallo"` goes first, then the lead-in line, then the quotes,
// which leaves Hallo.
std::string DraftEngine::cleanedRewrite(std::string_view answer) {
    std::string text = trimmedWhiteSpace(answer);
    if (text.starts_with("```")) {
        std::vector<std::string> lines = splitLines(text);
        // The whole opening line goes, with any language tag after the fence.
        lines.erase(lines.begin());
        // The last line goes only if it is a fence, so an answer that broke off before its closing
        // fence keeps all its text.
        if (!lines.empty() && drafttext::trimmedSpacesAndTabs(lines.back()).starts_with("```")) lines.pop_back();
        text = trimmedWhiteSpace(drafttext::joined(lines, "\n"));
    }
    {
        std::vector<std::string> lines = splitLines(text);
        if (lines.size() >= 2) {
            const std::string first = drafttext::trimmedSpacesAndTabs(lines.front());
            const std::string rest =
                trimmedWhiteSpace(drafttext::joined(std::vector<std::string>(lines.begin() + 1, lines.end()), "\n"));
            // The first line counts as a lead-in when it ends with a colon, has at most 80
            // characters and text follows. A lone "Topics:" therefore stays.
            if (first.ends_with(":") && drafttext::length(first) <= 80 && !rest.empty()) text = rest;
        }
    }
    const Chars chars = drafttext::characters(text);
    // With three characters at least one stands between the quotes. A single matching pair is
    // removed; quotes further in stay.
    if (chars.size() >= 3) {
        static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> pairs = {{
            {"\"", "\""},
            {"\xE2\x80\x9E", "\xE2\x80\x9C"},
            {"\xE2\x80\x9C", "\xE2\x80\x9D"},
            {"\xC2\xAB", "\xC2\xBB"},
        }};
        for (const auto& [open, close] : pairs)
            if (chars.front() == open && chars.back() == close)
                return trimmedWhiteSpace(span(text, chars, 1, chars.size() - 1));
    }
    return text;
}

std::int64_t DraftEngine::ueberlapp(std::string_view ende, std::string_view anfang) {
    const Chars end = drafttext::characters(ende);
    const Chars start = drafttext::characters(anfang);
    // Tries the longest length first, so the first match is the answer: "der Hund" and "Hund
    // bellt" give 4. The comparison is exact, letter case and spaces included.
    for (std::size_t length = std::min(end.size(), start.size()); length > 0; --length)
        if (std::equal(end.end() - static_cast<std::ptrdiff_t>(length), end.end(), start.begin()))
            return static_cast<std::int64_t>(length);
    return 0;
}

// Cuts the front against `davor`, then the back of what is left against `danach`. With a minimum
// of 4, "alte Hund schläft" after "Der alte Hund " overlaps by 9 characters and becomes "schläft";
// with 60 it would stay whole.
std::string DraftEngine::ohneUmgebung(std::string_view antwort, std::string_view davor, std::string_view danach,
                                      std::int64_t mindestUeberlapp) {
    std::string answer(antwort);
    // Trimmed because the cleaned answer has no outer white space; a space at the end of the
    // context would otherwise prevent the match.
    const std::string before = trimmedWhiteSpace(davor);
    if (!before.empty()) {
        const std::int64_t k = ueberlapp(before, answer);
        if (k >= mindestUeberlapp && k > 0) {
            const Chars chars = drafttext::characters(answer);
            std::string rest = trimmedWhiteSpace(span(answer, chars, static_cast<std::size_t>(k), chars.size()));
            // An answer made up entirely of context is kept rather than emptied. The cut at the
            // back follows the same rule.
            if (!rest.empty()) answer = std::move(rest);
        }
    }
    const std::string after = trimmedWhiteSpace(danach);
    if (!after.empty()) {
        const std::int64_t k = ueberlapp(answer, after);
        if (k >= mindestUeberlapp && k > 0) {
            const Chars chars = drafttext::characters(answer);
            std::string rest = trimmedWhiteSpace(span(answer, chars, 0, chars.size() - static_cast<std::size_t>(k)));
            if (!rest.empty()) return rest;
        }
    }
    return answer;
}

// The limit is the larger of three times the passage and the passage plus 240. For 10 characters
// that is 250, for 200 it is 600; the two meet at 120. The fixed allowance lets a few marked words
// grow into a sentence.
bool DraftEngine::wirktWieErsatz(std::string_view antwort, std::string_view markierung) {
    const auto n = static_cast<std::int64_t>(drafttext::length(trimmedWhiteSpace(antwort)));
    const auto m = static_cast<std::int64_t>(drafttext::length(markierung));
    return n >= 1 && n <= std::max(3 * m, m + 240);
}

std::string DraftEngine::rewrite(const KBDraftSection& section, std::string_view selection,
                                 std::string_view instruction, std::string_view facts,
                                 const std::optional<CoreAnswerSettings>& settings,
                                 const std::optional<std::string>& localModelId,
                                 std::optional<std::int64_t> contextWindow, AppLanguage language) {
    const std::string passage = trimmedWhiteSpace(selection);
    if (passage.empty()) throw DraftError::emptySelection();
    // Without settings no verdict is reached and the request goes ahead.
    if (settings) {
        const ModelSuitability verdict = suitability(settings->provider, localModelId, contextWindow);
        if (!verdict.allowsWriting()) throw DraftError::modelNotSuitable(verdict.reason);
    }
    const LocalizedDefaultsTable table = LocalizedContent::table(language);

    std::string before, after;
    const std::string& text = section.text;
    const std::size_t context = static_cast<std::size_t>(rewriteContextChars);
    // Takes the first exact occurrence of the trimmed passage as its place in the section.
    if (const std::size_t hit = text.find(passage); hit != std::string::npos) {
        const std::string_view head = std::string_view(text).substr(0, hit);
        const std::string_view tail = std::string_view(text).substr(hit + passage.size());
        const Chars headChars = drafttext::characters(head);
        const Chars tailChars = drafttext::characters(tail);
        // The last 500 characters before the passage: of 700 it takes 200 to 700, of 120 all.
        // Without the min, the unsigned subtraction would wrap around for a short text.
        before = span(head, headChars, headChars.size() - std::min(context, headChars.size()), headChars.size());
        after = span(tail, tailChars, 0, std::min(context, tailChars.size()));
    } else {
        // The passage is not found as it stands, so the start of the section serves as context and
        // the slot after the passage gets a dash.
        const Chars chars = drafttext::characters(text);
        before = span(text, chars, 0, std::min(context, chars.size()));
    }

    std::string user = table.draftRewriteUser;
    user = drafttext::replacingAll(user, "{{HEADING}}", orDash(section.heading));
    user = drafttext::replacingAll(user, "{{FACTS}}", orDash(facts));
    user = drafttext::replacingAll(user, "{{BEFORE}}", orDash(before));
    user = drafttext::replacingAll(user, "{{SELECTION}}", passage);
    user = drafttext::replacingAll(user, "{{AFTER}}", orDash(after));
    user = drafttext::replacingAll(user, "{{INSTRUCTION}}", trimmedWhiteSpace(instruction));

    // An exception from this first call reaches the caller; only the second try is guarded.
    const std::string first = cleaned(CoreServices::chat(table.draftRewriteSystem, user), before, after);
    std::string result = first;
    // An empty answer fails the test as well, so it also leads to a second try.
    if (!wirktWieErsatz(first, passage)) {
        CoreLog::write("DRAFT REWRITE", "Antwort war " + std::to_string(drafttext::length(first)) + " Zeichen auf " +
                                            std::to_string(drafttext::length(passage)) +
                                            " markierte \xE2\x80\x93 zweiter, strengerer Anlauf");
        std::optional<std::string> second;
        try {
            second =
                cleaned(CoreServices::chat(table.draftRewriteSystem + "\n\n" + table.draftRewriteStrictSuffix, user),
                        before, after);
        } catch (...) {
            // A failing second try leaves the first answer.
        }
        // The second answer wins if its length is plausible or at least shorter than the first.
        // For a passage of 100 characters the limit is 340: after a first answer of 900, a second
        // of 500 is still taken. An overlong second does not replace an empty first, which then
        // ends in emptyAnswer.
        if (second && !second->empty()) {
            if (wirktWieErsatz(*second, passage) || drafttext::length(*second) < drafttext::length(first))
                result = std::move(*second);
        }
    }
    if (result.empty()) throw DraftError::emptyAnswer();
    return result;
}

}  // namespace kelvane
