// The history's rules on a real store: the running row's text while a request runs, the
// empty state's lines, and "Clear Conversation" with a delete that works and one that fails.
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/store/Sql.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

namespace kelvane::testing {
namespace {

using Zug = DocumentDraftViewModel::Zug;

// Swaps the answer engine for one that runs a test's callback and then returns a fixed body.
// Editors opened through watched also log the running row's text, which lets a test compare the
// whole sequence of lines after the request has ended.
struct History : EditorFixture {
    // Runs inside the engine call, before the answer is returned, so a test can stream tokens
    // while the request is still open.
    std::function<void(const RAGEngine::AnswerRequest&)> during;
    // The view model passed through watched last. The test owns it and must keep it alive while
    // changes can still arrive.
    VM* current = nullptr;
    //! The running row's text each time the state changed while a request ran.
    std::vector<QString> running;

    void SetUp() override {
        EditorFixture::SetUp();
        adjust = [this](VM::Services& s) {
            s.answerEngine = [this](const RAGEngine::AnswerRequest& r, const RAGEngine::Environment&) {
                // Calling an empty std::function throws, so a test that sets no callback goes
                // straight to the answer.
                if (during) during(r);
                RAGEngine::Answer a;
                a.text = "Body.";
                return a;
            };
        };
    }
    void TearDown() override {
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    std::unique_ptr<VM> watched(const DocumentDraftTarget& target) {
        auto vm = opened(target);
        current = vm.get();
        QObject::connect(vm.get(), &VM::changed, [this] {
            // Only a text that differs from the last entry is added, so several changes with the
            // same line leave one entry. A line that comes back after another one is logged again.
            if (current->laeuft() && (running.empty() || running.back() != current->laufend()))
                running.push_back(current->laufend());
        });
        return vm;
    }
    // Each turn gets its own new id, so two turns with the same text stay two rows in the store.
    static Zug turn(Zug::Art art, const std::string& text) {
        return Zug{KnowledgeBaseStore::makeUUID(), std::move(art), text, {}};
    }
    // Opens its own connection to the store's database file, to change the schema without going
    // through the store.
    void execSQL(const std::string& sql) {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        db.exec(sql);
    }
};

TEST_F(History, TheRunningRowSearchesThenWritesAndAProgressLineComesFirst) {
    auto vm = watched(newDraft(storeA, "Report"));
    vm->setText("Some text.");
    // An empty piece is no text yet.
    during = [](const RAGEngine::AnswerRequest& r) {
        r.onToken("");
        r.onToken("An");
    };
    vm->setEingabe("What is due?");
    vm->senden(true);
    settleAll();
    EXPECT_EQ(running, (std::vector<QString>{"Searching the document store …", "Writing …"}));
    EXPECT_FALSE(vm->laeuft());

    KBDocTemplate t = makeTemplate(storeA, "Outline");
    // The two headings give the progress lines their names and their total: "Section 1 of 2:
    // Scope", then "Section 2 of 2: Budget".
    t.structure = "## Scope\n## Budget";
    auto outlined = watched(newDraft(storeA, "Offer", savedTemplate(t)));
    // Drops the first request's lines; otherwise they would stand ahead of this request's in the
    // comparison.
    running.clear();
    during = [](const RAGEngine::AnswerRequest& r) { r.onToken("s"); };
    outlined->setEingabe("Write the offer");
    outlined->senden(false);
    settleAll();
    // Streamed text does not hide the section being written; once the sections are done it shows.
    EXPECT_EQ(running, (std::vector<QString>{"Searching the document store …", "Section 1 of 2: Scope",
                                             "Section 2 of 2: Budget", "Writing …"}));
}

TEST_F(History, TheEmptyStateNamesTheTemplateOnlyBeforeTheFirstCharacter) {
    const auto vorlage = savedTemplate(makeTemplate(storeA, "Roof offer"));
    const QString leer = "Say what should be written. The model looks it up in this knowledge store.";
    const QString full =
        "Select a passage and say what should be different – or leave everything unselected for the whole document.";
    // The template line needs both a template and an empty text. One character, even a single
    // space, removes it and switches the hint from the empty document's to the one about selecting
    // a passage.
    const struct {
        bool withTemplate;
        std::string text;
        std::optional<QString> templateLine;
        QString hint;
    } cases[] = {
        {false, "", std::nullopt, leer},
        {true, "", QString("Template: Roof offer"), leer},
        {true, "x", std::nullopt, full},
        {false, " ", std::nullopt, full},
    };
    for (const auto& c : cases) {
        auto vm = opened(newDraft(storeA, "Report", c.withTemplate ? std::optional(vorlage) : std::nullopt));
        vm->setText(c.text);
        EXPECT_EQ(vm->templateLine(), c.templateLine) << c.withTemplate << " '" << c.text << "'";
        EXPECT_EQ(vm->emptyHint(), c.hint) << c.withTemplate << " '" << c.text << "'";
    }
}

TEST_F(History, ClearingEmptiesAtOnceAndTheStoreAfterIt) {
    const auto target = newDraft(storeA, "Report");
    auto vm = opened(target);
    vm->ergaenze(turn(Zug::Frage{}, "Question"));
    vm->ergaenze(turn(Zug::Antwort{}, "Answer"));
    // Lets both turns reach the store first, so that the later check for an empty store proves a
    // delete.
    settle();
    vm->clearHistory();
    // Checked before settle: the list shown is emptied within the call, without waiting for the
    // store.
    EXPECT_TRUE(vm->verlauf().empty());
    settle();
    EXPECT_TRUE(store.listDraftTurns(target.draftId).empty());
    // Numbered from 0 again.
    vm->ergaenze(turn(Zug::Frage{}, "Again"));
    settle();
    const auto turns = store.listDraftTurns(target.draftId);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0].order, 0);
    // Closes the editor so that the next one has to read its history from the store, where only
    // the turn added after the clearing is left.
    vm.reset();
    auto again = opened(target);
    ASSERT_EQ(again->verlauf().size(), 1u);
    EXPECT_EQ(again->verlauf()[0].text, "Again");
}

TEST_F(History, AFailedDeleteKeepsTheListEmptyUntilReopened) {
    const auto target = newDraft(storeA, "Report");
    auto vm = opened(target);
    vm->ergaenze(turn(Zug::Frage{}, "Question"));
    vm->ergaenze(turn(Zug::Antwort{}, "Answer"));
    settle();
    // From here on SQLite aborts every delete of a row in this table with the message "kept",
    // while inserts and reads still work. The debug text is searched for that same word below.
    execSQL("CREATE TRIGGER keep_turns BEFORE DELETE ON kb_draft_turns BEGIN SELECT RAISE(ABORT, 'kept'); END");
    vm->clearHistory();
    settle();
    // The turns don't come back into the open editor when the delete fails; the failure shows up
    // in the debug text.
    EXPECT_TRUE(vm->verlauf().empty());
    EXPECT_NE(debugText().find("kept"), std::string::npos);
    vm.reset();
    auto again = opened(target);
    // The aborted delete removed nothing, so a new editor loads both turns again in their old
    // order.
    ASSERT_EQ(again->verlauf().size(), 2u);
    EXPECT_EQ(again->verlauf()[0].text, "Question");
    EXPECT_EQ(again->verlauf()[1].text, "Answer");
}

}  // namespace
}  // namespace kelvane::testing
