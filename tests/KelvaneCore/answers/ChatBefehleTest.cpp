/*
 * Checks the slash commands of the chat input in three stages: what is suggested while a draft is
 * typed, whether a text calls for an image, and which stored command a sent text resolves to. A
 * local record type with the store's name rule is passed to the suggestion and resolve calls, so
 * no store is needed. Suggestions and resolving are both tested with a global and a project
 * command of the same name, where the project one must win.
 */
#include "KelvaneCore/answers/ChatBefehle.h"

#include "KelvaneCore/answers/AntwortText.h"
#include "KelvaneCore/services/TextEnds.h"

#include <gtest/gtest.h>

#include <cctype>

namespace kelvane {
namespace {

// Stands in for the store's quick-command record; the name rule is the store's.
struct Befehl {
    std::string id;
    // Empty for a command that applies globally; "p" in the tests marks one that belongs to a
    // project.
    std::optional<std::string> projectId;
    std::string name;
    std::string prompt;

    // Trims, lowercases, drops one leading slash and then keeps letters, digits, "-" and "_". So
    // "/Reply!" becomes "reply", while "/Re-ply!" becomes "re-ply" and matches no "reply" command.
    static std::string normalizedName(const std::string& typed) {
        std::string s(AntwortText::lowercased(trimmedWhiteSpaceView(typed)));
        if (!s.empty() && s.front() == '/') s.erase(0, 1);
        std::string out;
        // The cast matters because isalnum is undefined for negative values, which bytes of
        // non-ASCII text can be where char is signed.
        for (char c : s)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') out += c;
        return out;
    }
    bool operator==(const Befehl&) const = default;
};

using V = ChatBefehle::Vorschlag;
using G = ChatBefehle::Gruppe;

const std::string kExtractWithImage = "Read the attached form as a table – optionally with a document type";
const std::string kExtractWithout =
    "This command reads an attached image. Attach a photo or scan first – then “/extract” reads it as a table.";

// The order is part of the expectation, and the cases below pick entries 0 and 1 by index. The
// flag changes just the description of "extract"; "to-json" reads the same either way.
std::vector<V> allBuiltins(bool bild) {
    return {{"compact", "Condense the conversation so far into one summary"},
            {"translate", "Translate without searching the knowledge store – optionally “/translate English”"},
            {"extract", bild ? kExtractWithImage : kExtractWithout},
            {"to-json", "The same as “/extract”"}};
}

TEST(ChatBefehleTest, SuggestionsWhileTyping) {
    // The list is unsorted and holds "summary" twice, so the result proves both sorting by name
    // and the project command replacing the global one. "translate" shares its name with a
    // built-in, and both are offered, each in its own group.
    const std::vector<Befehl> eigene = {
        {"1", std::nullopt, "zeta", "global zeta"},     {"2", std::nullopt, "summary", "global summary"},
        {"3", "p", "summary", "store summary"},         {"4", "p", "translate", "my translate"},
        {"5", std::nullopt, "compare", "compare docs"},
    };
    struct Case {
        std::string entwurf;
        bool bild;
        std::vector<G> expected;
    };
    // The draft must start with the slash and hold no white space after it: "/compact " already
    // ends the suggestions. Matching is by prefix and ignores case, so "/COM" finds "compact" and
    // "compare". A group without a match is left out instead of appearing empty.
    const std::vector<Case> cases = {
        {"/",
         false,
         {{"Actions", allBuiltins(false)},
          {"Quick Commands",
           {{"compare", "compare docs"},
            {"summary", "store summary"},
            {"translate", "my translate"},
            {"zeta", "global zeta"}}}}},
        {"/COM", false, {{"Actions", {allBuiltins(false)[0]}}, {"Quick Commands", {{"compare", "compare docs"}}}}},
        {"/ex", true, {{"Actions", {{"extract", kExtractWithImage}}}}},
        {"/to", true, {{"Actions", {{"to-json", "The same as “/extract”"}}}}},
        {"/to", false, {{"Actions", {{"to-json", "The same as “/extract”"}}}}},
        {"/tr", false, {{"Actions", {allBuiltins(false)[1]}}, {"Quick Commands", {{"translate", "my translate"}}}}},
        {"/z", false, {{"Quick Commands", {{"zeta", "global zeta"}}}}},
        {"/compact ", false, {}},
        {"/compact\tx", false, {}},
        {"/nothing", false, {}},
        {" /compact", false, {}},
        {"compact", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatBefehle::vorschlaege(c.entwurf, c.bild, eigene), c.expected) << "'" << c.entwurf << "'";
}

TEST(ChatBefehleTest, ImageTest) {
    struct Case {
        const char* text;
        bool expected;
    };
    // The first word must equal the whole command, so "/extractor" does not count. Blanks around
    // the text, upper case and further words make no difference.
    const std::vector<Case> cases = {
        {"/extract", true},
        {"  /EXTRACT Invoice  ", true},
        {"/to-json anything at all", true},
        {"/To-Json", true},
        {"extract", false},
        {"/extractor", false},
        {"/translate", false},
        {"/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatBefehle::brauchtBild(c.text), c.expected) << c.text;
}

TEST(ChatBefehleTest, ResolveSearchesFromTheEnd) {
    // Two records share the name "summary"; the later one, "s", has to be found, so the order of
    // this list carries meaning.
    const std::vector<Befehl> commands = {
        {"g", std::nullopt, "summary", "global"},
        {"s", "p", "summary", "store"},
        {"r", std::nullopt, "reply", "write a reply"},
    };
    struct Case {
        std::string text;
        std::optional<std::pair<std::string, std::string>> expected;  // command id, question
    };
    // Blanks after the slash are skipped, so "/   reply later" runs "reply" with the question
    // "later". The question is trimmed at its ends but keeps its inner blanks, as in "two
    // blanks".
    const std::vector<Case> cases = {
        {"/summary", std::pair{"s", ""}},
        {"  /SUMMARY   What is due?  ", std::pair{"s", "What is due?"}},
        {"/reply  two  blanks", std::pair{"r", "two  blanks"}},
        {"/Re-ply!", std::nullopt},
        {"/Reply! hi", std::pair{"r", "hi"}},
        {"/   reply later", std::pair{"r", "later"}},
        {"/", std::nullopt},
        {"   /   ", std::nullopt},
        {"summary please", std::nullopt},
        {"/unknown question", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = ChatBefehle::resolve(c.text, commands);
        // Has to be an ASSERT: if just one side held a value, the lines below would dereference an
        // empty optional.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        // Past the assertion both sides agree, so an empty result here is an expected one.
        if (!got) continue;
        EXPECT_EQ(got->first.id, c.expected->first) << c.text;
        EXPECT_EQ(got->second, c.expected->second) << c.text;
    }
}

}  // namespace
}  // namespace kelvane
