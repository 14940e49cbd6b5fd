// The document page's and the input area's rules without a display: the word count, marking
// a passage and the passage menu's flag, the one-line passage text, the instruction's
// placeholder and which send actions are open, and the quick commands' raw values.
#include "KelvaneCore/services/CoreServices.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

namespace kelvane::testing {
namespace {

using Befehl = DocumentDraftViewModel::Schnellbefehl;

// Separators include the no-break space and the Unicode line and paragraph separators. A run of
// Markdown marks is skipped when it stands alone, but marks attached to a word do not matter:
// "**two**" and "#hashtag" are one word each. A lone en dash does count, which makes the greeting
// line four words.
TEST(DraftWords, CountsRunsBetweenWhiteSpaceAndLineBreaks) {
    const struct {
        const char* text;
        int words;
    } cases[] = {
        {"", 0},
        {"   \n\t ", 0},
        {"  a\nb  c ", 3},
        {"one", 1},
        {"a\tb\r\nc", 3},
        {"x\u00A0y", 2},
        {"line\u2028next\u2029last", 3},
        {"Grüße, 👍🏽 – ok", 4},
        // Markdown marks are not words: the heading's "#", a list's "-", a quote's ">".
        {"# Budget review", 2},
        {"## ##\n#", 0},
        {"- one\n> **two** `three`", 3},
        {"#hashtag", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(DocumentDraftViewModel::woerter(c.text), c.words) << c.text;
}

// A line break becomes one space, and "\r\n" is a single break. The ellipsis comes on top of the
// limit: 61 characters are shown as the first 60 plus "…", while exactly 60 stay unchanged.
TEST(DraftShortLine, OneLineAndAtMostTheLimit) {
    const std::string sixty(60, 'x');
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"first\nsecond\r\nthird", "first second third"},
        {"a\rb\u2028c\u2029d", "a b c d"},
        {sixty, sixty},
        {sixty + "y", sixty + "…"},
        // Characters as the user sees them: one thumb with its skin tone is one.
        {std::string(59, 'x') + "👍🏽👍🏽", std::string(59, 'x') + "👍🏽…"},
        {std::string(58, 'x') + "👍🏽👍🏽", std::string(58, 'x') + "👍🏽👍🏽"},
    };
    // The last two rows separate characters from code points. A thumb with skin tone is two code
    // points, so 58 letters and two thumbs would be 62 and be cut; counted as 60 characters they
    // fit.
    for (const auto& c : cases) EXPECT_EQ(DocumentDraftViewModel::kurz(c.text, 60), c.shown) << c.text;
}

TEST(DraftQuickCommands, RawValuesTitlesAndInstructions) {
    using VM = DocumentDraftViewModel;
    // The rows follow the order of schnellbefehle(), which is compared by index below, so a new
    // command needs its row at the same position.
    const struct {
        Befehl befehl;
        const char* raw;
        const char* title;
        const char* instruction;
    } cases[] = {
        {Befehl::verbessern, "verbessern", "Improve Writing",
         "Improve the wording. Keep the meaning, every number and every name exactly as they are."},
        {Befehl::grammatik, "grammatik", "Fix Grammar",
         "Correct grammar, spelling and punctuation. Change nothing else."},
        {Befehl::laenger, "laenger", "Make Longer", "Write this out in more detail. Invent no new facts."},
        {Befehl::kuerzer, "kuerzer", "Make Shorter", "Say this more briefly. Keep every fact."},
    };
    // Stops the test if the sizes differ, since the loop indexes the command list by the table's
    // size.
    ASSERT_EQ(VM::schnellbefehle().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(VM::schnellbefehle()[i], c.befehl);
        EXPECT_EQ(VM::rawValue(c.befehl), c.raw);
        EXPECT_EQ(VM::schnellbefehl(c.raw), c.befehl);
        EXPECT_EQ(VM::titel(c.befehl).toStdString(), c.title);
        EXPECT_EQ(VM::anweisung(c.befehl).toStdString(), c.instruction);
    }
    // The lookup is exact: a capital letter, an English name or a trailing space finds no command.
    for (const char* other : {"", "Verbessern", "improve", "kuerzer "}) EXPECT_FALSE(VM::schnellbefehl(other)) << other;
}

// The last test replaces CoreServices::contextWindow, which outlives a test, so the services are
// reset before the fixture is taken down.
struct PageRules : EditorFixture {
    void TearDown() override {
        CoreServices::reset();
        EditorFixture::TearDown();
    }
};

TEST_F(PageRules, APassageOpensTheMenuACaretForgetsItClosingKeepsIt) {
    auto vm = opened(newDraft(storeA, "Report"));
    vm->setText("Dear 😀 landlord");
    const QRectF box(30, 40, 50, 16);
    // Positions count UTF-16 units, as in Qt strings. "Dear " takes 5, the emoji 2 and the space
    // 1, so "landlord" starts at 8; counting code points would give 7.
    vm->mark("landlord", 8, 8, box);
    ASSERT_TRUE(vm->markierung());
    EXPECT_EQ(*vm->markierung(), (VM::Markierung{"landlord", 8, 8, box}));
    EXPECT_TRUE(vm->zeigtStellenmenue());

    // Closing clears the menu's flag and leaves the passage marked; the two are separate states.
    vm->closeStellenmenue();
    EXPECT_FALSE(vm->zeigtStellenmenue());
    EXPECT_TRUE(vm->markierung()) << "a quick command may still act on it";

    vm->mark("Dear", 0, 4, box);
    EXPECT_TRUE(vm->zeigtStellenmenue()) << "every new selection opens the menu";
    // An empty text of length 0 is a caret. It drops the passage and closes the menu with it.
    vm->mark("", 3, 0, QRectF());
    EXPECT_FALSE(vm->markierung());
    EXPECT_FALSE(vm->zeigtStellenmenue());
}

// A selection decides first, whatever the text is. Without one, the text has to be truly empty to
// be asked what to write: a single space already counts as text, unlike in the instruction, where
// white space is ignored.
TEST_F(PageRules, ThePlaceholderFollowsSelectionAndText) {
    auto vm = opened(newDraft(storeA, "Report"));
    const struct {
        const char* text;
        bool selected;
        const char* placeholder;
    } cases[] = {
        {"", false, "What should be written?"},
        {" ", false, "What should be different?"},
        {"Some text", false, "What should be different?"},
        {"Some text", true, "What should be different about the selected passage?"},
        {"", true, "What should be different about the selected passage?"},
    };
    for (const auto& c : cases) {
        // The rows share one draft, so each sets both the text and the selection and inherits
        // nothing from the row before.
        vm->setText(c.text);
        vm->mark(c.selected ? "Some" : "", 0, c.selected ? 4 : 0, QRectF());
        EXPECT_EQ(vm->inputHint().toStdString(), c.placeholder) << '"' << c.text << '"' << c.selected;
    }
}

TEST_F(PageRules, SendingNeedsAnInstructionNoRunningRequestAndChangeAWritingModel) {
    const auto target = newDraft(storeA, "Report");
    auto vm = opened(target);
    const struct {
        const char* eingabe;
        bool laeuft;
        bool fragen;
        bool aendern;
    } cases[] = {
        {"", false, false, false},         {" \n\t ", false, false, false}, {"Shorter", false, true, true},
        {" Shorter\n", false, true, true}, {"Shorter", true, false, false},
    };
    for (const auto& c : cases) {
        vm->setEingabe(c.eingabe);
        // Sets the running state directly, without sending anything, so the same instruction can
        // be checked with and without a request under way.
        vm->setLaeuft(c.laeuft);
        EXPECT_EQ(vm->eingabeLeer(), std::string(c.eingabe).find_first_not_of(" \n\t") == std::string::npos);
        EXPECT_EQ(vm->canAsk(), c.fragen) << '"' << c.eingabe << '"' << c.laeuft;
        // With this model, asking and changing are open or closed together. They part below, where
        // the model is blocked.
        EXPECT_EQ(vm->canChange(), c.aendern) << '"' << c.eingabe << '"' << c.laeuft;
    }

    // The small window has to be in place before the second view of the same draft is opened,
    // because that one is expected to judge the model as blocked.
    CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>(ContextWindowInfo{4096, "test"}); };
    auto blocked = opened(target);
    ASSERT_EQ(blocked->eignung().kind, DraftEngine::ModelSuitability::Kind::blocked);
    blocked->setEingabe("Shorter");
    // A blocked model may still answer a question about the draft, but it may not change the text.
    EXPECT_TRUE(blocked->canAsk());
    EXPECT_FALSE(blocked->canChange());
}

}  // namespace
}  // namespace kelvane::testing
