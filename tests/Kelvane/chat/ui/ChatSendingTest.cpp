// Sending from the chat: which chat-store operation each draft reaches and with what,
// quick commands, the missing-photo hint, suggestions and the schema-free read-out.
#include "tests/Kelvane/chat/ui/ChatViewFixture.h"
#include "tests/support/StoredNames.h"

#include "Kelvane/knowledge/Formularauslesung.h"

namespace kelvane::testing {
namespace {

// The session exists but is not yet shown, so a test can stock it with messages, commands or
// documents before open(id).
struct ChatSending : ChatViewFixture {
    std::string id;
    void SetUp() override {
        ChatViewFixture::SetUp();
        id = newSession();
    }
    //! Types, sends and waits for what the chat store does.
    void send(const std::string& draft) {
        vm->setDraft(draft);
        vm->sendDraft();
        pump();
    }
    // The tests ask whether image data went along, not what it holds, so a few bytes do.
    Data photo() { return Data{0xFF, 0xD8, 0xFF, 'x'}; }
};

TEST_F(ChatSending, CompactionOnlyForTheBareCommandWithoutAttachment) {
    addMessage(id, ChatRole::user, "First question");
    addMessage(id, ChatRole::assistant, "First answer");
    addMessage(id, ChatRole::user, "Second question");
    addMessage(id, ChatRole::assistant, "Second answer");
    open(id);
    // Blanks around the command and its case do not matter. Compaction goes to the model directly,
    // so it shows in modelCalls and not among the engine's requests.
    send("  /COMPACT  ");
    EXPECT_EQ(vm->draft(), "");
    EXPECT_EQ(requestCount(), 0u);
    ASSERT_FALSE(modelCalls.empty());  // the summary was asked of the model
    bool summary = false;
    for (const auto& m : stored(id)) summary = summary || m.kind == std::optional<std::string>("compact");
    EXPECT_TRUE(summary);

    modelCalls.clear();
    // One more word makes it an ordinary question, which reaches the engine as typed; a staged
    // photo below has the same effect.
    send("/compact x");
    ASSERT_EQ(requestCount(), 1u);
    EXPECT_EQ(requests.back().question, "/compact x");
    EXPECT_TRUE(modelCalls.empty());

    vm->apply(ChatViewModel::StagedImage{photo()});
    send("/compact");
    ASSERT_EQ(requestCount(), 2u);
    EXPECT_EQ(requests.back().question, "/compact");
    EXPECT_TRUE(requests.back().imageData.has_value());
    EXPECT_FALSE(vm->pendingImage().has_value());
}

TEST_F(ChatSending, TranslationTakesTheLastAnswerOrTheGivenText) {
    // Without text after the command the last real answer is translated. Error and stop notices
    // are passed over: after "The old answer." and a later HTTP 500 notice the model still gets
    // "The old answer.", while a session holding the notice alone translates nothing. In
    // "/translate de Satz" the first word picks German and "Satz" is the text.
    struct Case {
        std::string draft;
        bool withAnswer;
        std::optional<std::string> expectedUser;  // none: nothing translated
        std::string expectedShown;
        std::string language;         // in the system prompt; "" unchecked
        std::string unanswered = "";  // a later reply that holds no answer
    };
    // "/translatefoo" hands "foo" on as the rest, which alone reads as a target language.
    const std::vector<Case> cases{
        {"/translate", true, "The old answer.", "/translate", ""},
        {"/translate", false, std::nullopt, "", ""},
        {"/translate de Satz", true, "Satz", "/translate de Satz", "German"},
        {"/translatefoo", true, "The old answer.", "/translatefoo", "foo"},
        {"/translate", true, "The old answer.", "/translate", "", "\u274C Server error (HTTP 500): boom"},
        {"/translate", true, "The old answer.", "/translate", "", "The answer was stopped."},
        {"/translate", false, std::nullopt, "", "", "\u274C Server error (HTTP 500): boom"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draft + (c.withAnswer ? " with answer" : " without answer") + " " + c.unanswered);
        // A session of its own per case, else an answer from an earlier row would be there to
        // translate.
        const std::string session = newSession();
        if (c.withAnswer) addMessage(session, ChatRole::assistant, "The old answer.");
        if (!c.unanswered.empty()) addMessage(session, ChatRole::assistant, c.unanswered);
        open(session);
        modelCalls.clear();
        send(c.draft);
        EXPECT_EQ(vm->draft(), "");
        EXPECT_EQ(requestCount(), 0u);
        if (!c.expectedUser) {
            EXPECT_TRUE(modelCalls.empty());
            continue;
        }
        ASSERT_EQ(modelCalls.size(), 1u);
        // A model call is a pair: the system prompt first, the text to work on second.
        EXPECT_EQ(modelCalls[0].second, *c.expectedUser);
        if (!c.language.empty()) {
            EXPECT_NE(modelCalls[0].first.find(c.language), std::string::npos);
        }
        EXPECT_EQ(stored(session).back().text, "Translated.");
        // The chat keeps the command as typed just before the translation, not the text that was
        // translated.
        EXPECT_EQ(stored(session).at(stored(session).size() - 2).text, c.expectedShown);
    }
}

TEST_F(ChatSending, TranslationOfADocumentReadsItsTextAndAPhotoIsDropped) {
    open(id);
    vm->apply(ChatViewModel::stageAttachment(file("note.txt", "Hallo Welt aus der Datei."), staging));
    ASSERT_TRUE(vm->pendingAttachment().has_value());
    send("/translate en typed words");
    ASSERT_EQ(modelCalls.size(), 1u);
    // The document's text wins over the words typed after the language.
    EXPECT_EQ(modelCalls[0].second, "Hallo Welt aus der Datei.");
    EXPECT_FALSE(vm->pendingAttachment().has_value());

    modelCalls.clear();
    vm->apply(ChatViewModel::StagedImage{photo()});
    send("/translate fr Bonjour");
    ASSERT_EQ(modelCalls.size(), 1u);
    EXPECT_EQ(modelCalls[0].second, "Bonjour");
    EXPECT_FALSE(vm->pendingImage().has_value());
    // The photo is let go with the send and is not read as a form, since the command has its own
    // text to translate.
    EXPECT_TRUE(readouts.empty());
}

TEST_F(ChatSending, APhotoIsReadAsAFormOrSentWithTheQuestion) {
    struct Case {
        std::string draft;
        bool readout;
        std::optional<std::string> type;
        std::string shown;
    };
    // A photo alone or with a read-out command is read as a form; other words make it a question.
    // The word after the command is the type, so "/to-json  Receipt " gives "Receipt", while the
    // shown message loses its outer blanks and keeps the double one inside.
    const std::vector<Case> cases{
        {"", true, std::nullopt, "Read the form"},
        {"/extract Invoice", true, "Invoice", "/extract Invoice"},
        {"/EXTRACT", true, std::nullopt, "/EXTRACT"},
        {"/to-json  Receipt ", true, "Receipt", "/to-json  Receipt"},
        {"What is on it?", false, std::nullopt, "What is on it?"},
    };
    open(id);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draft);
        readouts.clear();
        // The rows share one session and requests pile up, so each row counts from here.
        const auto asked = requestCount();
        vm->apply(ChatViewModel::StagedImage{photo()});
        send(c.draft);
        EXPECT_FALSE(vm->pendingImage().has_value());
        EXPECT_EQ(vm->draft(), "");
        if (c.readout) {
            ASSERT_EQ(readouts.size(), 1u);
            EXPECT_EQ(readouts[0], c.type);
            EXPECT_EQ(requestCount(), asked);
        } else {
            EXPECT_TRUE(readouts.empty());
            ASSERT_EQ(requestCount(), asked + 1);
            EXPECT_TRUE(requests.back().imageData.has_value());
        }
        const auto list = stored(id);
        ASSERT_GE(list.size(), 2u);
        // The answer or read-out is stored last, the user's own message right before it.
        EXPECT_EQ(list[list.size() - 2].text, c.shown);
    }
}

TEST_F(ChatSending, ExtractWithoutPhotoShowsTheHintUnlessAQuickCommandHasTheName) {
    open(id);
    send("/extract Invoice");
    ASSERT_TRUE(vm->befehlshinweis().has_value());
    EXPECT_EQ(vm->befehlshinweis()->toStdString(),
              "This command reads an attached image. Attach a photo or scan first – then “/extract” reads it as a "
              "table.");
    // The draft stays, so that after attaching a photo the user can send it again unchanged.
    EXPECT_EQ(vm->draft(), "/extract Invoice");
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_TRUE(vm->showsCommandBar());
    // Editing the draft clears the hint.
    vm->setDraft("/extract Invoic");
    EXPECT_FALSE(vm->befehlshinweis().has_value());

    command(std::nullopt, "extract", "Pull out every figure.");
    // The command was written straight to the store; it is announced here so that the next send
    // finds it.
    notifications.post(customCommandsChanged);
    pump();
    send("/extract");
    EXPECT_FALSE(vm->befehlshinweis().has_value());
    ASSERT_EQ(requestCount(), 1u);
    EXPECT_EQ(requests.back().question, "Pull out every figure.");
}

TEST_F(ChatSending, QuickCommandsOfTheStoreWinAndShapeTheQuestion) {
    command(std::nullopt, "sum", "Global prompt.");
    command(storeA, "sum", "Store prompt.");
    open(id);
    // Both commands of that name are loaded; the store's own is chosen at sending.
    ASSERT_EQ(vm->customCommands().size(), 2u);

    // Sent alone, a quick command's prompt is the question itself. With words after it, as below,
    // those words are the question and the prompt goes along as extra instructions.
    send("/sum");
    ASSERT_EQ(requestCount(), 1u);
    EXPECT_EQ(requests.back().question, "Store prompt.");
    EXPECT_FALSE(requests.back().extraInstructions.has_value());

    send("  /sum the contract  ");
    ASSERT_EQ(requestCount(), 2u);
    EXPECT_EQ(requests.back().question, "the contract");
    EXPECT_EQ(requests.back().extraInstructions, std::optional<std::string>("Store prompt."));
    EXPECT_EQ(stored(id).at(stored(id).size() - 2).text, "/sum the contract");

    send("/unknown thing");
    ASSERT_EQ(requestCount(), 3u);
    EXPECT_EQ(requests.back().question, "/unknown thing");
}

TEST_F(ChatSending, AllStoresLoadOnlyGlobalCommands) {
    command(std::nullopt, "global", "G.");
    command(storeA, "own", "O.");
    const std::string all = newSession(std::string(RAGEngine::allProjectsID));
    open(all, std::string(RAGEngine::allProjectsID));
    ASSERT_EQ(vm->customCommands().size(), 1u);
    EXPECT_EQ(vm->customCommands()[0].name, "global");
}

TEST_F(ChatSending, AnotherStoreLoadsItsOwnCommands) {
    command(std::nullopt, "global", "G.");
    command(storeA, "alpha", "A.");
    command(storeB, "beta", "B.");
    open(id);
    ASSERT_EQ(vm->customCommands().size(), 2u);
    // The same view-model changes stores here: it must drop alpha with the old store and keep the
    // global command ahead of the new store's.
    vm->showSession(newSession(storeB), storeB);
    pump();
    ASSERT_EQ(vm->customCommands().size(), 2u);
    EXPECT_EQ(vm->customCommands()[0].name, "global");
    EXPECT_EQ(vm->customCommands()[1].name, "beta");
}

TEST_F(ChatSending, FiltersGoWithTheQuestionAndStay) {
    const std::string tag = store.createTag(kelvane::testing::tagName("Tax"), std::nullopt).id;
    const std::string doc = document(storeA, "a.pdf");
    // A store chat offers the tags its documents carry, so the tag is put on one for projectTags()
    // to list it.
    store.setTag(doc, tag, true);
    // The store is written directly here; the refresh and the pump bring the change to the chat.
    manager->refresh();
    pump();
    chat->focusDocument(doc, "a.pdf", storeA);
    pump();
    open(id);
    ASSERT_EQ(vm->focusDocs().size(), 1u);
    ASSERT_EQ(vm->projectTags().size(), 1u);
    vm->toggleTag(tag);
    send("Question");
    ASSERT_EQ(requestCount(), 1u);
    EXPECT_EQ(requests.back().tagFilterIds, std::optional<std::set<std::string>>({tag}));
    EXPECT_EQ(requests.back().docFilterIds, std::optional<std::set<std::string>>({doc}));
    EXPECT_EQ(vm->chatTagFilter().size(), 1u);
    EXPECT_EQ(vm->focusDocs().size(), 1u);
}

TEST_F(ChatSending, APinnedDocumentThatLeftTheStoreNoLongerNarrowsTheQuestion) {
    struct Case {
        const char* name;
        bool keepSecondPin;
        bool moveInsteadOfDelete;
        bool hiddenMeanwhile;
    };
    const std::vector<Case> cases{
        {"deleted, another pin stays", true, false, false},
        {"deleted, the only pin", false, false, false},
        {"moved to another store", false, true, false},
        {"deleted while the chat was hidden", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vm.reset();  // else the last case's chat takes the pins
        const std::string gone = document(storeA, "gone.pdf");
        const std::string kept = document(storeA, "kept.pdf");
        manager->refresh();
        pump();
        chat->focusDocument(gone, "gone.pdf", storeA);
        if (c.keepSecondPin) chat->focusDocument(kept, "kept.pdf", storeA);
        pump();
        open(newSession());
        ASSERT_EQ(vm->focusDocs().size(), c.keepSecondPin ? 2u : 1u);
        // Hidden here and shown again just before sending, so the pin has to go although nobody is
        // looking.
        if (c.hiddenMeanwhile) vm->disappear();

        if (c.moveInsteadOfDelete)
            store.moveDocument(gone, storeB, std::nullopt);
        else
            store.deleteDocument(gone);
        manager->refresh();
        pump();
        // The chip goes as soon as the store's list shows the document gone.
        EXPECT_EQ(vm->focusDocs().size(), c.keepSecondPin ? 1u : 0u);
        if (c.hiddenMeanwhile) vm->appear();
        const auto before = requestCount();
        send("Question");
        ASSERT_EQ(requestCount(), before + 1);
        // With the last pin gone the filter is absent rather than an empty set, so the question is
        // no longer narrowed at all.
        const auto expected =
            c.keepSecondPin ? std::optional<std::set<std::string>>({kept}) : std::optional<std::set<std::string>>();
        EXPECT_EQ(requests.back().docFilterIds, expected);
        ASSERT_EQ(vm->focusDocs().size(), c.keepSecondPin ? 1u : 0u);
        if (c.keepSecondPin) {
            EXPECT_EQ(vm->focusDocs()[0].id, kept);
        }
        // The rows share the store; what this one leaves behind is cleared for the next, including
        // the document that now lives in storeB.
        store.deleteDocument(kept);
        if (c.moveInsteadOfDelete) store.deleteDocument(gone);
    }
}

TEST_F(ChatSending, NothingToSendOrAnAnswerElsewhereKeepsTheDraft) {
    open(id);
    vm->setDraft("   \n ");
    EXPECT_FALSE(vm->canSend());
    vm->sendDraft();
    pump();
    EXPECT_EQ(requestCount(), 0u);

    // Another session's answer holds the chat store.
    Latch gate;
    behaviour = [&](const RAGEngine::AnswerRequest&) {
        gate.wait();
        return answered("Late.");
    };
    const std::string other = newSession();
    chat->send("Elsewhere", other);
    // The other session's request must have reached the engine before the chat can count as busy;
    // the gate then holds it there.
    drainUntil([&] { return requestCount() == 1; });
    vm->setDraft("Mine");
    EXPECT_FALSE(vm->canSend());
    vm->sendDraft();
    EXPECT_EQ(vm->draft(), "Mine");
    EXPECT_TRUE(vm->showsBusyElsewhere());
    EXPECT_FALSE(vm->isAnsweringHere());
    // Released and pumped before the test ends, as the answer refers to the local gate.
    gate.release();
    pump();
    EXPECT_FALSE(vm->showsBusyElsewhere());
    EXPECT_TRUE(vm->canSend());
}

TEST_F(ChatSending, SuggestionsFollowTheDraftAndPickingSetsTheCommand) {
    command(storeA, "summary", "S.");
    open(id);
    vm->setDraft("/");
    const auto groups = vm->commandSuggestionGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].title, "Actions");
    EXPECT_EQ(groups[1].title, "Quick Commands");
    EXPECT_TRUE(vm->showsCommandBar());
    // A blank ends the command's name, so nothing is suggested any more. Picking a command adds
    // that blank itself, ready for the words to follow.
    vm->setDraft("/c ");
    EXPECT_TRUE(vm->commandSuggestionGroups().empty());
    EXPECT_FALSE(vm->showsCommandBar());
    vm->pickCommand("compact");
    EXPECT_EQ(vm->draft(), "/compact ");
}

TEST(ChatSchemaFreeReadout, OnlyAnObjectAfterTheNoteInAClosedBlock) {
    const std::string note(formReadoutTexts::ohneTyp);
    struct Case {
        std::string text;
        bool found;
    };
    // A read-out counts if it follows the note, its block is closed and it parses to an object.
    // The rows after the first break one of these each: another note, no closing fence, an array,
    // no JSON.
    const std::vector<Case> cases{
        {note + "\n\n```json\n{\"Total\": \"12.50\"}\n```", true},
        {"Read as **Invoice**.\n\n```json\n{\"Total\": \"12.50\"}\n```", false},
        {note + "\n\n```json\n{\"Total\": \"12.50\"}", false},
        {note + "\n\n```json\n[1, 2]\n```", false},
        {note + "\n\n```json\nnot json\n```", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto data = ChatViewModel::schemafreieAuslesung(c.text);
        EXPECT_EQ(data.has_value(), c.found);
        if (data) {
            EXPECT_EQ((*data)["Total"], "12.50");
        }
    }
}

}  // namespace
}  // namespace kelvane::testing
