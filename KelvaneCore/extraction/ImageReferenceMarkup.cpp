/*
 * Finds image markup in page text as byte ranges or segments, and writes the same markup. Reading
 * runs shared ICU patterns through a `Matches` object, which views the caller's UTF-8 bytes and
 * reports positions in them. `segments` and `blocks` step through the same pattern with the same
 * cursor rule, so their results agree and must be changed together. The writing functions replace
 * characters that would make the block pattern end a name or alt text too early.
 */
#include "KelvaneCore/extraction/ImageReferenceMarkup.h"

#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kelvane {

namespace {

// One instance serves all callers: the compiled patterns do not change, while the search position
// lives in a matcher made for each call. The function-local static in `shared` is initialised
// once, even when several threads arrive together.
struct Patterns {
    std::unique_ptr<icu::RegexPattern> reference, block, altBreakers, whitespaceRun;

    static std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
        // The patterns are fixed text; one that does not compile is a programming error.
        if (U_FAILURE(status) || !compiled) std::abort();
        return compiled;
    }

    Patterns() {
        // Group 1 is the alt text up to the first "]", group 2 the target up to white space or
        // ")". A quoted title behind the target is matched, so that it falls inside the range, but
        // it is not captured.
        reference = compile(R"re(!\[([^\]]*)\]\(\s*([^)\s]+)(?:\s+"[^"]*")?\s*\))re");
        // Group 1 is the name, group 2 the alt text behind " | ", group 3 the body. The body needs
        // a line feed right after the header and "[/Image]" at the start of a later line; without
        // them the optional part matches nothing, the header stands alone and group 3 is absent.
        block = compile(R"re(\[Image: ([^\]|\n]*?)(?: \| ([^\]\n]*))?\](?:\n([\s\S]*?)\n\[/Image\])?)re");
        altBreakers = compile(R"re([\[\]()\r\n])re");
        whitespaceRun = compile(R"re(\s+)re");
    }

    static const Patterns& shared() {
        static const Patterns patterns;
        return patterns;
    }
};

// Matches over the UTF-8 text itself, so that every position the matcher reports is a byte
// offset into that text.
class Matches {
public:
    // The text is viewed and not copied, so it must outlive this object. If ICU fails here,
    // `matcher_` stays empty and `next` returns false: a failure looks like a text without
    // matches.
    Matches(const icu::RegexPattern& pattern, std::string_view text) : text_(text) {
        UErrorCode status = U_ZERO_ERROR;
        utext_ = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
        if (U_FAILURE(status)) return;
        matcher_.reset(pattern.matcher(status));
        if (U_FAILURE(status) || !matcher_) {
            matcher_.reset();
            return;
        }
        matcher_->reset(utext_);
    }
    ~Matches() {
        // The matcher was set on `utext_`, so it is destroyed before that text is closed.
        matcher_.reset();
        if (utext_) utext_close(utext_);
    }
    // A copy would hold the same `utext_` and close it a second time.
    Matches(const Matches&) = delete;
    Matches& operator=(const Matches&) = delete;

    bool next() {
        if (!matcher_) return false;
        UErrorCode status = U_ZERO_ERROR;
        return matcher_->find(status) && U_SUCCESS(status);
    }
    //! The group's range, or nothing when it took no part in the match.
    std::optional<ImageReferenceMarkup::Range> range(int group) const {
        // Call this only after `next` returned true, since `matcher_` is used without a test. ICU
        // reports -1 for a group that took no part in the match, and the check on `start` turns
        // that into nothing.
        UErrorCode status = U_ZERO_ERROR;
        const std::int64_t start = matcher_->start64(group, status);
        const std::int64_t end = matcher_->end64(group, status);
        if (U_FAILURE(status) || start < 0 || end < start || static_cast<std::uint64_t>(end) > text_.size())
            return std::nullopt;
        return ImageReferenceMarkup::Range{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
    }
    std::optional<std::string> group(int group) const {
        auto r = range(group);
        if (!r) return std::nullopt;
        return std::string(text_.substr(r->start, r->length()));
    }

private:
    std::string_view text_;
    UText* utext_ = nullptr;
    std::unique_ptr<icu::RegexMatcher> matcher_;
};

// On an ICU error the text comes back unchanged. The replacement follows ICU's rules, where "$"
// and a backslash have a special meaning; the callers here pass a plain space.
std::string replacedAll(const icu::RegexPattern& pattern, const std::string& text, const char16_t* replacement) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status) || !matcher) return text;
    const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(replacement), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty, because an empty string is found at any position and the loop
// would not end.
std::string replacedLiterally(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Blank stretches, such as the line feeds between two blocks, are dropped; other text is kept
// whole with its outer white space.
void appendTextSegment(std::vector<ImageReferenceMarkup::Segment>& segments, std::string_view text) {
    if (!Whitespace::istLeer(text)) segments.push_back(ImageReferenceMarkup::TextSegment{std::string(text)});
}

}  // namespace

std::vector<ImageReferenceMarkup::Reference> ImageReferenceMarkup::references(std::string_view text) {
    std::vector<Reference> found;
    Matches matches(*Patterns::shared().reference, text);
    while (matches.next()) {
        auto whole = matches.range(0);
        auto alt = matches.group(1);
        auto target = matches.group(2);
        if (!whole || !alt || !target) continue;
        found.push_back(Reference{*whole, trimmedWhiteSpace(*alt), std::move(*target)});
    }
    return found;
}

std::vector<ImageReferenceMarkup::Segment> ImageReferenceMarkup::segments(std::string_view text) {
    std::vector<Segment> out;
    std::size_t cursor = 0;
    Matches matches(*Patterns::shared().block, text);
    while (matches.next()) {
        auto whole = matches.range(0);
        if (!whole || whole->start < cursor) continue;
        if (whole->start > cursor) appendTextSegment(out, text.substr(cursor, whole->start - cursor));
        // Name and alt fall back to "", but the body stays optional: a block with an empty body
        // carries "", a header alone carries nothing.
        out.push_back(ImageSegment{matches.group(1).value_or(""), matches.group(2).value_or(""), matches.group(3)});
        cursor = whole->end;
    }
    appendTextSegment(out, text.substr(cursor));
    // `out` is empty here only when the text is blank and has no block. Returning it as one
    // segment keeps the promise that the result is never empty.
    if (out.empty()) out.push_back(TextSegment{std::string(text)});
    return out;
}

std::vector<ImageReferenceMarkup::Range> ImageReferenceMarkup::blocks(std::string_view text) {
    std::vector<Range> out;
    // Most texts hold none: no pattern is run over them.
    if (text.find("[Image: ") == std::string_view::npos) return out;
    std::size_t cursor = 0;
    Matches matches(*Patterns::shared().block, text);
    while (matches.next()) {
        auto whole = matches.range(0);
        if (!whole || whole->start < cursor) continue;
        out.push_back(*whole);
        cursor = whole->end;
    }
    return out;
}

std::string ImageReferenceMarkup::header(std::string_view name, std::string_view alt) {
    // In a name, "|" would be read as the start of the alt text and "]" as the end of the header:
    // "a|b].png" becomes "a-b).png". The alt text may keep its "|", since the pattern allows one
    // there.
    const std::string escapedName = replacedLiterally(replacedLiterally(std::string(name), "|", "-"), "]", ")");
    const std::string escapedAlt = replacedLiterally(replacedLiterally(std::string(alt), "]", ")"), "\n", " ");
    if (escapedAlt.empty()) return "[Image: " + escapedName + "]";
    return "[Image: " + escapedName + " | " + escapedAlt + "]";
}

std::string ImageReferenceMarkup::block(std::string_view name, std::string_view alt, std::string_view description) {
    std::string body = trimmedWhiteSpace(description);
    // Counted in user-perceived characters, so the cut does not split one: a body of 2001 becomes
    // its first 2000 and the ellipsis.
    if (graphemeCount(body) > maximumDescriptionCharacters)
        body = prefixCharacters(body, maximumDescriptionCharacters) + " \u2026";
    return "\n" + header(name, alt) + "\n" + body + "\n[/Image]\n";
}

std::string ImageReferenceMarkup::headerLine(std::string_view name, std::string_view alt) {
    return "\n" + header(name, alt) + "\n";
}

std::string ImageReferenceMarkup::safeAlt(std::string_view alt) {
    const Patterns& patterns = Patterns::shared();
    // Breakers become spaces before the runs are collapsed, since the first step creates new runs:
    // "a](b)" turns into "a", two spaces, "b" and a space, then shrinks to "a b" after the trim.
    std::string text = replacedAll(*patterns.altBreakers, std::string(alt), u" ");
    text = replacedAll(*patterns.whitespaceRun, text, u" ");
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace kelvane
