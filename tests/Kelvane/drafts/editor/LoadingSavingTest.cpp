// The editor's loading and saving on a real store: what an opening shows, which write a
// pause, a close or a turn leads to, and the model bar's verdict.
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include "KelvaneCore/services/CoreServices.h"

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;
using Zug = DocumentDraftViewModel::Zug;

struct Loading : EditorFixture {
    void TearDown() override {
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    int recordWrites = 0;
    void countRecordWrites() {
        drafts->byProjectChanged.connect([this](const std::string&) { ++recordWrites; });
    }
};

// A selection may name a draft that was deleted, or whose store is gone: the editor says so,
// and nothing it is given is stored for a draft that does not exist.
TEST_F(Loading, AnUnknownDraftIsShownAsGoneAndSavesNothing) {
    const std::vector<DocumentDraftTarget> gone = {{"0D000000-0000-4000-8000-0000000000FF", storeA},
                                                   {"0D000000-0000-4000-8000-0000000000FE", "no-such-store"}};
    for (const auto& target : gone) {
        SCOPED_TRACE(target.projectId);
        auto vm = editor(target, true);
        vm->laden();
        settleAll();
        EXPECT_TRUE(vm->draftGone());
        EXPECT_FALSE(vm->draft().has_value());
        EXPECT_FALSE(vm->fehler().has_value());
        vm->ergaenze(Zug{"a", Zug::Frage{}, "first", {}});
        vm->sichere(Zug{"b", Zug::Antwort{}, "second", {}});
        vm->sichern(true);
        settleAll();
        EXPECT_TRUE(store.listDraftTurns(target.draftId).empty());
        EXPECT_TRUE(store.listDraftSections(target.draftId).empty());
    }
    auto present = opened(newDraft(storeA, "Report"));
    EXPECT_FALSE(present->draftGone());
}

TEST_F(Loading, TemplateFieldsBecomeStoredFactsOnTheFirstOpeningOnly) {
    auto t = makeTemplate(storeA, "Offer");
    t.fields = {question("Client", "Who is it for?"), question("Amount", "")};
    savedTemplate(t);
    const auto target = newDraft(storeA, "Offer 1", t);
    {
        auto vm = opened(target);
        ASSERT_TRUE(vm->vorlage().has_value());
        EXPECT_EQ(vm->felder().size(), 2u);
        EXPECT_EQ(vm->alteWerte().size(), 2u);
        EXPECT_EQ(vm->fokus(), DocumentDraftViewModel::Fokusziel::frageantwort);
    }
    auto again = opened(target);
    EXPECT_EQ(store.listDraftFields(target.draftId).size(), 2u);
    EXPECT_EQ(again->felder().size(), 2u);
}

TEST_F(Loading, SectionsAndTurnsComeBackAsStored) {
    const auto target = newDraft(storeA, "Report");
    putSections(target.draftId, {section(target.draftId, 0, "A", "x"), section(target.draftId, 1, "", "y")});
    const std::vector<Zug> turns{
        Zug{"t1", Zug::Frage{}, "What is due?", {"a.pdf"}},
        Zug{"t2", Zug::Antwort{}, "The rent.", {"a.pdf", "b.pdf"}},
        Zug{"t3", Zug::Vorschlag{2, 3, "old", "new", std::nullopt}, "Shorter", {}},
        Zug{"t4", Zug::Vorschlag{0, 1, "x", "y", Zug::Erledigt::verschoben}, "Moved", {}},
    };
    for (std::size_t i = 0; i < turns.size(); ++i)
        store.upsertDraftTurn(turns[i].gespeichert(target.draftId, static_cast<std::int64_t>(i)));
    auto vm = opened(target);
    EXPECT_EQ(vm->text(), "## A\nx\n\ny");
    EXPECT_EQ(vm->verlauf(), turns);
    EXPECT_TRUE(vm->zeigeVerlauf());
}

TEST_F(Loading, TurnsMapToStoredTurnsAndBack) {
    using O = KBDraftTurn::Outcome;
    const std::vector<std::pair<std::optional<Zug::Erledigt>, O>> outcomes{
        {std::nullopt, O::offen},
        {Zug::Erledigt::uebernommen, O::uebernommen},
        {Zug::Erledigt::verworfen, O::verworfen},
        {Zug::Erledigt::verschoben, O::verschoben},
    };
    for (const auto& [erledigt, outcome] : outcomes) {
        const Zug zug{"p", Zug::Vorschlag{4, 2, "ab", "cd", erledigt}, "t", {"s"}};
        const auto turn = zug.gespeichert("d", 7);
        EXPECT_EQ(turn.kind, KBDraftTurn::Kind::vorschlag);
        EXPECT_EQ(turn.outcome, outcome);
        EXPECT_EQ(turn.order, 7);
        EXPECT_EQ(turn.rangeLocation, 4);
        EXPECT_EQ(turn.rangeLength, 2);
        EXPECT_EQ(Zug::aus(turn), zug);
    }
    const auto frage = Zug{"q", Zug::Frage{}, "Why?", {}}.gespeichert("d", 0);
    EXPECT_EQ(frage.kind, KBDraftTurn::Kind::frage);
    EXPECT_EQ(frage.rangeLocation, 0);
    EXPECT_EQ(frage.rangeLength, 0);
    EXPECT_EQ(frage.before, "");
    EXPECT_EQ(frage.after, "");
    EXPECT_EQ(frage.outcome, KBDraftTurn::Outcome::offen);
}

TEST_F(Loading, ADelayedSaveBeforeLoadingEndsWritesNothingEver) {
    const auto target = newDraft(storeA, "Report");
    auto vm = editor(target);
    vm->setText("typed early");
    vm->sichern(false);
    vm->sichern(true);
    vm->laden();
    settleAll();
    clock.advance(5s);
    settleAll();
    EXPECT_EQ(storedText(target.draftId), "");
}

TEST_F(Loading, ABurstOfChangesEndsInOneWriteAfterTheLastPause) {
    const auto target = newDraft(storeA, "Report");
    auto vm = opened(target);
    for (const char* text : {"one", "two", "three"}) {
        vm->setText(text);
        vm->sichern(false);
        clock.advance(300ms);
        settleAll();
        EXPECT_EQ(storedText(target.draftId), "") << text;
    }
    clock.advance(399ms);
    settleAll();
    EXPECT_EQ(storedText(target.draftId), "");
    EXPECT_TRUE(vm->sicherungPending());
    clock.advance(1ms);
    settleAll();
    EXPECT_EQ(storedText(target.draftId), "three");
    EXPECT_FALSE(vm->sicherungPending());
}

TEST_F(Loading, ClosingWithinThePauseWritesAtOnceAndTheDelayedSaveNeverRuns) {
    const auto target = newDraft(storeA, "Report");
    auto vm = opened(target);
    vm->setText("before closing");
    vm->sichern(false);
    clock.advance(200ms);
    vm->sichern(true);
    settleAll();
    EXPECT_EQ(storedText(target.draftId), "before closing");
    // Written behind the editor's back: the cancelled delayed save must not overwrite it.
    putSections(target.draftId, {section(target.draftId, 0, "", "elsewhere")});
    clock.advance(2s);
    settleAll();
    EXPECT_EQ(storedText(target.draftId), "elsewhere");
}

// One draft open twice (the main window's editor and a window of its own): what one stores,
// the other shows, so the other's next save keeps it; edits not saved yet stay their editor's.
TEST_F(Loading, TwoEditorsOfOneDraftEachShowWhatTheOtherStored) {
    struct Step {
        std::string name;
        bool first;           // which editor edits
        std::string text;     // what it shows after its edit
        bool now;             // saved at once, else left waiting in its pause
        std::string stored;   // then in the store
        std::string inFirst;  // then shown by each editor
        std::string inSecond;
    };
    const std::vector<Step> steps = {
        {"the first stores, the second shows it", true, "one", true, "one", "one", "one"},
        {"the second adds to it", false, "one two", true, "one two", "one two", "one two"},
        {"the first types on, not saved yet", true, "one two three", false, "one two", "one two three", "one two"},
        {"the second stores meanwhile: the first keeps its edit", false, "one two four", true, "one two four",
         "one two three", "one two four"},
        {"its own stored text never takes back a later edit", true, "one two three five", true, "one two three five",
         "one two three five", "one two three five"},
    };
    const auto target = newDraft(storeA, "Report");
    auto first = opened(target);
    auto second = opened(target);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto& editor = step.first ? *first : *second;
        editor.setText(step.text);
        editor.sichern(step.now);
        settleAll();
        EXPECT_EQ(storedText(target.draftId), step.stored);
        EXPECT_EQ(first->text(), step.inFirst);
        EXPECT_EQ(second->text(), step.inSecond);
    }

    // A title taken from the text follows the other editor's text too, so its next save keeps
    // the store's title.
    const auto untitled = newDraft(storeA, std::nullopt);
    auto writer = opened(untitled);
    auto reader = opened(untitled);
    writer->setText("## Offer for the roof\nThe price is 12,000 euros.");
    writer->sichern(true);
    settleAll();
    EXPECT_EQ(reader->titelText(), "Offer for the roof");
    reader->chooseTon(DocumentDraftViewModel::toneNames().back());
    reader->sichern(true);
    settleAll();
    EXPECT_EQ(storedDraft(untitled.draftId, storeA)->title, "Offer for the roof");
    EXPECT_EQ(storedText(untitled.draftId), "## Offer for the roof\nThe price is 12,000 euros.");
}

// The same for the draft's record: a tone or brief one editor saved is what the other shows
// and saves next, unless it changed one of them itself.
TEST_F(Loading, TwoEditorsOfOneDraftEachShowTheRecordTheOtherSaved) {
    const auto target = newDraft(storeA, "Report");
    auto first = opened(target);
    auto second = opened(target);
    const std::string tone = DocumentDraftViewModel::toneNames().back();
    first->chooseTon(tone);
    first->sichern(false);
    clock.advance(700ms);
    settleAll();
    const DraftTone chosen = first->ton();
    EXPECT_EQ(second->ton(), chosen);

    second->setEckdaten("Short, formal");
    second->sichern(true);
    settleAll();
    EXPECT_EQ(storedDraft(target.draftId, storeA)->tone, chosen);
    EXPECT_EQ(storedDraft(target.draftId, storeA)->task, "Short, formal");
    EXPECT_EQ(first->eckdaten(), "Short, formal");

    // A change of its own stays: it is newer than the record it was shown.
    first->setEckdaten("Mine");
    second->setEckdaten("Theirs");
    second->sichern(true);
    settleAll();
    EXPECT_EQ(first->eckdaten(), "Mine");
}

TEST_F(Loading, OnlyAChangeOfTheFiveFieldsWritesTheRecord) {
    const auto target = newDraft(storeA, "Report");
    auto vm = opened(target);
    countRecordWrites();
    vm->setText("only text");
    vm->sichern(false);
    clock.advance(700ms);
    settleAll();
    EXPECT_EQ(storedText(target.draftId), "only text");
    EXPECT_EQ(recordWrites, 0);

    vm->setTitel("Renamed");
    vm->sichern(false);
    clock.advance(700ms);
    settleAll();
    EXPECT_EQ(recordWrites, 1);
    EXPECT_EQ(storedDraft(target.draftId, storeA)->title, "Renamed");
    // The delayed save brought the editor's record up to date: nothing more to write.
    vm->sichern(false);
    clock.advance(700ms);
    settleAll();
    EXPECT_EQ(recordWrites, 1);
}

// A draft still titled as made takes its name from its text: the editor shows that name too,
// and a later change of another field does not write the made title back over it. A title the
// writer typed stays.
TEST_F(Loading, ADefaultTitleFollowsTheTextInTheEditorAndTheStore) {
    const auto target = newDraft(storeA, std::nullopt);
    auto vm = opened(target);
    ASSERT_EQ(vm->titelText(), "New Document");
    vm->setText("## Offer for the roof\nThe price is 12,000 euros.");
    vm->sichern(false);
    clock.advance(700ms);
    settleAll();
    EXPECT_EQ(vm->titelText(), "Offer for the roof");
    EXPECT_EQ(storedDraft(target.draftId, storeA)->title, "Offer for the roof");

    vm->chooseTon(DocumentDraftViewModel::toneNames().back());
    vm->sichern(true);
    settleAll();
    EXPECT_EQ(storedDraft(target.draftId, storeA)->title, "Offer for the roof");

    const auto typed = newDraft(storeA, std::nullopt);
    auto other = opened(typed);
    other->setTitel("Letter to Anna");
    other->setText("## Heating\nIt failed.");
    other->sichern(true);
    settleAll();
    EXPECT_EQ(other->titelText(), "Letter to Anna");
    EXPECT_EQ(storedDraft(typed.draftId, storeA)->title, "Letter to Anna");
}

// Typed key by key, slowly or fast, the title is the whole heading, not its first letter; once
// the writer names the draft, the heading no longer renames it.
TEST_F(Loading, ATitleFromTheHeadingFollowsEveryKeyUntilTheWriterNamesIt) {
    for (const auto pause : {700ms, 180ms}) {
        const auto target = newDraft(storeA, std::nullopt);
        auto vm = opened(target);
        std::string typed;
        for (const char c : std::string("# Budget review")) {
            typed += c;
            vm->setText(typed);
            vm->sichern(false);
            clock.advance(pause);
            settleAll();
        }
        clock.advance(2s);
        settleAll();
        EXPECT_EQ(vm->titelText(), "Budget review") << pause.count();
        EXPECT_EQ(storedDraft(target.draftId, storeA)->title, "Budget review") << pause.count();

        // Emptied and written again, the heading still names it.
        vm->setText("");
        vm->sichern(true);
        vm->setText("# Budget 2027");
        vm->sichern(true);
        settleAll();
        EXPECT_EQ(vm->titelText(), "Budget 2027");

        vm->setTitel("Board paper");
        vm->sichern(true);
        settleAll();
        vm->setText("# Budget 2028");
        vm->sichern(true);
        settleAll();
        EXPECT_EQ(vm->titelText(), "Board paper");
        EXPECT_EQ(storedDraft(target.draftId, storeA)->title, "Board paper");
    }
}

TEST_F(Loading, AnImmediateSaveDuringAPendingOneWritesOnceWithCurrentValues) {
    const auto target = newDraft(storeA, "Report");
    auto vm = opened(target);
    countRecordWrites();
    vm->setTon(DraftTone::locker);
    vm->sichern(false);
    clock.advance(300ms);
    vm->setTitel("Now");
    vm->sichern(true);
    clock.advance(2s);
    settleAll();
    EXPECT_EQ(recordWrites, 1);
    const auto stored = storedDraft(target.draftId, storeA);
    EXPECT_EQ(stored->title, "Now");
    EXPECT_EQ(stored->tone, DraftTone::locker);
}

TEST_F(Loading, TurnsAreStoredWithTheirPosition) {
    const auto target = newDraft(storeA, "Report");
    auto vm = opened(target);
    vm->ergaenze(Zug{"a", Zug::Frage{}, "first", {}});
    vm->ergaenze(Zug{"b", Zug::Antwort{}, "second", {"x.pdf"}});
    vm->ergaenze(Zug{"c", Zug::Frage{}, "third", {}});
    settleAll();
    auto turns = store.listDraftTurns(target.draftId);
    ASSERT_EQ(turns.size(), 3u);
    for (std::size_t i = 0; i < turns.size(); ++i) EXPECT_EQ(turns[i].order, static_cast<std::int64_t>(i));
    const Date created = turns[1].createdAt;

    Zug second = vm->verlauf()[1];
    second.text = "second, again";
    vm->sichere(second);
    // Not in the history yet: the count.
    vm->sichere(Zug{"d", Zug::Antwort{}, "later", {}});
    settleAll();
    turns = store.listDraftTurns(target.draftId);
    ASSERT_EQ(turns.size(), 4u);
    EXPECT_EQ(turns[1].id, "b");
    EXPECT_EQ(turns[1].order, 1);
    EXPECT_EQ(turns[1].text, "second, again");
    EXPECT_EQ(turns[1].createdAt, created);
    EXPECT_EQ(turns[3].id, "d");
    EXPECT_EQ(turns[3].order, 3);
}

TEST_F(Loading, TheModelVerdictFollowsTheHooks) {
    const auto target = newDraft(storeA, "Report");
    {
        auto vm = opened(target);
        EXPECT_EQ(vm->eignung().kind, DraftEngine::ModelSuitability::Kind::warning);
        EXPECT_EQ(vm->eignung().reason, "contextUnknown");
    }
    CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>(ContextWindowInfo{4096, "test"}); };
    auto vm = opened(target);
    EXPECT_EQ(vm->eignung().kind, DraftEngine::ModelSuitability::Kind::blocked);
    EXPECT_EQ(vm->eignung().reason, "contextTooSmall");
    EXPECT_EQ(vm->eignung().tokens, 4096);
}

TEST(DraftModelBar, SentencesByReason) {
    using VM = DocumentDraftViewModel;
    EXPECT_EQ(VM::grundtext("contextTooSmall", 4096).toStdString(),
              "The model's context window holds 4096 tokens. Writing documents needs at least 8192 – otherwise "
              "almost nothing is left for excerpts from your documents.");
    EXPECT_EQ(VM::grundtext("contextUnknown", std::nullopt).toStdString(),
              "How large this model's context window is, the app does not know. Check every section.");
    EXPECT_EQ(VM::grundtext("somethingElse", std::nullopt).toStdString(),
              "This model may not be suitable for writing documents.");
}

TEST_F(Loading, TheSettingsColumnIsOneValueForEveryEditor) {
    const auto target = newDraft(storeA, "Report");
    auto one = opened(target);
    auto other = opened(newDraft(storeA, "Other"));
    EXPECT_TRUE(one->zeigeEinstellungen());
    int changes = 0;
    QObject::connect(other.get(), &DocumentDraftViewModel::changed, [&] { ++changes; });
    one->toggleSettings();
    MainExecutor::shared().drain();
    EXPECT_FALSE(other->zeigeEinstellungen());
    EXPECT_GE(changes, 1);
    one->toggleSettings();
    EXPECT_TRUE(one->zeigeEinstellungen());
    one->toggleSettings();
    // After a restart: a new settings store on the same file.
    SettingsStore restarted{home.path() / "settings.json", nullptr};
    DocumentDraftViewModel fresh(*drafts, restarted, target, false, services());
    EXPECT_FALSE(fresh.zeigeEinstellungen());
}

}  // namespace
}  // namespace kelvane::testing
