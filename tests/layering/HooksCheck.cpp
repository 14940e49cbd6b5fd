// Fails on a hook only tests fill: every `std::function` member and every set…/install…/use…
// hook declared in a header of the hook folders must be assigned or called by program code (the
// folders given, never tests/ or bench/), or be listed in the allowed file with its reason.
// Fails too on an allowed line without a reason, or one naming a hook that is gone or that the
// program now fills itself.
//
//   kelvane-hooks-check <root> <allowed> <folder>... [+<folder>...]
//
// A folder with a leading '+' is read as program code only; its own hooks are not collected.
// A set… function counts as a hook when it takes a function (a `std::function`, an alias of one,
// or a type named …Hook, …Hooks, …Callback, …Handler); install… and use… always do. A use counts
// only in a file that includes the hook's header, directly or through another, so
// `openSettings` of one view does not pass for another's. Every hook read is listed with where
// the program fills it.
#include "platform/options/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The unit every later step works on. Keywords count as identifiers too, so code that needs a type
// or a name has to rule out words such as return itself.
struct Token {
    std::string text;
    int line = 0;
    bool ident = false;
};

// The cast is needed because isalpha is undefined for a negative char, which bytes of UTF-8 text
// can be.
bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The tokens of one C++ file: identifiers and punctuation; comments, strings, character
// literals, numbers and preprocessor lines are dropped.
std::vector<Token> tokensOf(const std::string& text) {
    std::vector<Token> tokens;
    tokens.reserve(text.size() / 4);
    int line = 1;
    size_t i = 0;
    const size_t n = text.size();
    // A # opens a preprocessor line only as the first thing on a line that is not blank; blanks
    // leave this flag set, anything else clears it.
    bool lineStart = true;
    // Jumps ahead while counting the newlines passed over, so that tokens after a long comment or
    // raw string still carry their right line.
    auto skipTo = [&](size_t stop) {
        line += static_cast<int>(
            std::count(text.begin() + static_cast<long>(i), text.begin() + static_cast<long>(stop), '\n'));
        i = stop;
    };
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
        if (lineStart && c == '#') {  // to the end of the line, with its continuations
            // A newline after a backslash does not end the directive, so a macro of several lines
            // is dropped whole. The final newline is left for the main loop, which counts it and
            // sets lineStart.
            size_t j = i;
            while (j < n && (text[j] != '\n' || (j > 0 && text[j - 1] == '\\'))) ++j;
            skipTo(j);
            continue;
        }
        lineStart = false;
        if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            skipTo(end == std::string::npos ? n : end + 2);
            continue;
        }
        if (c == 'R' && i + 1 < n && text[i + 1] == '"' && (i == 0 || !isIdentChar(text[i - 1]))) {
            const size_t open = text.find('(', i + 2);
            if (open != std::string::npos) {
                // The delimiter between the quote and the bracket is part of the end mark: R"x(
                // closes only at )x", and a plain )" inside is text.
                const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
                const size_t end = text.find(close, open);
                skipTo(end == std::string::npos ? n : end + close.size());
                continue;
            }
        }
        if (c == '"' || c == '\'') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal.
            size_t j = i + 1;
            while (j < n && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
            i = std::min(n, j + 1);
            continue;
        }
        if (isIdentStart(c)) {
            size_t j = i;
            while (j < n && isIdentChar(text[j])) ++j;
            tokens.push_back({text.substr(i, j - i), line, true});
            i = j;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < n && (isIdentChar(text[i]) || text[i] == '\'' || text[i] == '.')) ++i;
            continue;
        }
        // The joined forms keep single signs unambiguous: a lone = is then an assignment and not
        // part of ==, and the > of -> is not taken for a closing bracket. The pair >> is left out
        // on purpose of use: nested template brackets arrive as two tokens, which pastClose()
        // counts one by one.
        static const char* const pairs[] = {
            "::", "->", "==", "!=", "<=", ">=", "+=", "-=", "*=", "/=", "|=", "&=", "^=", "%=", "&&", "||"};
        std::string punct(1, c);
        for (const char* pair : pairs)
            if (text.compare(i, 2, pair) == 0) punct = pair;
        tokens.push_back({punct, line, false});
        i += punct.size();
    }
    return tokens;
}

// Ends the program with 2 when a file cannot be read, so that a caller can tell this from the 1
// that main() returns for faults in hooks.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << path.string() << "\n";
        std::exit(2);
    }
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A folder that does not exist gives an empty list. Paths are made absolute and normal because
// they serve as map keys and are compared with the include candidates of includesOf().
std::vector<fs::path> sourcesUnder(const fs::path& folder, bool headersOnly) {
    std::vector<fs::path> paths;
    if (!fs::exists(folder)) return paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension();
        const bool header = ext == ".h" || ext == ".hpp";
        if (header || (!headersOnly && (ext == ".cpp" || ext == ".cc")))
            paths.push_back(fs::absolute(entry.path()).lexically_normal());
    }
    // Directory order is unspecified; sorting keeps the report, and which place is named as the
    // first to fill a hook, the same from run to run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The index just past the bracket that closes the one at `open` ('<' with '>', '(' with ')').
size_t pastClose(const std::vector<Token>& t, size_t open) {
    // Both kinds of bracket are counted together, so in <void(int)> the inner round pair does not
    // end the search: angle is back at 0 only at the last >, and the index after it is returned. A
    // ; or { outside round brackets stops the walk at that token, as in a comparison a < b; and a
    // list that never closes gives t.size().
    int angle = 0, round = 0;
    for (size_t i = open; i < t.size(); ++i) {
        const std::string& s = t[i].text;
        if (s == "<") ++angle;
        if (s == ">") --angle;
        if (s == "(") ++round;
        if (s == ")") --round;
        if ((s == ";" || s == "{") && round == 0) return i;  // not a bracket pair after all
        if (angle <= 0 && round == 0) return i + 1;
    }
    return t.size();
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// One hook found in a header. header and scope together form the key used in the allowed file,
// while path is what visibility is tested with. setAt doubles as the state: empty means nothing
// has filled the hook so far, and once set it is not overwritten.
struct Hook {
    std::string header;  // relative to the root
    fs::path path;
    std::string scope;  // Outer::Inner::name, without namespaces
    std::string name;
    int line = 0;
    bool member = false;  // a std::function member, else a set…/install…/use… function
    std::string setAt;    // where the program fills it, empty while nowhere
};

// The capital keeps ordinary words out: setOpener and useOpener pass, setup and user do not. A
// name beginning with install needs no capital.
bool hookFunctionName(const std::string& name) {
    auto capitalAt = [&](size_t k) { return name.size() > k && std::isupper(static_cast<unsigned char>(name[k])); };
    return (name.rfind("set", 0) == 0 && capitalAt(3)) || (name.rfind("use", 0) == 0 && capitalAt(3)) ||
           name.rfind("install", 0) == 0;
}

// Scopes opened by '{': a class or struct (its name), a namespace ("namespace"), or a body ("").
std::string scopeOpenedAt(const std::vector<Token>& t, size_t brace) {
    // Goes back to the end of the statement before, then reads forward what leads up to the brace.
    size_t from = brace;
    while (from > 0 && t[from - 1].text != ";" && t[from - 1].text != "{" && t[from - 1].text != "}") --from;
    std::string opened;
    for (size_t i = from; i < brace; ++i) {
        const std::string& s = t[i].text;
        // A bracket or = before any class name means a function body or an initialiser.
        if (s == "(" || s == "=") return opened.empty() ? "" : opened;
        // Comes before the test for class, so the braces of an enum class count as a body and its
        // enumerators are not read as members.
        if (s == "enum") return "";
        // The string of extern "C" is already dropped by tokensOf(), so such a block is seen as
        // extern { and is as transparent as a namespace.
        if (s == "namespace" || s == "extern") return "namespace";
        if ((s == "class" || s == "struct" || s == "union") && i + 1 < brace) {
            size_t k = i + 1;
            while (k < brace && (t[k].text == "alignas" || t[k].text == "[")) ++k;
            // A later class word replaces an earlier one: template <class T> class Box { gives T
            // first and Box in the end.
            if (t[k].ident) opened = t[k].text;
        }
    }
    return opened;
}

// The data members of each class, in order, by its scope name (Outer::Inner): what a positional
// aggregate initialiser fills.
struct Field {
    std::string name;
    std::string type;  // its last name with one qualifier (`Outer::Services`), for the chain of a use
};
using Fields = std::map<std::string, std::vector<Field>>;

// First words of statements that declare no data member for an aggregate initialiser to fill.
// static is among them because static members take no position in such a list; const and mutable
// are not, so members declared with them are kept.
bool skipsStatement(const std::string& first) {
    static const std::set<std::string> words{
        "using",    "static",  "friend",   "enum",      "struct",   "class",     "union",   "template",
        "typedef",  "public",  "private",  "protected", "Q_OBJECT", "Q_SIGNALS", "Q_SLOTS", "Q_DISABLE_COPY_MOVE",
        "explicit", "virtual", "operator", "constexpr", "inline"};
    return words.count(first) > 0;
}

// Reads one header in a single pass with a stack of open scopes, and adds to both hooks and
// fields. base carries the header's name and path and is copied into each hook found. Function
// bodies and initialisers are jumped over, so only declarations are looked at.
void collectHooks(const std::vector<Token>& t, const std::set<std::string>& aliases, Hook base,
                  std::vector<Hook>& hooks, Fields& fields) {
    std::vector<std::string> scopes;
    // Overloads share one scope name, so they make one hook, reported at the line of the first.
    std::set<std::string> seen;
    auto inDeclarations = [&] { return !scopes.empty() ? !scopes.back().empty() : true; };
    auto inClass = [&] { return !scopes.empty() && !scopes.back().empty() && scopes.back() != "namespace"; };
    // Namespaces are left out: a member open of Services inside Shell, in whatever namespace,
    // becomes Shell::Services::open. Called with an empty name it gives Shell::Services:: and the
    // caller cuts the last two characters to get the class.
    auto scopeName = [&](const std::string& name) {
        std::string scope;
        for (const auto& s : scopes)
            if (!s.empty() && s != "namespace") scope += s + "::";
        return scope + name;
    };
    auto add = [&](const std::string& name, int line, bool member) {
        Hook hook = base;
        hook.scope = scopeName(name);
        hook.name = name;
        hook.line = line;
        hook.member = member;
        if (seen.insert(hook.scope).second) hooks.push_back(hook);
    };
    size_t statement = 0;  // where the statement at class scope began
    int round = 0;         // inside a parameter list
    for (size_t i = 0; i < t.size(); ++i) {
        const std::string& s = t[i].text;
        if (s == "(") ++round;
        if (s == ")") --round;
        // Parameters and their default values look like members, so nothing is read until the list
        // closes.
        if (round > 0) continue;
        // A member's declaration ends at ; or at the = or { of its initialiser, with its name just
        // before. A single token, as in a stray macro line, does not pass because statement has to
        // lie before the name's end.
        if (inClass() && (s == ";" || s == "=" || (s == "{" && scopeOpenedAt(t, i).empty())) && statement < i &&
            !skipsStatement(t[statement].text) && t[i - 1].ident) {
            // a data member: no parameter list before its name (a std::function's own is inside <…>)
            int angle = 0;
            bool function = false;
            for (size_t k = statement; k + 1 < i; ++k) {
                if (t[k].text == "<") ++angle;
                if (t[k].text == ">") --angle;
                // Needed for declarations such as int size() const; where the token before the ;
                // is an identifier as well. A round bracket outside angle brackets gives the
                // function away.
                if (t[k].text == "(" && angle == 0) function = true;
            }
            if (!function) {
                std::string type;
                // For Outer::Services& services; the token before the name is &, so the type is
                // taken one further back and the qualifier added: Outer::Services. After a
                // template type the token is > and the type stays empty.
                if (i >= 2 && t[i - 2].ident) type = t[i - 2].text;
                if (i >= 2 && (t[i - 2].text == "&" || t[i - 2].text == "*") && i >= 3 && t[i - 3].ident)
                    type = t[i - 3].text;
                if (!type.empty()) {
                    const size_t at = t[i - 2].ident ? i - 2 : i - 3;
                    if (at >= 2 && t[at - 1].text == "::" && t[at - 2].ident) type = t[at - 2].text + "::" + type;
                }
                // Stored even with an empty type: a positional initialiser counts every member, so
                // leaving one out would shift those after it.
                fields[scopeName("").substr(0, scopeName("").size() - 2)].push_back({t[i - 1].text, type});
            }
        }
        if (s == ";" || s == "{" || s == "}" ||
            (s == ":" && i > 0 &&
             (t[i - 1].text == "public" || t[i - 1].text == "private" || t[i - 1].text == "protected" ||
              t[i - 1].text == "Q_SIGNALS" || t[i - 1].text == "Q_SLOTS")))
            statement = i + 1;
        // Names inside an initialiser, for example in a lambda, are not declarations. The jump
        // lands on the ; itself, so the member recorded at the = is not recorded again there.
        if (s == "=" && inClass()) {
            // skip the initialiser to the member's end
            int depth = 0;
            size_t k = i + 1;
            for (; k < t.size(); ++k) {
                const std::string& q = t[k].text;
                if (q == "(" || q == "{" || q == "[") ++depth;
                if (q == ")" || q == "}" || q == "]") --depth;
                // A depth below 0 means the enclosing brace closed before any ; was met; the jump
                // is then not taken and reading goes on from the =.
                if ((q == ";" && depth == 0) || depth < 0) break;
            }
            if (k < t.size() && t[k].text == ";") {
                i = k;
                statement = k + 1;
                continue;
            }
        }
        if (s == "{") {
            scopes.push_back(scopeOpenedAt(t, i));
            if (inClass()) {
                const std::string scope = scopeName("");
                fields[scope.substr(0, scope.size() - 2)];  // known as a class, fields or not
            }
            if (scopes.back().empty()) {
                // an initialiser or inline body: skipped whole
                int depth = 1;
                size_t k = i + 1;
                for (; k < t.size() && depth > 0; ++k) {
                    if (t[k].text == "{") ++depth;
                    if (t[k].text == "}") --depth;
                }
                scopes.pop_back();
                i = k - 1;
                // k is one past the closing brace. For int x{0}; that is the ; and since statement
                // then equals i there, the member is not recorded a second time.
                statement = k;
            }
            continue;
        }
        if (s == "}") {
            if (!scopes.empty()) scopes.pop_back();
            continue;
        }
        if (!t[i].ident || !inDeclarations()) continue;
        const bool afterUsing = i >= 2 && t[i - 2].text == "using";
        // a member of type std::function<…>, or of an alias of it
        size_t typeEnd = 0;
        if (s == "std" && i + 3 < t.size() && t[i + 1].text == "::" && t[i + 2].text == "function" &&
            t[i + 3].text == "<" && !afterUsing && (i == 0 || t[i - 1].text != "="))
            typeEnd = pastClose(t, i + 3);
        else if (aliases.count(s) && (i == 0 || (t[i - 1].text != "using" && t[i - 1].text != "::")) &&
                 !(i + 1 < t.size() && t[i + 1].text == "="))
            typeEnd = i + 1;
        // The name has to follow the type at once and be ended by ; = or {. A function that
        // returns a std::function has a ( there and is not a member hook.
        if (typeEnd && inClass() && typeEnd + 1 < t.size() && t[typeEnd].ident &&
            (t[typeEnd + 1].text == ";" || t[typeEnd + 1].text == "=" || t[typeEnd + 1].text == "{")) {
            add(t[typeEnd].text, t[typeEnd].line, true);
            // Stops on the name, so the loop next sees the ; = or { and records the same member in
            // fields too, where its position is needed.
            i = typeEnd;
            continue;
        }
        // a set…/install…/use… function declared here
        if (!hookFunctionName(s) || i + 1 >= t.size() || t[i + 1].text != "(" || i == 0) continue;
        const std::string& before = t[i - 1].text;
        // A type, or the > & or * that ends one, stands before a declared name. In return
        // setOpener(f) the word before is no type, so this is a call.
        const bool declared = (t[i - 1].ident && before != "return" && before != "else" && before != "new" &&
                               before != "case" && before != "co_return") ||
                              before == ">" || before == "&" || before == "*";
        if (!declared) continue;
        const size_t close = pastClose(t, i + 1);
        // True from the start for install… and use… names; a set… function still has to show a
        // function among its parameters.
        bool takesFunction = s.rfind("set", 0) != 0;
        for (size_t k = i + 2; k + 1 < close && !takesFunction; ++k) {
            const std::string& p = t[k].text;
            // In setOpener(std::function<void()> f) the word function after :: decides it; a plain
            // setTitle(QString t) finds nothing and is no hook.
            takesFunction = (p == "function" && t[k - 1].text == "::") || aliases.count(p) ||
                            (t[k].ident && (endsWith(p, "Hook") || endsWith(p, "Hooks") || endsWith(p, "Callback") ||
                                            endsWith(p, "Handler")));
        }
        if (takesFunction) add(s, t[i].line, false);
        // Continues at the closing bracket's place, so neither bracket of the list is counted in
        // round and the balance stays at 0.
        i = close > i ? close - 1 : i;
    }
}

// Alias names a header declares: of std::function types (`using Name = std::function<…>;`), and
// of anything else, which hide the former's names in that header.
void collectAliases(const std::vector<Token>& t, std::set<std::string>& functions, std::set<std::string>& others) {
    // The bound keeps t[i + 5], the furthest token looked at, inside the list. A using namespace
    // line has no = in third place and is passed over.
    for (size_t i = 0; i + 5 < t.size(); ++i)
        if (t[i].text == "using" && t[i + 1].ident && t[i + 2].text == "=") {
            const bool function = t[i + 3].text == "std" && t[i + 4].text == "::" && t[i + 5].text == "function";
            (function ? functions : others).insert(t[i + 1].text);
        }
}

// The quoted #include lines of a file, as paths below the root (or beside the file).
std::vector<fs::path> includesOf(const std::string& text, const fs::path& file, const fs::path& root,
                                 const std::set<fs::path>& known) {
    // Works on the raw text because tokensOf() drops preprocessor lines.
    std::vector<fs::path> found;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#') continue;
        // Searches again after the # so that an indented form such as #  include is read too.
        at = line.find_first_not_of(" \t", at + 1);
        if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
        const size_t open = line.find('"', at);
        // An include in angle brackets has no quote; npos is then handed on and the line is passed
        // over.
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        // The root is tried first, then the file's own folder, and the first hit ends the search.
        // A header outside the program folders is not in known and gives no entry.
        for (const fs::path& candidate : {root / name, file.parent_path() / name}) {
            const fs::path normal = candidate.lexically_normal();
            if (known.count(normal)) {
                found.push_back(normal);
                break;
            }
        }
    }
    return found;
}

// The return type a `return` at `at` gives back, as spelled before the enclosing function's
// name (`Outer::Services Outer::standardServices() {`); "" inside a lambda or when unclear.
std::string returnTypeAt(const std::vector<Token>& t, size_t at) {
    // Counts blocks that opened and closed before the return, so that only a brace still open
    // around it is examined.
    int depth = 0;
    for (size_t j = at; j-- > 0;) {
        if (t[j].text == "}") ++depth;
        if (t[j].text != "{") continue;
        if (depth > 0) {
            --depth;
            continue;
        }
        // Steps over what may stand between the parameter list and the body, so that a const
        // method is recognised by its closing bracket like any other function.
        size_t k = j;
        while (k > 0 && (t[k - 1].text == "const" || t[k - 1].text == "noexcept" || t[k - 1].text == "override")) --k;
        if (k == 0 || t[k - 1].text != ")") continue;  // a block inside the body
        int round = 0;
        size_t p = k - 1;
        // Walks back to the bracket that opens the parameter list; p ends on it, with the
        // function's name expected just before.
        for (;; --p) {
            if (t[p].text == ")") ++round;
            if (t[p].text == "(") --round;
            if (round == 0 || p == 0) break;
        }
        // The parameter list of a lambda follows a ], which is no identifier.
        if (p < 2 || !t[p - 1].ident) return "";  // a lambda, or not a function
        size_t name = p - 1;
        // In Outer::Services Outer::standardServices() { the name steps back two tokens, to the
        // second Outer, so that the token before it is Services. The qualifier in front is then
        // added, giving Outer::Services.
        if (name >= 2 && t[name - 1].text == "::") name -= 2;
        if (name == 0 || !t[name - 1].ident) return "";
        std::string type = t[name - 1].text;
        if (name >= 3 && t[name - 2].text == "::" && t[name - 3].ident) type = t[name - 3].text + "::" + type;
        return type;
    }
    return "";
}

// The files one file sees, by their place in the list of program files.
struct SeenFiles {
    // Neither pointer owns anything: row points into main()'s rows and ids at its map, so both
    // have to stay in place, unresized, while a SeenFiles is in use.
    const std::vector<char>* row = nullptr;
    const std::unordered_map<std::string, int>* ids = nullptr;
    bool count(const fs::path& file) const {
        // A file that is not among the program files has no number and counts as not seen.
        const auto found = ids->find(file.native());
        return found != ids->end() && (*row)[static_cast<size_t>(found->second)];
    }
};

// One line of the allowed file. where holds that file's name and the line number, so a message can
// point at the entry itself.
struct Allowed {
    std::string key;  // header scope
    std::string reason;
    std::string where;
};

}  // namespace

int main(int argc, char** argv) {
    const std::string usage =
        "usage: kelvane-hooks-check <root> <allowed> <folder>... [+<folder>...]\n"
        "Fails on a hook of the folders that no program code fills and <allowed> gives no reason for; a\n"
        "folder after '+' is read only for the code that fills hooks.\n";
    // A folder after '+' is an operand, not an option.
    const auto line = kelvane::platform::readCommandLine(argc, argv, {"kelvane-hooks-check", usage, {}, {}, 3});
    // A set status is the exit code. Past this line argv[1] and argv[2] are read untested, so a
    // call with too few operands has to end here.
    if (line.status) return *line.status;
    const fs::path root = fs::weakly_canonical(argv[1]);
    std::vector<fs::path> hookFolders, programFolders;
    for (int a = 3; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool programOnly = arg.front() == '+';
        const fs::path folder = root / (programOnly ? arg.substr(1) : arg);
        // Each hook folder is also read as program code. This order matters later: the tokens of
        // every header looked at for hooks come from the program files read below.
        programFolders.push_back(folder);
        if (!programOnly) hookFolders.push_back(folder);
    }

    std::map<fs::path, std::vector<Token>> tokens;
    std::map<fs::path, std::string> texts;
    std::vector<fs::path> programFiles;
    for (const auto& folder : programFolders)
        for (const auto& path : sourcesUnder(folder, false)) {
            programFiles.push_back(path);
            texts[path] = readFile(path);
            tokens[path] = tokensOf(texts[path]);
        }
    // Every file each program file sees, through its includes and theirs: a row of bits a file.
    std::unordered_map<std::string, int> ids;
    // The number is the file's place in programFiles, and indexes direct and rows as well.
    for (size_t f = 0; f < programFiles.size(); ++f) ids[programFiles[f].native()] = static_cast<int>(f);
    const std::set<fs::path> known(programFiles.begin(), programFiles.end());
    std::vector<std::vector<int>> direct(programFiles.size());
    for (size_t f = 0; f < programFiles.size(); ++f)
        for (const auto& included : includesOf(texts[programFiles[f]], programFiles[f], root, known))
            direct[f].push_back(ids[included.native()]);
    std::vector<std::vector<char>> rows(programFiles.size());
    for (size_t f = 0; f < programFiles.size(); ++f) {
        std::vector<char>& row = rows[f];
        // Starts empty; the file itself is the first one marked, so a file counts as seeing its
        // own declarations.
        row.assign(programFiles.size(), 0);
        std::vector<int> todo{static_cast<int>(f)};
        while (!todo.empty()) {
            const int next = todo.back();
            todo.pop_back();
            // Stops circular includes from being walked forever.
            if (row[static_cast<size_t>(next)]) continue;
            row[static_cast<size_t>(next)] = 1;
            for (const int included : direct[static_cast<size_t>(next)]) {
                const auto& done = rows[static_cast<size_t>(included)];
                // Rows are filled in rising order, so the row of a lower number is already
                // complete and can be merged whole. If file 5 includes file 2, and row 2 has 2 and
                // 7 marked, then 5 gets both without walking 2 again. A higher number has no
                // finished row yet and is walked step by step.
                if (static_cast<size_t>(included) < f && !done.empty()) {
                    for (size_t k = 0; k < row.size(); ++k) row[k] |= done[k];
                } else {
                    todo.push_back(included);
                }
            }
        }
    }
    std::map<fs::path, SeenFiles> sees;
    // rows and ids are not changed after this, which keeps the stored pointers valid.
    for (size_t f = 0; f < programFiles.size(); ++f) sees[programFiles[f]] = SeenFiles{&rows[f], &ids};

    std::vector<fs::path> headers;
    std::map<fs::path, std::set<std::string>> functionAliases, otherAliases;
    for (const auto& folder : hookFolders)
        for (const auto& path : sourcesUnder(folder, true)) {
            headers.push_back(path);
            // All headers are gone through for aliases before the first is read for hooks, since a
            // header may use an alias from one that sorts after it.
            collectAliases(tokens[path], functionAliases[path], otherAliases[path]);
        }
    std::vector<Hook> hooks;
    std::map<fs::path, Fields> fieldsOf;
    for (const auto& path : headers) {
        std::set<std::string> aliases;
        // Only aliases from headers this one includes, directly or not, and its own. The same name
        // elsewhere may mean another type.
        for (const auto& [seen, names] : functionAliases)
            if (sees[path].count(seen)) aliases.insert(names.begin(), names.end());
        for (const auto& own : otherAliases[path]) aliases.erase(own);
        Hook base;
        base.header = fs::relative(path, root).generic_string();
        base.path = path;
        collectHooks(tokens[path], aliases, base, hooks, fieldsOf[path]);
    }

    // A class by a name as code spells it (`Services`, `Outer::Services`), among those a file sees;
    // none when no single one matches.
    struct ClassRef {
        fs::path header;
        std::string scope;
    };
    // Keyed by the last part of the scope: Shell::Services is found under Services, together with
    // the Services of other classes, and classNamed() picks among them.
    std::map<std::string, std::vector<ClassRef>> classesByLast;
    for (const auto& [header, fields] : fieldsOf)
        for (const auto& [scope, members] : fields) {
            const size_t colon = scope.rfind(':');
            classesByLast[colon == std::string::npos ? scope : scope.substr(colon + 1)].push_back({header, scope});
        }
    auto classNamed = [&](const std::string& spelled, const SeenFiles& seen,
                          const fs::path& file) -> std::optional<ClassRef> {
        const size_t colon = spelled.rfind(':');
        const auto found = classesByLast.find(colon == std::string::npos ? spelled : spelled.substr(colon + 1));
        if (found == classesByLast.end()) return std::nullopt;
        std::vector<ClassRef> matches;
        for (const auto& candidate : found->second)
            if (seen.count(candidate.header) &&
                (candidate.scope == spelled || endsWith(candidate.scope, "::" + spelled)))
                matches.push_back(candidate);
        if (matches.size() > 1) {
            // Several visible classes fit, so only one from the header of the same base name is
            // taken: Services in GuiShell.cpp means the one in GuiShell.h. If that does not leave
            // exactly one, the answer is none.
            std::vector<ClassRef> own;
            for (const auto& m : matches)
                if (m.header.stem() == file.stem()) own.push_back(m);
            matches = own;
        }
        if (matches.size() != 1) return std::nullopt;
        return matches.front();
    };
    // The type a name is declared with before `at` in a file: `Outer::Type& name` and the like.
    auto declaredType = [](const std::vector<Token>& t, size_t at, const std::string& name) -> std::string {
        // Goes backwards, so the nearest declaration before the use wins. The bound keeps j at 1
        // or more, so a token before the name exists.
        for (size_t j = at; j-- > 1;) {
            if (t[j].text != name || j + 1 >= t.size()) continue;
            const std::string& after = t[j + 1].text;
            // The tokens that may follow a name where it is declared: the end of a statement, an
            // initialiser, a parameter's end or the colon of a range loop.
            if (after != ";" && after != "=" && after != "{" && after != "(" && after != ")" && after != "," &&
                after != ":")
                continue;
            size_t k = j - 1;
            while (k > 0 && (t[k].text == "&" || t[k].text == "*" || t[k].text == "&&")) --k;
            // auto tells no type, so the search goes on further up; so does a name that follows a
            // template type, which ends in >.
            if (!t[k].ident || t[k].text == "auto" || t[k].text == "return") continue;
            if (k == j - 1 && !t[k].ident) continue;
            std::string type = t[k].text;
            if (k >= 2 && t[k - 1].text == "::" && t[k - 2].ident) type = t[k - 2].text + "::" + type;
            return type;
        }
        return "";
    };
    // The class whose member the assignment at `at` names, when the code shows it: a designated
    // initialiser's `Type{…}`, or a chain `a.b.name` from a declared `a`.
    auto ownerOf = [&](const std::vector<Token>& t, size_t at, const SeenFiles& seen,
                       const fs::path& file) -> std::optional<ClassRef> {
        // Without a . or -> before the name there is no object to ask about; the result is then
        // none, which callers take as unknown and not as a mismatch.
        if (at < 2 || (t[at - 1].text != "." && t[at - 1].text != "->")) return std::nullopt;
        if (t[at - 1].text == "." && (t[at - 2].text == "{" || t[at - 2].text == ",")) {
            // Looks back for the brace that opens this initialiser. Groups closed on the way raise
            // depth, so the braces of earlier elements are not taken for it, and an unmatched ( or
            // [ ends the search without an answer.
            int depth = 0;
            for (size_t j = at; j-- > 0;) {
                const std::string& q = t[j].text;
                if (q == ")" || q == "}" || q == "]") ++depth;
                if (q == "(" || q == "[") --depth;
                if (q == "{") {
                    if (depth == 0) {
                        size_t k = j;
                        // For Services services = {.open = f} the = is dropped first, then the
                        // variable's name, which leaves Services as the type.
                        if (k > 0 && t[k - 1].text == "=") --k;
                        if (k >= 2 && t[k - 1].ident && t[k - 2].ident) --k;  // Type name{…}
                        if (k == 0 || !t[k - 1].ident) return std::nullopt;
                        std::string type = t[k - 1].text;
                        if (k >= 3 && t[k - 2].text == "::" && t[k - 3].ident) type = t[k - 3].text + "::" + type;
                        return classNamed(type, seen, file);
                    }
                    --depth;
                }
                if (depth < 0) return std::nullopt;
            }
            return std::nullopt;
        }
        std::vector<std::string> chain;
        size_t j = at;
        // For shell.services.open the walk collects services, then shell, and leaves j on shell;
        // the reversal below puts them in reading order.
        while (j >= 2 && (t[j - 1].text == "." || t[j - 1].text == "->") && t[j - 2].ident) {
            chain.push_back(t[j - 2].text);
            j -= 2;
        }
        // Something still stands before the first name, such as the result of a call, so the
        // chain's start has no declaration to look up.
        if (chain.empty() || (j >= 1 && (t[j - 1].text == "." || t[j - 1].text == "->" || t[j - 1].text == "::")))
            return std::nullopt;
        std::reverse(chain.begin(), chain.end());
        // The first name is resolved by its declaration in this file, each later one by the type
        // recorded for the field. With Shell& shell and a member Services services,
        // shell.services.open leads from Shell to Services, the class that has open.
        auto current = classNamed(declaredType(t, j, chain.front()), seen, file);
        for (size_t c = 1; c < chain.size() && current; ++c) {
            const auto& members = fieldsOf[current->header][current->scope];
            const auto member =
                std::find_if(members.begin(), members.end(), [&](const Field& f) { return f.name == chain[c]; });
            if (member == members.end() || member->type.empty()) return std::nullopt;
            current = classNamed(member->type, seen, file);
        }
        return current;
    };

    // Where each hook's name is assigned (`name =`, `.name =` in a designated initializer) or,
    // for a function, called or taken (`&Class::name`); never its own declaration or definition.
    std::map<std::string, std::vector<size_t>> byName;
    // Hooks are kept by index, and several classes may have one of the same name.
    for (size_t h = 0; h < hooks.size(); ++h) byName[hooks[h].name].push_back(h);
    // The classes holding hook members, by their last name: a positional `Services{a, b, …}`
    // fills their first members.
    struct Holder {
        fs::path header;
        std::string scope;
    };
    std::map<std::string, std::vector<Holder>> holders;
    // From header and full scope to the hook's index; tells which positions of an initialiser are
    // hooks and which are plain data.
    std::map<std::pair<fs::path, std::string>, size_t> memberHook;
    for (size_t h = 0; h < hooks.size(); ++h) {
        if (!hooks[h].member) continue;
        memberHook[{hooks[h].path, hooks[h].scope}] = h;
        // Cuts the name and the two colons before it: Shell::Services::open, 21 characters, less 4
        // and 2 leaves Shell::Services. Member hooks are collected only inside a class, so the
        // subtraction cannot fall below zero.
        const std::string owner = hooks[h].scope.substr(0, hooks[h].scope.size() - hooks[h].name.size() - 2);
        if (owner.empty()) continue;
        const std::string last = owner.substr(owner.rfind(':') == std::string::npos ? 0 : owner.rfind(':') + 1);
        auto& list = holders[last];
        // A class with several hook members is entered once; a second entry would make its name
        // look ambiguous below.
        if (std::none_of(list.begin(), list.end(),
                         [&](const Holder& x) { return x.header == hooks[h].path && x.scope == owner; }))
            list.push_back({hooks[h].path, owner});
    }
    for (const auto& path : programFiles) {
        const auto& t = tokens[path];
        const SeenFiles& seen = sees[path];
        const std::string rel = fs::relative(path, root).generic_string();
        for (size_t i = 0; i < t.size(); ++i) {
            if (!t[i].ident) continue;
            // `Type{a, b, …}`, `Type name{…}`, `Type name = {…}`, and `return {…}` in a function
            // returning `Type`
            std::string spelled;
            size_t open = i + 1;
            // A bare return {…} names no type, so it is taken from the enclosing function. An
            // empty answer skips the positional part.
            if (t[i].text == "return") {
                spelled = returnTypeAt(t, i);
            } else if (holders.count(t[i].text) && !(i > 0 && (t[i - 1].text == "struct" || t[i - 1].text == "class" ||
                                                               t[i - 1].text == "union"))) {
                spelled = i >= 2 && t[i - 1].text == "::" ? t[i - 2].text + "::" + t[i].text : t[i].text;
                // Steps over a variable's name and then an = so that open lands on the brace in
                // all the spelled forms.
                if (open < t.size() && t[open].ident) ++open;
                if (open < t.size() && t[open].text == "=") ++open;
            }
            // A brace followed by . starts a designated initialiser, which is handled by member
            // name further down; {} fills nothing.
            if (!spelled.empty() && open + 1 < t.size() && t[open].text == "{" && t[open + 1].text != "." &&
                t[open + 1].text != "}") {
                const std::string last =
                    spelled.substr(spelled.rfind(':') == std::string::npos ? 0 : spelled.rfind(':') + 1);
                const auto holder = holders.find(last);
                std::vector<const Holder*> matches;
                if (holder != holders.end())
                    for (const auto& candidate : holder->second)
                        if ((candidate.scope == spelled || endsWith(candidate.scope, "::" + spelled)) &&
                            seen.count(candidate.header))
                            matches.push_back(&candidate);
                if (matches.size() > 1) {  // the file's own class first: `Services{…}` in GuiShell.cpp
                    std::vector<const Holder*> own;
                    for (const auto* m : matches)
                        if (m->header.stem() == path.stem()) own.push_back(m);
                    matches = own;
                }
                if (matches.size() == 1) {
                    // the elements, each empty (`{}`, `nullptr`) or not
                    std::vector<bool> given;
                    int depth = 0;
                    size_t start = open + 1;
                    for (size_t k = open; k < t.size(); ++k) {
                        const std::string& q = t[k].text;
                        // Tested before depth changes, so the closing brace is still seen at depth
                        // 1 and ends the last element. Commas inside nested brackets lie deeper
                        // and do not split.
                        if (depth == 1 && (q == "," || q == "}")) {
                            const size_t length = k - start;
                            const bool empty = length == 0 || (length == 2 && t[start].text == "{") ||
                                               (length == 1 && t[start].text == "nullptr") ||
                                               (length == 3 && t[start + 2].text == "nullopt");
                            // Numbers and strings leave no tokens, so {"a", 3, f} arrives as two
                            // bare commas and f. An element without tokens still takes a place
                            // when a comma ends it, giving false, false, true; nothing between a
                            // trailing comma and the brace is not counted.
                            if (length > 0 || q == ",") given.push_back(!empty);
                            start = k + 1;
                        }
                        if (q == "(" || q == "{" || q == "[") ++depth;
                        if (q == ")" || q == "}" || q == "]") --depth;
                        if (depth == 0) break;
                    }
                    const auto& order = fieldsOf[matches.front()->header][matches.front()->scope];
                    // The list may be shorter than the class, whose other members then stay
                    // unfilled, or longer than the fields known; the smaller size bounds both.
                    for (size_t f = 0; f < std::min(given.size(), order.size()); ++f) {
                        if (!given[f]) continue;
                        const auto member =
                            memberHook.find({matches.front()->header, matches.front()->scope + "::" + order[f].name});
                        // The first place found is kept, also against the search by name below.
                        if (member != memberHook.end() && hooks[member->second].setAt.empty())
                            hooks[member->second].setAt = rel + ":" + std::to_string(t[i].line);
                    }
                }
            }
            const auto found = byName.find(t[i].text);
            if (found == byName.end()) continue;
            const std::string next = i + 1 < t.size() ? t[i + 1].text : "";
            const std::string before = i > 0 ? t[i - 1].text : "";
            // Comparisons come as the token == and do not match.
            const bool assigns = next == "=";
            bool calls = false, listInit = false;
            if (next == "(") {
                // Goes past the argument list and any trailing words, to see whether a body
                // follows. A definition such as void Shell::setOpener(F f) { has one and is no use
                // of the hook.
                size_t k = pastClose(t, i + 1);
                while (k < t.size() && (t[k].text == "const" || t[k].text == "noexcept" || t[k].text == "override" ||
                                        t[k].text == "final"))
                    ++k;
                const bool body = k < t.size() && t[k].text == "{";
                const bool declaredForm = (t[i - 1].ident && before != "return" && before != "else" &&
                                           before != "co_return" && before != "case" && before != "throw") ||
                                          before == ">" || before == "*" || before == "&";
                // `: name(…)` or `, name(…)` before a constructor's body or another initialiser
                listInit = before == ":" || before == ",";
                // What is left is neither declared nor defined here, so it counts as a call.
                calls = !declaredForm && !body;
            }
            // `&Class::name`, a function handed on
            const bool taken = before == "::" && i >= 3 && t[i - 2].ident && t[i - 3].text == "&";
            if (!assigns && !calls && !taken && !listInit) continue;
            const auto owner = assigns || calls ? ownerOf(t, i, seen, path) : std::nullopt;
            // `Class::name(…)` calls that class's function only, `space::name(…)` a free one,
            // `a.name(…)` a member
            const bool qualified = before == "::" && i >= 2 && t[i - 2].ident;
            // Holds the word before :: only if it is a known class. Otherwise that word is taken
            // as a namespace and the call as one to a free function.
            const std::string qualifier = qualified && classesByLast.count(t[i - 2].text) ? t[i - 2].text : "";
            const bool freeCall = qualified && qualifier.empty();
            const bool memberCall = before == "." || before == "->";
            for (size_t h : found->second) {
                Hook& hook = hooks[h];
                if (!hook.setAt.empty()) continue;
                // Passes over the hook's own declaration, which may carry a default value and
                // would look like an assignment.
                if (rel == hook.header && t[i].line == hook.line) continue;
                // A member is filled by an assignment or in a constructor's initialiser list; a
                // function by being called or by having its address handed on. Any other pairing
                // says nothing about the hook.
                if (hook.member ? !(assigns || listInit) : !(calls || taken)) continue;
                // Rules a hook out only when the owner is known and differs. With an unknown
                // owner, a use counts for every visible hook of that name which the tests below
                // let through.
                if (owner && (owner->header != hook.path || owner->scope + "::" + hook.name != hook.scope)) continue;
                // For Shell::setOpener(f) only hooks with Shell:: in their scope stay in question.
                if (!qualifier.empty() && hook.scope.find(qualifier + "::") == std::string::npos) continue;
                const bool inClass = hook.scope != hook.name;
                // A namespace-qualified call cannot reach a class's function, and a call through
                // an object cannot reach a free one. A plain call may be either and passes.
                if (!hook.member && ((freeCall && inClass) || (memberCall && !inClass))) continue;
                if (!seen.count(hook.path)) continue;
                hook.setAt = rel + ":" + std::to_string(t[i].line);
            }
        }
    }

    // The allowed file: `<header> <Scope::name> <reason>`; '#' starts a comment line.
    std::vector<Allowed> allowed;
    {
        std::istringstream in(readFile(argv[2]));
        std::string line;
        int number = 0;
        while (std::getline(in, line)) {
            // Counts blank and comment lines too, so the number matches the file as an editor
            // shows it.
            ++number;
            if (line.empty() || line.front() == '#') continue;
            std::istringstream words(line);
            std::string header, scope, reason;
            // The first two words are header and scope; the rest of the line, blanks included, is
            // the reason.
            words >> header >> scope;
            std::getline(words, reason);
            // For a reason of blanks alone the search gives npos, the smaller size is taken and
            // all of it is erased, so the line counts as having no reason.
            reason.erase(0, std::min(reason.size(), reason.find_first_not_of(" \t")));
            if (header.empty()) continue;
            allowed.push_back(
                {header + " " + scope, reason, fs::path(argv[2]).filename().string() + ":" + std::to_string(number)});
        }
    }
    // Points into allowed, which must not grow from here on. If a key is listed twice, the later
    // line is the one found.
    std::map<std::string, const Allowed*> allowedByKey;
    int failures = 0;
    for (const auto& entry : allowed) {
        allowedByKey[entry.key] = &entry;
        // The entry still excuses its hook below, so a missing reason is reported once and not
        // also as an unfilled hook.
        if (entry.reason.empty()) {
            std::cout << entry.where << ": allowed hook " << entry.key << " gives no reason\n";
            ++failures;
        }
    }
    std::set<std::string> keys;
    size_t setByProgram = 0, listed = 0;
    for (const auto& hook : hooks) {
        // Has to be built just as the key of an allowed line is: header path below the root, one
        // space, scope.
        const std::string key = hook.header + " " + hook.scope;
        keys.insert(key);
        const auto entry = allowedByKey.find(key);
        const std::string where = hook.header + ":" + std::to_string(hook.line) + ": " + hook.scope;
        if (!hook.setAt.empty()) {
            ++setByProgram;
            // A hook can be filled or excused, not both: an excuse for one the program fills
            // counts as a failure, so the list shrinks as hooks come into use.
            if (entry != allowedByKey.end()) {
                std::cout << entry->second->where << ": allowed hook " << key << " is filled by the program ("
                          << hook.setAt << "); drop the line\n";
                ++failures;
            } else {
                std::cout << where << " set in " << hook.setAt << "\n";
            }
        } else if (entry != allowedByKey.end()) {
            ++listed;
            std::cout << where << " allowed: " << entry->second->reason << "\n";
        } else {
            std::cout << where << ": no program code fills this hook, only tests; fill it at start, or list it in "
                      << fs::path(argv[2]).filename().string() << " with the reason\n";
            ++failures;
        }
    }
    for (const auto& entry : allowed)
        if (!keys.count(entry.key)) {
            std::cout << entry.where << ": allowed hook " << entry.key << " is declared nowhere any more\n";
            ++failures;
        }
    std::cout << headers.size() << " headers, " << programFiles.size() << " program files, " << hooks.size()
              << " hooks: " << setByProgram << " set by the program, " << listed << " allowed, " << failures
              << " faults\n";
    // With 0 for no failures and 1 for any, a build step can stop on the result; the listing is
    // printed either way.
    return failures == 0 ? 0 : 1;
}
