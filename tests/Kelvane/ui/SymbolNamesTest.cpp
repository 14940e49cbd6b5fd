// Every symbol name the sources hand to Symbols has a glyph of its own: the names are read
// from the sources (dotted names anywhere, and the first literal of every call that draws an
// icon, a symbol, a glyph or a pixmap), so a name added later is checked too.
#include "Kelvane/ui/Symbols.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

using namespace kelvane;

namespace {

// Dotted literals that are not symbol names: files, identifiers, keys, hosts.
bool otherName(const std::string& name) {
    static const std::regex file(R"(.*\.(pdf|json|csv|xml|log|zip|yaml|jpg|eml|h|ext|b)$)");
    static const std::regex identifier(R"(^(com|group|kelvane|dyn|public)\..*|.*\.com$|^qwen.*)");
    static const std::set<std::string> keys{"belegdaten.speichern",
                                            "chat.completion",
                                            "chat.completion.chunk",
                                            "cloudkit.zoneshare",
                                            "excluded.notes",
                                            "fahrer.name",
                                            "general.architecture",
                                            "issuer.address",
                                            "issuer.country",
                                            "issuer.name",
                                            "lfs.size",
                                            "recipient.address",
                                            "recipient.name",
                                            "spotlight.backfilled"};
    return std::regex_match(name, file) || std::regex_match(name, identifier) || keys.count(name);
}

// Each name with the first file it was found in.
std::map<std::string, std::string> namesInTheSources() {
    static const std::regex dotted(R"re("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)")re");
    static const std::regex drawn(R"re(\w*(?:[iI]con|[sS]ymbol|[gG]lyph|[pP]ixmap)\w*\(\s*"([a-z][a-z0-9.]*)")re");
    static const std::regex unavailable(R"re(ContentUnavailableView\([^;]*?,\s*"([a-z][a-z0-9.]*)")re");
    std::map<std::string, std::string> names;
    for (const char* root : {"Kelvane", "KelvaneCore", "content"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::filesystem::path(KELVANE_SOURCE_DIR) / root)) {
            const auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            const std::string file = entry.path().lexically_relative(KELVANE_SOURCE_DIR).string();
            for (const auto* pattern : {&dotted, &drawn, &unavailable})
                for (std::sregex_iterator it(source.begin(), source.end(), *pattern), end; it != end; ++it)
                    names.emplace((*it)[1].str(), file);
        }
    }
    return names;
}

TEST(SymbolNames, EveryNameTheSourcesUseHasAGlyph) {
    const auto names = namesInTheSources();
    // The scan reads the sources: the names of the mode buttons are among them.
    ASSERT_TRUE(names.count("arrow.down.doc") && names.count("square.stack.3d.up"));
    for (const auto& [name, file] : names) {
        if (otherName(name)) continue;
        EXPECT_TRUE(Symbols::codePoint(name))
            << "\"" << name << "\" (" << file << ") has no glyph; give it one, or list it among the other names";
    }
}

}  // namespace
