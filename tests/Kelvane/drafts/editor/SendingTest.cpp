// Sending an instruction on a real store: the person's turn, then the way it takes (a question
// to the answer engine, a marked passage or the whole text rewritten, an empty draft written in
// one answer or section by section) and the turn it ends in. The answer engine is handed in,
// the draft engine's rewrite goes through the chat hook, the outline through the store's chat.
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/ModelReply.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

#include <QTemporaryDir>

#include <fstream>

namespace kelvane::testing {
namespace {

using Zug = DocumentDraftViewModel::Zug;
using Befehl = DocumentDraftViewModel::Schnellbefehl;

// Counts without overlap, so "aa" occurs once in "aaa". The piece must not be empty, because the
// search moves on by its length.
std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
    return n;
}

RAGSource source(const std::string& document) {
    RAGSource s;
    s.document = document;
    return s;
}

// Carries neither sources nor a trace. A test about stop reasons has to add the trace itself.
RAGEngine::Answer answerOf(const std::string& text) {
    RAGEngine::Answer a;
    a.text = text;
    return a;
}

// Replaces the three ways to a model with recorders that return canned replies: the answer engine
// (requests, reply), the rewrite (rewriteUsers, rewriteReply) and the outline (outlineRequests,
// outlineReply). Tests set the reply, send, and then check which recorder was used. The lists grow
// over a whole test, so one that loops over cases clears those it counts.
struct Sending : EditorFixture {
    // Guards the recorded lists while the handlers append to them. The tests read them without it,
    // after settling.
    std::mutex mutex;
    std::vector<RAGEngine::AnswerRequest> requests;
    //! What the editor showed when each answer was asked for.
    std::vector<std::optional<std::string>> progressSeen;
    std::vector<std::optional<std::string>> streamSeen;
    std::function<RAGEngine::Answer(const RAGEngine::AnswerRequest&)> reply;
    std::vector<std::string> rewriteUsers;
    std::function<std::string(const std::string& user)> rewriteReply;
    std::vector<std::string> outlineRequests;
    std::string outlineReply;
    // Not owned. The answer engine handler reads it, so it must point to a living view model
    // whenever an answer is asked for; draftWith sets it to the newest one.
    VM* current = nullptr;

    // The base fixture has to be set up first, because the DraftStore built here uses its store,
    // sync and debug log. The handlers capture this and look up reply, rewriteReply and
    // outlineReply at each call, so a test may change these at any time before it sends.
    void SetUp() override {
        EditorFixture::SetUp();
        DraftStore::Collaborators with;
        with.sync = &sync;
        with.debugLog = &debugLog;
        with.chat = [this](RequestContext&, const std::optional<std::string>&, const std::string& user) {
            std::lock_guard lock(mutex);
            outlineRequests.push_back(user);
            CoreChatResult result;
            result.text = outlineReply;
            return result;
        };
        drafts = std::make_unique<DraftStore>(store, with);
        reply = [](const RAGEngine::AnswerRequest&) {
            RAGEngine::Answer a;
            a.text = "An answer.";
            return a;
        };
        rewriteReply = [](const std::string&) { return std::string("Rewritten."); };
        // Fills in the services of an editor, so it has to be in place before the editor is
        // opened. A test that needs a further service wraps this function instead of replacing it,
        // or the answer engine would be lost.
        adjust = [this](VM::Services& s) {
            s.debugLog = &debugLog;
            s.answerEngine = [this](const RAGEngine::AnswerRequest& r, const RAGEngine::Environment&) {
                {
                    // The inner block ends the lock before tokens and reply run. The mutex is not
                    // recursive, so a callback that needed it would otherwise block for good.
                    std::lock_guard lock(mutex);
                    requests.push_back(r);
                    progressSeen.push_back(current ? current->fortschritt() : std::nullopt);
                    streamSeen.push_back(current ? current->stroemt() : std::nullopt);
                }
                // The callback may be empty, and calling an empty std::function throws. The empty
                // token comes before the first visible one; "stream" is the text the failure test
                // looks for in the editor.
                if (r.onToken) {
                    r.onToken("");
                    r.onToken("stream");
                }
                return reply(r);
            };
        };
        // A hook shared by the whole process, not a member of the fixture. It ignores its token
        // callback, so a rewrite streams nothing in these tests.
        CoreServices::chatHandler = [this](const std::optional<std::string>&, const std::string& user,
                                           const std::optional<Data>&, const std::string&, const TokenCallback&) {
            {
                std::lock_guard lock(mutex);
                rewriteUsers.push_back(user);
            }
            return rewriteReply(user);
        };
    }
    // The chat hook captures this fixture and must be taken out before the fixture goes, or a
    // later test could call into a destroyed object.
    void TearDown() override {
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    // The text is set after opening, as if typed, and the template is optional. The returned view
    // model must outlive each request sent through it, because current keeps pointing to it.
    std::unique_ptr<VM> draftWith(const std::string& text, const std::optional<KBDocTemplate>& vorlage = std::nullopt) {
        const auto target = newDraft(storeA, "Report", vorlage);
        auto vm = opened(target);
        vm->setText(text);
        current = vm.get();
        return vm;
    }
    // Returns only when the request has ended, with its reply or its error. A test that looks at
    // the state in between calls senden itself.
    void send(VM& vm, const std::string& instruction, bool fragen = false) {
        vm.setEingabe(instruction);
        vm.senden(fragen);
        settleAll();
    }
    KBDocTemplate withStructure(const std::string& structure) {
        KBDocTemplate t = makeTemplate(storeA, "Outline");
        t.structure = structure;
        return savedTemplate(t);
    }
    // Returns nullptr for a question or an answer. The pointer leads into the turn passed in and
    // must not outlive it.
    static const Zug::Vorschlag* proposal(const Zug& zug) { return std::get_if<Zug::Vorschlag>(&zug.art); }
    // Does not settle by itself, so the caller must have let pending writes finish.
    std::vector<KBDraftTurn> stored(const VM& vm) { return store.listDraftTurns(vm.target().draftId); }
};

// The state is checked at three moments: after a refused blank input, while a request runs, and
// after it has ended.
TEST_F(Sending, ABlankInputOrARunningRequestChangesNothing) {
    auto vm = draftWith("Some text.");
    vm->setEingabe("  \n ");
    vm->senden(false);
    EXPECT_TRUE(vm->verlauf().empty());
    // A refused input stays in the field exactly as typed, blanks included.
    EXPECT_EQ(vm->eingabe(), "  \n ");
    EXPECT_FALSE(vm->laeuft());

    vm->setEingabe("  Shorter please \n");
    // Sending returns at once. By then the input is cleared, the trimmed question is in the
    // history and the request counts as running, while the model has not been asked yet.
    vm->senden(false);
    EXPECT_TRUE(vm->laeuft());
    EXPECT_EQ(vm->eingabe(), "");
    ASSERT_EQ(vm->verlauf().size(), 1u);
    EXPECT_EQ(vm->verlauf()[0].text, "Shorter please");
    EXPECT_TRUE(std::holds_alternative<Zug::Frage>(vm->verlauf()[0].art));
    // Stored before the model is asked.
    settle();
    ASSERT_EQ(stored(*vm).size(), 1u);
    EXPECT_TRUE(rewriteUsers.empty());

    // Sent as a question, this would go to the answer engine. That no request ever arrives there
    // shows it was dropped and not queued, and the input stays so it can be sent later.
    vm->setEingabe("A second one");
    vm->senden(true);
    EXPECT_EQ(vm->eingabe(), "A second one");
    EXPECT_EQ(vm->verlauf().size(), 1u);
    settleAll();
    EXPECT_FALSE(vm->laeuft());
    EXPECT_EQ(vm->stroemt(), std::nullopt);
    ASSERT_EQ(vm->verlauf().size(), 2u);
    EXPECT_TRUE(requests.empty());
    const auto turns = stored(*vm);
    ASSERT_EQ(turns.size(), 2u);
    // The order continues across both turns: the question has 0, the proposal that answers it 1.
    EXPECT_EQ(turns[0].order, 0);
    EXPECT_EQ(turns[1].order, 1);
}

// Quick commands and the passage menu both need a mark. Without one the quick command shows an
// error and adds no turn, so the model is not asked either.
TEST_F(Sending, QuickCommandsAndThePassageMenuWorkOnTheMarkedPassage) {
    auto vm = draftWith("The cat sat. The dog sat.");
    vm->schnell(Befehl::kuerzer);
    EXPECT_EQ(vm->fehler(), "Select a passage first.");
    EXPECT_TRUE(vm->verlauf().empty());
    EXPECT_TRUE(rewriteUsers.empty());

    rewriteReply = [](const std::string&) { return std::string("The dog ran."); };
    // The second sentence starts at 13, after "The cat sat. ", and is 12 units long. The proposal
    // has to carry exactly this range, or taking it over would look in the wrong place.
    vm->mark("The dog sat.", 13, 12, QRectF(10, 10, 80, 16));
    // The mark outlives the closed menu.
    vm->closeStellenmenue();
    vm->schnell(Befehl::kuerzer);
    settleAll();
    EXPECT_EQ(vm->fehler(), std::nullopt);
    ASSERT_EQ(vm->verlauf().size(), 2u);
    // A quick command stands in the history as the full instruction the model receives, and the
    // proposal carries the same text.
    EXPECT_EQ(vm->verlauf()[0].text, "Say this more briefly. Keep every fact.");
    const auto* v = proposal(vm->verlauf()[1]);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->location, 13);
    EXPECT_EQ(v->length, 12);
    EXPECT_EQ(v->vorher, "The dog sat.");
    EXPECT_EQ(v->nachher, "The dog ran.");
    EXPECT_EQ(v->erledigt, std::nullopt);
    EXPECT_EQ(vm->verlauf()[1].text, "Say this more briefly. Keep every fact.");
    ASSERT_EQ(rewriteUsers.size(), 1u);
    EXPECT_NE(rewriteUsers[0].find("Say this more briefly. Keep every fact.\nTone: "), std::string::npos);
    // The section carries the whole text: what stands before the passage reaches the model.
    EXPECT_NE(rewriteUsers[0].find("The cat sat."), std::string::npos);

    // The first proposal was not taken over, so the text is unchanged and offsets still count from
    // the original.
    vm->mark("The cat sat.", 0, 12, QRectF(10, 10, 80, 16));
    vm->setStellenauftrag("  Make it formal \n");
    vm->stelleBearbeiten();
    // Submitting closes the menu and clears its field at once, before the model has replied.
    EXPECT_FALSE(vm->zeigtStellenmenue());
    EXPECT_EQ(vm->stellenauftrag(), "");
    settleAll();
    ASSERT_EQ(vm->verlauf().size(), 4u);
    EXPECT_EQ(vm->verlauf()[2].text, "Make it formal");
    ASSERT_NE(proposal(vm->verlauf()[3]), nullptr);
    EXPECT_EQ(proposal(vm->verlauf()[3])->location, 0);

    // A blank instruction adds no turn, even though a passage was marked before.
    vm->setStellenauftrag(" \n ");
    vm->stelleBearbeiten();
    EXPECT_EQ(vm->verlauf().size(), 4u);
}

// A paragraph marked with a triple click carries its line breaks; the model rewrites its words
// only, so the proposal covers the words and taking it over keeps the paragraphs apart.
TEST_F(Sending, ARewrittenPassageKeepsTheLineBreaksAroundIt) {
    const std::string text = "Dear Ms Berg,\n\nThe cat sat. The dog sat.\n\nRegards";
    // All three marks cover the same 25 units of words plus two line breaks, placed after, before
    // or on both sides. "Dear Ms Berg," takes 13 units and the two breaks bring the words to 15.
    struct Case {
        std::string marked;
        std::int64_t location;
    } cases[] = {
        {"The cat sat. The dog sat.\n\n", 15},
        {"\n\nThe cat sat. The dog sat.", 13},
        {"\nThe cat sat. The dog sat.\n", 14},
    };
    rewriteReply = [](const std::string&) { return std::string("The dog ran."); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked);
        auto vm = draftWith(text);
        // size() counts bytes, while the mark counts UTF-16 units. The two agree here only because
        // the marked text is plain ASCII.
        vm->mark(c.marked, c.location, static_cast<std::int64_t>(c.marked.size()), QRectF(10, 10, 80, 16));
        vm->schnell(Befehl::kuerzer);
        settleAll();
        ASSERT_EQ(vm->verlauf().size(), 2u);
        const auto* v = proposal(vm->verlauf()[1]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->vorher, "The cat sat. The dog sat.");
        // Line breaks cut from the front move the location on: 13 + 2 and 14 + 1 both give 15.
        // Those cut from the end only shorten the length, from 27 to 25.
        EXPECT_EQ(v->location, 15);
        EXPECT_EQ(v->length, 25);
        vm->uebernehmen(vm->verlauf()[1]);
        EXPECT_EQ(vm->text(), "Dear Ms Berg,\n\nThe dog ran.\n\nRegards");
    }
}

// With text in the draft and no mark, the proposal covers everything from 0, the final newline
// included. A reply that starts with "RUECKFRAGE:" is no new text but a question back: it becomes
// an answer turn without that prefix. Offered as a proposal, it would replace the whole draft when
// taken over.
TEST_F(Sending, WithoutAPassageTheWholeTextIsRewrittenOrTheModelAsksBack) {
    const std::string text = "Grüße an alle.\n\nMehr folgt.\n";
    const struct {
        std::string answer;
        bool proposes;
        std::string shown;
    } cases[] = {
        {"Hallo zusammen.\n\nMehr folgt bald.", true, "Hallo zusammen.\n\nMehr folgt bald."},
        {"RUECKFRAGE: Which customer?", false, "Which customer?"},
    };
    for (const auto& c : cases) {
        auto vm = draftWith(text);
        rewriteReply = [&](const std::string&) { return c.answer; };
        send(*vm, "Make it friendlier");
        ASSERT_EQ(vm->verlauf().size(), 2u) << c.answer;
        const Zug& zug = vm->verlauf()[1];
        if (c.proposes) {
            const auto* v = proposal(zug);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(v->location, 0);
            // UTF-16 units (30 bytes).
            EXPECT_EQ(v->length, 28);
            EXPECT_EQ(v->vorher, text);
            EXPECT_EQ(v->nachher, c.shown);
        } else {
            EXPECT_TRUE(std::holds_alternative<Zug::Antwort>(zug.art));
            EXPECT_EQ(zug.text, c.shown);
        }
        EXPECT_TRUE(zug.quellen.empty());
        // A proposal changes nothing by itself; the text changes only when it is taken over.
        EXPECT_EQ(vm->text(), text);
    }
}

// Two things lead to writing section by section: a template with at least two sections, or a
// wanted length above 700 words. 700 still goes in one answer and 701 does not. A length in the
// instruction beats one in the guidance, so 300 words there win against 2000.
TEST_F(Sending, AnEmptyDraftIsWrittenInOneAnswerOrSectionBySection) {
    const struct {
        const char* name;
        std::string structure;
        std::string instruction;
        std::string guidance;
        bool bySections;
    } cases[] = {
        {"two template sections", "## Scope\n## Budget", "Write the offer", "", true},
        {"800 words", "", "Write the offer in 800 words", "", true},
        {"701 words", "", "Write the offer in 701 words", "", true},
        {"700 words", "", "Write the offer in 700 words", "", false},
        {"300 words", "", "Write the offer in 300 words", "", false},
        {"one template section", "## Scope", "Write the offer", "", false},
        {"guidance asks for 2000", "", "Write the offer", "About 2000 words.", true},
        {"the request's length wins", "", "Write the offer in 300 words", "About 2000 words.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        outlineRequests.clear();
        // Has two sections like the two-section template, so each route by sections ends in two
        // requests and the same text.
        outlineReply = "## Scope\n## Budget\n";
        std::optional<KBDocTemplate> vorlage;
        if (!c.structure.empty()) vorlage = withStructure(c.structure);
        // A draft of blanks only counts as empty. The proposal therefore has location and length 0
        // and an empty text before, which marks it as a new text.
        auto vm = draftWith("  \n", vorlage);
        vm->setEckdaten(c.guidance);
        reply = [](const RAGEngine::AnswerRequest&) {
            RAGEngine::Answer a;
            // The citation mark and the space before it are removed, so "Text [1]." becomes
            // "Text.".
            a.text = "Text [1].";
            // Out of order and with a duplicate on purpose: the turn written in one answer lists
            // each name once, sorted. The turn written by sections lists none.
            a.sources = {source("b.pdf"), source("a.pdf"), source("b.pdf")};
            return a;
        };
        send(*vm, c.instruction);
        ASSERT_EQ(vm->verlauf().size(), 2u);
        const auto* v = proposal(vm->verlauf()[1]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->location, 0);
        EXPECT_EQ(v->length, 0);
        EXPECT_EQ(v->vorher, "");
        ASSERT_FALSE(requests.empty());
        for (const auto& r : requests) EXPECT_TRUE(r.writing);
        if (c.bySections) {
            EXPECT_EQ(requests.size(), 2u);
            // rfind with position 0 can match only at the very start, so this tests a prefix.
            EXPECT_EQ(requests[0].question.rfind("Write ONLY the section “Scope”", 0), 0u);
            EXPECT_EQ(v->nachher, "## Scope\n\nText.\n\n## Budget\n\nText.");
            EXPECT_TRUE(vm->verlauf()[1].quellen.empty());
        } else {
            EXPECT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].question, c.instruction);
            EXPECT_EQ(v->nachher, "Text.");
            EXPECT_EQ(vm->verlauf()[1].quellen, (std::vector<std::string>{"a.pdf", "b.pdf"}));
        }
        EXPECT_EQ(vm->fortschritt(), std::nullopt);
    }
}

// The question flag decides before anything else: neither an empty draft nor a marked passage
// turns the request into writing or rewriting.
TEST_F(Sending, AQuestionOnlyAnswersEvenWithAPassageMarked) {
    for (const std::string text : {"", "The cat sat."}) {
        requests.clear();
        auto vm = draftWith(text);
        if (!text.empty()) vm->mark("cat", 4, 3, QRectF(1, 1, 20, 10));
        reply = [](const RAGEngine::AnswerRequest&) {
            RAGEngine::Answer a;
            a.text = "It is a cat [1, 2].";
            a.sources = {source("b"), source("a"), source("b")};
            return a;
        };
        send(*vm, "What sat?", true);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_FALSE(requests[0].writing);
        EXPECT_EQ(requests[0].projectId, storeA);
        // The history already holds the question just sent, because its turn is added before the
        // engine is asked.
        ASSERT_EQ(requests[0].history.size(), 1u);
        EXPECT_EQ(requests[0].history[0].text, "What sat?");
        ASSERT_EQ(vm->verlauf().size(), 2u);
        const Zug& zug = vm->verlauf()[1];
        EXPECT_TRUE(std::holds_alternative<Zug::Antwort>(zug.art));
        // A mark with several numbers, "[1, 2]", is removed as a whole too.
        EXPECT_EQ(zug.text, "It is a cat.");
        EXPECT_EQ(zug.quellen, (std::vector<std::string>{"a", "b"}));
        EXPECT_TRUE(rewriteUsers.empty());
        const auto turns = stored(*vm);
        ASSERT_EQ(turns.size(), 2u);
        EXPECT_EQ(turns[1].sourceNames, (std::vector<std::string>{"a", "b"}));
    }
}

// The three cases take the three routes: a question, a new text and a rewrite. Both handlers throw
// the same error, so the checks hold whichever route is taken.
TEST_F(Sending, AFailureShowsItsErrorKeepsTheTurnAndLeavesNoStreamedText) {
    const struct {
        std::string text;
        bool fragen;
    } cases[] = {{"", true}, {"", false}, {"Some text.", false}};
    for (const auto& c : cases) {
        auto vm = draftWith(c.text);
        reply = [](const RAGEngine::AnswerRequest&) -> RAGEngine::Answer {
            throw Error("The model server cannot be reached.");
        };
        rewriteReply = [](const std::string&) -> std::string { throw Error("The model server cannot be reached."); };
        std::vector<std::optional<std::string>> streams;
        // Records the streamed text at each change. The end state alone could not show that text
        // had been visible before the failure cleared it.
        QObject::connect(vm.get(), &VM::changed, [&] { streams.push_back(vm->stroemt()); });
        send(*vm, "Go", c.fragen);
        EXPECT_EQ(vm->fehler(), "The model server cannot be reached.");
        EXPECT_FALSE(vm->laeuft());
        EXPECT_EQ(vm->stroemt(), std::nullopt);
        EXPECT_EQ(vm->fortschritt(), std::nullopt);
        // Only the person's question remains, in the editor and in the store, so the instruction
        // is not lost.
        ASSERT_EQ(vm->verlauf().size(), 1u);
        EXPECT_EQ(stored(*vm).size(), 1u);
        // Only the answer engine streams here, and both cases with an empty draft go through it.
        // The rewrite handler sends no tokens.
        if (c.text.empty()) {
            EXPECT_NE(std::find(streams.begin(), streams.end(), "stream"), streams.end());
        }
        // The next send clears the error.
        reply = [](const RAGEngine::AnswerRequest&) { return answerOf("Fine."); };
        // Sent as a question so that it goes through reply, which works again; rewriteReply still
        // throws.
        send(*vm, "Again", true);
        EXPECT_EQ(vm->fehler(), std::nullopt);
    }
}

// The stop reason decides, not the text. For "length", a repetition loop or "content_filter" the
// matching error is shown and the partial text is dropped, for questions as well as for writing.
// One section cut short is enough to lose the whole new text.
TEST_F(Sending, AnAnswerThatIsNotWholeIsNeitherOfferedNorKept) {
    const struct {
        const char* name;
        std::string structure;
        bool fragen;
        std::string stopReason;
        std::string error;
    } cases[] = {
        {"written in one answer, cut at its length", "", false, "length", ModelReplyError::cutOff().what()},
        {"written in one answer, in a loop", "", false, std::string(ModelReply::repetitionLoop),
         ModelReplyError::repeating().what()},
        {"written in one answer, filtered", "", false, "content_filter", ModelReplyError::refusal().what()},
        {"a section cut at its length", "## Scope\n## Budget", false, "length", ModelReplyError::cutOff().what()},
        {"a question cut at its length", "", true, "length", ModelReplyError::cutOff().what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outlineReply = "## Scope\n## Budget\n";
        std::optional<KBDocTemplate> vorlage;
        if (!c.structure.empty()) vorlage = withStructure(c.structure);
        auto vm = draftWith("", vorlage);
        reply = [&c](const RAGEngine::AnswerRequest&) {
            // The text is not empty and reads like a letter, so nothing but the stop reason can
            // cause the refusal.
            RAGEngine::Answer a = answerOf("Dear Sir or Madam, this is the");
            a.trace = AnswerTrace{};
            a.trace->model.stopReason = c.stopReason;
            return a;
        };
        send(*vm, "Write the letter", c.fragen);
        // The expected error comes from the same factory as the one shown, so its wording can
        // change without touching this test.
        EXPECT_EQ(vm->fehler(), c.error);
        ASSERT_EQ(vm->verlauf().size(), 1u);
        EXPECT_EQ(stored(*vm).size(), 1u);
        EXPECT_EQ(vm->text(), "");
    }
    // A reply the model ended itself is offered.
    auto vm = draftWith("");
    // The counterpart to the cases above: a trace is set here as well, but with "stop", so having
    // a trace is not what causes a refusal.
    reply = [](const RAGEngine::AnswerRequest&) {
        RAGEngine::Answer a = answerOf("Dear Sir or Madam, this is the letter.");
        a.trace = AnswerTrace{};
        a.trace->model.stopReason = "stop";
        return a;
    };
    send(*vm, "Write the letter");
    EXPECT_EQ(vm->fehler(), std::nullopt);
    ASSERT_EQ(vm->verlauf().size(), 2u);
    ASSERT_NE(proposal(vm->verlauf()[1]), nullptr);
    EXPECT_EQ(proposal(vm->verlauf()[1])->nachher, "Dear Sir or Madam, this is the letter.");
}

// Pins the exact text, blank lines included. Kind and guidance are trimmed, a blank kind counts as
// none, and the tone line with the note on sources is there each time. The note ends in an empty
// line even if nothing follows, so further blocks can simply be appended.
TEST_F(Sending, TheInstructionsForTheAnswerEngine) {
    const std::string tone = "Tone: plain and matter-of-fact, no embellishment.";
    const struct {
        const char* name;
        std::string art;
        bool zitieren;
        std::string guidance;
        bool alsDokument;
        std::string expected;
    } cases[] = {
        {"the bare note", "", false, "", false, tone + " Do not name sources in the text.\n\n"},
        {"blank kind", " \n", false, "", false, tone + " Do not name sources in the text.\n\n"},
        {"everything", " Offer ", true, "\nUse the formal address.\n", true,
         "This is a Offer. " + tone +
             " Name the source document in the text where a statement comes from one.\n\n"
             "Additional guidance for this document – follow it word for word:\nUse the formal address.\n\n"
             "Write the document itself: no salutation, no commentary, no questions. Use short Markdown headings "
             "where it helps."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        requests.clear();
        auto vm = draftWith("");
        vm->setArt(c.art);
        vm->setZitieren(c.zitieren);
        vm->setEckdaten(c.guidance);
        std::optional<VM::Ergebnis> got;
        // Asks the engine directly instead of through senden, so the flag for writing a document
        // can be chosen freely. The error callback does nothing; a failure shows up as got staying
        // empty.
        vm->frage(
            "Q", c.alsDokument, [&](VM::Ergebnis e) { got = e; }, [](std::exception_ptr) {});
        settleAll();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].extraInstructions, c.expected);
        EXPECT_EQ(requests[0].writing, c.alsDokument);
        // Without an attachment the name is absent, not an empty string.
        EXPECT_EQ(requests[0].attachmentName, std::nullopt);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->text, "An answer.");
    }
}

// Compares with the template's own structureInstruction, so only the heading line before it is
// fixed here.
TEST_F(Sending, TheStyleNoteCarriesTheTemplatesStructure) {
    auto vm = draftWith("", withStructure("## Scope\n## Budget"));
    ASSERT_TRUE(vm->vorlage());
    const auto structureText = vm->vorlage()->structureInstruction();
    ASSERT_TRUE(structureText);
    EXPECT_NE(vm->stilzusatz().find("\nStructure to follow:\n" + *structureText), std::string::npos);
}

// Questions become user messages and answers assistant messages, in their order. The proposal
// between them is skipped, so the model does not get its own suggested text as part of the
// conversation.
TEST_F(Sending, TheHistoryForTheModelLeavesProposalsOut) {
    auto vm = draftWith("");
    Zug frage{"1", Zug::Frage{}, "Which year?", {}};
    Zug vorschlag{"2", Zug::Vorschlag{0, 0, "", "Text", std::nullopt}, "Write", {}};
    Zug antwort{"3", Zug::Antwort{}, "2024.", {"a"}};
    for (const Zug& zug : {frage, vorschlag, antwort}) vm->ergaenze(zug);
    const auto turns = vm->verlaufFuerModell();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].role, ChatRole::user);
    EXPECT_EQ(turns[0].text, "Which year?");
    EXPECT_EQ(turns[1].role, ChatRole::assistant);
    EXPECT_EQ(turns[1].text, "2024.");
    EXPECT_FALSE(turns[1].pinned);
}

TEST_F(Sending, TheAttachmentReachesTheAnswerEngineAndTheRewrite) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("notes.txt").toStdString();
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is attached. Its content does not matter, because the attachment reader below returns the
    // euro signs instead.
    std::ofstream(path) << "x";
    std::string euros;
    // "€" takes three bytes in UTF-8, which tells a limit in characters from one in bytes: 12000
    // bytes would hold only 4000 signs.
    for (int i = 0; i < 20000; ++i) euros += "€";
    // inner copies the fixture's function before adjust is overwritten. Calling adjust from inside
    // the new function would call itself without end.
    adjust = [this, inner = adjust, euros](VM::Services& s) {
        inner(s);
        s.attachmentReader = [euros](const std::filesystem::path&) { return std::optional<std::string>(euros); };
    };
    auto vm = draftWith("");
    ASSERT_TRUE(vm->nimmAn({QUrl::fromLocalFile(QString::fromStdString(path))}));
    settleAll();
    // Moves the test clock past the pause, so the attachment can be awaited without real waiting.
    clock.advance(VM::anhangPause);
    settleAll();
    ASSERT_TRUE(vm->anhang());

    send(*vm, "What is in it?", true);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].attachmentName, "notes.txt");
    // The answer engine gets all 20000 characters, while the rewrite below gets only the first
    // 12000.
    EXPECT_EQ(requests[0].attachmentText, euros);

    vm->setText("Intro.");
    send(*vm, "Use the notes");
    ASSERT_EQ(rewriteUsers.size(), 1u);
    const std::string& user = rewriteUsers[0];
    // Counts over the whole message, so it would also notice the attachment being sent twice.
    EXPECT_EQ(count(user, "€"), 12000u);
    const std::string lead = "Content of the attached file “notes.txt”:\n€";
    EXPECT_NE(user.find(lead), std::string::npos);
}

// A rewrite that grew too far is run once more with a stricter instruction, and the second result
// is kept only if it is shorter. At 100 characters 400 is accepted and 401 is not; a passage of
// 400 gets no second run even at 3000.
TEST_F(Sending, ARewriteThatGrewFarGetsAStricterSecondRun) {
    const std::string strict = "IMPORTANT: Replace ONLY this passage";
    const struct {
        const char* name;
        std::size_t passage;
        std::size_t first;
        std::optional<std::size_t> second;  // none: the second run fails
        bool retries;
        bool keepsSecond;
    } cases[] = {
        {"401 after 100", 100, 401, 120, true, true},
        {"400 after 100", 100, 400, 120, false, false},
        {"over 399 never", 400, 3000, 120, false, false},
        {"an equal second keeps the first", 100, 401, 401, true, false},
        {"a failing second keeps the first", 100, 401, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rewriteUsers.clear();
        const std::string passage(c.passage, 'a');
        auto vm = draftWith(passage);
        rewriteReply = [&](const std::string& user) {
            // The strict sentence tells the two runs apart. The first answers with b and the
            // second with c, so the proposal shows which one was kept even when both are 401 long.
            if (user.find(strict) == std::string::npos) return std::string(c.first, 'b');
            if (!c.second) throw Error("Second run failed.");
            return std::string(*c.second, 'c');
        };
        send(*vm, "Improve it");
        // A failing second run shows no error, since the first result is still there to offer.
        EXPECT_EQ(vm->fehler(), std::nullopt);
        ASSERT_EQ(vm->verlauf().size(), 2u);
        const auto* v = proposal(vm->verlauf()[1]);
        ASSERT_NE(v, nullptr);
        const bool askedStrictly = std::any_of(rewriteUsers.begin(), rewriteUsers.end(), [&](const std::string& u) {
            return u.find(strict) != std::string::npos;
        });
        EXPECT_EQ(askedStrictly, c.retries);
        const std::string kept = c.keepsSecond ? std::string(*c.second, 'c') : std::string(c.first, 'b');
        EXPECT_EQ(v->nachher, kept);
    }
    // The log is checked once after all cases; each of the three that retry goes from 100 to 401,
    // so any of them could have written this entry.
    EXPECT_NE(debugText().find("===== ENTWURF =====\nVorschlag zu gross (100 → 401) – zweiter Anlauf\n"),
              std::string::npos);
}

TEST_F(Sending, TheStrictInstructionQuotesAtMost300Characters) {
    // 350 characters are short enough for a second run, and 1500 is above four times that, 1400,
    // so the strict instruction is sure to be sent.
    const std::string passage = std::string(300, 'a') + std::string(50, 'z');
    auto vm = draftWith(passage);
    std::string strictUser;
    rewriteReply = [&](const std::string& user) {
        if (user.find("IMPORTANT") != std::string::npos) {
            strictUser = user;
            return std::string("short");
        }
        return std::string(1500, 'b');
    };
    send(*vm, "Improve it");
    ASSERT_FALSE(strictUser.empty());
    // The closing quote follows directly after 300 times a. None of the z characters and no
    // ellipsis may come between.
    EXPECT_NE(strictUser.find("nothing around it: “" + std::string(300, 'a') + "”. Your answer"), std::string::npos);
    ASSERT_NE(proposal(vm->verlauf()[1]), nullptr);
    EXPECT_EQ(proposal(vm->verlauf()[1])->nachher, "short");
}

}  // namespace
}  // namespace kelvane::testing
