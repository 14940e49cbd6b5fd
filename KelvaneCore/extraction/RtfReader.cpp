/*
 * Turns RTF source into UTF-8 plain text in a single pass, without building a document tree. The
 * main loop in read() splits the source into braces, control sequences and plain characters, and
 * the handlers pass what they find to byte(), character() or unicode(), which append to one shared
 * text. Group settings are saved at an opening brace and restored at the closing one, so a skipped
 * destination ends with its group. Code-page bytes and a high surrogate may have to wait for what
 * follows, so they are flushed before later text is written, which keeps the output in source
 * order.
 */
#include "KelvaneCore/extraction/RtfReader.h"

#include "KelvaneCore/extraction/Textkodierung.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace kelvane {

namespace {

// Encodes one code point as one to four bytes: U+2014 takes the three-byte branch and becomes E2
// 80 94. Surrogate values are not checked for here; unicode() pairs or replaces them before
// calling.
std::string utf8Of(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Names the charset for an \ansicpg number. Numbers without a case of their own are taken as
// Windows code pages, so 1251 gives "windows-1251".
std::string charsetOfCodePage(int codePage) {
    switch (codePage) {
        case 65001: return "UTF-8";
        case 932: return "Shift_JIS";
        case 936: return "GBK";
        case 949: return "EUC-KR";
        case 950: return "Big5";
        case 10000: return "macintosh";
        case 437: return "IBM437";
        case 850: return "IBM850";
        default: return "windows-" + std::to_string(codePage);
    }
}

class RtfParser {
public:
    explicit RtfParser(std::string_view source) : source_(source) {}

    std::optional<std::string> read() {
        std::size_t start = 0;
        while (start < source_.size() && std::isspace(static_cast<unsigned char>(source_[start]))) ++start;
        // Leading white space is tolerated, but without this signature the source is not RTF and
        // the result is nullopt. An RTF document without text gives an empty string instead.
        if (source_.substr(start, 5) != "{\\rtf") return std::nullopt;
        // Reading starts at the opening brace itself, so the document's own group is pushed too
        // and an empty stack later means that it has closed.
        pos_ = start;
        while (pos_ < source_.size()) {
            const char c = source_[pos_++];
            if (c == '{' || c == '}') pendingSkip_ = 0;  // a group also ends a Unicode fallback
            if (c == '{') {
                // The new group works on a copy of the state and so inherits skip and unicodeSkip;
                // whatever it changes is undone by the pop at its closing brace.
                stack_.push_back(state_);
                state_.destinationStart = true;
            } else if (c == '}') {
                // Pending input does not reach past a closing brace: a lead byte is not joined
                // with a byte after it, and a lone high surrogate becomes U+FFFD.
                flushBytes();
                flushSurrogate();
                if (stack_.empty()) break;
                state_ = stack_.back();
                stack_.pop_back();
                if (stack_.empty()) break;  // the document's own group has ended
            } else if (c == '\\') {
                controlSequence();
            } else if (c == '\r' || c == '\n') {
                // line ends in the source carry no meaning
            } else {
                state_.destinationStart = false;
                if (!skipFallback()) byte(static_cast<unsigned char>(c));
            }
        }
        // Also reached when the source ends before its last group is closed; the text gathered so
        // far is still returned.
        flushBytes();
        flushSurrogate();
        return text_;
    }

private:
    // The settings that belong to a group. The charset, the pending input and the fallback count
    // are kept outside it and are not restored at a closing brace.
    struct State {
        bool skip = false;
        bool destinationStart = false;  // nothing but control words since the group opened
        int unicodeSkip = 1;
    };

    // Called with pos_ just after the backslash. A letter starts a control word with an optional
    // number; any other character is a control symbol of its own.
    void controlSequence() {
        if (pos_ >= source_.size()) return;
        const char c = source_[pos_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++pos_;
            controlSymbol(c);
            return;
        }
        std::size_t wordStart = pos_;
        while (pos_ < source_.size() && std::isalpha(static_cast<unsigned char>(source_[pos_]))) ++pos_;
        std::string word(source_.substr(wordStart, pos_ - wordStart));
        std::optional<long> parameter;
        std::size_t numberStart = pos_;
        if (pos_ < source_.size() && source_[pos_] == '-') ++pos_;
        std::size_t digitsStart = pos_;
        while (pos_ < source_.size() && pos_ - digitsStart < 10 &&
               std::isdigit(static_cast<unsigned char>(source_[pos_])))
            ++pos_;
        if (pos_ > digitsStart) {
            parameter = std::stol(std::string(source_.substr(numberStart, pos_ - numberStart)));
        } else {
            // A minus without digits is no parameter and is given back as text: \par-x yields a
            // line feed and "-x".
            pos_ = numberStart;
        }
        // One space only delimits the control word and is swallowed; a second one is text.
        if (pos_ < source_.size() && source_[pos_] == ' ') ++pos_;
        controlWord(word, parameter);
    }

    void controlSymbol(char c) {
        const bool atStart = state_.destinationStart;
        state_.destinationStart = false;
        switch (c) {
            case '*':
                // \* marks a destination that a reader may ignore, so the group is dropped up to
                // its closing brace, whatever word follows.
                if (atStart) state_.skip = true;
                return;
            case '\'': {
                if (pos_ + 2 > source_.size()) return;
                const std::string hex(source_.substr(pos_, 2));
                pos_ += 2;
                char* end = nullptr;
                const long value = std::strtol(hex.c_str(), &end, 16);
                // Both characters are already consumed here, so a pair that is not a number is
                // dropped and does not turn up as text.
                if (end != hex.c_str() + 2) return;
                if (!skipFallback()) byte(static_cast<unsigned char>(value));
                return;
            }
            case '\r':
            // With a CR LF after the backslash, the CR gives the line feed and the main loop
            // ignores the LF, so only one is written.
            case '\n': character(U'\n'); return;
            case '~': character(U'\u00A0'); return;
            case '_': character(U'\u2011'); return;
            case '-': return;  // optional hyphen
            default:
                if (!skipFallback()) byte(static_cast<unsigned char>(c));  // \\ \{ \}
        }
    }

    void controlWord(const std::string& word, std::optional<long> parameter) {
        const bool atStart = state_.destinationStart;
        state_.destinationStart = false;
        // Destinations whose content is not body text. They count only as the first control word
        // of a group, and nested groups inherit the skip. A field loses its instruction (fldinst)
        // but keeps its displayed result, since fldrslt is not listed.
        static const std::vector<std::string_view> ignoredDestinations = {"fonttbl",
                                                                          "colortbl",
                                                                          "stylesheet",
                                                                          "info",
                                                                          "pict",
                                                                          "object",
                                                                          "header",
                                                                          "headerl",
                                                                          "headerr",
                                                                          "headerf",
                                                                          "footer",
                                                                          "footerl",
                                                                          "footerr",
                                                                          "footerf",
                                                                          "fldinst",
                                                                          "listtable",
                                                                          "listoverridetable",
                                                                          "rsidtbl",
                                                                          "generator",
                                                                          "filetbl",
                                                                          "revtbl",
                                                                          "xmlnstbl",
                                                                          "themedata",
                                                                          "colorschememapping",
                                                                          "datastore",
                                                                          "latentstyles",
                                                                          "pgdsctbl",
                                                                          "nonshppict",
                                                                          "bkmkstart",
                                                                          "bkmkend",
                                                                          "template",
                                                                          "userprops"};
        if (atStart &&
            std::find(ignoredDestinations.begin(), ignoredDestinations.end(), word) != ignoredDestinations.end()) {
            state_.skip = true;
            return;
        }
        if (word == "bin") {
            const long count = std::max(0L, parameter.value_or(0));
            // The raw bytes after \bin may contain braces and backslashes, so they are jumped over
            // unparsed, also inside a skipped picture. A count past the end stops at the end.
            pos_ = std::min(source_.size(), pos_ + static_cast<std::size_t>(count));
            return;
        }
        if (word == "ansicpg" && parameter) {
            charset_ = charsetOfCodePage(static_cast<int>(*parameter));
            return;
        }
        if (word == "uc") {
            state_.unicodeSkip = static_cast<int>(std::clamp(parameter.value_or(1), 0L, 10L));
            return;
        }
        if (word == "u" && parameter) {
            long value = *parameter;
            if (value < 0) value += 65536;
            unicode(static_cast<char32_t>(std::clamp(value, 0L, 65535L)));
            pendingSkip_ = state_.unicodeSkip;
            return;
        }
        // Table cells end in a tab and rows in a line feed, so a\cell b\cell\row gives "a", tab,
        // "b", tab, line feed. Words not handled here leave no text.
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
            character(U'\n');
        } else if (word == "tab" || word == "cell") {
            character(U'\t');
        } else if (word == "emdash") {
            character(U'\u2014');
        } else if (word == "endash") {
            character(U'\u2013');
        } else if (word == "bullet") {
            character(U'\u2022');
        } else if (word == "lquote") {
            character(U'\u2018');
        } else if (word == "rquote") {
            character(U'\u2019');
        } else if (word == "ldblquote") {
            character(U'\u201C');
        } else if (word == "rdblquote") {
            character(U'\u201D');
        }
    }

    // After \uN the next characters stand in for readers without Unicode; they are dropped.
    bool skipFallback() {
        if (pendingSkip_ <= 0) return false;
        --pendingSkip_;
        return true;
    }

    void byte(unsigned char b) {
        if (state_.skip) return;
        // ASCII goes straight to the text only while no byte is waiting. After one it may be the
        // second half of a character: in Shift_JIS, \'83 followed by A is a single katakana
        // letter, so both stay together for decoding.
        if (b < 0x80 && bytes_.empty()) {
            flushSurrogate();
            text_ += static_cast<char>(b);
            return;
        }
        flushSurrogate();
        bytes_ += static_cast<char>(b);
    }

    void character(char32_t c) {
        pendingSkip_ = 0;
        if (state_.skip) return;
        flushBytes();
        flushSurrogate();
        text_ += utf8Of(c);
    }

    void unicode(char32_t c) {
        if (state_.skip) return;
        flushBytes();
        if (c >= 0xD800 && c < 0xDC00) {
            // A high surrogate already waiting has found no partner and is written as U+FFFD
            // before the new one takes its place.
            flushSurrogate();
            highSurrogate_ = c;
            return;
        }
        if (c >= 0xDC00 && c < 0xE000) {
            if (highSurrogate_) {
                // Joins the halves into one code point: D83D and DE00 give 0x10000 + 0xF400 +
                // 0x200, which is U+1F600.
                text_ += utf8Of(0x10000 + ((highSurrogate_ - 0xD800) << 10) + (c - 0xDC00));
                highSurrogate_ = 0;
            } else {
                text_ += utf8Of(U'\uFFFD');
            }
            return;
        }
        flushSurrogate();
        text_ += utf8Of(c);
    }

    // Zero can mean "none waiting" because it is not a surrogate value.
    void flushSurrogate() {
        if (!highSurrogate_) return;
        text_ += utf8Of(U'\uFFFD');
        highSurrogate_ = 0;
    }

    // Code-page bytes and a lone high surrogate never wait at the same time.
    void flushBytes() {
        if (bytes_.empty()) return;
        // The bytes are decoded as one run, since a multi-byte character may come from several
        // \'hh sequences.
        text_ += Textkodierung::lies(std::string_view(bytes_), charset_);
        bytes_.clear();
    }

    // Only a view: the caller's source must outlive the parser.
    std::string_view source_;
    std::size_t pos_ = 0;
    State state_;
    std::vector<State> stack_;
    // Used until \ansicpg names another code page.
    std::string charset_ = "windows-1252";
    std::string bytes_;  // code-page bytes not yet decoded
    std::string text_;
    int pendingSkip_ = 0;
    char32_t highSurrogate_ = 0;
};

}  // namespace

std::optional<std::string> RtfReader::text(std::string_view source) {
    // Each call gets its own parser, so nothing carries over from one document to the next.
    return RtfParser(source).read();
}

}  // namespace kelvane
