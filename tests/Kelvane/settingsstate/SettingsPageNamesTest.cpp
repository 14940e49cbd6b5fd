// Every text of the program and its documents that sends the user to a page of the settings
// window ("Settings › HTTP Interface") names a page the window's sidebar shows, by its title.
// Read from the sources, so a message that is shown only on a rare failure is held to it too.
#include "Kelvane/settingsstate/SettingsTab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kelvane;

namespace {

// The text as the user reads it: adjacent string literals joined, the arrows written as escapes
// decoded, with the offset in the source of every character kept for the line number.
struct Decoded {
    std::string text;
    // Runs parallel to text, one entry per byte: origin[k] is the source offset text[k] came from.
    // All bytes of a decoded arrow point at the start of its escape.
    std::vector<std::size_t> origin;
};

// Goes through the source once. At each position a seam between two literals is dropped, otherwise
// a listed escape is replaced, otherwise the byte is copied. Other escapes, such as the one for a
// dash, stay as written, because the search looks for arrows only.
Decoded decode(const std::string& source) {
    struct Escape {
        std::string_view written;
        std::string_view meant;
    };
    // The left side is the spelling found in a source file, hence the doubled backslashes. The
    // comparison heeds letter case, so hex digits are listed in capitals and in small letters.
    static const Escape escapes[] = {{"\\u2192", "\u2192"},         {"\\u203A", "\u203A"},
                                     {"\\u203a", "\u203A"},         {"\\xE2\\x86\\x92", "\u2192"},
                                     {"\\xE2\\x80\\xBA", "\u203A"}, {"\\xe2\\x86\\x92", "\u2192"},
                                     {"\\xe2\\x80\\xba", "\u203A"}};
    Decoded out;
    for (std::size_t i = 0; i < source.size();) {
        if (source[i] == '"') {
            std::size_t next = i + 1;
            while (next < source.size() && std::isspace(static_cast<unsigned char>(source[next]))) ++next;
            // A closing quote, white space and an opening quote vanish together, so a sentence
            // split over two lines reads as one. Without next > i + 1 an empty literal, two quotes
            // side by side, would be taken for such a seam.
            if (next < source.size() && source[next] == '"' && next > i + 1) {
                i = next + 1;
                continue;
            }
        }
        bool escaped = false;
        for (const auto& escape : escapes) {
            if (source.compare(i, escape.written.size(), escape.written) != 0) continue;
            for (char c : escape.meant) {
                out.text.push_back(c);
                out.origin.push_back(i);
            }
            i += escape.written.size();
            escaped = true;
            break;
        }
        if (escaped) continue;
        out.text.push_back(source[i]);
        out.origin.push_back(i);
        ++i;
    }
    return out;
}

struct Misnamed {
    std::string where;
    std::string named;
};

// The pages named after "Settings →" or "Settings ›" in `source` that are none of the window's.
std::vector<Misnamed> misnamedPages(const std::string& source, const std::string& file) {
    std::vector<std::string> titles;
    for (auto tab : allSettingsTabs()) titles.emplace_back(titleText(tab));
    const Decoded decoded = decode(source);
    const std::string& text = decoded.text;
    std::vector<Misnamed> out;
    // The search goes on one byte after each hit, whatever became of it, so several references in
    // one text are all looked at.
    for (std::size_t at = text.find("Settings"); at != std::string::npos; at = text.find("Settings", at + 1)) {
        // 8 is the length of "Settings". From here on i never passes text.size(), which keeps the
        // compare calls from throwing at the end of the text.
        std::size_t i = at + 8;
        while (i < text.size() && text[i] == ' ') ++i;
        bool arrow = false;
        for (std::string_view sign : {std::string_view("\u2192"), std::string_view("\u203A")})
            if (text.compare(i, sign.size(), sign) == 0) {
                i += sign.size();
                arrow = true;
            }
        // Without an arrow the word is no reference to a page, as in "Open the Settings window" or
        // in an identifier that contains it.
        if (!arrow) continue;
        while (i < text.size() && text[i] == ' ') ++i;
        // The literal ends with the arrow: the code adds the page's title itself.
        if (i < text.size() && text[i] == '"') continue;
        bool known = false;
        for (const auto& title : titles) {
            // A title counts only if no letter or digit follows it, so "Searches" is not accepted
            // for a title it merely begins with.
            const std::size_t end = i + title.size();
            if (text.compare(i, title.size(), title) == 0 &&
                (end >= text.size() || !std::isalnum(static_cast<unsigned char>(text[end]))))
                known = true;
        }
        if (known) continue;
        std::size_t end = i;
        // Only shapes the report, as the page is already known to be wrong: the name ends at a
        // quote, a line end, a full stop, a closing bracket or after 40 bytes. "Network." is
        // reported as "Network".
        while (end < text.size() && end < i + 40 && text[end] != '"' && text[end] != '\n' && text[end] != '.' &&
               text[end] != ')')
            ++end;
        const std::size_t offset = decoded.origin[at];
        const auto line = 1 + std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
        out.push_back({file + ":" + std::to_string(line), text.substr(i, end - i)});
    }
    return out;
}

// Tries the reader on small samples, because the sweep over the sources below would also pass if
// the reader found nothing at all.
TEST(SettingsPageNames, TheReaderFindsAPageTheWindowDoesNotHave) {
    struct Case {
        const char* what;
        std::string source;
        std::vector<std::string> named;
    };
    const std::vector<Case> cases = {
        {"a page of the window", "tr(\"Switch it on in Settings \u203A HTTP Interface.\")", {}},
        {"no page at all", "tr(\"Open the Settings window.\")", {}},
        {"a page it does not have", "tr(\"Enable it in Settings \u2192 Network.\")", {"Network"}},
        {"written as an escape, across two literals",
         "tr(\"The server is off \\u2013 enable it in Settings \\u2192 \"\n        \"Network.\")",
         {"Network"}},
        {"in UTF-8 escapes", "\"Download it in Settings \\xE2\\x80\\xBA \"\n \"Document Store.\"", {"Document Store"}},
        {"a title that only starts the same", "\"see Settings \u203A Searches\"", {"Searches"}},
        {"a page in a document", "- the folder is watched (Settings \u2192 Filing).", {}},
        {"a title the code adds", "\"download it in Settings \\xE2\\x86\\x92 \" + title", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> named;
        for (const auto& found : misnamedPages(c.source, "x.cpp")) named.push_back(found.named);
        EXPECT_EQ(named, c.named);
    }
}

TEST(SettingsPageNames, EveryTextNamesAPageAsTheWindowDoes) {
    const fs::path root(KELVANE_SOURCE_DIR);
    std::vector<fs::path> files{root / "README.md"};
    // The tests folder is not listed, so the wrong names in the samples above are not reported.
    // Every folder listed has to exist, since the iterator throws on a missing one.
    for (const char* folder : {"Kelvane", "KelvaneCore", "content", "platform", "drive", "docs"})
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h" || extension == ".md"))
                files.push_back(entry.path());
        }
    std::size_t read = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::stringstream source;
        source << in.rdbuf();
        ++read;
        // A failure added here does not end the test, so one run reports every misnamed page.
        for (const auto& found : misnamedPages(source.str(), fs::relative(file, root).string()))
            ADD_FAILURE() << found.where << " names the settings page \u201C" << found.named
                          << "\u201D, which the settings window does not have";
    }
    // Keeps the test from passing on an empty sweep: with a wrong root, hardly anything would be
    // read and nothing reported.
    EXPECT_GT(read, 100u) << "the sources were not found below " << root;
}

}  // namespace
