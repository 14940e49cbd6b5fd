/*
 * Turns inline Markdown into plain text without its markers, plus runs that say which stretch of
 * that text is strong, emphasised, struck, code or a link. Reader walks the text once from the
 * left; at a marker it scans ahead for the partner and then reads the range between them
 * recursively, with the new intent added to those already in force. Everything it keeps passes
 * through put, which builds text and runs together. All scans draw on one shared budget, and when
 * that or the nesting limit runs out there is no result at all.
 */
#include "KelvaneCore/views/InlineMarkdown.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvane {

namespace {

// Bounds the recursion of read: the whole text is depth 0, so 32 spans may lie inside each other
// and the next one makes the read fail.
constexpr int maxNesting = 32;
// Characters looked at per character of the text. Markers without partners make the scans
// for a partner run to the end of the text again and again (100,000 "*" took minutes); past
// this the text is no Markdown the reader takes, as when it nests too deep.
constexpr std::size_t lookedAtPerCharacter = 256;

bool isBlank(char16_t c) {
    return c == u'\n' || u_isUWhiteSpace(c);
}

bool isWordish(char16_t c) {
    return u_isalnum(c);
}

bool isAsciiPunctuation(char16_t c) {
    return c < 128 && std::u16string_view(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").find(c) != std::u16string_view::npos;
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

class Reader {
public:
    // The added 16 gives short texts room as well: 10 characters may cost 256 * 26 = 6656 steps.
    // The text is only viewed, so it must outlive the reader.
    explicit Reader(std::u16string_view text) : s_(text), budget_(lookedAtPerCharacter * (text.size() + 16)) {}

    // Reads the range from `from` up to but not including `to`. Scans for partners stop at `to`,
    // so a marker inside a span never pairs with one behind the span's end. False means a limit
    // was hit, and what has been put so far is then incomplete.
    bool read(std::size_t from, std::size_t to, int depth, unsigned intents, const std::u16string& target) {
        if (depth > maxNesting) return false;
        std::size_t i = from;
        while (i < to) {
            if (!spend()) return false;
            const char16_t c = s_[i];
            // Comes before all marker checks, so an escaped mark cannot open anything. A backslash
            // before any other character, or at the end of the range, stays as text.
            if (c == u'\\' && i + 1 < to && isAsciiPunctuation(s_[i + 1])) {
                put(s_.substr(i + 1, 1), intents, target);
                i += 2;
                continue;
            }
            if (c == u'`') {
                const std::size_t run = runLength(i, to, u'`');
                const auto close = findRun(i + run, to, u'`', run);
                if (close) {
                    // The content is put as it stands and not read again, so marks and backslashes
                    // inside code survive.
                    put(codeContent(i + run, *close), intents | InlineMarkdown::code, target);
                    i = *close + run;
                } else {
                    // The whole run becomes text at once. If only one backtick were passed over,
                    // the rest of "``a`" would be taken for a code span.
                    put(s_.substr(i, run), intents, target);
                    i += run;
                }
                continue;
            }
            if (c == u'<') {
                if (const auto end = autolinkEnd(i, to)) {
                    const std::u16string address(s_.substr(i + 1, *end - i - 1));
                    const bool mail = address.find(u':') == std::u16string::npos;
                    put(address, intents | InlineMarkdown::link, mail ? u"mailto:" + address : address);
                    i = *end + 1;
                    continue;
                }
            }
            if (c == u'[') {
                // Only the text in the square brackets is read on and shown; the target travels
                // along with it, so emphasis inside a link keeps the address. What is no complete
                // link leaves "[" as ordinary text.
                if (const auto link = linkAt(i, to)) {
                    if (!read(i + 1, link->textEnd, depth + 1, intents | InlineMarkdown::link, link->target))
                        return false;
                    i = link->end;
                    continue;
                }
            }
            if (c == u'*' || c == u'_' || c == u'~') {
                const std::size_t run = runLength(i, to, c);
                const unsigned pairIntent = c == u'~' ? InlineMarkdown::strikethrough : InlineMarkdown::strong;
                const unsigned singleIntent = c == u'~' ? InlineMarkdown::strikethrough : InlineMarkdown::emphasis;
                // Two marks are tried before one, so "**a**" becomes strong text and not an
                // emphasis within an emphasis.
                if (run >= 2 && opens(i, to, 2, c)) {
                    if (const auto close = findCloser(i + 2, to, c, 2)) {
                        if (!read(i + 2, *close, depth + 1, intents | pairIntent, target)) return false;
                        i = *close + 2;
                        continue;
                    }
                }
                if (opens(i, to, 1, c) && !(c == u'~' && run >= 2)) {
                    if (const auto close = findCloser(i + 1, to, c, 1)) {
                        if (!read(i + 1, *close, depth + 1, intents | singleIntent, target)) return false;
                        i = *close + 1;
                        continue;
                    }
                }
                // Only this one mark becomes text; the rest of its run is looked at afresh from
                // the next position.
                put(s_.substr(i, 1), intents, target);
                ++i;
                continue;
            }
            put(s_.substr(i, 1), intents, target);
            ++i;
        }
        return true;
    }

    InlineMarkdown::Result take() { return std::move(result_); }
    // Has to be asked even after read returned true: a scan that runs out of budget simply ends,
    // which looks like a missing partner, and at the end of the text no further step would notice.
    bool exhausted() const { return budget_ == 0; }

private:
    // textEnd is the position of the closing "]", end the one just after the closing ")".
    struct Link {
        std::size_t textEnd;
        std::size_t end;
        std::u16string target;
    };

    // One character looked at; false once the budget is spent, and every scan then ends.
    bool spend() const {
        if (budget_ == 0) return false;
        --budget_;
        return true;
    }

    // Text that continues the last run's intents and target lengthens that run, so characters put
    // one by one still form a single run. Two neighbouring links with the same target and intents
    // merge as well.
    void put(std::u16string_view text, unsigned intents, const std::u16string& target) {
        if (text.empty()) return;
        auto& runs = result_.runs;
        const std::u16string& own = (intents & InlineMarkdown::link) ? target : empty_;
        if (!runs.empty() && runs.back().intents == intents && runs.back().target == own) {
            runs.back().length += text.size();
        } else {
            // The run starts at the text's present length, so it must be recorded before the text
            // is appended.
            runs.push_back({result_.text.size(), text.size(), intents, own});
        }
        result_.text += text;
    }

    std::size_t runLength(std::size_t i, std::size_t to, char16_t c) const {
        std::size_t n = 0;
        while (i + n < to && s_[i + n] == c && spend()) ++n;
        return n;
    }

    // A run of exactly `length` marks.
    std::optional<std::size_t> findRun(std::size_t from, std::size_t to, char16_t c, std::size_t length) const {
        // Longer and shorter runs are stepped over whole, so "`a``b`" closes at its last backtick
        // and holds "a``b".
        for (std::size_t j = from; j < to && spend();) {
            if (s_[j] != c) {
                ++j;
                continue;
            }
            const std::size_t run = runLength(j, to, c);
            if (run == length) return j;
            j += run;
        }
        return std::nullopt;
    }

    // Line feeds read as spaces; one space comes off each end when both ends have one and
    // the content is not all spaces.
    std::u16string codeContent(std::size_t from, std::size_t to) const {
        std::u16string content(s_.substr(from, to - from));
        for (auto& c : content)
            if (c == u'\n') c = u' ';
        // This lets code begin or end with a backtick: "`` `a` ``" gives "`a`".
        if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' &&
            content.find_first_not_of(u' ') != std::u16string::npos)
            content = content.substr(1, content.size() - 2);
        return content;
    }

    bool intraword(std::size_t before, std::size_t after, std::size_t to, std::size_t from) const {
        const bool left = before >= from && before < s_.size() && isWordish(s_[before]);
        const bool right = after < to && isWordish(s_[after]);
        return left && right;
    }

    // `length` marks at `i` followed by text; "_" not inside a word.
    bool opens(std::size_t i, std::size_t to, std::size_t length, char16_t c) const {
        const std::size_t next = i + length;
        // A mark before a blank or at the end of the range is plain text, as in "2 * 3".
        if (next >= to || isBlank(s_[next])) return false;
        if (c == u'_' && i > 0 && isWordish(s_[i - 1])) return false;
        return true;
    }

    // Gives the position of the first mark that closes a span whose content starts at `from`. The
    // loop adds one after each `continue`, so a run is passed over with run - 1.
    std::optional<std::size_t> findCloser(std::size_t from, std::size_t to, char16_t c, std::size_t length) const {
        for (std::size_t j = from; j + length <= to && spend(); ++j) {
            if (s_[j] == u'\\' && j + 1 < to) {
                ++j;
                continue;
            }
            if (s_[j] == u'`') {
                // A code span hides its marks.
                const std::size_t run = runLength(j, to, u'`');
                if (const auto close = findRun(j + run, to, u'`', run))
                    j = *close + run - 1;
                else
                    j += run - 1;
                continue;
            }
            if (s_[j] != c) continue;
            const std::size_t run = runLength(j, to, c);
            // Marks at the start of the content or after a blank cannot close: "*a * b*" runs to
            // its last mark. The test for `from` comes first so that nothing before the content is
            // read.
            if (j == from || isBlank(s_[j - 1])) {
                j += run - 1;
                continue;
            }
            if (length == 1 && run == 2) {
                // A pair inside single marks belongs to a span of its own.
                j += run - 1;
                continue;
            }
            // Tildes must match in number, while a longer run of "*" or "_" may close a shorter
            // one with its first marks.
            if (c == u'~' && run != length) {
                j += run - 1;
                continue;
            }
            if (run >= length) {
                // In "_a_b_" the middle mark stands between two word characters and is passed
                // over, so the span holds "a_b".
                if (c == u'_' && intraword(j - 1, j + length, to, from)) {
                    j += run - 1;
                    continue;
                }
                return j;
            }
        }
        return std::nullopt;
    }

    // "<scheme:…>" or "<name@host>", without spaces or angle brackets inside.
    std::optional<std::size_t> autolinkEnd(std::size_t i, std::size_t to) const {
        // Gives the position of the closing ">", not the one after it.
        std::size_t j = i + 1;
        std::size_t end = j;
        while (end < to && s_[end] != u'>' && spend()) {
            if (s_[end] == u'<' || s_[end] < 0x20 || isBlank(s_[end])) return std::nullopt;
            ++end;
        }
        if (end >= to || end == j) return std::nullopt;
        const std::u16string_view inner = s_.substr(j, end - j);
        const auto colon = inner.find(u':');
        // A scheme needs 2 to 32 characters before the colon, the first a letter; "<a:b>" fails
        // this, holds no "@" either, and stays text.
        if (colon != std::u16string_view::npos && colon >= 2 && colon <= 32 && isAsciiLetter(inner[0])) {
            bool scheme = true;
            for (std::size_t k = 1; k < colon; ++k) {
                const char16_t c = inner[k];
                if (!(isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-'))
                    scheme = false;
            }
            if (scheme) return end;
        }
        const auto at = inner.find(u'@');
        if (at == std::u16string_view::npos || at == 0 || at + 1 >= inner.size()) return std::nullopt;
        // Some punctuation is allowed before the first "@", but only letters, digits, "-" and "."
        // after it, so a second "@" is refused.
        for (std::size_t k = 0; k < inner.size(); ++k) {
            const char16_t c = inner[k];
            const bool ok = isAsciiLetter(c) || (c >= u'0' && c <= u'9') ||
                            (k < at ? std::u16string_view(u".!#$%&'*+/=?^_`{|}~-").find(c) != std::u16string_view::npos
                                    : (c == u'-' || c == u'.' || k == at));
            if (!ok) return std::nullopt;
        }
        return end;
    }

    // "[text](target)" on one line; the target without spaces, in optional angle brackets.
    std::optional<Link> linkAt(std::size_t i, std::size_t to) const {
        // Counts open square brackets, so "[a [b] c](x)" ends its text at the second "]". The scan
        // starts on a "[", so the count is at least 1 when the first "]" lowers it.
        std::size_t level = 0;
        std::optional<std::size_t> close;
        for (std::size_t j = i; j < to && spend(); ++j) {
            if (s_[j] == u'\\') {
                ++j;
                continue;
            }
            if (s_[j] == u'\n') return std::nullopt;
            if (s_[j] == u'`') {
                const std::size_t run = runLength(j, to, u'`');
                if (const auto end = findRun(j + run, to, u'`', run))
                    j = *end + run - 1;
                else
                    j += run - 1;
                continue;
            }
            if (s_[j] == u'[') ++level;
            if (s_[j] == u']' && --level == 0) {
                close = j;
                break;
            }
        }
        // The "(" must follow directly: "[a] (b)" is no link.
        if (!close || *close + 1 >= to || s_[*close + 1] != u'(') return std::nullopt;
        // A target may hold parentheses in pairs, as a wiki address does: the link ends at the
        // first ")" that closes none of them.
        std::size_t end = *close + 2;
        std::size_t open = 0;
        while (end < to && (s_[end] != u')' || open > 0) && spend()) {
            // An escaped parenthesis is skipped and does not count. A backslash as the last
            // character moves end past `to`, which is why the check below is for >= and not for
            // equality.
            if (s_[end] == u'\\')
                ++end;
            else if (s_[end] == u'(')
                ++open;
            else if (s_[end] == u')')
                --open;
            ++end;
        }
        if (end >= to) return std::nullopt;
        std::u16string target(s_.substr(*close + 2, end - *close - 2));
        while (!target.empty() && target.front() == u' ') target.erase(0, 1);
        while (!target.empty() && target.back() == u' ') target.pop_back();
        if (target.size() >= 2 && target.front() == u'<' && target.back() == u'>')
            target = target.substr(1, target.size() - 2);
        // Applies within angle brackets too, and also turns down a title after the address, as in
        // [a](b "c"); the whole then stays text.
        if (target.find(u' ') != std::u16string::npos || target.find(u'\n') != std::u16string::npos)
            return std::nullopt;
        std::u16string unescaped;
        // Backslashes go last, after the target has been cut out and checked: "a\)b" becomes
        // "a)b".
        for (std::size_t k = 0; k < target.size(); ++k) {
            if (target[k] == u'\\' && k + 1 < target.size() && isAsciiPunctuation(target[k + 1])) ++k;
            unescaped += target[k];
        }
        return Link{*close, end + 1, unescaped};
    }

    std::u16string_view s_;
    // Mutable because the scanning methods are const and still have to pay for what they look at.
    mutable std::size_t budget_;
    InlineMarkdown::Result result_;
    const std::u16string empty_;
};

}  // namespace

std::optional<InlineMarkdown::Result> InlineMarkdown::tokenize(std::u16string_view text) {
    Reader reader(text);
    if (!reader.read(0, text.size(), 0, 0, {}) || reader.exhausted()) return std::nullopt;
    return reader.take();
}

std::optional<InlineMarkdown::Result> InlineMarkdown::tokenizeUtf8(std::string_view text) {
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The view points into `unicode`, which lives until the result, with its own copies of the
    // text, has been made. Run positions therefore count UTF-16 units, not bytes of the UTF-8
    // input.
    return tokenize(std::u16string_view(unicode.getBuffer(), static_cast<std::size_t>(unicode.length())));
}

}  // namespace kelvane
