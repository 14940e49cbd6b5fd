/*
 * Checks the JSON form of selections and window targets in both directions. A selection is an
 * object with exactly one known key, naming its kind, and the texts of that kind inside; a target
 * is a flat object that leaves out unset fields. Round trips that pass through dumped text show
 * that the written form carries the whole value. Unknown keys are ignored, while input that breaks
 * the form has to raise `WindowCodingError`.
 */
#include "Kelvane/targets/WindowCoding.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace kelvane;
using json = nlohmann::json;

namespace {

const std::string windowId = "0A1B2C3D-0000-4000-8000-00000000000A";

TEST(SelectionCoding, EveryCaseReadsBackEqual) {
    // A kind of selection is covered by this test only if it is listed here, so a new one needs
    // its own entry.
    const ChatAreaSelection cases[] = {
        ChatAreaSelection::overview(),
        ChatAreaSelection::project("P1"),
        ChatAreaSelection::knowledgeBase("P2"),
        ChatAreaSelection::smartFolder("S1", "P4"),
        ChatAreaSelection::chat("abc"),
        ChatAreaSelection::draft("D1", "P3"),
        ChatAreaSelection::requests("all-projects"),
    };
    // The set uses hash and equality together. If two of the seven selections compared equal, it
    // would end up smaller than the list.
    std::unordered_set<ChatAreaSelection> distinct;
    for (const auto& selection : cases) {
        json written = encodeSelection(selection);
        SCOPED_TRACE(written.dump());
        EXPECT_EQ(written.size(), 1u);
        EXPECT_EQ(decodeSelection(json::parse(written.dump())), selection);
        distinct.insert(selection);
    }
    EXPECT_EQ(distinct.size(), std::size(cases));
    // These literals pin the stored spelling: a single text lies under `_0`, a draft names both
    // its texts, and the overview has an empty object. A renamed key would still pass the round
    // trip above, but not these lines.
    EXPECT_EQ(encodeSelection(ChatAreaSelection::chat("abc")), json::parse(R"({"chat":{"_0":"abc"}})"));
    EXPECT_EQ(encodeSelection(ChatAreaSelection::overview()), json::parse(R"({"overview":{}})"));
    EXPECT_EQ(encodeSelection(ChatAreaSelection::draft("D", "P")),
              json::parse(R"({"draft":{"draftId":"D","projectId":"P"}})"));
    EXPECT_NE(ChatAreaSelection::draft("D", "P1"), ChatAreaSelection::draft("D", "P2"));
    // A smart folder keeps its store; one coded before it did reads back without it.
    EXPECT_EQ(decodeSelection(encodeSelection(ChatAreaSelection::smartFolder("S", "P"))).projectId, "P");
    const auto older = decodeSelection(json::parse(R"({"smartFolder":{"_0":"S"}})"));
    EXPECT_EQ(older.kind, ChatAreaSelection::Kind::smartFolder);
    EXPECT_EQ(older.id, "S");
    // A missing store is reported as no value, not as an empty text.
    EXPECT_EQ(older.insideStore(), std::nullopt);
}

TEST(SelectionCoding, ComparesTextsCanonicallyAndCodesThemAsRead) {
    // In UTF-8 the first is the two bytes C3 A9 and the second the three bytes 65 CC 81. Comparing
    // bytes would call them different, although both show the same letter.
    const std::string composed = "\u00E9";     // é
    const std::string decomposed = "e\u0301";  // e + combining acute
    struct Case {
        ChatAreaSelection a, b;
        bool equal;
    };
    // The equal pairs put the accent in the only text, behind a prefix and in a draft's second
    // text. The unequal ones show that the kind counts even for the same text, and that the accent
    // is not simply dropped.
    const Case cases[] = {
        {ChatAreaSelection::project(composed), ChatAreaSelection::project(decomposed), true},
        {ChatAreaSelection::chat("x" + decomposed), ChatAreaSelection::chat("x" + composed), true},
        {ChatAreaSelection::draft("D", composed), ChatAreaSelection::draft("D", decomposed), true},
        {ChatAreaSelection::draft("D", "P1"), ChatAreaSelection::draft("D", "P2"), false},
        {ChatAreaSelection::project(composed), ChatAreaSelection::knowledgeBase(composed), false},
        {ChatAreaSelection::project(composed), ChatAreaSelection::project("e"), false},
    };
    std::hash<ChatAreaSelection> hash;
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal);
        if (c.equal) {
            // Equal values need equal hashes, or the set below would look in the wrong bucket.
            // Unequal values are not compared by hash, since collisions are allowed.
            EXPECT_EQ(hash(c.a), hash(c.b));
        }
    }
    std::unordered_set<ChatAreaSelection> set{ChatAreaSelection::project(composed)};
    EXPECT_TRUE(set.contains(ChatAreaSelection::project(decomposed)));
    // Only comparing treats the two forms alike. Writing keeps the bytes it was given, so the
    // decomposed text comes out decomposed.
    EXPECT_EQ(encodeSelection(ChatAreaSelection::project(decomposed)), json::parse(R"({"project":{"_0":"e\u0301"}})"));
}

TEST(SelectionCoding, ReadsWhatItKnowsAndIgnoresTheRest) {
    struct Case {
        const char* text;
        ChatAreaSelection expected;
    };
    // Case names are matched exactly: `Project` is an unknown key, which leaves `chat` as the one
    // known key. Extra keys inside a case are skipped too, even a `_0` in the overview.
    const Case cases[] = {
        {R"({"overview":{}})", ChatAreaSelection::overview()},
        {R"({"overview":{"x":1,"_0":"P"}})", ChatAreaSelection::overview()},
        {R"({"chat":{"_0":"abc"},"Project":{"_0":"P"}})", ChatAreaSelection::chat("abc")},
        {R"({"chat":{"_0":"abc","extra":5}})", ChatAreaSelection::chat("abc")},
        {R"({"requests":{"_0":"all-projects"}})", ChatAreaSelection::requests("all-projects")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decodeSelection(json::parse(c.text)), c.expected);
    }
}

TEST(SelectionCoding, RefusesWhatIsNoSelection) {
    struct Case {
        const char* text;
        WindowCodingError::Case kind;
        const char* sentence;  // empty: any
    };
    // Only known keys are counted, so `Chat` alone gives the same error as an empty object, and
    // two known keys fail as well. A null `_0` is a wrong type and not a missing key, unlike a
    // target's optional fields, where null means absent.
    const Case cases[] = {
        {R"({})", WindowCodingError::Case::typeMismatch, "Invalid number of keys found, expected one."},
        {R"({"Chat":{"_0":"abc"}})", WindowCodingError::Case::typeMismatch,
         "Invalid number of keys found, expected one."},
        {R"({"chat":{"_0":"abc"},"project":{"_0":"P"}})", WindowCodingError::Case::typeMismatch,
         "Invalid number of keys found, expected one."},
        {R"({"draft":{"draftId":"D"}})", WindowCodingError::Case::keyNotFound,
         "No value associated with key \"projectId\"."},
        {R"({"draft":{"projectId":"P"}})", WindowCodingError::Case::keyNotFound,
         "No value associated with key \"draftId\"."},
        {R"({"project":{}})", WindowCodingError::Case::keyNotFound, "No value associated with key \"_0\"."},
        {R"({"project":{"_0":5}})", WindowCodingError::Case::typeMismatch, ""},
        {R"({"project":{"_0":null}})", WindowCodingError::Case::typeMismatch, ""},
        {R"({"project":"P"})", WindowCodingError::Case::typeMismatch, ""},
        {R"("chat")", WindowCodingError::Case::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Reaching the next line is the failure. Only `WindowCodingError` is caught, so an
            // exception of the JSON library's own would not pass for a refusal.
            decodeSelection(json::parse(c.text));
            ADD_FAILURE() << "read a selection";
        } catch (const WindowCodingError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            if (*c.sentence) {
                EXPECT_STREQ(e.what(), c.sentence);
            }
        }
    }
}

TEST(TargetCoding, WritesOnlyPresentFieldsAndReadsThemBack) {
    WindowTarget bare;
    bare.id = windowId;
    // The JSON library reads a list of pairs that start with a string as an object, so this is
    // `{"id": …}` and not an array.
    EXPECT_EQ(encodeTarget(bare), json({{"id", windowId}}));
    EXPECT_EQ(decodeTarget(encodeTarget(bare)), bare);

    WindowTarget full = bare;
    full.scopeProjectId = "P1";
    full.selection = ChatAreaSelection::draft("D1", "P1");
    full.tab = MainTab::chat;
    full.folderPath = std::vector<std::string>{"F1", "F2"};
    full.viewMode = "grid";
    full.subTab = "settings";
    full.collapsedSections = std::vector<std::string>{"chats"};
    // False is a value like any other here: the field is set, so it has to be written.
    full.sidebarVisible = false;
    json written = encodeTarget(full);
    // The id and the eight optional fields set above make nine keys.
    EXPECT_EQ(written.size(), 9u);
    EXPECT_EQ(written.dump().find("null"), std::string::npos);
    EXPECT_EQ(decodeTarget(json::parse(written.dump())), full);
    EXPECT_EQ(std::hash<WindowTarget>{}(decodeTarget(written)), std::hash<WindowTarget>{}(full));

    // Absent and empty are different values, and so are their hashes' inputs.
    WindowTarget emptyPath = bare;
    // The optional holds a list without entries, which has to be written as such, or it would read
    // back as absent.
    emptyPath.folderPath = std::vector<std::string>{};
    EXPECT_NE(emptyPath, bare);
    EXPECT_EQ(decodeTarget(encodeTarget(emptyPath)), emptyPath);
}

TEST(TargetCoding, ReadsNullAsAbsentAndIgnoresUnknownKeys) {
    // The id is the lower-case spelling of `windowId`, so reading it also shows the change to
    // upper case.
    json text = {{"id", "0a1b2c3d-0000-4000-8000-00000000000a"},
                 {"selection", nullptr},
                 {"tab", nullptr},
                 {"folderPath", nullptr},
                 {"somethingElse", 5}};
    WindowTarget read = decodeTarget(text);
    EXPECT_EQ(read.id, windowId);  // kept in its upper-case form
    EXPECT_FALSE(read.selection);
    EXPECT_FALSE(read.tab);
    EXPECT_FALSE(read.folderPath);
}

TEST(TargetCoding, RefusesBrokenTargets) {
    // Null counts as absent, but a present value of the wrong kind is refused and never skipped.
    // Tab names must match exactly, the text "false" is no boolean, one number spoils a whole
    // folder path, and a faulty selection makes the whole target fail.
    const char* cases[] = {
        R"({})",
        R"({"id":"not-a-uuid"})",
        R"({"id":5})",
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","tab":"Chat"})",
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","tab":"knowledge"})",
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","sidebarVisible":"false"})",
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","folderPath":["a",1]})",
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","scopeProjectId":7})",
        R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","selection":{}})",
        R"([])",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeTarget(json::parse(text)), WindowCodingError);
    }
}

}  // namespace
