/*
 * Reads shell text into commands and words, then rebuilds the curl commands from their words.
 * befehle keeps two records of each command, the raw text and the word list; mehrzeilig picks
 * curlZeilen for commands whose first word is curl and the raw text for the others. Words keep
 * their quotes and backslashes exactly as typed, which lets curlZeilen put them back without
 * quoting again and lets jsonEingerueckt recognise a quoted body. The JSON layout works on the
 * text itself, so key order, number spelling and repeated keys survive.
 */
#include "Kelvane/apidocs/CurlFormat.h"

#include "KelvaneCore/services/GivenName.h"

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <set>

namespace kelvane::apidocs {

namespace {

using Chars = std::vector<std::string>;

// The user-perceived characters of UTF-8 text, each as its own UTF-8 text.
Chars characters(std::string_view text) {
    Chars out;
    const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the text is cut into bytes. The ASCII syntax characters are still
    // found, and joining the pieces gives back the same text.
    if (U_FAILURE(status) || !it) {
        for (const char c : text) out.emplace_back(1, c);
        return out;
    }
    it->setText(unicode);
    int32_t previous = it->first();
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        std::string piece;
        unicode.tempSubStringBetween(previous, b).toUTF8String(piece);
        out.push_back(std::move(piece));
        previous = b;
    }
    return out;
}

// Options whose following word is their value and must stay on the same line. An option not listed
// here counts as a bare flag, and the word after it is then read as an address or a loose word.
const std::set<std::string, std::less<>>& mitWert() {
    static const std::set<std::string, std::less<>> options{"-X",
                                                            "--request",
                                                            "-H",
                                                            "--header",
                                                            "-d",
                                                            "--data",
                                                            "--data-raw",
                                                            "--data-binary",
                                                            "--data-urlencode",
                                                            "-F",
                                                            "--form",
                                                            "-o",
                                                            "--output",
                                                            "-u",
                                                            "--user",
                                                            "-A",
                                                            "--user-agent",
                                                            "-e",
                                                            "--referer",
                                                            "-T",
                                                            "--upload-file",
                                                            "-b",
                                                            "--cookie",
                                                            "-m",
                                                            "--max-time"};
    return options;
}

bool isBodyOption(std::string_view word) {
    return word == "-d" || word == "--data" || word == "--data-raw";
}

// `none`: no context is open.
enum class Kontext { none, einfach, doppelt, ersetzung };

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += separator;
        text += words[i];
    }
    return text;
}

}  // namespace

// One pass over the characters with a stack of open quotes and substitutions. Blanks and line ends
// separate only while the stack is empty, so a quoted body or $(date +%s) stays one word even with
// spaces or line breaks inside.
std::vector<CurlFormat::Befehl> CurlFormat::befehle(std::string_view text) {
    std::string whole(text);
    // The added line end lets the last command finish through the same branch as the others.
    whole += '\n';
    const Chars c = characters(whole);
    const std::size_t n = c.size();
    std::vector<Befehl> commands;
    std::string roh;
    std::string word;
    std::vector<std::string> words;
    std::vector<Kontext> open;

    auto endWord = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        // A moved-from string has no specified content, so it is cleared before the next word is
        // collected.
        word.clear();
    };
    auto complete = [&](bool appended) {
        // Blank lines inside the text become commands without words, so that mehrzeilig can
        // reproduce them: "a", an empty line and "b" give three commands. Only the blank remainder
        // before the added line end is dropped, otherwise a text ending in a line break would gain
        // an empty command.
        if (!(appended && words.empty() && givenname::isBlank(roh))) commands.push_back({roh, words});
        roh.clear();
        words.clear();
    };
    auto take = [&](const std::string& ch) {
        roh += ch;
        word += ch;
    };

    for (std::size_t i = 0; i < n; ++i) {
        const std::string& ch = c[i];
        const std::string* next = i + 1 < n ? &c[i + 1] : nullptr;
        if (open.empty()) {
            // A continuation ends the word but not the command. It has to be tested before the
            // plain line end and before the general backslash rule below, which would pull the
            // line break into the word.
            if (ch == "\\" && next && *next == "\n") {
                roh += "\\\n";
                endWord();
                ++i;
                continue;
            }
            if (ch == "\n") {
                endWord();
                complete(i + 1 == n);
                continue;
            }
            if (ch == " " || ch == "\t") {
                roh += ch;
                endWord();
                continue;
            }
        }
        // From here on the character belongs to the word, quote marks included; the rest only
        // tracks which context is open.
        take(ch);
        const Kontext innermost = open.empty() ? Kontext::none : open.back();
        // Inside single quotes a backslash is an ordinary character, so only the next single quote
        // closes them.
        if (innermost == Kontext::einfach) {
            if (ch == "'") open.pop_back();
        } else if (innermost == Kontext::doppelt) {
            // The escaped character is taken along unseen, so \" does not close the quotes.
            if (ch == "\\" && next) {
                take(*next);
                ++i;
            } else if (ch == "\"") {
                open.pop_back();
            } else if (ch == "$" && next && *next == "(") {
                take(*next);
                ++i;
                // A substitution opens a fresh context inside the quotes, so in "$(echo "x")" the
                // inner quotes pair with each other and not with the outer ones.
                open.push_back(Kontext::ersetzung);
            }
        } else {
            if (ch == "\\" && next) {
                take(*next);
                ++i;
            } else if (ch == "'") {
                open.push_back(Kontext::einfach);
            } else if (ch == "\"") {
                open.push_back(Kontext::doppelt);
            } else if (ch == "$" && next && *next == "(") {
                take(*next);
                ++i;
                open.push_back(Kontext::ersetzung);
            } else if (ch == ")" && innermost == Kontext::ersetzung) {
                open.pop_back();
            }
        }
    }
    // Reached with something left when the added line end did not finish the command: a quote was
    // never closed and swallowed it, or the text ended in a backslash and made it a continuation.
    // What was read so far is still delivered.
    if (!roh.empty() || !word.empty() || !words.empty()) {
        endWord();
        if (!(words.empty() && givenname::isBlank(roh))) commands.push_back({roh, words});
    }
    return commands;
}

// Expects curl as the first word, which is skipped and written anew. The words curl $u -s -X POST
// -d '{"a":1}' give the line curl -s -X POST $u with a continuation, then -d '{"a":1}' indented by
// two spaces.
std::string CurlFormat::curlZeilen(const std::vector<std::string>& woerter) {
    std::vector<std::string> first{"curl"};
    std::optional<std::string> method;
    std::optional<std::string> address;
    std::vector<std::string> optionLines;
    std::vector<std::string> tail;
    for (std::size_t i = 1; i < woerter.size(); ++i) {
        const std::string& w = woerter[i];
        // Only a separator standing as its own word counts. It and everything after it go
        // unchanged onto the last line, since later words belong to another command or to the
        // redirection.
        if (w == "|" || w == "&&" || w == ";" || w == ">") {
            tail.assign(woerter.begin() + static_cast<std::ptrdiff_t>(i), woerter.end());
            break;
        }
        // An option at the very end has no value to take and falls through to the flags.
        if (mitWert().contains(w) && i + 1 < woerter.size()) {
            const std::string& value = woerter[++i];
            if (w == "-X" || w == "--request")
                method = value;
            else if (isBodyOption(w))
                optionLines.push_back(w + " " + jsonEingerueckt(value).value_or(value));
            else
                optionLines.push_back(w + " " + value);
            continue;
        }
        if (w.starts_with("-")) {
            first.push_back(w);
            continue;
        }
        if (!address) {
            address = w;
            continue;
        }
        // The first loose word was the address; further ones get a line each so that nothing is
        // lost.
        optionLines.push_back(w);
    }
    if (method) {
        first.push_back("-X");
        first.push_back(*method);
    }
    if (address) first.push_back(*address);
    std::vector<std::string> lines{joined(first, " ")};
    for (const auto& line : optionLines) lines.push_back("  " + line);
    if (!tail.empty()) lines.push_back("  " + joined(tail, " "));
    return joined(lines, " \\\n");
}

std::optional<std::string> CurlFormat::jsonEingerueckt(std::string_view value) {
    const Chars c = characters(value);
    // Needs the surrounding single quotes that befehle left on the word.
    if (c.size() < 2 || c.front() != "'" || c.back() != "'") return std::nullopt;
    std::string inner;
    for (std::size_t i = 1; i + 1 < c.size(); ++i) {
        // A quote inside means the word is pieced together from several quoted parts, so its inner
        // text is not the JSON by itself.
        if (c[i] == "'") return std::nullopt;
        inner += c[i];
    }
    if (c.size() < 3 || (c[1] != "{" && c[1] != "[")) return std::nullopt;
    // accept checks without throwing, and einruecken, which does not validate, gets only
    // well-formed JSON from here.
    if (!nlohmann::json::accept(inner)) return std::nullopt;
    // Up to 40 characters between the quotes stay on one line as typed; 41 are indented.
    if (c.size() - 2 <= 40) return std::string(value);
    return "'" + einruecken(inner, "  ") + "'";
}

// Puts basis before each new line but not before the first, which continues the option's line.
// With a basis of two spaces, {"a":[1,2]} puts "a": [ after four spaces, 1, and 2 after six, ]
// after four and } after two.
std::string CurlFormat::einruecken(std::string_view json, std::string_view basis) {
    const Chars c = characters(json);
    std::string out;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    auto lineBreak = [&] {
        out += '\n';
        out += basis;
        for (int d = 0; d < depth; ++d) out += "  ";
    };
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::string& ch = c[i];
        if (inString) {
            out += ch;
            // An escaped character never ends the string, and of two backslashes the second only
            // uses up the first one's effect.
            if (escaped)
                escaped = false;
            else if (ch == "\\")
                escaped = true;
            else if (ch == "\"")
                inString = false;
            continue;
        }
        if (ch == "\"") {
            out += ch;
            inString = true;
        } else if (ch == "{" || ch == "[") {
            const std::string closer = ch == "{" ? "}" : "]";
            std::size_t j = i + 1;
            while (j < c.size() && c[j] == " ") ++j;
            // An empty object or array stays together as {} or []; jumping to j skips the closer,
            // so depth is not touched.
            if (j < c.size() && c[j] == closer) {
                out += ch + closer;
                i = j;
                continue;
            }
            out += ch;
            ++depth;
            lineBreak();
        } else if (ch == "}" || ch == "]") {
            // The depth drops before the break so that the closer lines up with the line that
            // opened it.
            if (depth > 0) --depth;
            lineBreak();
            out += ch;
        } else if (ch == ",") {
            out += ch;
            lineBreak();
        } else if (ch == ":") {
            out += ": ";
        } else if (ch == " " || ch == "\t" || ch == "\n") {
            // Whitespace between tokens is dropped because breaks and the blank after a colon are
            // set here.
            continue;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string CurlFormat::mehrzeilig(std::string_view text) {
    std::vector<std::string> pieces;
    for (const auto& command : befehle(text)) {
        if (!command.woerter.empty() && command.woerter.front() == "curl")
            pieces.push_back(curlZeilen(command.woerter));
        else
            pieces.push_back(command.roh);
    }
    return joined(pieces, "\n");
}

}  // namespace kelvane::apidocs
