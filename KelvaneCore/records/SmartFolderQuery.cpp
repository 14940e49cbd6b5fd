/*
 * Query text becomes a tree of terms, phrases and tags joined by and, or and not. The tokenizer
 * splits the text by grapheme clusters, then a recursive descent parser consumes the tokens from
 * the front of one shared queue. Incomplete input is mostly tolerated and yields what could be
 * read, with a flag for unread tokens; nesting beyond the limit yields no tree at all. The tree
 * questions walk a finished tree, and the tag text function goes the other way, from a tag name to
 * query text.
 */
#include "KelvaneCore/records/SmartFolderQuery.h"

#include "KelvaneCore/services/GivenName.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <deque>
#include <memory>

namespace kelvane {

// ---- Tree questions ----

std::vector<std::string> SmartQueryNode::requiredTagNames() const {
    // Only tags reached through and-nodes must hold for a match; or-nodes and negations add
    // nothing. `tag:a (tag:b OR tag:c)` gives just a. Repeated names are kept.
    std::vector<std::string> names;
    if (kind_ == Kind::tag) {
        names.push_back(text_);
    } else if (kind_ == Kind::and_) {
        for (const auto& child : children_) {
            auto more = child.requiredTagNames();
            names.insert(names.end(), more.begin(), more.end());
        }
    }
    return names;
}

// Collects leaves from left to right, repeats included. A negation drops everything beneath it,
// even a second negation: `a OR (b -c)` gives a and b.
std::vector<SmartQueryNode> SmartQueryNode::positiveLeaves() const {
    switch (kind_) {
        case Kind::term:
        case Kind::phrase:
        case Kind::tag: return {*this};
        case Kind::and_:
        case Kind::or_: {
            std::vector<SmartQueryNode> leaves;
            for (const auto& child : children_) {
                auto more = child.positiveLeaves();
                leaves.insert(leaves.end(), more.begin(), more.end());
            }
            return leaves;
        }
        case Kind::not_: break;
    }
    return {};
}

bool SmartFolderTags::sameName(std::string_view a, std::string_view b) {
    return givenname::sameTag(a, b);
}

// ---- Tokens ----

namespace {

// The text is filled for terms, phrases and tags only; the other kinds leave it empty.
struct Token {
    enum class Kind { term, phrase, tag, open, close, and_, or_, not_ };
    Kind kind;
    std::string text;
};

// Straight and typographic quotes form one set, so a quote opened with one form may be closed with
// another.
bool isQuote(UChar32 c) {
    return c == 0x22 || c == 0x201C || c == 0x201D || c == 0x201E;
}

//! Spaces and tabs only (category Zs and U+0009); line breaks stay.
bool isPhraseTrim(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

std::string utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::vector<Token> tokenize(std::string_view query) {
    // Characters are grapheme clusters; each decision looks at the cluster's first scalar.
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(query.data(), static_cast<std::int32_t>(query.size())));
    // Each pair holds UTF-16 offsets [start, end) into `u`. The indices used from here on count
    // clusters, so they must go through this table before they touch the string.
    std::vector<std::pair<std::int32_t, std::int32_t>> clusters;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // No tokens on an ICU failure, which the caller treats like an empty query.
    if (U_FAILURE(status) || !it) return {};
    it->setText(u);
    for (std::int32_t start = it->first(), end = it->next(); end != icu::BreakIterator::DONE;
         start = end, end = it->next())
        clusters.emplace_back(start, end);
    auto first = [&](std::size_t i) { return u.char32At(clusters[i].first); };
    auto piece = [&](std::size_t from, std::size_t to) {  // clusters [from, to)
        // An empty range needs its own answer, because `to - 1` would wrap around at 0.
        if (from >= to) return icu::UnicodeString();
        return icu::UnicodeString(u, clusters[from].first, clusters[to - 1].second - clusters[from].first);
    };

    std::vector<Token> tokens;
    std::size_t i = 0;
    const std::size_t n = clusters.size();
    // The text between the quote at i and the next one (or the end), trimmed of blanks; none
    // when nothing is left. i moves past the closing quote.
    auto quoted = [&]() -> std::optional<std::string> {
        std::size_t end = i + 1;
        while (end < n && !isQuote(first(end))) ++end;
        std::size_t from = i + 1, to = end;
        while (from < to && isPhraseTrim(first(from))) ++from;
        while (to > from && isPhraseTrim(first(to - 1))) --to;
        // An unclosed quote takes the rest of the text, and `i` then stops at the end rather than
        // beyond it.
        i = end < n ? end + 1 : end;
        if (to > from) return utf8(piece(from, to));
        return std::nullopt;
    };
    while (i < n) {
        const UChar32 c = first(i);
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            ++i;
        } else if (c == '(') {
            tokens.push_back({Token::Kind::open, {}});
            ++i;
        } else if (c == ')') {
            tokens.push_back({Token::Kind::close, {}});
            ++i;
        } else if (c == '-' || c == '!') {
            // Only reached at the start of a token: `-mail` is a negation, while `e-mail` stays
            // one word because the word loop does not stop at a hyphen.
            tokens.push_back({Token::Kind::not_, {}});
            ++i;
        } else if (isQuote(c)) {
            if (auto text = quoted()) tokens.push_back({Token::Kind::phrase, std::move(*text)});
        } else if (c == '&' || c == '|') {
            // A run of the same sign is one operator, so `&&` means the same as `&`.
            const UChar32 same = c;
            while (i < n && first(i) == same) ++i;
            tokens.push_back({same == '&' ? Token::Kind::and_ : Token::Kind::or_, {}});
        } else {
            std::size_t end = i;
            while (end < n) {
                const UChar32 d = first(end);
                if (u_hasBinaryProperty(d, UCHAR_WHITE_SPACE) || d == '(' || d == ')' || d == '&' || d == '|' ||
                    isQuote(d))
                    break;
                ++end;
            }
            const std::size_t length = end - i;  // in characters
            icu::UnicodeString word = piece(i, end);
            i = end;
            icu::UnicodeString upper(word);
            // The root locale keeps the keywords independent of the user's language; Turkish rules
            // would turn the i of "nicht" into a dotted capital and miss the match.
            upper.toUpper(icu::Locale::getRoot());
            const std::string key = utf8(upper);
            // Keywords match in any letter case. Someone looking for the word itself has to quote
            // it: `"und"` becomes a phrase.
            if (key == "AND" || key == "UND") {
                tokens.push_back({Token::Kind::and_, {}});
                continue;
            }
            if (key == "OR" || key == "ODER") {
                tokens.push_back({Token::Kind::or_, {}});
                continue;
            }
            if (key == "NOT" || key == "NICHT") {
                tokens.push_back({Token::Kind::not_, {}});
                continue;
            }
            icu::UnicodeString lower(word);
            lower.toLower(icu::Locale::getRoot());
            // A quoted name right after "tag:" or "#": a tag whose name a word could not hold.
            if ((lower == icu::UnicodeString(u"tag:") || word == icu::UnicodeString(u"#")) && i < n &&
                isQuote(first(i))) {
                // The word ended at the quote, so `tag:"a b"` arrives here with the quote next in
                // line. A blank name produces no token.
                if (auto name = quoted()) tokens.push_back({Token::Kind::tag, std::move(*name)});
                continue;
            }
            // A bare `tag:` is too short for this branch and ends up as an ordinary term, as does
            // a lone `#` below.
            if (lower.startsWith(icu::UnicodeString(u"tag:")) && length > 4) {
                tokens.push_back({Token::Kind::tag, utf8(word.tempSubString(word.moveIndex32(0, 4)))});
                continue;
            }
            if (word.startsWith(icu::UnicodeString(u'#')) && length > 1) {
                tokens.push_back({Token::Kind::tag, utf8(word.tempSubString(1))});
                continue;
            }
            // One leading plus and one trailing asterisk are dropped: `+invoice*` searches for
            // invoice, and a lone `+` or `*` leaves nothing to add.
            if (word.startsWith(icu::UnicodeString(u'+'))) word.remove(0, 1);
            if (word.endsWith(icu::UnicodeString(u'*'))) word.truncate(word.length() - 1);
            if (!word.isEmpty()) tokens.push_back({Token::Kind::term, utf8(word)});
        }
    }
    return tokens;
}

// ---- Parser ----

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(tokens.begin(), tokens.end()) {}
    bool tooDeep() const { return tooDeep_; }
    bool tokensLeft() const { return !tokens_.empty(); }

    // AND binds tighter than OR: `a b | c` reads as (a and b) or c. With no operand before the
    // first OR there is no tree, and the tokens stay in the queue.
    std::optional<SmartQueryNode> parseOr() {
        auto result = parseAnd();
        if (!result) return std::nullopt;
        // The operands are collected first and the node built once: rebuilding it per OR
        // copied every earlier operand each time.
        std::vector<SmartQueryNode> operands;
        while (!tokens_.empty() && tokens_.front().kind == Token::Kind::or_) {
            tokens_.pop_front();
            auto next = parseAnd();
            // The left side is moved out only after a right side was read, so `a OR` remains plain
            // a.
            if (!next) break;
            if (operands.empty()) {
                // A leading OR group (from parentheses) is extended rather than nested.
                if (result->kind() == SmartQueryNode::Kind::or_)
                    operands = result->children();
                else
                    operands.push_back(std::move(*result));
            }
            operands.push_back(std::move(*next));
        }
        if (!operands.empty()) result = SmartQueryNode::anyOf(std::move(operands));
        return result;
    }

private:
    // Operands standing side by side are joined by and. Explicit AND tokens are skipped wherever
    // they occur, so `a AND b` and `a b` give the same tree.
    std::optional<SmartQueryNode> parseAnd() {
        std::vector<SmartQueryNode> operands;
        while (!tokens_.empty()) {
            const auto kind = tokens_.front().kind;
            if (kind == Token::Kind::and_) {
                tokens_.pop_front();
                continue;
            }
            // Left in the queue on purpose: the OR belongs to parseOr and the parenthesis to the
            // group that opened it.
            if (kind == Token::Kind::close || kind == Token::Kind::or_) break;
            auto operand = parseUnary();
            // An empty group or a NOT without an operand ends the run; the operands read so far
            // are kept and later tokens remain unread.
            if (!operand) break;
            operands.push_back(std::move(*operand));
        }
        if (operands.empty()) return std::nullopt;
        // A single operand is not wrapped, so `(a)` is the same tree as `a`.
        if (operands.size() == 1) return std::move(operands.front());
        return SmartQueryNode::allOf(std::move(operands));
    }

    // NOT takes just the next operand: `-a b` is (not a) and b. The token is removed before it is
    // examined, so each call makes progress.
    std::optional<SmartQueryNode> parseUnary() {
        if (tokens_.empty() || tooDeep_) return std::nullopt;
        Token token = std::move(tokens_.front());
        tokens_.pop_front();
        switch (token.kind) {
            case Token::Kind::term: return SmartQueryNode::term(std::move(token.text));
            case Token::Kind::phrase: return SmartQueryNode::phrase(std::move(token.text));
            case Token::Kind::tag: return SmartQueryNode::tag(std::move(token.text));
            case Token::Kind::not_: {
                if (!enter()) return std::nullopt;
                auto child = parseUnary();
                --depth_;
                if (!child) return std::nullopt;
                return SmartQueryNode::negation(std::move(*child));
            }
            case Token::Kind::open: {
                if (!enter()) return std::nullopt;
                auto inner = parseOr();
                --depth_;
                // The closing parenthesis is optional at the end of the text: `(a b` reads like
                // `(a b)`.
                if (!tokens_.empty() && tokens_.front().kind == Token::Kind::close) tokens_.pop_front();
                return inner;
            }
            // parseAnd filters out operators and closing parentheses, so this is reached only when
            // one directly follows a NOT.
            default: return std::nullopt;
        }
    }

    // Counts the negations and parentheses currently open, which bounds the recursion and the
    // depth of the tree. Emptying the queue makes the loops of the outer calls stop as well.
    bool enter() {
        if (++depth_ > SmartQueryParser::maxDepth) {
            tooDeep_ = true;
            tokens_.clear();  // nothing more is read: the whole query is unusable
            return false;
        }
        return true;
    }

    std::deque<Token> tokens_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

// Drops the flag for unread tokens: `a ) b` gives a, with no sign that b was not read.
std::optional<SmartQueryNode> SmartQueryParser::parse(std::string_view query) {
    return parseWhole(query).tree;
}

// Quotes the name when it holds a character that would end a word: `a b` becomes `tag:"a b"`,
// since `tag:a b` would read as tag a and term b. `a-b` needs no quotes.
std::string SmartQueryParser::tagText(std::string_view name) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    bool endsAWord = false;
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        // Malformed UTF-8 plays no part in the decision, but its bytes stay in the returned text.
        if (c < 0) continue;
        if (isQuote(c)) return "tag:" + std::string(name);
        endsAWord =
            endsAWord || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || c == '(' || c == ')' || c == '&' || c == '|';
    }
    return endsAWord ? "tag:\"" + std::string(name) + "\"" : "tag:" + std::string(name);
}

SmartQueryParser::Whole SmartQueryParser::parseWhole(std::string_view query) {
    auto tokens = tokenize(query);
    if (tokens.empty()) return {};
    Parser parser(std::move(tokens));
    auto tree = parser.parseOr();
    // Must be asked after parsing and before the tree is used: a partial tree may exist, and the
    // emptied queue would make it look fully read.
    if (parser.tooDeep()) return {};
    return {std::move(tree), parser.tokensLeft()};
}

}  // namespace kelvane
