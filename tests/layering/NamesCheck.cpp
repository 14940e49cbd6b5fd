// Fails on an identifier that carries a German word the glossary does not explain: the code
// keeps the product's own German names (docs/GLOSSARY.md) and names everything else in English.
// Fails too on an object name given in code that is not in kebab case, unless the product
// itself names it so (a settings key such as `apiServerEnabled` in the allowed list).
//
//   kelvane-names-check <root> <words> <glossary> <allowed> <folder>...
//
// Comments, strings and #include lines are not read. A German word counts as explained when a
// glossary name covers it inside the identifier (`FeldsatzEditorSheet` holds `Feldsatz`).
//
// The program's own strings (every folder but tests/ and bench/) are read for what the user
// sees: a count's noun is a whole word, never "file(s)", and the English interface's texts
// (the tr() strings and the log's lines) hold no word of the German list. Raw strings (pages, scripts) are not read.
#include "platform/options/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool isUpper(char c) {
    return std::isupper(static_cast<unsigned char>(c)) != 0;
}
bool isLower(char c) {
    return std::islower(static_cast<unsigned char>(c)) != 0;
}

// The words of an identifier, lower-cased: split at underscores, at a capital after a small
// letter, and before the last capital of a run of capitals followed by a small letter.
std::vector<std::string> wordsOf(const std::string& ident) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty() && !std::isdigit(static_cast<unsigned char>(word.front()))) words.push_back(lower(word));
        word.clear();
    };
    for (size_t i = 0; i < ident.size(); ++i) {
        const char c = ident[i];
        if (c == '_') {
            flush();
            continue;
        }
        const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
        const bool wordIsDigits = !word.empty() && std::isdigit(static_cast<unsigned char>(word.back()));
        if (!word.empty() && digit != wordIsDigits) flush();
        if (isUpper(c) && !word.empty()) {
            const bool afterSmall = isLower(word.back());
            const bool beforeSmall = i + 1 < ident.size() && isLower(ident[i + 1]) && isUpper(word.back());
            if (afterSmall || beforeSmall) flush();
        }
        word += c;
    }
    flush();
    return words;
}

// Identifiers of one C++ file with the line each first appears on.
std::vector<std::pair<std::string, int>> identifiersOf(const std::string& text) {
    std::vector<std::pair<std::string, int>> found;
    int line = 1;
    size_t i = 0;
    const size_t n = text.size();
    bool lineStart = true;
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (lineStart && c == '#') {
            size_t j = i + 1;
            while (j < n && (text[j] == ' ' || text[j] == '\t')) ++j;
            if (text.compare(j, 7, "include") == 0) {
                while (i < n && text[i] != '\n') ++i;
                continue;
            }
        }
        if (c != ' ' && c != '\t') lineStart = false;
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            line += static_cast<int>(
                std::count(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(stop), '\n'));
            i = stop;
            continue;
        }
        if (c == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !isIdentChar(text[i - 1]))) {
            const size_t open = text.find('(', i + 2);
            if (open != std::string::npos) {
                const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
                const size_t end = text.find(close, open);
                const size_t stop = end == std::string::npos ? n : end + close.size();
                line += static_cast<int>(
                    std::count(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(stop), '\n'));
                i = stop;
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            size_t j = i + 1;
            while (j < n && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
            i = std::min(n, j + 1);
            continue;
        }
        if (isIdentStart(c)) {
            size_t j = i;
            while (j < n && isIdentChar(text[j])) ++j;
            found.emplace_back(text.substr(i, j - i), line);
            i = j;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && (isIdentChar(text[i]) || text[i] == '\'' || text[i] == '.')) ++i;
            continue;
        }
        ++i;
    }
    return found;
}

struct Literal {
    std::string text;
    int line;
    //! The first argument of tr( … ) or of a log line, log( … ), with the literals that
    //! continue it: what the English interface and its log show.
    bool translated;
};

// The ordinary string literals of one C++ file, escapes kept as written.
std::vector<Literal> literalsOf(const std::string& text) {
    std::vector<Literal> found;
    int line = 1;
    size_t i = 0;
    const size_t n = text.size();
    std::string lastIdent;  // the identifier before the last '('
    bool afterTrParen = false;
    bool continuesTr = false;  // only blanks since a literal of a tr() call
    bool lineStart = true;
    while (i < n) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (lineStart && c == '#') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? n : end + 2;
            line += static_cast<int>(
                std::count(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(stop), '\n'));
            i = stop;
            continue;
        }
        if (c == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !isIdentChar(text[i - 1]))) {
            const size_t open = text.find('(', i + 2);
            if (open != std::string::npos) {
                const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
                const size_t end = text.find(close, open);
                const size_t stop = end == std::string::npos ? n : end + close.size();
                line += static_cast<int>(
                    std::count(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(stop), '\n'));
                i = stop;
                afterTrParen = continuesTr = false;
                continue;
            }
        }
        if (c == '\'') {
            size_t j = i + 1;
            while (j < n && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
            i = std::min(n, j + 1);
            afterTrParen = continuesTr = false;
            continue;
        }
        if (c == '"') {
            size_t j = i + 1;
            while (j < n && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
            const bool translated = afterTrParen || continuesTr;
            found.push_back({text.substr(i + 1, std::min(j, n) - i - 1), line, translated});
            i = std::min(n, j + 1);
            afterTrParen = false;
            continuesTr = translated;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && (isIdentChar(text[i]) || text[i] == '\'' || text[i] == '.')) ++i;
            afterTrParen = continuesTr = false;
            lastIdent.clear();
            continue;
        }
        if (isIdentStart(c)) {
            size_t j = i;
            while (j < n && isIdentChar(text[j])) ++j;
            lastIdent = text.substr(i, j - i);
            i = j;
            afterTrParen = continuesTr = false;
            continue;
        }
        afterTrParen = c == '(' && (lastIdent == "tr" || lastIdent == "log");
        if (c != '(') lastIdent.clear();
        continuesTr = false;
        ++i;
    }
    return found;
}

// A noun with its plural in brackets, "file(s)", "match(es)", as a count shows it.
bool bracketedPlural(const std::string& text) {
    for (size_t at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
        if (at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]))) continue;
        for (const std::string ending : {"s)", "es)"})
            if (text.compare(at + 1, ending.size(), ending) == 0) {
                const size_t after = at + 1 + ending.size();
                if (after >= text.size() || !isIdentChar(text[after])) return true;
            }
    }
    return false;
}

// The words of a text in small ASCII letters, German letters spelt as the word list spells
// them (ä = ae, ß = ss).
std::vector<std::string> textWords(const std::string& text) {
    static const std::map<std::string, std::string> folded{{"\xC3\xA4", "ae"}, {"\xC3\xB6", "oe"}, {"\xC3\xBC", "ue"},
                                                           {"\xC3\x84", "ae"}, {"\xC3\x96", "oe"}, {"\xC3\x9C", "ue"},
                                                           {"\xC3\x9F", "ss"}};
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' && i + 1 < text.size()) {
            // an escape ends a word: "\n", "\u2013"
            if (!word.empty()) words.push_back(word);
            word.clear();
            const char kind = text[i + 1];
            i += 2;
            if (kind == 'u' || kind == 'U' || kind == 'x')
                while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]))) ++i;
            continue;
        }
        if (std::isalpha(c)) {
            word += static_cast<char>(std::tolower(c));
            ++i;
            continue;
        }
        if (c >= 0x80 && i + 1 < text.size()) {
            if (auto it = folded.find(text.substr(i, 2)); it != folded.end()) {
                word += it->second;
                i += 2;
                continue;
            }
        }
        if (!word.empty()) words.push_back(word);
        word.clear();
        ++i;
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// The literal object names a file gives: setObjectName("…"), also through QStringLiteral.
std::vector<std::pair<std::string, int>> objectNamesOf(const std::string& text) {
    std::vector<std::pair<std::string, int>> found;
    const std::string call =
        "setObjectName"
        "(";  // split, so this file does not find itself
    for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) {
        size_t i = at + call.size();
        for (const std::string wrap : {"QStringLiteral(", "QLatin1String(", "QString("})
            if (text.compare(i, wrap.size(), wrap) == 0) i += wrap.size();
        if (i >= text.size() || text[i] != '"') continue;
        const size_t end = text.find('"', i + 1);
        if (end == std::string::npos) break;
        found.emplace_back(text.substr(i + 1, end - i - 1),
                           1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n')));
    }
    return found;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // a list that is not there would let every name pass
        std::cerr << "cannot read " << path.string() << "\n";
        std::exit(2);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One name per line; '#' starts a comment.
std::set<std::string> listOf(const fs::path& path) {
    std::set<std::string> names;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string word;
        while (words >> word) names.insert(word);
    }
    return names;
}

// Every identifier the glossary puts in backticks.
std::set<std::string> glossaryNames(const fs::path& path) {
    std::set<std::string> names;
    const std::string text = readFile(path);
    size_t at = 0;
    while ((at = text.find('`', at)) != std::string::npos) {
        const size_t end = text.find('`', at + 1);
        if (end == std::string::npos) break;
        for (const auto& [ident, line] : identifiersOf(text.substr(at + 1, end - at - 1))) names.insert(ident);
        at = end + 1;
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string usage =
        "usage: kelvane-names-check <root> <words> <glossary> <allowed> <folder>...\n"
        "Fails on an identifier with a German word the glossary does not explain, an object name not in kebab\n"
        "case, a count in brackets and a German word in a shown text, in the folders below <root>.\n";
    const auto line = kelvane::platform::readCommandLine(argc, argv, {"kelvane-names-check", usage, {}, {}, 5});
    if (line.status) return *line.status;
    const fs::path root = argv[1];
    std::set<std::string> german;
    for (const auto& word : listOf(argv[2])) german.insert(lower(word));
    std::set<std::vector<std::string>> explained;
    std::set<std::string> keptNames = glossaryNames(argv[3]);
    for (const auto& name : keptNames) explained.insert(wordsOf(name));
    const std::set<std::string> allowed = listOf(argv[4]);

    struct Finding {
        std::string where;
        std::string word;
    };
    std::map<std::string, Finding> findings;
    std::map<std::string, std::string> objectNames;            // name -> where, for names not in kebab case
    std::map<std::string, std::vector<std::string>> verdicts;  // identifier -> unexplained words
    std::vector<std::string> texts;                            // what the user would read wrong
    size_t files = 0;
    for (int a = 5; a < argc; ++a) {
        const fs::path folder = root / argv[a];
        if (!fs::exists(folder)) continue;
        std::vector<fs::path> paths;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc")) continue;
            // the layering test's own fixture trees hold names on purpose
            if (fs::relative(entry.path(), root).generic_string().find("layering/fixtures/") != std::string::npos)
                continue;
            paths.push_back(entry.path());
        }
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            ++files;
            const std::string text = readFile(path);
            const std::string relative = fs::relative(path, root).generic_string();
            if (relative.rfind("tests/", 0) != 0 && relative.rfind("bench/", 0) != 0)
                for (const auto& literal : literalsOf(text)) {
                    const std::string where = relative + ":" + std::to_string(literal.line) + ": ";
                    if (bracketedPlural(literal.text))
                        texts.push_back(where + "\"" + literal.text +
                                        "\" counts in brackets; say \"1 file\", \"3 files\" in whole words");
                    if (!literal.translated) continue;
                    for (const auto& word : textWords(literal.text))
                        if (german.count(word)) {
                            texts.push_back(where + "\"" + literal.text + "\" holds the German word \"" + word +
                                            "\" in the English interface");
                            break;
                        }
                }
            for (const auto& [name, line] : objectNamesOf(text)) {
                // kebab case: small letters, digits, '-', and the ':' '.' '%' a composed name uses
                const bool kebab =
                    std::none_of(name.begin(), name.end(), [](char c) { return isUpper(c) || c == '_' || c == ' '; });
                if (!kebab && !allowed.count(name) && !keptNames.count(name) && !objectNames.count(name))
                    objectNames[name] = fs::relative(path, root).generic_string() + ":" + std::to_string(line);
            }
            for (const auto& [ident, line] : identifiersOf(text)) {
                auto known = verdicts.find(ident);
                if (known == verdicts.end()) {
                    std::vector<std::string> left;
                    if (!allowed.count(ident) && !keptNames.count(ident)) {
                        const auto words = wordsOf(ident);
                        std::vector<bool> covered(words.size(), false);
                        for (size_t from = 0; from < words.size(); ++from)
                            for (size_t to = words.size(); to > from; --to)
                                if (explained.count({words.begin() + static_cast<long>(from),
                                                     words.begin() + static_cast<long>(to)}))
                                    std::fill(covered.begin() + static_cast<long>(from),
                                              covered.begin() + static_cast<long>(to), true);
                        for (size_t k = 0; k < words.size(); ++k)
                            if (!covered[k] && german.count(words[k])) left.push_back(words[k]);
                    }
                    known = verdicts.emplace(ident, left).first;
                }
                if (!known->second.empty() && !findings.count(ident))
                    findings[ident] = {fs::relative(path, root).generic_string() + ":" + std::to_string(line),
                                       known->second.front()};
            }
        }
    }
    for (const auto& [ident, finding] : findings)
        std::cout << finding.where << ": `" << ident << "` carries the German word \"" << finding.word
                  << "\"; name it in English, or explain the kept name in docs/GLOSSARY.md\n";
    for (const auto& [name, where] : objectNames)
        std::cout << where << ": object name \"" << name << "\" is not in kebab case (small letters and '-')\n";
    for (const auto& text : texts) std::cout << text << "\n";
    std::cout << files << " files, " << verdicts.size() << " identifiers, " << findings.size()
              << " German names unexplained, " << texts.size() << " texts to word again\n";
    return findings.empty() && objectNames.empty() && texts.empty() ? 0 : 1;
}
