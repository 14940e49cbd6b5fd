// Writing an empty draft section by section: the outline from the template or the model, one
// prompt per section with its share of the words and a digest of what is written, the
// progress line, and the sections joined into one proposal.
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/ModelReply.h"
#include "tests/Kelvane/drafts/editor/EditorFixture.h"

namespace kelvane::testing {
namespace {

using Zug = DocumentDraftViewModel::Zug;

// The two callbacks show which path a run took: the store's chat serves outline requests, the
// answer engine serves section requests. Both record what they were asked, and the tests judge the
// run by those records.
struct LongDocument : EditorFixture {
    // Held by both callbacks while they record. The tests read the vectors without it, after
    // send() has settled.
    std::mutex mutex;
    std::vector<std::string> questions;
    // Filled in the same step as questions, so equal indexes belong together: progressSeen[2] is
    // the progress line shown while the third section was being asked for.
    std::vector<std::optional<std::string>> progressSeen;
    std::vector<std::optional<std::string>> streamSeen;
    //! Answers by heading named in the prompt; anything else "Body of <heading>.".
    std::map<std::string, std::string> answers;
    std::vector<std::string> outlineRequests;
    std::string outlineReply;
    // Not owned. It points to the draft opened last, and the engine callback dereferences it, so
    // that draft must stay alive until its request has settled.
    VM* current = nullptr;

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
        adjust = [this](VM::Services& s) {
            s.answerEngine = [this](const RAGEngine::AnswerRequest& r, const RAGEngine::Environment&) {
                std::string heading;
                // The section is recognised by the heading between the typographic quotes. A
                // prompt without an opening quote leaves the heading empty, which is how
                // answers[""] can serve a draft written in one answer.
                if (auto open = r.question.find("“"); open != std::string::npos) {
                    // The opening quote takes three bytes in UTF-8, so the search moves on by its
                    // size; moving on by one would leave part of the mark in the heading.
                    open += std::string("“").size();
                    heading = r.question.substr(open, r.question.find("”", open) - open);
                }
                {
                    std::lock_guard lock(mutex);
                    questions.push_back(r.question);
                    // Progress and stream are sampled before this section's own token is sent, so
                    // an entry shows what the earlier sections left behind.
                    progressSeen.push_back(current->fortschritt());
                    streamSeen.push_back(current->stroemt());
                }
                r.onToken("s");
                RAGEngine::Answer a;
                // An entry with empty text still counts as an answer, so a test can make a section
                // blank; the default body is for headings without an entry. Asking count() first
                // also keeps the lookup from inserting one.
                a.text = answers.count(heading) ? answers[heading] : "Body of " + heading + ".";
                return a;
            };
        };
    }
    void TearDown() override {
        CoreServices::reset();
        EditorFixture::TearDown();
    }
    // An empty structure opens the draft without a template, so no outline is given in advance.
    // The call also points current at the new draft, which the engine callback needs before
    // anything is sent.
    std::unique_ptr<VM> emptyDraft(const std::string& structure) {
        std::optional<KBDocTemplate> vorlage;
        if (!structure.empty()) {
            KBDocTemplate t = makeTemplate(storeA, "Outline");
            t.structure = structure;
            vorlage = savedTemplate(t);
        }
        auto vm = opened(newDraft(storeA, "Report", vorlage));
        current = vm.get();
        return vm;
    }
    // Returns after settleAll(), so callers can check the history, the error and the recorded
    // prompts right away.
    void send(VM& vm, const std::string& instruction) {
        vm.setEingabe(instruction);
        vm.senden(false);
        settleAll();
    }
    // outline(2) gives "## Part 1\n## Part 2\n". The headings have no text below them, and the
    // names match the "Part n" keys used in answers.
    static std::string outline(int sections) {
        std::string text;
        for (int i = 1; i <= sections; ++i) text += "## Part " + std::to_string(i) + "\n";
        return text;
    }
};

TEST_F(LongDocument, ATemplateOutlineWithoutLength) {
    // White space around the structure is dropped, including the indent before the first heading,
    // while the empty line after Budget stays. The expected text in whole shows both.
    const std::string structure = "\n  ## Scope\nWhat is covered\n## Budget\n\n## Timeline\n  \n";
    auto vm = emptyDraft(structure);
    // White space alone counts as a blank section. It is dropped together with its heading, and
    // the run still succeeds because the other two sections have text.
    answers["Budget"] = "  \n ";
    send(*vm, "Write the offer");
    // The template already supplies the outline, so the model is not asked for one.
    EXPECT_TRUE(outlineRequests.empty());
    ASSERT_EQ(questions.size(), 3u);
    const std::string whole = "\n\nThe document as a whole:\n## Scope\nWhat is covered\n## Budget\n\n## Timeline";
    for (const auto& q : questions) {
        // The instruction names no length, so no section is given a word count.
        EXPECT_EQ(q.find("About "), std::string::npos) << q;
        EXPECT_NE(q.find(whole + "\n\n"), std::string::npos) << q;
        EXPECT_TRUE(q.ends_with("\n\nThe assignment:\nWrite the offer")) << q;
    }
    // Pins the full prompt and its order: the rule for this section, its notes from the outline,
    // the whole outline, then the assignment. The first section has no digest, as nothing is
    // written yet.
    EXPECT_EQ(questions[0],
              "Write ONLY the section “Scope” of this document. Do not write the heading itself, and do not write "
              "any other section.\nWhat belongs in it: What is covered" +
                  whole + "\n\nThe assignment:\nWrite the offer");
    EXPECT_EQ(questions[0].find("Already written – do not repeat it:"), std::string::npos);
    EXPECT_NE(questions[1].find("\n\nAlready written – do not repeat it:\n"), std::string::npos);
    // The blank section is left out, also from the digest of the next one.
    const auto digest = questions[2].substr(questions[2].find("Already written"));
    EXPECT_NE(digest.find("Scope"), std::string::npos);
    // The search has to start at the digest, because the outline earlier in the same prompt names
    // Budget too.
    EXPECT_EQ(digest.find("Budget"), std::string::npos);

    ASSERT_EQ(vm->verlauf().size(), 2u);
    const auto* v = std::get_if<Zug::Vorschlag>(&vm->verlauf()[1].art);
    ASSERT_NE(v, nullptr);
    // A heading and its body are joined by an empty line, and so are two sections. Budget leaves
    // no heading and no gap.
    EXPECT_EQ(v->nachher, "## Scope\n\nBody of Scope.\n\n## Timeline\n\nBody of Timeline.");
    // The progress line names each section; the streamed text runs on across sections.
    EXPECT_EQ(progressSeen[0], "Section 1 of 3: Scope");
    EXPECT_EQ(progressSeen[2], "Section 3 of 3: Timeline");
    EXPECT_EQ(streamSeen[0], std::nullopt);
    // One "s" each from Scope and Budget. The blank section streamed its token as well, although
    // its text is missing from the proposal.
    EXPECT_EQ(streamSeen[2], "ss");
    EXPECT_EQ(vm->fortschritt(), std::nullopt);
    EXPECT_EQ(vm->stroemt(), std::nullopt);
}

// The length wanted is divided by the number of sections and kept between 120 and 700. 1000 over 4
// gives 250; 2000 over 2 would be 1000 and becomes 700; 300 over 5 would be 60 and becomes 120.
TEST_F(LongDocument, WordsPerSection) {
    const struct {
        int sections;
        int wanted;
        const char* line;
    } cases[] = {
        {4, 1000, "\nAbout 250 words.\n"}, {2, 2000, "\nAbout 700 words.\n"}, {5, 300, "\nAbout 120 words.\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        // The records belong to the fixture and outlive a case. Without clearing them, the second
        // case would count 4 + 2 = 6 prompts where it expects 2.
        questions.clear();
        progressSeen.clear();
        auto vm = emptyDraft(outline(c.sections));
        send(*vm, "Write " + std::to_string(c.wanted) + " words");
        ASSERT_EQ(questions.size(), static_cast<std::size_t>(c.sections));
        for (const auto& q : questions) EXPECT_NE(q.find(c.line), std::string::npos) << q;
        if (c.sections == 5) {
            EXPECT_EQ(progressSeen[1], "Section 2 of 5: Part 2");
        }
    }
}

// Without a template, an instruction that asks for 1500 words makes the model write the outline
// first. A reply with one section does not lead to section requests: the run ends with an error.
// Two sections are enough to go on.
TEST_F(LongDocument, TheModelsOutline) {
    const struct {
        const char* name;
        std::string reply;
        std::size_t sectionRequests;
        std::optional<std::string> error;
    } cases[] = {
        {"one section", "## Only\nAll of it", 0, "The model returned nothing."},
        {"two sections", "## First\n## Second", 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        outlineRequests.clear();
        outlineReply = c.reply;
        auto vm = emptyDraft("");
        std::vector<std::optional<std::string>> progress;
        // The outline is requested through chat, where progressSeen is not filled, so its progress
        // line has to be caught from the change signal while it is showing.
        QObject::connect(vm.get(), &VM::changed, [&] { progress.push_back(vm->fortschritt()); });
        send(*vm, "Write a 1500 words report");
        ASSERT_EQ(outlineRequests.size(), 1u);
        EXPECT_NE(outlineRequests[0].find("about 1500 words"), std::string::npos);
        EXPECT_NE(std::find(progress.begin(), progress.end(), "Building the outline …"), progress.end());
        EXPECT_EQ(questions.size(), c.sectionRequests);
        EXPECT_EQ(vm->fehler(), c.error);
        EXPECT_EQ(vm->fortschritt(), std::nullopt);
        // A failed run leaves one entry in the history; a successful one adds the proposal as the
        // second.
        EXPECT_EQ(vm->verlauf().size(), c.error ? 1u : 2u);
        if (!c.error) {
            // The model's outline goes into the section prompt word for word, in the place where a
            // template's outline would stand.
            EXPECT_NE(questions[0].find("The document as a whole:\n" + c.reply + "\n\n"), std::string::npos);
        }
    }
}

// One blank section is merely left out, but when every section is blank there is nothing to
// propose. The second section is still asked for after the first came back empty, hence two
// questions.
TEST_F(LongDocument, NothingWrittenIsAnEmptyAnswer) {
    auto vm = emptyDraft(outline(2));
    answers["Part 1"] = "";
    answers["Part 2"] = " \n";
    send(*vm, "Write it");
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(vm->fehler(), "The model returned nothing.");
    EXPECT_EQ(vm->verlauf().size(), 1u);
}

// A refused or placeholder section is a failed step: the run ends with its error, and no
// proposal is offered for Apply.
TEST_F(LongDocument, ARefusedOrPlaceholderSectionFailsTheRun) {
    const struct {
        const char* name;
        std::string answer;
        // Taken from ModelReplyError itself, so the test checks which error is reported and does
        // not depend on its wording.
        std::string error;
    } cases[] = {
        {"an apology in every section", "I am sorry, but I cannot help with that request.",
         ModelReplyError::refusal().what()},
        {"a placeholder", "TBD", ModelReplyError::noValue().what()},
        {"a refusal in Spanish", "Lamentablemente, no puedo ayudar con eso.", ModelReplyError::refusal().what()},
        {"a refusal in German", "Das kann ich leider nicht.", ModelReplyError::refusal().what()},
        {"a refusal in Czech", "Omlouvám se, s tímto vám nemohu pomoci.", ModelReplyError::refusal().what()},
        {"a refusal in other English words", "I'm unable to assist with that.", ModelReplyError::refusal().what()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        auto vm = emptyDraft(outline(4));
        // All four headings are overwritten in each case, so no answer from the case before
        // remains.
        for (int i = 1; i <= 4; ++i) answers["Part " + std::to_string(i)] = c.answer;
        send(*vm, "Write it");
        EXPECT_EQ(vm->fehler(), c.error);
        ASSERT_EQ(vm->verlauf().size(), 1u) << "no proposal";
        EXPECT_FALSE(std::holds_alternative<Zug::Vorschlag>(vm->verlauf().back().art));
        EXPECT_EQ(vm->fortschritt(), std::nullopt);

        // The same answer to a draft written in one answer.
        auto single = emptyDraft("");
        // With no template and no length in the instruction, the prompt names no heading, so the
        // engine callback looks up the empty key.
        answers[""] = c.answer;
        send(*single, "Write it");
        EXPECT_EQ(single->fehler(), c.error);
        ASSERT_EQ(single->verlauf().size(), 1u) << "no proposal";
    }
}

}  // namespace
}  // namespace kelvane::testing
