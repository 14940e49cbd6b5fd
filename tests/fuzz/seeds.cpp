// Writes a seed corpus from the fixtures of our tests: every string literal of the given
// C++ sources (adjacent literals joined, escapes and raw strings decoded) becomes one file
// in the corpus folder, named by its position. Usage:
//   fuzz_seeds [--prefix TEXT] <folder> <source.cpp>...
// --prefix puts TEXT before every seed, for a harness that reads its first bytes as settings.
#include "platform/options/CommandLine.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks the length by the size of the code point, six bits to each trailing byte. For 0xFC the
// two-byte branch gives 0xC0 | 3 = 0xC3 and 0x80 | 0x3C = 0xBC.
void appendUtf8(std::string& out, unsigned long c) {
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
}

// The literal's bytes from just after its opening quote; `i` ends after the closing one.
std::string ordinary(const std::string& s, std::size_t& i) {
    std::string out;
    while (i < s.size() && s[i] != '"') {
        // A backslash as the very last byte has nothing to escape and is kept as it stands, which
        // also keeps the read of the next character inside the string.
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i++];
            continue;
        }
        const char e = s[++i];
        ++i;
        switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                int value = e - '0';
                // An octal escape has at most three digits, the first of them already in `value`:
                // \101 gives 1, 8, 65, an 'A', and a fourth digit is ordinary text.
                for (int k = 0; k < 2 && i < s.size() && isOctal(s[i]); ++k) value = value * 8 + (s[i++] - '0');
                out += static_cast<char>(value);
                break;
            }
            case 'x': {
                int value = 0;
                while (i < s.size() && hexValue(s[i]) >= 0) value = value * 16 + hexValue(s[i++]);
                out += static_cast<char>(value);
                break;
            }
            case 'u':
            case 'U': {
                unsigned long value = 0;
                for (int k = 0; k < (e == 'u' ? 4 : 8) && i < s.size() && hexValue(s[i]) >= 0; ++k)
                    value = value * 16 + static_cast<unsigned long>(hexValue(s[i++]));
                appendUtf8(out, value);
                break;
            }
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            default: out += e;  // \" \' \\ \?
        }
    }
    // Steps over the closing quote. If the text ended without one, `i` lands one past the size, so
    // callers must test it with < and not with !=.
    ++i;
    return out;
}

// A raw literal from just after its opening quote: delimiter "(", text, ")" delimiter quote.
std::string raw(const std::string& s, std::size_t& i) {
    const std::size_t open = s.find('(', i);
    // Without a "(" there is no raw text to read, so the rest of the source is given up.
    if (open == std::string::npos) {
        i = s.size();
        return {};
    }
    // The closing mark repeats the delimiter, so a bare ")" in the text does not end it. In
    // R"x(a)b)x" the mark is )x" and the text found is a)b. Without a closing mark the text runs
    // to the end of the source.
    const std::string end = ")" + s.substr(i, open - i) + "\"";
    const std::size_t close = s.find(end, open + 1);
    const std::size_t stop = close == std::string::npos ? s.size() : close;
    i = close == std::string::npos ? s.size() : close + end.size();
    return s.substr(open + 1, stop - open - 1);
}

bool identifierChar(char c) {
    // The cast is needed because isalnum is undefined for negative values, which bytes above 0x7F
    // have where char is signed.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool atLineStart(const std::string& s, std::size_t i) {
    while (i > 0 && (s[i - 1] == ' ' || s[i - 1] == '\t')) --i;
    return i == 0 || s[i - 1] == '\n';
}

// Walks the source once, with `current` holding the literal being built. White space, comments and
// preprocessor lines leave `open` as it is, so a literal after them is appended; any other code
// ends the current one. Thus "ab" "cd", "e" gives abcd, then e when the source ends.
std::vector<std::string> literals(const std::string& s) {
    std::vector<std::string> found;
    std::string current;
    bool open = false;  // a literal that the next one, after only white space, extends
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            // Stops on the newline itself, which the white space branch then takes; atLineStart
            // looks back for it when a # follows.
            i = s.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            i = s.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '#' && atLineStart(s, i)) {
            i = s.find('\n', i);  // a preprocessor line: its include names are no fixtures
            if (i == std::string::npos) break;
            continue;
        }
        if (c == '\'' && !(i > 0 && identifierChar(s[i - 1]))) {  // a character literal, not a digit separator
            // Skipped as a whole, since a quote inside, as in '"', would otherwise open a string.
            // The extra step after a backslash keeps '\'' from ending at its escaped quote.
            for (++i; i < s.size() && s[i] != '\''; ++i)
                if (s[i] == '\\') ++i;
            ++i;
            // The clear is needed after the move, which leaves the string valid but with
            // unspecified content.
            if (open) found.push_back(std::move(current)), current.clear(), open = false;
            continue;
        }
        if (c == '"') {
            // The prefix before the quote decides the kind: R, u8R, LR ... are raw.
            std::size_t p = i;
            while (p > 0 && identifierChar(s[p - 1])) --p;
            const std::string prefix = s.substr(p, i - p);
            ++i;
            current += (!prefix.empty() && prefix.back() == 'R') ? raw(s, i) : ordinary(s, i);
            open = true;
            continue;
        }
        if (open) found.push_back(std::move(current)), current.clear(), open = false;
        ++i;
    }
    // A literal that ends the source has no code after it to close it, so it is stored here.
    if (open) found.push_back(std::move(current));
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage =
        "usage: fuzz_seeds [--prefix TEXT] <corpus folder> <source.cpp>...\n"
        "Writes each string literal of the sources, after TEXT, as one seed file into the corpus folder.\n";
    const auto line = kelvane::platform::readCommandLine(argc, argv, {"fuzz_seeds", usage, {}, {"--prefix"}, 2});
    if (line.status) return *line.status;
    // The prefix stays empty when the option is absent, and the seeds are then the bare literals.
    const std::string prefix = line.value("--prefix").value_or("");
    const std::filesystem::path folder = line.operands.front();
    std::filesystem::create_directories(folder);
    // Shared by all sources, so a literal found in two of them gives one seed.
    std::set<std::string> seen;
    std::size_t written = 0;
    for (std::size_t a = 1; a < line.operands.size(); ++a) {
        const std::string& file = line.operands[a];
        std::ifstream in(file, std::ios::binary);
        // One unreadable source ends the run with 1; seeds of the sources before it are already in
        // the folder.
        if (!in) {
            std::cerr << "cannot read " << file << "\n";
            return 1;
        }
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (auto& literal : literals(source)) {
            // Empty and repeated literals are skipped before the counter moves, so the seed
            // numbers have no gaps. A second run into the same folder overwrites files of equal
            // number and leaves higher ones from a longer run in place.
            if (literal.empty() || !seen.insert(literal).second) continue;
            std::ofstream(folder / ("seed-" + std::to_string(++written)), std::ios::binary) << prefix << literal;
        }
    }
    std::cout << written << " seeds in " << folder.string() << "\n";
    return 0;
}
