// Taking a proposal over and back on a real store: where its text is written, when it has
// moved, what Undo restores, and the outcome each step stores.
#include "KelvaneCore/drafts/DraftText.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

namespace kelvane::testing {
namespace {

using Zug = DocumentDraftViewModel::Zug;
using Erledigt = Zug::Erledigt;

// Ranges are {location, length} in UTF-16 units and describe the text, not the needle. The emoji
// takes two units, so "cat" after "a 👍 b " starts at 7. A needle that is only canonically equal
// still matches, and the length is then the one found in the text: 4 for a composed é, 5 when the
// accent is a unit of its own. Case and accents count, and an empty needle is found nowhere.
TEST(DraftPassageSearch, FirstOccurrenceInUtf16Units) {
    const struct {
        std::string text;
        std::string needle;
        std::optional<drafttext::Utf16Range> found;
    } cases[] = {
        {"The cat sat. The cat sat.", "The cat sat.", drafttext::Utf16Range{0, 12}},
        {"a 👍 b cat", "cat", drafttext::Utf16Range{7, 3}},
        {"Grüße, Café", "Caf\u0065\u0301", drafttext::Utf16Range{7, 4}},
        {"Cafe\u0301 au lait", "Café", drafttext::Utf16Range{0, 5}},
        {"The Cat", "cat", std::nullopt},
        {"cafe", "café", std::nullopt},
        // Whole characters only: the accent belongs to the e.
        {"cafe\u0301", "cafe", std::nullopt},
        {"short", "", std::nullopt},
        {"ab", "abc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(drafttext::firstOccurrence(c.text, c.needle), c.found) << c.text;
}

// The rows sit on both sides of each limit. 399 → 1597 warns because it is one above four times
// 399. At 50 characters four times would be 200, yet 300 still passes, so short passages have a
// floor as well. From 400 characters on, and for an empty passage, no growth warns.
TEST(DraftChangeView, GrowthWarningOnlyForAShortPassageThatGrewFar) {
    // "ä" takes two bytes in UTF-8. Counted in bytes, 399 characters would already be 798 and fall
    // outside the limit for short passages, so that row would stop warning.
    const auto chars = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += "ä";
        return s;
    };
    const struct {
        std::size_t vorher, nachher;
        bool warns;
    } cases[] = {
        {100, 400, false}, {100, 401, true},   {50, 300, false}, {50, 301, true},
        {399, 1597, true}, {400, 5000, false}, {0, 5000, false},
    };
    for (const auto& c : cases) {
        const auto warning = DocumentDraftViewModel::growthWarning(chars(c.vorher), chars(c.nachher));
        EXPECT_EQ(warning.has_value(), c.warns) << c.vorher << " → " << c.nachher;
    }
    // Counted as characters, not bytes.
    EXPECT_EQ(DocumentDraftViewModel::growthWarning(chars(100), chars(401)),
              QString("This replaces 100 characters with 401 – that looks like more than the marked passage. Check "
                      "it before applying."));
}

// An empty passage before the change means a new text: it gets its own title, and its rows are
// additions only, with no removed or context rows.
TEST(DraftChangeView, ANewTextShowsOnlyAddedLinesCutShort) {
    using Kind = DraftDiff::Kind;
    EXPECT_EQ(DocumentDraftViewModel::vorschlagTitle(""), "New text");
    EXPECT_EQ(DocumentDraftViewModel::vorschlagTitle("x"), "Proposal");

    std::string lang;
    for (int i = 0; i < 30; ++i) lang += std::string(99, 'a' + i % 26) + "\n";  // 3000 characters
    const auto neu = DocumentDraftViewModel::change("", lang);
    ASSERT_FALSE(neu.zeilen.empty());
    std::string shown;
    for (const auto& line : neu.zeilen) {
        EXPECT_EQ(line.kind, Kind::added);
        shown += line.text + "\n";
    }
    // The text is cut before it is split into rows. 2000 characters are 20 full lines of 100, and
    // the "…" follows as a row of its own. That stays below the row limit, so nothing is counted
    // as left out although 1000 characters are missing.
    EXPECT_EQ(neu.more, 0u);
    EXPECT_EQ(shown, lang.substr(0, 2000) + "…\n");

    const auto kurz = DocumentDraftViewModel::change("", "# Title\nOne line");
    ASSERT_EQ(kurz.zeilen.size(), 2u);
    EXPECT_EQ(kurz.zeilen[1].text, "One line");
}

// At most 40 rows are shown and the rest is only counted: 1 + 45 + 45 = 91 rows, less 40, leaves
// 51.
TEST(DraftChangeView, FortyRowsThenTheCountOfTheRest) {
    std::string vorher, nachher;
    for (int i = 0; i < 45; ++i) {
        vorher += "\nold " + std::to_string(i);
        nachher += "\nnew " + std::to_string(i);
    }
    const auto a = DocumentDraftViewModel::change("same" + vorher, "same" + nachher);
    EXPECT_EQ(a.zeilen.size(), 40u);
    // One context line, 45 removed, 45 added.
    EXPECT_EQ(a.more, 51u);
    EXPECT_EQ(a.zeilen[0].kind, DraftDiff::Kind::same);
    EXPECT_EQ(DocumentDraftViewModel::moreLines(5), "… and 5 more lines");

    // 45 changed lines of a new text.
    std::string lines;
    for (int i = 0; i < 45; ++i) lines += "line " + std::to_string(i) + "\n";
    // Without the last newline the text has exactly 45 lines, however a trailing newline would be
    // counted.
    lines.pop_back();
    const auto neu = DocumentDraftViewModel::change("", lines);
    EXPECT_EQ(neu.zeilen.size(), 40u);
    EXPECT_EQ(neu.more, 5u);
    EXPECT_EQ(neu.zeilen.back().text, "line 39");

    // Equal texts give no rows at all, not even a context line.
    EXPECT_TRUE(DocumentDraftViewModel::change("Same.", "Same.").zeilen.empty());
}

TEST(DraftChangeView, SourcesJoinedByAMiddleDot) {
    EXPECT_EQ(DocumentDraftViewModel::sourcesText({"Lease.pdf", "Letter.docx"}), "Lease.pdf · Letter.docx");
    EXPECT_EQ(DocumentDraftViewModel::sourcesText({"One"}), "One");
}

// Works on one draft at a time. outcome() reads what the open editor holds, storedOutcome() what
// has reached the store, so a test can check that both agree.
struct Review : EditorFixture {
    // A test that reopens the draft later passes out, because the target is needed again once the
    // view model is gone.
    std::unique_ptr<VM> draftWith(const std::string& text, DocumentDraftTarget* out = nullptr) {
        const auto target = newDraft(storeA, "Report");
        if (out) *out = target;
        auto vm = opened(target);
        vm->setText(text);
        return vm;
    }
    // The last member of the proposal is its outcome; std::nullopt means it is still open.
    static Zug proposal(std::int64_t location, std::int64_t length, std::string vorher, std::string nachher) {
        // Turn ids are unique across drafts.
        return Zug{KnowledgeBaseStore::makeUUID(),
                   Zug::Vorschlag{location, length, std::move(vorher), std::move(nachher), std::nullopt},
                   "Do it",
                   {}};
    }
    // Throws if the turn at index is not a proposal, so a test with other turns before it must
    // pass the right index.
    static std::optional<Erledigt> outcome(const VM& vm, std::size_t index = 0) {
        return std::get<Zug::Vorschlag>(vm.verlauf().at(index).art).erledigt;
    }
    // Settles first so that pending writes are in the store. It looks at the first turn only, so
    // it fits tests whose proposal is the first turn.
    std::optional<KBDraftTurn::Outcome> storedOutcome(const VM& vm) {
        settle();
        const auto turns = store.listDraftTurns(vm.target().draftId);
        if (turns.empty()) return std::nullopt;
        return turns[0].outcome;
    }
};

TEST_F(Review, TakingOverFindsThePassageOrLetsItGo) {
    // The stored range is tried first and the first occurrence is only the fallback. In the second
    // row, range 13 to 25 now holds "t sat. The c", so the sentence at 7 is replaced, even though
    // the one meant has moved to 20. If the passage is nowhere, the text stays and the turn ends
    // as verschoben.
    const struct {
        const char* name;
        std::string text;
        Zug zug;
        std::string after;
        Erledigt outcome;
    } cases[] = {
        {"at its range though it stands earlier too", "The cat sat. The cat sat.",
         proposal(13, 12, "The cat sat.", "A dog ran."), "The cat sat. A dog ran.", Erledigt::uebernommen},
        {"moved by an edit before it: the first occurrence", "Hello. The cat sat. The cat sat.",
         proposal(13, 12, "The cat sat.", "A dog ran."), "Hello. A dog ran. The cat sat.", Erledigt::uebernommen},
        {"canonically equal at its range", "Cafe\u0301 open.", proposal(0, 5, "Café", "Bar"), "Bar open.",
         Erledigt::uebernommen},
        {"nowhere", "Something else.", proposal(0, 12, "The cat sat.", "A dog ran."), "Something else.",
         Erledigt::verschoben},
        {"the whole text after an inner edit", "One. Three. Two.", proposal(0, 9, "One. Two.", "Uno. Dos."),
         "One. Three. Two.", Erledigt::verschoben},
        {"the whole text with text added around it", "Intro\nOne. Two.\nOutro", proposal(0, 9, "One. Two.", "Uno."),
         "Intro\nUno.\nOutro", Erledigt::uebernommen},
        {"a new text fills a draft still blank", " \n\t", proposal(0, 0, "", "# New\n\nText"), "# New\n\nText",
         Erledigt::uebernommen},
        // It was written for a blank draft: what was typed since is kept, not replaced unseen.
        {"a new text after something was typed", "Typed meanwhile", proposal(0, 0, "", "# New\n\nText"),
         "Typed meanwhile", Erledigt::verschoben},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto vm = draftWith(c.text);
        vm->ergaenze(c.zug);
        // The mark is set only to see what becomes of it: replacing text clears it, while a
        // proposal that found no place leaves it alone.
        vm->mark("x", 0, 1, QRectF(1, 1, 5, 5));
        vm->uebernehmen(c.zug);
        EXPECT_EQ(vm->text(), c.after);
        EXPECT_EQ(outcome(*vm), c.outcome);
        EXPECT_EQ(vm->markierung().has_value(), c.outcome == Erledigt::verschoben);
        EXPECT_EQ(storedOutcome(*vm), c.outcome == Erledigt::uebernommen ? KBDraftTurn::Outcome::uebernommen
                                                                         : KBDraftTurn::Outcome::verschoben);
        // The stored turn keeps what was proposed.
        const auto turns = store.listDraftTurns(vm->target().draftId);
        ASSERT_EQ(turns.size(), 1u);
        EXPECT_EQ(turns[0].rangeLocation, std::get<Zug::Vorschlag>(c.zug.art).location);
        EXPECT_EQ(turns[0].before, std::get<Zug::Vorschlag>(c.zug.art).vorher);
    }
}

// After taking over, the same sentence stands at 0 and at 13. Undo has to change the one at 13,
// which a plain search for the first occurrence would miss.
TEST_F(Review, UndoRestoresExactlyWhatWasReplacedWhereItWasReplaced) {
    DocumentDraftTarget target;
    auto vm = draftWith("The cat sat. The dog sat.", &target);
    const Zug zug = proposal(13, 12, "The dog sat.", "The cat sat.");
    vm->ergaenze(zug);
    vm->uebernehmen(zug);
    EXPECT_EQ(vm->text(), "The cat sat. The cat sat.");
    vm->mark("cat", 4, 3, QRectF(1, 1, 5, 5));
    vm->zuruecknehmen(zug);
    EXPECT_EQ(vm->text(), "The cat sat. The dog sat.");
    EXPECT_EQ(outcome(*vm), std::nullopt);
    EXPECT_FALSE(vm->markierung());
    EXPECT_EQ(storedOutcome(*vm), KBDraftTurn::Outcome::offen);

    // Reopened, the editor no longer knows the place: the first occurrence is taken back.
    vm->uebernehmen(zug);
    // Text and outcome must both be in the store before the view model goes, since the reopened
    // editor starts from what is stored there.
    vm->sichern(true);
    settleAll();
    vm.reset();
    auto again = opened(target);
    ASSERT_EQ(again->verlauf().size(), 1u);
    EXPECT_EQ(outcome(*again), Erledigt::uebernommen);
    // The sentence at 0 is the one replaced this time, so the two sentences end up swapped
    // compared with the start.
    again->zuruecknehmen(again->verlauf()[0]);
    EXPECT_EQ(again->text(), "The dog sat. The cat sat.");
}

// Undo looks for the replacement as it was written. If it moved, its first occurrence is turned
// back; if it was edited, nothing changes and the turn becomes verschoben. A new text is stricter:
// it is emptied only while the draft equals it exactly. "New text!" still contains "New text", but
// stays, and so does its outcome uebernommen.
TEST_F(Review, UndoAfterEdits) {
    const struct {
        const char* name;
        Zug zug;
        std::string start;
        std::string edited;
        std::string after;
        std::optional<Erledigt> outcome;
    } cases[] = {
        {"the replacement moved: its first occurrence", proposal(0, 3, "cat", "dog"), "cat sat", "A dog sat",
         "A cat sat", std::nullopt},
        {"the replacement partly edited", proposal(0, 3, "cat", "dog"), "cat sat", "dig sat", "dig sat",
         Erledigt::verschoben},
        {"a new text still as written", proposal(0, 0, "", "New text"), "", "New text", "", std::nullopt},
        {"a new text edited since", proposal(0, 0, "", "New text"), "", "New text!", "New text!",
         Erledigt::uebernommen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto vm = draftWith(c.start);
        vm->ergaenze(c.zug);
        vm->uebernehmen(c.zug);
        ASSERT_EQ(outcome(*vm), Erledigt::uebernommen);
        // Stands for the person's typing between taking over and Undo.
        vm->setText(c.edited);
        vm->zuruecknehmen(c.zug);
        EXPECT_EQ(vm->text(), c.after);
        EXPECT_EQ(outcome(*vm), c.outcome);
    }
}

TEST_F(Review, DiscardChangesOnlyTheOutcome) {
    DocumentDraftTarget target;
    auto vm = draftWith("The cat sat.", &target);
    // The question comes first so that the proposal is the second turn. This shows that its order
    // of 1 survives when the outcome is stored.
    Zug frage{KnowledgeBaseStore::makeUUID(), Zug::Frage{}, "Shorter", {}};
    const Zug zug = proposal(0, 12, "The cat sat.", "Cat sat.");
    vm->ergaenze(frage);
    vm->ergaenze(zug);
    settle();
    // Taken before the outcome changes, so that the creation time can be compared with the one
    // stored afterwards.
    const auto before = store.listDraftTurns(target.draftId);
    vm->erledige(zug, Erledigt::verworfen);
    // Not a proposal: nothing.
    vm->erledige(frage, Erledigt::verworfen);
    EXPECT_EQ(vm->text(), "The cat sat.");
    settle();
    const auto after = store.listDraftTurns(target.draftId);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].outcome, KBDraftTurn::Outcome::verworfen);
    EXPECT_EQ(after[1].order, 1);
    EXPECT_EQ(after[1].createdAt, before[1].createdAt);
    EXPECT_EQ(after[1].after, "Cat sat.");
    EXPECT_EQ(after[0].outcome, KBDraftTurn::Outcome::offen);
    vm.reset();
    auto again = opened(target);
    EXPECT_EQ(outcome(*again, 1), Erledigt::verworfen);
}

}  // namespace
}  // namespace kelvane::testing
